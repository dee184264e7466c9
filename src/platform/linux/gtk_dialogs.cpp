/*
 * Runs GTK dialogs for callers on other threads, which block until the user has answered. Each
 * public method posts a task that builds and shows its dialog on the main thread, then returns at
 * once to the loop. The response handler later completes a promise shared with the waiting caller
 * and disposes of the dialog. What the handler needs lives on the heap between the two, because
 * the task that created it has ended by then.
 */
#include "platform/linux/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace quorbel::platform::linux_desktop {

namespace {

// Shows the dialog on the main thread and waits for its answer. The dialog answers from
// its response signal: the main loop keeps running its tasks meanwhile, no nested loop.
template <class T, class F>
Result<T> on_main_thread(Desktop& desktop, std::thread::id main_thread, F show) {
  // The answer needs the main loop to run the task and the response signal; waiting here on that
  // thread would stop both for good.
  if (std::this_thread::get_id() == main_thread)
    return error("a dialog cannot wait on the main thread");
  // Shared because the task and the callback are held in std::function, which needs copyable
  // captures, and a promise cannot be copied. It takes one value only, so show must call its
  // callback no more than once.
  auto answer = std::make_shared<std::promise<Result<T>>>();
  auto future = answer->get_future();
  Status posted = desktop.post([answer, show = std::move(show)] {
    show(
        std::function<void(Result<T>)>([answer](Result<T> r) { answer->set_value(std::move(r)); }));
  });
  if (!posted) return posted.error();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return error("event loop closed");
  }
}

// The toplevel of the window the dialog belongs to; none when it is not open.
GtkWindow* parent_of(const GtkDesktop& desktop, const std::string& label) {
  // Looked up inside the posted task, since toplevel() belongs to the main thread. A null parent
  // leaves the dialog without an owner window.
  GtkWidget* top = label.empty() ? nullptr : desktop.toplevel(label);
  return top ? GTK_WINDOW(top) : nullptr;
}

}  // namespace

// Must be built on the main thread: the id recorded here is what later calls are compared with.
GtkDialogs::GtkDialogs(GtkDesktop& desktop)
    : desktop_(desktop), main_thread_(std::this_thread::get_id()) {}

// Gives the chosen paths, or an empty optional when the user cancels. The task holds its own copy
// of the options.
Result<std::optional<std::vector<std::string>>> GtkDialogs::open_file(
    const OpenFileOptions& options) {
  using Chosen = std::optional<std::vector<std::string>>;
  GtkDesktop& desktop = desktop_;
  return on_main_thread<Chosen>(
      desktop_, main_thread_, [options, &desktop](std::function<void(Result<Chosen>)> done) {
        // The chooser is not a widget that GTK keeps by itself; this reference keeps it alive
        // after the task returns, until the response handler drops it.
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                        parent_of(desktop, options.parent),
                                        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN,
                                        nullptr, nullptr);
        GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_select_multiple(fc, options.multiple);
        for (const FileFilter& f : options.filters) {
          GtkFileFilter* filter = gtk_file_filter_new();
          gtk_file_filter_set_name(filter, f.name.c_str());
          // Extensions come without a dot: "png" becomes the pattern "*.png". A file matching one
          // of the patterns passes the filter.
          for (const std::string& ext : f.extensions)
            gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
          gtk_file_chooser_add_filter(fc, filter);  // takes the filter
        }
        using Done = std::function<void(Result<Chosen>)>;
        auto on_response = +[](GtkNativeDialog* dialog, int response, gpointer data) {
          // Takes over the callback allocated at the connection, so it is freed when the handler
          // ends.
          std::unique_ptr<Done> done(static_cast<Done*>(data));
          Chosen chosen;
          if (response == GTK_RESPONSE_ACCEPT) {
            std::vector<std::string> paths;
            // The list and each name in it belong to the caller, so the names are copied and then
            // both are freed.
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* f = files; f; f = f->next) {
              paths.emplace_back(static_cast<char*>(f->data));
              g_free(f->data);
            }
            g_slist_free(files);
            // An accepted choice without a local path counts as no choice, so callers never get an
            // empty list.
            if (!paths.empty()) chosen = std::move(paths);
          }
          (*done)(std::move(chosen));
          g_object_unref(dialog);
        };
        g_signal_connect(chooser, "response", G_CALLBACK(on_response), new Done(std::move(done)));
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
      });
}

// The result is the text of the chosen button's label, so callers compare it with the labels they
// passed in.
Result<std::string> GtkDialogs::message(const MessageOptions& options) {
  GtkDesktop& desktop = desktop_;
  return on_main_thread<std::string>(
      desktop_, main_thread_, [options, &desktop](std::function<void(Result<std::string>)> done) {
        const GtkMessageType type = options.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                                    : options.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                                           : GTK_MESSAGE_INFO;
        // The text goes through "%s" so that a percent sign in it, as in "50% done", is shown and
        // not read as a format.
        GtkWidget* dialog = gtk_message_dialog_new(
            parent_of(desktop, options.parent),
            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
            GTK_BUTTONS_NONE, "%s", options.text.c_str());
        if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
        if (!options.cancel_label.empty())
          gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label.c_str(),
                                GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        // The labels are needed again when the user answers, so they travel with the callback.
        struct Pending {
          MessageOptions options;
          std::function<void(Result<std::string>)> done;
        };
        // With "Delete" and "Keep" as OK and cancel labels, closing the window gives "Keep"; with
        // "OK" alone it gives "OK".
        auto on_response = +[](GtkDialog* dialog, int response, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          const MessageOptions& o = pending->options;
          // Closed without a button: the answer of the cancel button, or OK when it has none.
          pending->done(response == GTK_RESPONSE_OK || o.cancel_label.empty() ? o.ok_label
                                                                              : o.cancel_label);
          gtk_widget_destroy(GTK_WIDGET(dialog));
        };
        auto* pending = new Pending{options, std::move(done)};
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
        gtk_widget_show_all(dialog);
      });
}

}  // namespace quorbel::platform::linux_desktop
