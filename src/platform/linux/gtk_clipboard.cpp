#include "platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <string>

namespace quorbel::platform::linux_desktop {

namespace {

// The program owns the selection while it runs, so other programs can paste at once.
// Storing waits in a nested loop for the clipboard manager, which would freeze the
// windows on every copy; GTK stores every storable clipboard by itself when gtk_main
// ends, which is when the text would otherwise go.
void take_text(const std::string& text) {
  ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

}  // namespace

GtkClipboard::GtkClipboard(Desktop& desktop)
    : desktop_(desktop), main_thread_(std::this_thread::get_id()) {}

Status GtkClipboard::set_text(std::string_view text) {
  if (std::this_thread::get_id() == main_thread_) {
    take_text(std::string(text));
    return {};
  }
  auto done = std::make_shared<std::promise<void>>();
  auto taken = done->get_future();
  Status posted = desktop_.post([done, copy = std::string(text)] {
    take_text(copy);
    done->set_value();
  });
  if (!posted) return posted;
  if (taken.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
    return error("the clipboard did not take the text");
  try {
    taken.get();
  } catch (const std::future_error&) {
    return error("event loop closed");  // the loop ended before the task ran
  }
  return {};
}

}  // namespace quorbel::platform::linux_desktop
