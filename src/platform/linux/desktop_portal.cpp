/*
 * Makes requests to the desktop portals over D-Bus. A portal method replies early, and the outcome
 * follows as a Response signal on a request object. That object's path is worked out beforehand
 * from the connection's bus name and a token, so the signal is subscribed to before the call goes
 * out. call_and_wait blocks while it runs the given context; call_async returns and leaves
 * delivery to the thread's default context. Both end in an Answer, which owns its results.
 */
#include "platform/linux/desktop_portal.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace quorbel::platform::portal {
namespace {

constexpr const char* kRequest = "org.freedesktop.portal.Request";

// The sender part of a handle path: ":1.42" becomes "1_42", since neither a colon nor a dot may
// stand in an object path.
std::string unique_part(GDBusConnection* bus) {
  std::string name = g_dbus_connection_get_unique_name(bus);
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

// Whole seconds, rounded down: 5000 ms reads as 5 s, 1500 ms as 1 s.
std::string no_answer_text(std::chrono::milliseconds limit) {
  return fmt::format("the desktop gave no answer within {} s", limit.count() / 1000);
}

// Takes the Response's (u, a{sv}) apart.
Answer answer_of(GVariant* parameters) {
  Answer a;
  guint32 code = 2;
  GVariant* results = nullptr;
  // The "@" hands out the dictionary as a new reference, which the Answer takes over and its
  // destructor releases.
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  a.code = code;
  a.results = results;
  return a;
}

// Ends a request nobody waits for any more, so the desktop can close its dialog.
void close_request(GDBusConnection* bus, const std::string& path) {
  // Sent without a callback, so no reply is awaited and a failure goes unnoticed; the request is
  // given up either way.
  g_dbus_connection_call(bus, kBusName, path.c_str(), kRequest, "Close", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace

// Either variable is enough, but an empty WAYLAND_DISPLAY counts as unset.
bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return (type && std::string_view(type) == "wayland") || (display && *display);
}

// The caller owns the returned reference and must release it; null when there is no session bus.
GDBusConnection* session_bus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

// Blocks for up to `limit`. A failed call, a time-out and a value that is not a uint32 all give
// nullopt, so a caller can take nullopt as "not offered".
std::optional<std::uint32_t> portal_property(GDBusConnection* bus, const char* interface,
                                             const char* name, std::chrono::milliseconds limit) {
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kBusName, kObjectPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(limit.count()), nullptr, &err);
  if (!reply) {
    g_clear_error(&err);
    return std::nullopt;
  }
  GVariant* value = nullptr;
  // Unpacking "(v)" gives a reference of its own, so the value and the reply are released
  // separately.
  g_variant_get(reply, "(v)", &value);
  std::optional<std::uint32_t> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

// The process id and an atomic counter keep tokens distinct within the process, from any thread:
// process 4711 gets quorbel_4711_1, then quorbel_4711_2.
std::string next_token() {
  static std::atomic<unsigned> n{0};
  return fmt::format("quorbel_{}_{}", static_cast<long>(::getpid()), ++n);
}

std::string handle_path(GDBusConnection* bus, const char* kind, const std::string& token) {
  return fmt::format("/org/freedesktop/portal/desktop/{}/{}/{}", kind, unique_part(bus), token);
}

// Clearing the source's pointer leaves one owner; otherwise both destructors would release the
// same results.
Answer& Answer::operator=(Answer&& o) noexcept {
  if (this != &o) {
    if (results) g_variant_unref(results);
    code = o.code;
    results = o.results;
    error = std::move(o.error);
    o.results = nullptr;
  }
  return *this;
}

Answer::~Answer() {
  if (results) g_variant_unref(results);
}

// A local or D-Bus error goes before the code. Ask only about an answer known to have failed: code
// 0 without an error would read "refused" too.
std::string Answer::refusal() const {
  if (!error.empty()) return error;
  if (code == 1) return "cancelled";
  return "refused";
}

// Null results, a missing key and a value of another type all give an empty string. Any type is
// fetched first because both strings and object paths are accepted.
std::string lookup_text(GVariant* results, const char* key) {
  if (!results) return {};
  GVariant* v = g_variant_lookup_value(results, key, nullptr);
  if (!v) return {};
  std::string out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)) {
    out = g_variant_get_string(v, nullptr);
  }
  g_variant_unref(v);
  return out;
}

// `token` must also be the handle_token inside `args`, or the Response comes on another path than
// the one watched. The call and the wait each get the full limit, so 5 s can become nearly 10 s.
Answer call_and_wait(GDBusConnection* bus, GMainContext* context, const char* interface,
                     const char* method, GVariant* args, const std::string& token,
                     std::chrono::milliseconds limit) {
  struct Wait {
    std::optional<Answer> answer;
  } wait;
  const std::string path = handle_path(bus, "request", token);
  // GDBus delivers a signal in the context that is thread-default when it is subscribed to.
  // Without the push, the Response would not reach the loop below.
  g_main_context_push_thread_default(context);
  const guint sub = g_dbus_connection_signal_subscribe(
      bus, kBusName, kRequest, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer data) {
        auto* w = static_cast<Wait*>(data);
        if (!w->answer) w->answer = answer_of(parameters);
      },
      &wait, nullptr);

  Answer out;
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kBusName, kObjectPath, interface, method, args,
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                static_cast<int>(limit.count()), nullptr, &err);
  if (!reply) {
    out.error = err ? err->message : "the call failed";
    g_clear_error(&err);
  } else {
    g_variant_unref(reply);
    // The deadline starts once the method has replied. A Response that came before that is already
    // queued in the context and is picked up by the first iterations.
    const gint64 until = g_get_monotonic_time() + std::chrono::microseconds(limit).count();
    while (!wait.answer) {
      const gint64 left = until - g_get_monotonic_time();
      if (left <= 0) break;
      // A wake-up at the deadline, so the iteration below cannot outlast it.
      GSource* timer = g_timeout_source_new(static_cast<guint>(left / 1000 + 1));
      // The callback does nothing; its dispatch alone ends the blocking iteration. The delay is
      // rounded up from microseconds, so 2500 left gives 3 ms. Other sources may wake the loop
      // earlier, hence a new timer each round.
      g_source_set_callback(
          timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timer, context);
      g_main_context_iteration(context, TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    if (wait.answer) {
      out = std::move(*wait.answer);
    } else {
      close_request(bus, path);
      out.error = no_answer_text(limit);
    }
  }
  // Must come before returning, since the handler writes to `wait` on this stack frame.
  g_dbus_connection_signal_unsubscribe(bus, sub);
  g_main_context_pop_thread_default(context);
  return out;
}

namespace {

// One asynchronous request: lives until both the method's reply and the outcome (the
// Response, the deadline or a failed call) have come.
struct AsyncRequest {
  GDBusConnection* bus = nullptr;
  std::string path;
  std::chrono::milliseconds limit{};
  std::function<void(Answer)> done;
  guint sub = 0;
  GSource* timer = nullptr;
  bool finished = false;
  bool replied = false;

  // The first outcome wins and later ones are dropped, so `done` runs at most once. The object may
  // be deleted on return, so callers must not touch it afterwards.
  void finish(Answer a) {
    if (finished) return;
    finished = true;
    g_dbus_connection_signal_unsubscribe(bus, sub);
    if (timer) {
      g_source_destroy(timer);
      g_source_unref(timer);
      timer = nullptr;
    }
    // Moved to a local so that what the callback captured is freed once it has run, even if the
    // object still waits for the method's reply.
    auto callback = std::move(done);
    callback(std::move(a));
    release();
  }

  // Whichever of the two events comes second deletes the object. Deleting at the Response alone
  // would leave the pending reply callback with a dangling pointer.
  void release() {
    if (finished && replied) {
      g_object_unref(bus);
      delete this;
    }
  }
};

}  // namespace

void call_async(GDBusConnection* bus, const char* interface, const char* method, GVariant* args,
                const std::string& token, std::chrono::milliseconds limit,
                std::function<void(Answer)> done) {
  auto* r = new AsyncRequest;
  r->bus = G_DBUS_CONNECTION(g_object_ref(bus));
  r->path = handle_path(bus, "request", token);
  r->limit = limit;
  r->done = std::move(done);
  r->sub = g_dbus_connection_signal_subscribe(
      bus, kBusName, kRequest, "Response", r->path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer data) { static_cast<AsyncRequest*>(data)->finish(answer_of(parameters)); },
      r, nullptr);
  // This timer starts before the call, so call and Response share one limit here.
  r->timer = g_timeout_source_new(static_cast<guint>(limit.count()));
  g_source_set_callback(
      r->timer,
      [](gpointer data) {
        auto* req = static_cast<AsyncRequest*>(data);
        close_request(req->bus, req->path);
        Answer a;
        a.error = no_answer_text(req->limit);
        req->finish(std::move(a));
        return G_SOURCE_REMOVE;
      },
      r, nullptr);
  // The timer, the signal and the reply all use the caller's thread-default context, which must
  // keep running for `done` to be called. As they run there one at a time, the flags need no lock.
  g_source_attach(r->timer, g_main_context_get_thread_default());
  g_dbus_connection_call(
      bus, kBusName, kObjectPath, interface, method, args, G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count()), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* req = static_cast<AsyncRequest*>(data);
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
        req->replied = true;
        if (reply) {
          g_variant_unref(reply);
          // A good reply only means the request was accepted; the outcome is still to come unless
          // the Response or the deadline was first.
          req->release();
          return;
        }
        Answer a;
        a.error = err ? err->message : "the call failed";
        g_clear_error(&err);
        // After the deadline has passed, a failed call is no news: `done` has had its answer and
        // just the object is left to free.
        if (req->finished) {
          req->release();
        } else {
          req->finish(std::move(a));
        }
      },
      r);
}

}  // namespace quorbel::platform::portal
