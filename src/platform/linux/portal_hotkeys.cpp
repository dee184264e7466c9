/*
 * Keeps a wanted set of hotkeys and brings the portal's session into line with it. Registering or
 * unregistering changes only the wanted set and schedules one bind in the main loop; the bind
 * creates a session, binds the whole set in it and then swaps it for the old one. Portal signals
 * arrive on the same main context, are filtered by session and id, and are queued for the thread
 * waiting in next_event. The maps and flags of the bind belong to the main thread, while the mutex
 * guards the session handle, the live and held ids, the queue and the shut flag.
 */
#include "platform/linux/portal_hotkeys.h"

#include <fmt/format.h>
#include <xkbcommon/xkbcommon.h>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "platform/hotkey_bindings.h"
#include "platform/linux/desktop_portal.h"
#include "platform/linux/x11_hotkeys.h"
#include "support/log.h"

namespace quorbel::platform {
namespace {

constexpr const char* kTarget = "merlisk::hotkey";
// The desktop may show the user a dialog before it answers.
constexpr std::chrono::milliseconds kAnswerLimit{120'000};

std::string shortcut_id(std::uint32_t id) { return std::to_string(id); }

// Reverses shortcut_id and accepts a text only when the number uses all of it: "12" gives 12,
// while "12x", an empty text and "4294967296", which overflows 32 bits, give nothing.
std::optional<std::uint32_t> id_of(std::string_view text) {
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// Logs the trigger the desktop reports for each shortcut of an a(sa{sv}).
void log_triggers(GVariant* shortcuts, const char* message) {
  GVariantIter it;
  g_variant_iter_init(&it, shortcuts);
  const char* id = nullptr;
  GVariant* props = nullptr;
  // The id is borrowed from the variant, but props is a new reference on each turn and has to be
  // released in the loop.
  while (g_variant_iter_next(&it, "(&s@a{sv})", &id, &props)) {
    log::info(kTarget, message,
              {{"id", id}, {"trigger", portal::lookup_text(props, "trigger_description")}});
    g_variant_unref(props);
  }
}

}  // namespace

// An empty result is also how register_hotkey recognises a key it must refuse. Super and Alt with
// Page Up give "ALT+LOGO+Page_Up", since the order is fixed by the checks below and not by the
// caller.
std::string portal_trigger(HotkeyCombo combo) {
  const std::uint32_t keysym = hotkey_keysym(combo.key_code);
  if (keysym == 0) return {};
  std::string out;
  if (combo.modifiers & kControl) out += "CTRL+";
  if (combo.modifiers & kAlt) out += "ALT+";
  if (combo.modifiers & kShift) out += "SHIFT+";
  if (combo.modifiers & kSuper) out += "LOGO+";
  // The keysym's first name is the older "Prior"/"Next"; desktops show the newer ones.
  if (keysym == XKB_KEY_Page_Up) return out + "Page_Up";
  if (keysym == XKB_KEY_Page_Down) return out + "Page_Down";
  char name[64];
  if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0) return {};
  return out + name;
}

// Callbacks hold this through a weak_ptr, so an answer or signal that comes after the owner has
// gone finds nothing to lock and does nothing. A strong pointer in a subscription would keep the
// state alive and its destructor, which unsubscribes, would never run.
struct PortalHotkeys::State : std::enable_shared_from_this<PortalHotkeys::State> {
  GDBusConnection* bus = nullptr;
  GMainContext* context = nullptr;  // the main thread's
  guint subscriptions[4] = {0, 0, 0, 0};

  // Main thread only.
  std::map<std::uint32_t, HotkeyCombo> wanted;  // what is registered
  std::map<std::uint32_t, HotkeyCombo> bound;   // what the current session binds
  GSource* idle = nullptr;                      // the bind after this main-loop turn
  bool binding = false;                         // a session is being created and bound
  bool again = false;                           // the wanted set changed meanwhile

  std::mutex mu;  // guards what next_event reads
  std::condition_variable cv;
  std::string session;           // the bound session's handle, empty when none
  std::set<std::uint32_t> live;  // ids of that session that are still registered
  // Ids with a press queued and no release yet; on_signal uses it to drop repeats.
  std::set<std::uint32_t> held;
  std::deque<HotkeyEvent> pending;
  bool shut = false;

  // The bus reference goes last because unsubscribing and closing the session still need it.
  ~State() {
    if (idle) {
      g_source_destroy(idle);
      g_source_unref(idle);
    }
    for (guint sub : subscriptions) {
      if (sub) g_dbus_connection_signal_unsubscribe(bus, sub);
    }
    close_session(session);
    if (context) g_main_context_unref(context);
    if (bus) g_object_unref(bus);
  }

  // Sends Close without waiting and ignores the outcome, so neither the main loop nor the
  // destructor is held up by it.
  void close_session(const std::string& handle) {
    if (handle.empty()) return;
    g_dbus_connection_call(bus, portal::kBusName, handle.c_str(), portal::kSession, "Close",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  // An id is live only if the current session binds it and it is still registered. With 1 and 2
  // bound and 2 and 3 wanted, only 2 is live: 1 has been unregistered and 3 waits for the next
  // session. Takes the mutex itself, so callers must not hold it.
  void set_live() {
    std::lock_guard lock(mu);
    live.clear();
    for (const auto& [id, _] : bound) {
      if (wanted.count(id)) live.insert(id);
    }
    for (auto it = held.begin(); it != held.end();) {
      it = live.count(*it) ? std::next(it) : held.erase(it);
    }
  }

  // Narrowing the live set right away silences an unregistered hotkey before the desktop has heard
  // of the change. Further calls before the idle source runs find it set and add nothing, so
  // unregistering two hotkeys and registering two others leads to one bind.
  void schedule_bind() {
    set_live();
    if (idle) return;
    idle = g_idle_source_new();
    auto* self = new std::weak_ptr<State>(weak_from_this());
    g_source_set_callback(
        idle,
        [](gpointer data) {
          if (auto s = static_cast<std::weak_ptr<State>*>(data)->lock()) {
            // Cleared before bind() so that a later change can schedule a new source. This drops
            // the reference from g_idle_source_new; the context holds its own while it dispatches.
            g_source_unref(s->idle);
            s->idle = nullptr;
            s->bind();
          }
          return G_SOURCE_REMOVE;
        },
        self, [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
    g_source_attach(idle, context);
  }

  // Creates a session for the wanted set and binds it, unless the current one binds it.
  void bind() {
    // Only one bind is under way at a time. A change during it is remembered in `again`, and
    // done() starts over with the set as it stands then.
    if (binding) {
      again = true;
      return;
    }
    {
      std::lock_guard lock(mu);
      if (shut) return;
      // An equal set needs nothing more if a session carries it, or if there is nothing to carry.
      if (wanted == bound && (!session.empty() || wanted.empty())) return;
    }
    if (wanted.empty()) {
      replace_session({});
      return;
    }
    // The current session keeps the hotkeys still registered working until the desktop has
    // bound the new set (it may ask the user first).

    binding = true;
    // A copy, because `wanted` may change while the desktop is asking the user; the answer has to
    // be recorded against the set that was really sent.
    const auto set = wanted;
    const std::string token = portal::next_token();
    const std::string session_token = portal::next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token.c_str()));
    // The handle worked out from our own token, used when the answer names none.
    const std::string expected = portal::handle_path(bus, "session", session_token);
    std::weak_ptr<State> weak = weak_from_this();
    portal::call_async(
        bus, portal::kGlobalShortcuts, "CreateSession", g_variant_new("(a{sv})", &options), token,
        kAnswerLimit, [weak, set, expected](portal::Answer a) {
          auto s = weak.lock();
          if (!s) return;
          if (!a.granted())
            return s->failed(set, "the desktop did not open a shortcuts session: " + a.refusal());
          std::string handle = portal::lookup_text(a.results, "session_handle");
          s->bind_in(handle.empty() ? expected : handle, set);
        });
  }

  // Second half of the bind, run once the session exists. Each shortcut carries its id as decimal
  // text, which on_signal turns back with id_of: id 3 on Ctrl+Shift+a is sent as "3" with the
  // preferred trigger "CTRL+SHIFT+a".
  void bind_in(const std::string& handle, const std::map<std::uint32_t, HotkeyCombo>& set) {
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [id, combo] : set) {
      const std::string trigger = portal_trigger(combo);
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
      const std::string description = fmt::format("Quorbel dictation hotkey ({})", trigger);
      g_variant_builder_add(&props, "{sv}", "description",
                            g_variant_new_string(description.c_str()));
      g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                            g_variant_new_string(trigger.c_str()));
      // Adding the builder by pointer ends and consumes it, so props needs no clearing and is set
      // up afresh for the next shortcut.
      g_variant_builder_add(&shortcuts, "(sa{sv})", shortcut_id(id).c_str(), &props);
    }
    const std::string token = portal::next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    std::weak_ptr<State> weak = weak_from_this();
    portal::call_async(
        bus, portal::kGlobalShortcuts, "BindShortcuts",
        g_variant_new("(oa(sa{sv})sa{sv})", handle.c_str(), &shortcuts, "", &options), token,
        kAnswerLimit, [weak, set, handle](portal::Answer a) {
          auto s = weak.lock();
          if (!s) return;
          // Only the new session is closed here. `session` and `bound` still describe the old one,
          // which therefore goes on delivering.
          if (!a.granted()) {
            s->close_session(handle);
            return s->failed(set, "the desktop did not bind the hotkeys: " + a.refusal());
          }
          if (GVariant* list =
                  g_variant_lookup_value(a.results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
            log_triggers(list, "hotkey bound by the desktop");
            g_variant_unref(list);
          }
          // Has to come before replace_session, which works out the live ids from `bound`.
          s->bound = set;
          s->replace_session(handle);
          s->done();
        });
  }

  // Makes `handle` (bound to `bound`) the session whose signals count, and closes the old
  // one. A key held in the old session gives no release from the new one.
  void replace_session(const std::string& handle) {
    std::string old;
    {
      std::lock_guard lock(mu);
      old = std::exchange(session, handle);
      held.clear();
    }
    if (handle.empty()) bound.clear();
    // Called after the lock above is released, since set_live locks the same non-recursive mutex.
    set_live();
    if (old != handle) close_session(old);
  }

  // Leaves `bound` as it was, so it still differs from the wanted set and the next registration
  // change tries again.
  void failed(const std::map<std::uint32_t, HotkeyCombo>& set, const std::string& why) {
    std::string triggers;
    for (const auto& [id, combo] : set)
      triggers += (triggers.empty() ? "" : ", ") + portal_trigger(combo);
    log::error(kTarget, "failed to register hotkeys through the desktop portal",
               {{"hotkeys", triggers}, {"e", why}});
    done();
  }

  // `binding` must be cleared first, or bind() would only set `again` and return. If a hotkey was
  // added and removed again while the desktop was answering, bind() finds the sets equal and opens
  // no further session.
  void done() {
    binding = false;
    if (std::exchange(again, false)) bind();
  }

  void on_signal(const char* path, const char* member, GVariant* parameters) {
    if (std::string_view(member) == "Closed") {
      {
        std::lock_guard lock(mu);
        // The Closed subscription covers every session path, so the path decides. A session that
        // has already been replaced no longer matches and cannot clear the current one.
        if (session.empty() || session != path) return;
        session.clear();
        live.clear();
        held.clear();
      }
      // Bound again at the next registration change (a settings save).
      bound.clear();
      log::warn(kTarget, "the desktop ended the hotkeys' shortcuts session");
      return;
    }
    if (std::string_view(member) == "ShortcutsChanged") {
      const char* handle = nullptr;
      GVariant* shortcuts = nullptr;
      // The handle is borrowed from the parameters, while the shortcuts are a new reference
      // released below.
      g_variant_get(parameters, "(&o@a(sa{sv}))", &handle, &shortcuts);
      bool ours;
      {
        std::lock_guard lock(mu);
        ours = session == handle;
      }
      if (ours) log_triggers(shortcuts, "hotkey trigger changed by the desktop");
      g_variant_unref(shortcuts);
      return;
    }
    const char* handle = nullptr;
    const char* sid = nullptr;
    // Activated and Deactivated share this layout; the null pointers skip the timestamp and the
    // options.
    g_variant_get(parameters, "(&o&sta{sv})", &handle, &sid, nullptr, nullptr);
    const auto id = id_of(sid);
    const bool pressed = std::string_view(member) == "Activated";
    std::lock_guard lock(mu);
    // The signals are broadcast to every client of the portal.
    if (!id || session != handle || !live.count(*id)) return;
    // Lets through changes of state only. Activated twice and then Deactivated twice queues one
    // Pressed and one Released.
    if (pressed ? !held.insert(*id).second : held.erase(*id) == 0) return;
    pending.push_back({*id, pressed ? HotkeyState::Pressed : HotkeyState::Released});
    cv.notify_all();
  }
};

PortalHotkeys::PortalHotkeys(std::shared_ptr<State> state) : s_(std::move(state)) {}

PortalHotkeys::~PortalHotkeys() { shut_down(); }

// Success means accepted and scheduled, not yet bound by the desktop. Both the id and the
// combination must be unique among the registered ones; `wanted` is read without the lock because
// it belongs to the main thread.
Status PortalHotkeys::register_hotkey(std::uint32_t id, HotkeyCombo combo) {
  {
    std::lock_guard lock(s_->mu);
    if (s_->shut) return error("the hotkey service has shut down");
  }
  if (s_->wanted.count(id)) return error("hotkey id already registered");
  for (const auto& [_, c] : s_->wanted) {
    if (c == combo) return error("hotkey already registered");
  }
  if (portal_trigger(combo).empty()) return not_a_hotkey_key(combo.key_code);
  s_->wanted.emplace(id, combo);
  s_->schedule_bind();
  return {};
}

Status PortalHotkeys::unregister_hotkey(std::uint32_t id) {
  if (s_->wanted.erase(id) == 0) return error("hotkey not registered");
  s_->schedule_bind();
  return {};
}

Result<HotkeyEvent> PortalHotkeys::next_event() {
  std::unique_lock lock(s_->mu);
  s_->cv.wait(lock, [&] { return s_->shut || !s_->pending.empty(); });
  // Shutting down wins over the queue: events still pending are not delivered.
  if (s_->shut) return error("hotkey service closed");
  HotkeyEvent e = s_->pending.front();
  s_->pending.pop_front();
  return e;
}

// Final, as nothing sets `shut` back; later registrations are refused and a scheduled bind returns
// early.
void PortalHotkeys::shut_down() {
  std::lock_guard lock(s_->mu);
  s_->shut = true;
  s_->cv.notify_all();
}

Result<std::shared_ptr<Hotkeys>> create_portal_hotkeys() {
  auto s = std::make_shared<PortalHotkeys::State>();
  s->bus = portal::session_bus();
  if (!s->bus) return error("global hotkeys: cannot reach the session bus");
  // Signal callbacks run in the context that is the thread's default at the time of subscribing,
  // so the calling thread decides where on_signal runs.
  s->context = g_main_context_ref_thread_default();
  struct Signal {
    const char* interface;
    const char* member;
    const char* path;  // null: any (a session's own path)
  };
  const Signal signals[4] = {{portal::kGlobalShortcuts, "Activated", portal::kObjectPath},
                             {portal::kGlobalShortcuts, "Deactivated", portal::kObjectPath},
                             {portal::kGlobalShortcuts, "ShortcutsChanged", portal::kObjectPath},
                             {portal::kSession, "Closed", nullptr}};
  for (int i = 0; i < 4; ++i) {
    // Each subscription owns its own weak_ptr, freed by the last callback below when the
    // subscription ends.
    auto* weak = new std::weak_ptr<PortalHotkeys::State>(s);
    s->subscriptions[i] = g_dbus_connection_signal_subscribe(
        s->bus, portal::kBusName, signals[i].interface, signals[i].member, signals[i].path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char* path, const char*, const char* member,
           GVariant* parameters, gpointer data) {
          if (auto st = static_cast<std::weak_ptr<PortalHotkeys::State>*>(data)->lock()) {
            st->on_signal(path, member, parameters);
          }
        },
        weak,
        [](gpointer data) { delete static_cast<std::weak_ptr<PortalHotkeys::State>*>(data); });
  }
  return std::shared_ptr<Hotkeys>(std::make_shared<PortalHotkeys>(std::move(s)));
}

}  // namespace quorbel::platform
