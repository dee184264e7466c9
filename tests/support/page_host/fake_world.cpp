/*
 * Connects page tests to the fakes around the program. watch() wraps the command handler and the
 * updater's hooks so that answered commands and installs are recorded, handle() turns a request
 * into an action on a fake, and its "state" op reads the records back along with what the fakes
 * saw. The records share one mutex because commands may be answered on different threads.
 * set_up_program runs the program's own set-up and then fills in whichever services it left
 * unregistered.
 */
#include "fake_world.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "app/setup.h"
#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "hotkey/hotkey.h"
#include "state/app_state.h"
#include "support/log.h"

namespace quorbel::test {

using nlohmann::json;

// Changes the process environment, so construct it before other threads start reading variables.
DataFolders::DataFolders() {
  if (std::getenv("APPDATA") && std::getenv("LOCALAPPDATA")) return;
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/quorbel-page-host-XXXXXX";
  // On failure root_ stays empty, which leaves the environment as it was and gives the destructor
  // nothing to remove.
  if (!::mkdtemp(pattern)) return;
  root_ = pattern;
  // A variable that is already set keeps its value. With just APPDATA set, both folders are
  // created but only LOCALAPPDATA is pointed at the new root.
  for (auto [name, sub] : {std::pair{"APPDATA", "/roaming"}, std::pair{"LOCALAPPDATA", "/local"}}) {
    std::filesystem::create_directories(root_ + sub);
    ::setenv(name, (root_ + sub).c_str(), /*overwrite=*/0);
  }
}

DataFolders::~DataFolders() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

// The installed callbacks capture `this`, so the world must outlive whatever uses `options`. The
// previous handler is moved into the new one and still does the work.
void FakeWorld::watch(web::PageHostOptions& options) {
  options.commands = [this, inner = std::move(options.commands)](
                         const std::string& name, const std::string& args, const web::Caller& c,
                         web::Reply reply) {
    // Recorded once answered, so a command seen here has done its work (written its file),
    // wherever it ran.
    json seen = {{"cmd", name}, {"args", json::parse(args, nullptr, false)}, {"label", c.label}};
    // Both reply paths get their own copy of `seen`. Commands are therefore listed in the order
    // they were answered, and one that never replies is not listed.
    auto record = [this, seen] {
      std::lock_guard lock(mu_);
      commands_.push_back(seen);
    };
    // Recording comes before resolving, so a test that reacts to the answer already finds the
    // command in the state.
    reply.resolve = [record, resolve = std::move(reply.resolve)](std::string result) {
      record();
      resolve(std::move(result));
    };
    reply.reject = [record, reject = std::move(reply.reject)](std::string text) {
      record();
      reject(std::move(text));
    };
    return inner(name, args, c, std::move(reply));
  };
  options.update_endpoints = {backend_.url("/updates/latest.json")};
  // Nothing is installed: the package's size in bytes is noted and success reported.
  options.update_install = [this](const std::string& package) {
    std::lock_guard lock(mu_);
    installs_.push_back(package.size());
    return ok_status();
  };
}

// Missing fields fall back to defaults, but a field of the wrong type throws a json::exception
// that the caller has to handle.
std::optional<json> FakeWorld::handle(const std::string& op, const json& m, web::PageHost& pages) {
  if (op == "window") {
    fakes_.desktop.place(m.value("label", ""), {m.value("x", 0), m.value("y", 0)});
    return json{{"ok", true}};
  }
  if (op == "hotkey") {
    auto hotkey = hotkey::parse_hotkey(m.value("combo", ""));
    auto service = fakes_.created_hotkeys();
    // An unparsable combo and a hotkey service that does not exist yet get the same error.
    if (!hotkey || !service) return json{{"ok", false}, {"error", "no such hotkey"}};
    const bool pressed = m.value("pressed", true);
    return json{
        {"ok", pressed ? service->press(hotkey->combo()) : service->release(hotkey->combo())}};
  }
  if (op == "audio") {
    return json{{"ok", fakes_.audio_input.feed_f32(m.value("device", "Microphone"),
                                                   m.value("samples", std::vector<float>{}))}};
  }
  if (op == "dialog") {
    // An absent "open_file" leaves the dialog's answer alone, while an explicit null sets it to
    // nullopt, meaning no list of files.
    if (m.contains("open_file")) {
      const json& files = m["open_file"];
      fakes_.dialogs.answer_open_file(
          files.is_null() ? std::nullopt : std::optional(files.get<std::vector<std::string>>()));
    }
    if (m.contains("message")) fakes_.dialogs.answer_message(m["message"].get<std::string>());
    return json{{"ok", true}};
  }
  if (op == "backend") {
    Reply reply{.status = m.value("status", 200), .body = m.value("body", std::string())};
    if (m.contains("content_type")) reply.content_type = m["content_type"].get<std::string>();
    // The reply is captured by value because the server calls the handler after this op has
    // returned.
    backend_.on(m.value("method", ""), m.value("path", ""),
                [reply](const RecordedRequest&) { return reply; });
    return json{{"ok", true}};
  }
  if (op == "tray") {
    const Status chosen = fakes_.desktop.choose_tray_item(m.value("item", ""));
    return chosen ? json{{"ok", true}} : json{{"ok", false}, {"error", chosen.error_text()}};
  }
  if (op == "state") return state(pages);
  return std::nullopt;
}

// Builds a fresh snapshot on each call; the lists are present even when empty, so tests can index
// them without checking.
json FakeWorld::state(web::PageHost& pages) {
  json state{{"ok", true},
             {"backend_url", backend_.url()},
             {"windows", json::object()},
             {"listeners", json::object()},
             // Shown ones: the indicator waits hidden between recordings.
             {"open_windows", fakes_.desktop.shown_windows()},
             {"hidden_windows", json::array()},
             {"backend_requests", json::array()},
             {"dialogs", {{"open_file", json::array()}, {"message", json::array()}}}};
  for (const auto& label : fakes_.desktop.open_windows()) {
    if (!fakes_.desktop.window_visible(label)) state["hidden_windows"].push_back(label);
  }
  for (const auto& [label, p] : fakes_.desktop.positions()) {
    state["windows"][label] = {{"x", p.x}, {"y", p.y}};
  }
  for (const auto& [label, event] : pages.events().listeners()) {
    // The first push_back turns the label's null entry into an array; a label without listeners
    // has no entry.
    state["listeners"][label].push_back(event);
  }
  for (const auto& r : backend_.requests()) {
    state["backend_requests"].push_back({{"method", r.method}, {"path", r.path}});
  }
  {
    // Held just for copying the two records; the fakes are queried outside this lock.
    std::lock_guard lock(mu_);
    state["commands"] = commands_;
    state["installs"] = installs_;
  }
  for (const auto& o : fakes_.dialogs.file_requests()) {
    json filters = json::array();
    for (const auto& f : o.filters)
      filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
    state["dialogs"]["open_file"].push_back(
        {{"multiple", o.multiple}, {"directory", o.directory}, {"filters", filters}});
  }
  for (const auto& d : fakes_.dialogs.message_requests()) {
    state["dialogs"]["message"].push_back({{"title", d.title},
                                           {"text", d.text},
                                           {"kind", static_cast<int>(d.kind)},
                                           {"ok_label", d.ok_label},
                                           {"cancel_label", d.cancel_label}});
  }
  return state;
}

void set_up_program(AppHandle& app, const std::string& backend_url) {
  // Passed to setup_app by copy, as the fallback below may still need it.
  auth::AuthConfig auth_config;
  auth_config.auth_base_url = backend_url;
  if (Status s = app::setup_app(app, {.backend_base = backend_url, .auth = auth_config}); !s) {
    log::error("merlisk::page_host", "set-up failed", {{"error", s.error_text()}});
  }
  // The commands still answer when the set-up failed.
  if (!app.try_state<state::AppState>()) {
    // Without a data folder the path is just "settings.json", relative to the working directory.
    app.manage(state::AppState::create(app.app_data_dir().value_or(std::filesystem::path()) /
                                       "settings.json"));
  }
  // Reuses the registered AuthState when there is one; it has to exist before the BackendClient
  // below, which is built from it.
  auto tokens = app.try_state<auth::AuthState>();
  if (!tokens) {
    tokens =
        std::make_shared<auth::AuthState>(app.credentials(), app.clock(), std::move(auth_config));
    app.manage(tokens);
  }
  if (!app.try_state<auth::BackendClient>()) {
    app.manage(std::make_shared<auth::BackendClient>(backend_url, *tokens));
  }
}

}  // namespace quorbel::test
