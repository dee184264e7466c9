/*
 * Looks up the web view inside a labelled window's toplevel, then either starts a script in it or
 * reads its address. Both entry points share that lookup, so a missing window and a window whose
 * child is no web view look the same to them. A script's answer comes later, through a GLib
 * callback that finishes the call and passes value or error to `done`.
 */
#include "desktop_linux_probe/page_probe.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/window_label.h"

namespace quorbel::test {

namespace {

WebKitWebView* view_of(const platform::linux_desktop::GtkDesktop& desktop, std::string_view label) {
  GtkWidget* top = desktop.toplevel(label);
  GtkWidget* child = top ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

}  // namespace

void run_in_page(const platform::linux_desktop::GtkDesktop& desktop, std::string_view label,
                 std::string_view body, std::function<void(Result<std::string>)> done) {
  WebKitWebView* view = view_of(desktop, label);
  if (!view) return done(error(platform::window_not_found(label)));
  using Done = std::function<void(Result<std::string>)>;
  auto on_done = +[](GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the heap copy made for the call below, so it is freed on each return path, after
    // it has run.
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    GError* e = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &e);
    if (!value) {
      std::string text = e ? e->message : "script failed";
      g_clear_error(&e);
      return (*done)(error(text));
    }
    // A body that returns nothing yields undefined, which has no JSON form: the pointer is null
    // and the caller gets the text "null".
    g_autofree char* json = jsc_value_to_json(value, 0);
    g_object_unref(value);
    (*done)(std::string(json ? json : "null"));
  };
  const std::string script(body);
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
      on_done, new Done(std::move(done)));
}

std::string page_uri(const platform::linux_desktop::GtkDesktop& desktop, std::string_view label) {
  WebKitWebView* view = view_of(desktop, label);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

}  // namespace quorbel::test
