/*
 * Types through the desktop's RemoteDesktop portal and goes over to the fallback keyboard once a
 * session cannot be started. The first batch opens the session, which may make the user answer a
 * dialog, and later batches reuse it. Every send holds one mutex from start to end and first
 * handles signals waiting in a private main context, so a session closed by the desktop is noticed
 * before typing. A restore token kept in a file is offered when the next session is opened.
 */
#include "platform/linux/portal_keyboard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <mutex>

#include "platform/linux/desktop_portal.h"
#include "platform/linux/key_steps.h"
#include "support/atomic_file.h"
#include "support/log.h"

namespace quorbel::platform {
namespace {

constexpr const char* kTarget = "merlisk::desktop";
// The desktop asks the user before it starts the session.
constexpr std::chrono::milliseconds kAnswerLimit{120'000};
// For calls that wait for no decision by the user: closing a session and sending a key.
constexpr std::chrono::milliseconds kCallLimit{10'000};
// A bit in a mask: requested in SelectDevices and tested in what Start reports. A reported 3
// includes the keyboard, a reported 2 does not.
constexpr std::uint32_t kKeyboardDevice = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr std::size_t kTokenLimit = 4096;

GVariant* options_with(const std::string& token) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  return g_variant_builder_end(&b);
}

}  // namespace

// Gives an empty string, the same as no stored token, when the file is missing, is a symbolic link
// or no regular file, exceeds the limit, or holds a byte outside 0x21 to 0x7E. Even a trailing
// newline rejects the whole token. O_NONBLOCK keeps the open from hanging on a FIFO, which the
// S_ISREG test then turns away.
std::string read_restore_token(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= kTokenLimit) {
    out.resize(static_cast<std::size_t>(st.st_size));
    const ssize_t n = ::read(fd, out.data(), out.size());
    // Cuts the string to what was read; a failed read returns -1 and leaves it empty.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  for (char c : out) {
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return {};
  }
  return out;
}

// A failed write is only logged, because the session already started works without the file.
void write_restore_token(const std::filesystem::path& file, const std::string& token) {
  if (Status written = write_file_atomic(file, token, FileAccess::OwnerOnly); !written.ok()) {
    log::warn(kTarget, "could not keep the remote keyboard permission",
              {{"e", written.error_text()}});
  }
}

// A character without a key symbol in the library gets one formed from its code point: 0x1F600
// would become 0x0101F600.
std::uint32_t code_point_keysym(char32_t cp) {
  const xkb_keysym_t sym = xkb_utf32_to_keysym(cp);
  return sym != XKB_KEY_NoSymbol ? sym : 0x01000000u | cp;
}

struct PortalKeyboard::State {
  std::unique_ptr<Keyboard> fallback;
  std::filesystem::path token_file;
  GDBusConnection* bus = nullptr;
  GMainContext* context = nullptr;

  std::mutex mu;        // one batch at a time; guards everything below
  std::string session;  // the started session's handle, empty when none
  bool closed = false;  // the desktop closed it (set while `context` runs)
  guint closed_sub = 0;
  // Set when a session fails to start and not cleared again, so the user is not asked anew with
  // each batch.
  bool refused = false;  // typing goes to the fallback for the rest of the run

  ~State() {
    drop_session(true);
    if (context) g_main_context_unref(context);
    if (bus) g_object_unref(bus);
  }

  // `close` is false when the desktop has already ended the session and there is nothing left to
  // close. Unsubscribing matters in both cases, since the Closed callback holds a plain pointer to
  // this State.
  void drop_session(bool close) {
    if (closed_sub) g_dbus_connection_signal_unsubscribe(bus, closed_sub);
    closed_sub = 0;
    if (close && !session.empty() && !closed) {
      g_dbus_connection_call_sync(bus, portal::kBusName, session.c_str(), portal::kSession, "Close",
                                  nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                  static_cast<int>(kCallLimit.count()), nullptr, nullptr);
    }
    session.clear();
    closed = false;
  }

  // Handles what arrived since the last batch (the desktop closing the session).
  void take_signals() {
    g_main_context_push_thread_default(context);
    // FALSE means do not block: the loop handles what is ready and stops when nothing is.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    if (closed) {
      log::info(kTarget, "the desktop ended the remote keyboard session");
      drop_session(false);
    }
  }

  // Creates the session, selects the keyboard and starts it, in that order. Once the session
  // exists, each failure drops it, so `session` is non-empty afterwards only if typing can begin.
  Status start_session() {
    if (!bus) return error("the session bus cannot be reached");
    const std::string session_token = portal::next_token();
    std::string token = portal::next_token();
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&b, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token.c_str()));
    portal::Answer created =
        portal::call_and_wait(bus, context, portal::kRemoteDesktop, "CreateSession",
                              g_variant_new("(a{sv})", &b), token, kAnswerLimit);
    if (!created.granted()) return error("no remote desktop session: " + created.refusal());
    std::string handle = portal::lookup_text(created.results, "session_handle");
    if (handle.empty()) handle = portal::handle_path(bus, "session", session_token);
    // Stored before the remaining steps so that drop_session can close it when one of them fails.
    session = handle;
    // A subscription delivers to the context that is the thread's default when it is made. Without
    // this push, Closed would go to another context and take_signals would not see it.
    g_main_context_push_thread_default(context);
    closed_sub = g_dbus_connection_signal_subscribe(
        bus, portal::kBusName, portal::kSession, "Closed", handle.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           gpointer data) { static_cast<State*>(data)->closed = true; },
        this, nullptr);
    g_main_context_pop_thread_default(context);

    // Persistence first; a frontend that cannot keep remote desktop sessions refuses the
    // whole call, and then gets it without.
    const std::string stored = token_file.empty() ? std::string() : read_restore_token(token_file);
    portal::Answer selected;
    for (bool persist : {true, false}) {
      token = portal::next_token();
      // Each pass needs a builder set up afresh, because g_variant_new consumed the previous one.
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
      g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(kKeyboardDevice));
      if (persist) {
        g_variant_builder_add(&b, "{sv}", "persist_mode",
                              g_variant_new_uint32(kPersistUntilRevoked));
        if (!stored.empty())
          g_variant_builder_add(&b, "{sv}", "restore_token", g_variant_new_string(stored.c_str()));
      }
      selected =
          portal::call_and_wait(bus, context, portal::kRemoteDesktop, "SelectDevices",
                                g_variant_new("(oa{sv})", handle.c_str(), &b), token, kAnswerLimit);
      // A refusal by the user is an answer; only a failed call is tried again without.
      if (!persist || selected.error.empty()) break;
      log::info(kTarget, "the desktop keeps no remote keyboard permission across runs",
                {{"e", selected.error}});
    }
    if (!selected.granted()) {
      drop_session(true);
      return error("the keyboard was not granted: " + selected.refusal());
    }

    token = portal::next_token();
    portal::Answer started = portal::call_and_wait(
        bus, context, portal::kRemoteDesktop, "Start",
        g_variant_new("(os@a{sv})", handle.c_str(), "", options_with(token)), token, kAnswerLimit);
    if (!started.granted()) {
      drop_session(true);
      return error("the session was not started: " + started.refusal());
    }
    std::uint32_t devices = 0;
    // A successful answer can still lack the keyboard, so a missing "devices" entry or one without
    // the keyboard bit counts as a refusal.
    if (!g_variant_lookup(started.results, "devices", "u", &devices) ||
        !(devices & kKeyboardDevice)) {
      drop_session(true);
      return error("the desktop granted no keyboard");
    }
    const std::string restore = portal::lookup_text(started.results, "restore_token");
    // Replaces the token read earlier; when the desktop returns none, the file is left alone.
    if (!restore.empty() && !token_file.empty()) write_restore_token(token_file, restore);
    log::info(kTarget, "remote keyboard session started", {{"kept_across_runs", !restore.empty()}});
    return {};
  }

  // Sends the steps one at a time and waits for each reply, which keeps their order. After a
  // failure the rest is not sent, and the steps before it have already taken effect.
  Status type(const std::vector<KeyStep>& steps) {
    for (const KeyStep& st : steps) {
      GError* err = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(
          bus, portal::kBusName, portal::kObjectPath, portal::kRemoteDesktop,
          "NotifyKeyboardKeysym",
          g_variant_new("(o@a{sv}iu)", session.c_str(),
                        g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0),
                        static_cast<gint32>(st.keysym), st.down ? 1u : 0u),
          nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(kCallLimit.count()), nullptr, &err);
      if (!reply) {
        std::string text = err ? err->message : "the call failed";
        g_clear_error(&err);
        // The session may be gone; the next batch starts a new one.
        drop_session(true);
        return error("the desktop refused the key: " + text);
      }
      g_variant_unref(reply);
    }
    return {};
  }
};

// Asks the user nothing yet. A bus that cannot be reached is reported by start_session at the
// first send.
PortalKeyboard::PortalKeyboard(std::unique_ptr<Keyboard> fallback, std::filesystem::path token_file)
    : s_(std::make_unique<State>()) {
  s_->fallback = std::move(fallback);
  s_->token_file = std::move(token_file);
  s_->bus = portal::session_bus();
  s_->context = g_main_context_new();
}

PortalKeyboard::~PortalKeyboard() = default;

// Can block for as long as the user takes to answer the desktop, and other senders wait on the
// mutex meanwhile.
Status PortalKeyboard::send(const std::vector<KeyEvent>& batch) {
  std::lock_guard lock(s_->mu);
  if (!s_->refused) {
    s_->take_signals();
    if (s_->session.empty()) {
      if (Status started = s_->start_session(); !started.ok()) {
        s_->refused = true;
        log::warn(kTarget, "typing only reaches X11 windows in this Wayland session",
                  {{"e", started.error_text()},
                   {"hint",
                    "allow Quorbel to control the keyboard when the desktop asks, then restart "
                    "Quorbel"}});
      }
    }
  }
  // Also reached by the batch whose session has just failed to start, so that batch goes to the
  // fallback and is not lost.
  if (s_->refused) {
    if (!s_->fallback) return error("the desktop refused remote keyboard input");
    return s_->fallback->send(batch);
  }
  // key_steps starts without a remembered surrogate on each call, so both halves of a pair must be
  // in the same batch.
  return s_->type(key_steps(batch, code_point_keysym));
}

}  // namespace quorbel::platform
