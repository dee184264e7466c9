#include "commands/dispatcher.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "auth/feedback.h"
#include "auth/google_sign_in.h"
#include "auth/password_sign_in.h"
#include "auth/session_store.h"
#include "commands/dictation_deps.h"
#include "commands/meeting_deps.h"
#include "commands/shell_commands.h"
#include "commands/update_check.h"
#include "commands/wiki_deps.h"
#include "framework/app_handle.h"
#include "history/history_commands.h"
#include "history/seen_achievements.h"
#include "language/coach_history.h"
#include "language/language_coach.h"
#include "language/word_stats_commands.h"
#include "meeting/meeting_list.h"
#include "meeting/meeting_store.h"
#include "records/command_args.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "state/app_state.h"
#include "summarize/summaries.h"
#include "transcribe/typing.h"
#include "transcribe/upload.h"
#include "wiki/wiki_graph.h"
#include "wiki/wiki_ingest_pending.h"
#include "wiki/wiki_state.h"
#include "windows/windows.h"

namespace quorbel::commands {
namespace {

// ---- what a handler may give ----

// The handler never answers (the process restarts underneath it).
struct NoAnswer {};

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

template <class T>
std::string to_json(const T& value) {
  return records::write_compact(value);
}

template <class R>
void answer(Call& call, R&& outcome) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, NoAnswer>) {
    return;
  } else if constexpr (std::is_same_v<T, Status>) {
    if (outcome.ok()) {
      call.resolve("null");
    } else {
      call.reject(outcome.error_text());
    }
  } else if constexpr (is_result<T>::value) {
    if (outcome.ok()) {
      call.resolve(to_json(outcome.value()));
    } else {
      call.reject(outcome.error_text());
    }
  } else {
    call.resolve(to_json(outcome));
  }
}

// ---- the handler's parameters ----

struct Context {
  const AppHandle& app;
  std::string_view command;
  const nlohmann::json* args;  // null when the call has no argument object
};

// The application handle; never fails.
struct AppParam {
  using Slot = AppHandle;
  bool fill(const Context& c, std::optional<Slot>& slot, std::string&) const {
    slot.emplace(c.app);
    return true;
  }
  static const AppHandle& pass(const Slot& s) { return s; }
};

// A state the set-up step registered: the AppState, the backend client, the session.
template <class T>
struct ManagedParam {
  using Slot = std::shared_ptr<T>;
  std::string_view field;
  bool fill(const Context& c, std::optional<Slot>& slot, std::string& err) const {
    auto state = c.app.try_state<T>();
    if (!state) {
      err = fmt::format(
          "state not managed for field `{}` on command `{}`. You must call `.manage()` "
          "before using this command",
          field, c.command);
      return false;
    }
    slot.emplace(std::move(state));
    return true;
  }
  static T& pass(const Slot& s) { return *s; }
};

// Fills `slot` from a read argument; a failed read rejects the call with its text.
template <class Slot, class T>
bool take(Result<T> read, std::optional<Slot>& slot, std::string& err) {
  if (!read.ok()) {
    err = read.error_text();
    return false;
  }
  slot.emplace(std::move(read).value());
  return true;
}

// A required named argument.
template <class T, class Tag = records::Plain>
struct Arg {
  using Slot = T;
  std::string_view key;
  bool fill(const Context& c, std::optional<Slot>& slot, std::string& err) const {
    return take(records::read_command_arg<T, Tag>(c.args, c.command, key), slot, err);
  }
  static const T& pass(const Slot& s) { return s; }
};

// An optional named argument: absent or null is none.
template <class T, class Tag = records::Plain>
struct OptArg {
  using Slot = std::optional<T>;
  std::string_view key;
  bool fill(const Context& c, std::optional<Slot>& slot, std::string& err) const {
    return take(records::read_optional_command_arg<T, Tag>(c.args, c.command, key), slot, err);
  }
  static const std::optional<T>& pass(const Slot& s) { return s; }
};

constexpr AppParam kApp;
constexpr ManagedParam<state::AppState> kState{"state"};
constexpr ManagedParam<auth::BackendClient> kBackend{"backend"};
constexpr ManagedParam<auth::AuthState> kAuth{"auth"};
constexpr Arg<std::string> text(std::string_view key) { return {key}; }
constexpr Arg<bool> flag(std::string_view key) { return {key}; }
constexpr Arg<std::uint64_t> unsigned_integer(std::string_view key) { return {key}; }
constexpr OptArg<std::string> optional_text(std::string_view key) { return {key}; }
constexpr Arg<std::vector<std::string>> text_list(std::string_view key) { return {key}; }
constexpr Arg<Settings> settings_record(std::string_view key) { return {key}; }
// A count of lines: read like a u64, named "usize" in errors.
constexpr OptArg<std::uint64_t, records::Usize> optional_count(std::string_view key) {
  return {key};
}

template <class... P>
std::tuple<P...> with(P... params) {
  return {params...};
}

// ---- the table ----
//
// One row per command: its name, where it runs, the handler's parameters in the
// handler's order, and the handler. A handler gives a value (written compact), a
// Result of one, a Status or nothing (both null), or NoAnswer.

// Main: bounded by memory, run on the main thread. Ordered: touches a file, the keyring, a
// subprocess or the keyboard, so it runs on the runtime, in its page's order with the
// page's main commands (see PageLanes). Task: waits on the network; unordered.
enum class Runs { Main, Ordered, Task };

struct Command {
  std::string_view name;
  Runs runs;
  // Changes nothing another command of the page could see (a cache it refreshes aside), so
  // it may be answered out of turn among others like it (see PageLanes).
  bool reads_only;
  // Fills the parameters in order (the first failure rejects the call), runs the handler
  // and answers.
  std::function<void(const AppHandle&, Call&)> run;
};

template <class... P, class F>
Command command(std::string_view name, Runs runs, bool reads_only, std::tuple<P...> params,
                F handler) {
  return Command{
      name, runs, reads_only, [name, params, handler](const AppHandle& app, Call& call) {
        const Context context{app, name, call.args.get()};
        std::tuple<std::optional<typename P::Slot>...> slots;
        std::string err;
        const bool filled = [&]<std::size_t... I>(std::index_sequence<I...>) {
          return (std::get<I>(params).fill(context, std::get<I>(slots), err) && ...);
        }
        (std::index_sequence_for<P...>{});
        if (!filled) {
          call.reject(std::move(err));
          return;
        }
        [&]<std::size_t... I>(std::index_sequence<I...>) {
          using Params = std::tuple<P...>;
          if constexpr (std::is_void_v<decltype(handler(
                            std::tuple_element_t<I, Params>::pass(*std::get<I>(slots))...))>) {
            handler(std::tuple_element_t<I, Params>::pass(*std::get<I>(slots))...);
            call.resolve("null");
          } else {
            answer(call, handler(std::tuple_element_t<I, Params>::pass(*std::get<I>(slots))...));
          }
        }
        (std::index_sequence_for<P...>{});
      }};
}

Command main_command(std::string_view name, auto params, auto handler) {
  return command(name, Runs::Main, false, std::move(params), std::move(handler));
}
Command main_read(std::string_view name, auto params, auto handler) {
  return command(name, Runs::Main, true, std::move(params), std::move(handler));
}
Command ordered_command(std::string_view name, auto params, auto handler) {
  return command(name, Runs::Ordered, false, std::move(params), std::move(handler));
}
Command ordered_read(std::string_view name, auto params, auto handler) {
  return command(name, Runs::Ordered, true, std::move(params), std::move(handler));
}
Command task_command(std::string_view name, auto params, auto handler) {
  return command(name, Runs::Task, false, std::move(params), std::move(handler));
}

std::vector<Command> build_table() {
  using Text = const std::string&;
  using OptText = const std::optional<std::string>&;
  std::vector<Command> t;
  t.reserve(57);

  // Application shell.
  t.push_back(main_read("cmd_app_version", with(kApp),
                        [](const AppHandle& app) { return cmd_app_version(app); }));
  t.push_back(main_command("cmd_restart_app", with(kApp), [](const AppHandle& app) {
    cmd_restart_app(app);
    return NoAnswer{};
  }));
  t.push_back(ordered_read("cmd_get_autolaunch", with(kApp),
                           [](const AppHandle& app) { return cmd_get_autolaunch(app); }));
  t.push_back(main_read("cmd_hotkey_notice", with(kApp),
                        [](const AppHandle& app) { return cmd_hotkey_notice(app); }));
  t.push_back(main_read("cmd_remote_hotkeys", with(kApp),
                        [](const AppHandle& app) { return cmd_remote_hotkeys(app); }));
  t.push_back(ordered_command(
      "cmd_set_autolaunch", with(kApp, flag("enabled")),
      [](const AppHandle& app, const bool& enabled) { return cmd_set_autolaunch(app, enabled); }));
  t.push_back(
      ordered_command("cmd_open_url", with(kApp, text("url")),
                      [](const AppHandle& app, Text url) { return cmd_open_url(app, url); }));
  // The log folder comes from the application's data folder, hence the handle.
  t.push_back(ordered_read("cmd_read_log", with(kApp, optional_count("lines")),
                           [](const AppHandle& app, const std::optional<std::uint64_t>& lines) {
                             return cmd_read_log(app, lines);
                           }));
  t.push_back(main_command("cmd_open_history_window", with(kApp),
                           [](const AppHandle& app) { return windows::open_history_window(app); }));
  t.push_back(main_command("cmd_open_settings_window", with(kApp),
                           [](const AppHandle& app) { return windows::open_settings_view(app); }));
  t.push_back(main_command(
      "cmd_copy_to_clipboard", with(kApp, text("text")),
      [](const AppHandle& app, Text text) { return cmd_copy_to_clipboard(app, text); }));
  t.push_back(ordered_read("cmd_get_settings", with(kState),
                           [](state::AppState& state) { return cmd_get_settings(state); }));
  t.push_back(
      ordered_command("cmd_save_settings", with(kApp, kState, settings_record("settings")),
                      [](const AppHandle& app, state::AppState& state, const Settings& settings) {
                        return cmd_save_settings(app, state, settings);
                      }));
  t.push_back(task_command("cmd_fetch_latest_version", with(kApp, kBackend),
                           [](const AppHandle& app, const auth::BackendClient& backend) {
                             return cmd_fetch_latest_version(app, backend);
                           }));

  // Account.
  t.push_back(task_command("cmd_login", with(kAuth, text("email"), text("password")),
                           [](auth::AuthState& account, Text email, Text password) {
                             return auth::cmd_login(account, email, password);
                           }));
  t.push_back(task_command("cmd_signup", with(kAuth, text("email"), text("password")),
                           [](auth::AuthState& account, Text email, Text password) {
                             return auth::cmd_signup(account, email, password);
                           }));
  t.push_back(task_command("cmd_login_with_google", with(kApp, kAuth),
                           [](const AppHandle& app, auth::AuthState& account) {
                             return auth::cmd_login_with_google(account, app.browser());
                           }));
  t.push_back(ordered_command("cmd_logout", with(kAuth),
                              [](auth::AuthState& account) { return auth::cmd_logout(account); }));
  t.push_back(ordered_command("cmd_auth_status", with(kAuth), [](auth::AuthState& account) {
    return auth::cmd_auth_status(account);
  }));
  t.push_back(task_command("cmd_send_feedback", with(kBackend, text("kind"), text("message")),
                           [](const auth::BackendClient& backend, Text kind, Text message) {
                             return auth::cmd_send_feedback(backend, kind, message);
                           }));

  // Dictation.
  t.push_back(ordered_command(
      "cmd_retype", with(kApp, text("text")),
      [](const AppHandle& app, Text t) { return transcribe::type_string(app.keyboard(), t); }));
  t.push_back(main_command("cmd_cancel_recording", with(kApp),
                           [](const AppHandle& app) { cmd_cancel_recording(app); }));
  t.push_back(main_read(
      "cmd_can_retry", with(kState, unsigned_integer("id")),
      [](state::AppState& state, const std::uint64_t& id) { return cmd_can_retry(state, id); }));
  t.push_back(task_command(
      "cmd_transcribe_upload", with(kApp, kBackend, text("path"), flag("saveToHistory")),
      [](const AppHandle& app, const auth::BackendClient& backend, Text path,
         const bool& save) -> Result<std::string> {
        auto state = audio_state(app);
        if (!state.ok()) return state.error();
        return transcribe::cmd_transcribe_upload(upload_deps(app, **state, backend), path, save);
      }));
  t.push_back(task_command("cmd_retry_transcription", with(kApp, kBackend, unsigned_integer("id")),
                           [](const AppHandle& app, const auth::BackendClient& backend,
                              const std::uint64_t& id) -> Result<std::string> {
                             auto state = audio_state(app);
                             if (!state.ok()) return state.error();
                             return transcribe::cmd_retry_transcription(
                                 upload_deps(app, **state, backend), id);
                           }));

  // History, coaching and summaries.
  t.push_back(main_read("cmd_history_list", with(kState), [](state::AppState& s) {
    return history::cmd_history_list(*s.history_store);
  }));
  t.push_back(main_read(
      "cmd_history_search", with(kState, text("query")),
      [](state::AppState& s, Text q) { return history::cmd_history_search(*s.history_store, q); }));
  t.push_back(main_read("cmd_history_totals", with(kState), [](state::AppState& s) {
    return history::cmd_history_totals(*s.history_store);
  }));
  t.push_back(main_read("cmd_history_total_count", with(kState), [](state::AppState& s) {
    return history::cmd_history_total_count(*s.history_store);
  }));
  t.push_back(main_read("cmd_daily_stats", with(kState), [](state::AppState& s) {
    return history::cmd_daily_stats(*s.history_store);
  }));
  t.push_back(main_read("cmd_vocabulary", with(kState), [](state::AppState& s) {
    return language::cmd_vocabulary(*s.history_store);
  }));
  t.push_back(main_read("cmd_filler_timeline", with(kState), [](state::AppState& s) {
    return language::cmd_filler_timeline(*s.history_store);
  }));
  t.push_back(ordered_read("cmd_get_coach_history", with(kState),
                           [](state::AppState& s) { return language::cmd_get_coach_history(s); }));
  t.push_back(ordered_command("cmd_clear_coach_history", with(kState), [](state::AppState& s) {
    return language::cmd_clear_coach_history(s);
  }));
  t.push_back(ordered_read(
      "cmd_get_cached_language_analysis", with(kState),
      [](state::AppState& s) { return language::cmd_get_cached_language_analysis(s); }));
  t.push_back(task_command(
      "cmd_analyze_language", with(kApp, kBackend, kState),
      [](const AppHandle& app, const auth::BackendClient& backend, state::AppState& s) {
        return language::cmd_analyze_language(s, app.clock(), backend);
      }));
  t.push_back(ordered_read("cmd_get_seen_achievements", with(kState), [](state::AppState& s) {
    return history::cmd_get_seen_achievements(s.settings_path);
  }));
  t.push_back(ordered_command("cmd_save_seen_achievements", with(kState, text_list("ids")),
                              [](state::AppState& s, const std::vector<std::string>& ids) {
                                return history::cmd_save_seen_achievements(s.settings_path, ids);
                              }));
  // The cached summaries never fail: without the state there is none to give.
  t.push_back(
      ordered_read("cmd_get_cached_day_summary", with(kApp, text("date")),
                   [](const AppHandle& app, Text date) -> std::optional<records::DaySummary> {
                     const auto s = app.try_state<state::AppState>();
                     if (!s) return std::nullopt;
                     return summarize::cmd_get_cached_day_summary(*s, date);
                   }));
  t.push_back(ordered_read("cmd_get_cached_week_summary", with(kApp),
                           [](const AppHandle& app) -> std::optional<records::DaySummary> {
                             const auto s = app.try_state<state::AppState>();
                             if (!s) return std::nullopt;
                             return summarize::cmd_get_cached_week_summary(*s, app.clock());
                           }));
  t.push_back(task_command(
      "cmd_summarize_day", with(kApp, kBackend, text("date"), kState),
      [](const AppHandle& app, const auth::BackendClient& backend, Text date, state::AppState& s) {
        return summarize::cmd_summarize_day(s, app.clock(), backend, date);
      }));
  t.push_back(task_command(
      "cmd_summarize_week", with(kApp, kBackend, kState),
      [](const AppHandle& app, const auth::BackendClient& backend, state::AppState& s) {
        return summarize::cmd_summarize_week(s, app.clock(), backend);
      }));

  // Meetings.
  t.push_back(ordered_read("cmd_list_meetings", with(kState), [](state::AppState& s) {
    return meeting::list_meeting_summaries(meeting::meetings_dir(s.settings_path));
  }));
  t.push_back(ordered_read(
      "cmd_get_meeting", with(kState, text("id")),
      [](state::AppState& s, Text id) { return meeting::cmd_get_meeting(s.settings_path, id); }));
  t.push_back(ordered_command("cmd_delete_meeting", with(kState, text("id")),
                              [](state::AppState& s, Text id) {
                                return meeting::cmd_delete_meeting(s.settings_path, id);
                              }));
  t.push_back(ordered_command(
      "cmd_meeting_rename_speaker", with(kState, text("id"), text("speaker"), text("name")),
      [](state::AppState& s, Text id, Text speaker, Text name) {
        return meeting::cmd_meeting_rename_speaker(s.settings_path, id, speaker, name);
      }));
  t.push_back(ordered_command(
      "cmd_start_meeting", with(kApp, optional_text("language")),
      [](const AppHandle& app, OptText language) { return start_meeting(app, language); }));
  t.push_back(main_command("cmd_stop_meeting", with(kApp),
                           [](const AppHandle& app) { stop_meeting(app); }));
  t.push_back(main_read("cmd_meeting_active", with(kState),
                        [](state::AppState& state) { return state::cmd_meeting_active(state); }));
  t.push_back(main_read("cmd_get_meeting_suggestion", with(kState), [](state::AppState& state) {
    return state::cmd_get_meeting_suggestion(state);
  }));
  t.push_back(
      main_command("cmd_dismiss_meeting_suggestion", with(kState),
                   [](state::AppState& state) { state::cmd_dismiss_meeting_suggestion(state); }));
  t.push_back(task_command("cmd_regenerate_notes", with(kApp, kBackend, text("id")),
                           [](const AppHandle& app, const auth::BackendClient& backend, Text id) {
                             return regenerate_notes(app, backend, id);
                           }));

  // Knowledge wiki.
  t.push_back(ordered_read("cmd_wiki_graph", with(kState),
                           [](state::AppState& s) { return wiki::cmd_wiki_graph(s); }));
  t.push_back(
      ordered_read("cmd_wiki_page", with(kState, text("slug")),
                   [](state::AppState& s, Text slug) { return wiki::cmd_wiki_page(s, slug); }));
  t.push_back(ordered_read("cmd_wiki_status", with(kState), [](state::AppState& s) {
    // The row has no handle, so today comes from the system's clock.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return wiki::cmd_wiki_status(
        s, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }));
  t.push_back(ordered_command(
      "cmd_wiki_delete_page", with(kState, text("slug")),
      [](state::AppState& s, Text slug) { return wiki::cmd_wiki_delete_page(s, slug); }));
  t.push_back(task_command(
      "cmd_wiki_ingest_now", with(kApp, kBackend, kState),
      [](const AppHandle& app, const auth::BackendClient& backend, state::AppState& s) {
        return wiki::cmd_wiki_ingest_now(wiki_ingest_deps(app, s, backend));
      }));
  return t;
}

const std::vector<Command>& table() {
  static const std::vector<Command> commands = build_table();
  return commands;
}

// The commands of each page (by window label) in the order the page sent them, as when
// all of them ran on the main thread: one at a time, each after the one before it has
// answered. An ordered command runs on the runtime; a main command runs at once when
// nothing of its page is waiting, else in its turn as a main-thread task. Task commands
// take no part. Reads commute: a main read is answered at once when everything of its
// page that is running or waiting only reads too, so a view's trivial questions do not
// wait behind a slow list.
//
// Threads: dispatch() on the main thread only (so a lane found empty there stays empty
// while a main command runs inline); the answers come from any thread.
class PageLanes {
 public:
  void dispatch(const AppHandle& app, const Command& command, Call call) {
    std::unique_lock lock(mu_);
    Lane& lane = lanes_[call.label];
    if (command.runs == Runs::Main && (!lane.busy || (command.reads_only && lane.changing == 0))) {
      lock.unlock();
      command.run(app, call);
      return;
    }
    if (!command.reads_only) ++lane.changing;
    lane.waiting.push_back({&command, std::move(call)});
    if (lane.busy) return;
    lane.busy = true;
    Step next = std::move(lane.waiting.front());
    lane.waiting.pop_front();
    lock.unlock();
    start(app, std::move(next));
  }

 private:
  struct Step {
    const Command* command;
    Call call;
  };
  struct Lane {
    std::deque<Step> waiting;
    bool busy = false;  // a step has started and not yet answered
    // The steps running or waiting that are not reads only.
    std::size_t changing = 0;
  };

  // Runs the step where its command runs; its answer, given under the lock, frees the
  // lane, so a call made once the page has that answer finds the lane as it is.
  void start(const AppHandle& app, Step step) {
    const bool on_main = step.command->runs == Runs::Main;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto finish = [this, app, label = step.call.label, reads_only = step.command->reads_only,
                   finished](auto&& answer) {
      std::optional<Step> next;
      {
        std::lock_guard lock(mu_);
        if (finished->exchange(true)) return;
        answer();
        Lane& lane = lanes_[label];
        if (!reads_only) --lane.changing;
        if (lane.waiting.empty()) {
          lane.busy = false;
        } else {
          next.emplace(std::move(lane.waiting.front()));
          lane.waiting.pop_front();
        }
      }
      if (next) start(app, std::move(*next));
    };
    Call& call = step.call;
    call.resolve = [finish, resolve = std::move(call.resolve)](std::string json) {
      finish([&] { resolve(std::move(json)); });
    };
    call.reject = [finish, reject = std::move(call.reject)](std::string text) {
      finish([&] { reject(std::move(text)); });
    };
    auto run = [app, step = std::move(step), finish]() mutable {
      step.command->run(app, step.call);
      finish([] {});  // a handler that gave no answer still frees its page's lane
    };
    // The loop or the runtime has ended: the program is going away and nothing answers.
    if (on_main) {
      (void)app.post(std::move(run));
    } else {
      app.spawn(std::move(run));
    }
  }

  std::mutex mu_;
  std::map<std::string, Lane, std::less<>> lanes_;  // guarded by mu_
};

PageLanes& page_lanes(const AppHandle& app) {
  if (auto lanes = app.try_state<PageLanes>()) return *lanes;
  // A second registration is refused; whichever came first is the one in use.
  (void)app.manage(std::make_shared<PageLanes>());
  return *app.try_state<PageLanes>();
}

}  // namespace

bool invoke_dispatcher(const AppHandle& app, Call call) {
  for (const Command& command : table()) {
    if (command.name != call.name) continue;
    if (command.runs == Runs::Task) {
      app.spawn([app, call = std::move(call), &command]() mutable { command.run(app, call); });
    } else {
      page_lanes(app).dispatch(app, command, std::move(call));
    }
    return true;
  }
  return false;
}

}  // namespace quorbel::commands
