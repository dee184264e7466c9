#include "platform/linux/webkit_page_host.h"

#include <malloc.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "platform/page_call.h"
#include "support/log.h"

namespace quorbel::platform::linux_desktop {

namespace {

constexpr const char* kTarget = "merlisk::desktop";
constexpr const char* kScheme = "quorbel";
constexpr const char* kHooksKey = "quorbel-page-hooks";
constexpr const char* kHandler = "quorbel";

// The page's internal bridge object, installed before any script of the page runs:
// invoke posts {cmd, args, resolve, reject} to the native handler, which answers by
// running one of the two numbered callbacks.
constexpr const char* kBridgeScript = R"JS((() => {
  const callbacks = new Map();
  let next = 1;
  const register = (fn, once) => {
    const id = next++;
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return fn(data);
    });
    return id;
  };
  const post = window.webkit.messageHandlers.quorbel;
  Object.defineProperty(window, '__QUORBEL_INTERNALS__', {
    value: Object.freeze({
      invoke(cmd, args) {
        return new Promise((resolve, reject) => {
          let fail = 0;
          const ok = register((r) => { callbacks.delete(fail); resolve(r); }, true);
          fail = register((e) => { callbacks.delete(ok); reject(e); }, true);
          post.postMessage(JSON.stringify({ cmd, args: args ?? {}, resolve: ok, reject: fail }));
        });
      },
      transformCallback: (fn, once) => register(fn, once),
      unregisterCallback(id) { callbacks.delete(id); },
      runCallback(id, data) {
        const cb = callbacks.get(id);
        if (cb) cb(data);
        return Boolean(cb);
      },
    }),
    enumerable: false,
  });
})();)JS";

bool is_own(const char* uri) {
  if (!uri) return false;
  const std::string_view u = uri;
  return u.starts_with(kPageOrigin) && u.substr(kPageOrigin.size()).starts_with('/');
}

bool is_web(const char* uri) {
  const std::string_view u = uri ? uri : "";
  return u.starts_with("https://") || u.starts_with("http://");
}

PageViewHooks* hooks_of(WebKitWebView* view) {
  return static_cast<PageViewHooks*>(g_object_get_data(G_OBJECT(view), kHooksKey));
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  PageViewHooks* hooks = view ? hooks_of(view) : nullptr;
  WebViewHost* host = hooks && hooks->host ? hooks->host() : nullptr;
  if (!host || !is_own(webkit_uri_scheme_request_get_uri(request))) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  const WebResource r = host->serve(webkit_uri_scheme_request_get_path(request));
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  if (!r.content_type.empty())
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!r.content_security_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy",
                                r.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Memory pressure is judged against limits of the program's size, not of the machine's
// (the engine's default is the whole memory, up to 3 GiB): a process frees its caches and
// collects its garbage once it holds a third of its limit, everything it can at half of
// it. None is ever ended for its size; a page the user has open is not taken away.
constexpr guint kWebProcessMemoryLimitMiB = 256;
constexpr guint kNetworkProcessMemoryLimitMiB = 64;

WebKitMemoryPressureSettings* memory_pressure_settings(guint limit_mib) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limit_mib);
  return settings;
}

// One context for every open window: the scheme is registered on it, the profile lives
// where start-up prepared it. Only the views hold it, so when the last window closes the
// context goes and WebKit ends its network process with it; the next window makes a new
// one. The pages never go back and forth or load anything twice, so WebKit keeps no page
// cache and the smallest memory cache.
WebKitWebContext* live_context = nullptr;

WebKitWebContext* page_context() {
  if (live_context) return g_object_ref(live_context);
  // The network process takes its settings when it starts: before the first context.
  static const bool network_limited = [] {
    WebKitMemoryPressureSettings* network = memory_pressure_settings(kNetworkProcessMemoryLimitMiB);
    webkit_website_data_manager_set_memory_pressure_settings(network);
    webkit_memory_pressure_settings_free(network);
    return true;
  }();
  (void)network_limited;
  WebKitWebsiteDataManager* data = nullptr;
  if (const char* dir = g_getenv("WEBVIEW2_USER_DATA_FOLDER"); dir && *dir) {
    g_autofree char* cache = g_build_filename(dir, "cache", nullptr);
    data = webkit_website_data_manager_new("base-data-directory", dir, "base-cache-directory",
                                           cache, nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitMemoryPressureSettings* pages = memory_pressure_settings(kWebProcessMemoryLimitMiB);
  live_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                 data, "memory-pressure-settings", pages, nullptr));
  webkit_memory_pressure_settings_free(pages);
  g_object_unref(data);
  webkit_web_context_set_cache_model(live_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(live_context, kScheme, serve, nullptr, nullptr);
  g_object_weak_ref(
      G_OBJECT(live_context),
      [](gpointer, GObject*) {
        live_context = nullptr;
        // The pages' memory goes back to the system, not only to the allocator.
        malloc_trim(0);
      },
      nullptr);
  return live_context;
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  auto* view = static_cast<WebKitWebView*>(data);
  PageViewHooks* hooks = hooks_of(view);
  WebViewHost* host = hooks && hooks->host ? hooks->host() : nullptr;
  if (!host) return;
  g_autofree char* text = jsc_value_to_string(value);
  // The origin is the view's own, never the page's word: only an own page gets it.
  std::string origin = is_own(webkit_web_view_get_uri(view)) ? std::string(kPageOrigin) : "";
  if (auto call =
          parse_page_call(text ? text : "", hooks->label, std::move(origin), hooks->deliver))
    host->page_call(std::move(*call));
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  PageViewHooks* hooks = hooks_of(view);
  // A link the user followed to the web opens in the browser; nothing else leaves.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action) && is_web(uri) && hooks && hooks->browser) {
    (void)hooks->browser->open_url(uri);
  }
  log::warn(kTarget, "navigation refused",
            {{"uri", std::string(uri ? uri : "").substr(0, 200)},
             {"window", hooks ? hooks->label : std::string()},
             {"new_window", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION}});
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction*, gpointer) {
  PageViewHooks* hooks = hooks_of(view);
  log::warn(kTarget, "new window refused", {{"window", hooks ? hooks->label : std::string()}});
  return nullptr;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (PageViewHooks* hooks = hooks_of(view); hooks && hooks->on_loaded) hooks->on_loaded();
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  PageViewHooks* hooks = hooks_of(view);
  if (!hooks || !hooks->on_ended) return;
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return hooks->on_ended("crashed");
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return hooks->on_ended("exceeded the memory limit");
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return hooks->on_ended("terminated by the program");
  }
  hooks->on_ended("unknown");
}

}  // namespace

GtkWidget* make_page_view(PageViewHooks hooks, std::string_view page, bool transparent) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content, kHandler);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Plain pages with a canvas draw well without GPU compositing, whose layer buffers are
  // most of a web process's memory.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Views made apart (no related view) run in web processes apart: a window's process ends
  // with it.
  WebKitWebContext* context = page_context();
  GtkWidget* widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  g_object_unref(context);
  g_object_unref(settings);
  g_object_unref(content);
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
  g_object_set_data_full(G_OBJECT(view), kHooksKey, new PageViewHooks(std::move(hooks)),
                         [](gpointer p) { delete static_cast<PageViewHooks*>(p); });
  g_signal_connect_object(webkit_web_view_get_user_content_manager(view),
                          "script-message-received::quorbel", G_CALLBACK(on_message), view,
                          G_CONNECT_DEFAULT);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  if (transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  const std::string uri = std::string(kPageOrigin) +
                          std::string(page.empty() || page[0] != '/' ? "/" : "") +
                          std::string(page);
  webkit_web_view_load_uri(view, uri.c_str());
  return widget;
}

void reload_view(GtkWidget* view) { webkit_web_view_reload(WEBKIT_WEB_VIEW(view)); }

void deliver_to_view(GtkWidget* view, std::uint64_t callback, std::string_view message_json) {
  const std::string script =
      "window.__QUORBEL_INTERNALS__&&window.__QUORBEL_INTERNALS__.runCallback(" +
      std::to_string(callback) + "," + std::string(message_json) + ")";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace quorbel::platform::linux_desktop
