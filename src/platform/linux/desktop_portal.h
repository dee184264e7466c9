// What the clients of the desktop portals (global shortcuts, remote keyboard input) share:
// whether this is a Wayland session, whether the portal frontend offers an interface, and
// the portals' request pattern. A portal method answers at once with the path of a Request
// object and later, often after the user was asked, through that object's Response signal
// (a code: 0 granted, 1 cancelled by the user, 2 failed; and a dictionary of results). The
// signal is subscribed to before the call, so an early answer is never missed, and every
// wait has a limit of its own: the frontend never gives up on a back end.
//
// Threads: any; each function says which main context it uses.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorbel::platform::portal {

inline constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
inline constexpr const char* kSession = "org.freedesktop.portal.Session";

// True when the session is a Wayland one: XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY
// is set (the program's own windows still run through XWayland).
bool wayland_session();

// The session bus, none when it cannot be reached. A new reference.
GDBusConnection* session_bus();

// The unsigned property `name` of a portal interface, none when the frontend is missing or
// does not offer the interface (the frontend exports only what a back end implements).
// Blocks for at most `limit` (starting the frontend may take a moment).
std::optional<std::uint32_t> portal_property(GDBusConnection* bus, const char* interface,
                                             const char* name, std::chrono::milliseconds limit);

// A token for handle_token or session_handle_token, unique in this process.
std::string next_token();

// The object path the frontend gives the Request (or Session) of `token` for this
// connection: its unique name without ":" and with "." as "_".
std::string handle_path(GDBusConnection* bus, const char* kind, const std::string& token);

// A Response: the code and the results (a{sv}, owned; null on error); `error` is set when
// the call itself failed or no answer came in time.
struct Answer {
  std::uint32_t code = 2;
  GVariant* results = nullptr;
  std::string error;

  Answer() = default;
  Answer(Answer&& o) noexcept : code(o.code), results(o.results), error(std::move(o.error)) {
    o.results = nullptr;
  }
  Answer& operator=(Answer&& o) noexcept;
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer();

  bool granted() const { return error.empty() && code == 0; }
  // "cancelled", "refused" or the error, for log lines and error texts.
  std::string refusal() const;
};

// Calls `method` of `interface` with `args` (floating or owned; its options carry
// handle_token `token`) and waits for its Response, at most `limit`. Runs `context`
// (which the calling thread must be able to acquire) while waiting. Blocking.
Answer call_and_wait(GDBusConnection* bus, GMainContext* context, const char* interface,
                     const char* method, GVariant* args, const std::string& token,
                     std::chrono::milliseconds limit);

// The same without blocking: `done` runs later on the calling thread's default main
// context with the answer.
void call_async(GDBusConnection* bus, const char* interface, const char* method, GVariant* args,
                const std::string& token, std::chrono::milliseconds limit,
                std::function<void(Answer)> done);

// The text of a string or object-path entry of a results dictionary; empty when absent.
std::string lookup_text(GVariant* results, const char* key);

}  // namespace quorbel::platform::portal
