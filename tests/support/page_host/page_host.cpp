// The page host executable of the page tests (tests/ui): the program's page host
// (web/page_host.h) and set-up step on the fake platform, against a fake backend on
// 127.0.0.1, spoken to in JSON lines over stdio. Each request has an "id"; its answer
// carries it. Ops: asset {path}, invoke {cmd, args, origin, label}, emit {event, payload},
// window {label, x, y}, close_window {label}, hotkey {combo, pressed}, audio {device?,
// samples}, dialog {open_file? | message?}, backend {method, path, status, body,
// content_type?}, state (commands, windows, listeners, open_windows, backend_requests,
// installs, dialogs, backend_url). The sign-in service's address is the fake backend's
// too ("/auth/v1/..."). Deliveries come unasked: {"deliver": {label, callback, message}}.
// The host ends when its input ends; the log goes to the error stream.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/page_commands.h"
#include "app/setup.h"
#include "auth/auth_state.h"
#include "framework/package_info.h"
#include "hotkey/hotkey.h"
#include "ipc/app_state.h"
#include "platform/fake/fake_platform.h"
#include "support/crypto.h"
#include "support/log.h"
#include "test_http_server/test_http_server.h"

using namespace quorbel;
using nlohmann::json;

int main() {
  std::ios::sync_with_stdio(false);
  // Reading must not flush the answers' stream behind the writer's lock.
  std::cin.tie(nullptr);
  log::Guard log_guard = log::start(log::Options{.console_fd = 2});
  // Data folders in a fresh temporary folder unless the harness chose them; removed at the end.
  std::string root;
  if (char t[] = "/tmp/quorbel-page-host-XXXXXX"; (!std::getenv("APPDATA") || !std::getenv("LOCALAPPDATA")) && ::mkdtemp(t)) root = t;
  for (auto [name, sub] : {std::pair{"APPDATA", "/roaming"}, std::pair{"LOCALAPPDATA", "/local"}}) {
    if (!root.empty()) std::filesystem::create_directories(root + sub), ::setenv(name, (root + sub).c_str(), /*overwrite=*/0);
  }
  test::TestHttpServer backend;
  if (!backend.start()) return 1;
  ::setenv("MERLISK_BACKEND_URL", backend.url().c_str(), 1);

  std::mutex mu;  // guards the output stream, `commands` and `installs`
  json commands = json::array(), installs = json::array();
  auto write = [&mu](const std::string& line) { std::lock_guard lock(mu); std::cout << line << '\n' << std::flush; };
  auto answer = [&write](const json& id, json body) { body["id"] = id; write(body.dump(-1, ' ', false, json::error_handler_t::replace)); };
  auto done = [](const Status& s) { return s ? json{{"ok", true}} : json{{"ok", false}, {"error", s.error_text()}}; };

  platform::FakePlatform fakes;
  fakes.desktop.set_page_sink([&](const std::string& label, std::uint64_t cb, const std::string& message) {
    write(R"({"deliver":{"label":)" + json(label).dump() + R"(,"callback":)" + std::to_string(cb) + R"(,"message":)" + message + "}}");
  });
  TaskPool pool;
  AppHandle app(fakes.platform(/*system_clock=*/true), pool, program_package_info());
  web::PageHostOptions options = app::page_host_options(app, std::string(web::kAppOrigin));
  options.commands = [&, inner = options.commands](const std::string& name, const std::string& args, const web::Caller& c, web::Reply r) {
    { std::lock_guard lock(mu); commands.push_back({{"cmd", name}, {"args", json::parse(args, nullptr, false)}, {"label", c.label}}); }
    return inner(name, args, c, std::move(r));
  };
  options.update_endpoints = {backend.url("/updates/latest.json")};
  options.update_install = [&](const std::string& package) { std::lock_guard lock(mu); installs.push_back(package.size()); return ok_status(); };
  web::PageHost pages(fakes.desktop, fakes.dialogs, std::move(options));

  auto handle = [&](const json& m) {
    const json id = m.value("id", json(0));
    const std::string op = m.value("op", "");
    if (op == "asset") {
      const std::string path = m.value("path", "");
      auto page = pages.serve(path);
      auto found = pages.manifest().assets.lookup(path);
      return answer(id, {{"status", page.status}, {"key", found ? found->key : ""}, {"content_type", page.content_type},
                         {"csp", page.content_security_policy},
                         {"body_base64", crypto::base64url_nopad({reinterpret_cast<const std::uint8_t*>(page.body.data()), page.body.size()})}});
    }
    if (op == "invoke") {
      return pages.page_call({m.value("label", ""), m.value("origin", ""), m.value("cmd", ""), m.value("args", json::object()).dump(),
          [&write, answer, id](bool ok, std::string body) {
            // A result goes out as the command wrote it, key order kept.
            if (!ok) return answer(id, {{"ok", false}, {"error", body}});
            write(R"({"id":)" + id.dump() + R"(,"ok":true,"result":)" + (json::accept(body) ? body : "null") + "}");
          }});
    }
    if (op == "emit") return answer(id, done(app.emit(m.value("event", ""), m.value("payload", json()).dump())));
    if (op == "window") return fakes.desktop.place(m.value("label", ""), {m.value("x", 0), m.value("y", 0)}), answer(id, {{"ok", true}});
    if (op == "close_window") return answer(id, done(fakes.desktop.close_window(m.value("label", ""))));
    if (op == "hotkey") {
      auto hotkey = hotkey::parse_hotkey(m.value("combo", ""));
      auto service = fakes.created_hotkeys();
      if (!hotkey || !service) return answer(id, {{"ok", false}, {"error", "no such hotkey"}});
      return answer(id, {{"ok", m.value("pressed", true) ? service->press(hotkey->combo()) : service->release(hotkey->combo())}});
    }
    if (op == "audio") return answer(id, {{"ok", fakes.audio_input.feed_f32(m.value("device", "Microphone"), m.value("samples", std::vector<float>{}))}});
    if (op == "dialog") {
      if (m.contains("open_file")) fakes.dialogs.answer_open_file(m["open_file"].is_null() ? std::nullopt : std::optional(m["open_file"].get<std::vector<std::string>>()));
      if (m.contains("message")) fakes.dialogs.answer_message(m["message"].get<std::string>());
      return answer(id, {{"ok", true}});
    }
    if (op == "backend") {
      test::Reply reply{.status = m.value("status", 200), .body = m.value("body", std::string())};
      if (m.contains("content_type")) reply.content_type = m["content_type"].get<std::string>();
      backend.on(m.value("method", ""), m.value("path", ""), [reply](const test::RecordedRequest&) { return reply; });
      return answer(id, {{"ok", true}});
    }
    if (op != "state") return answer(id, {{"ok", false}, {"error", "unknown op " + op}});
    json state{{"ok", true}, {"backend_url", backend.url()}, {"windows", json::object()}, {"listeners", json::object()}, {"open_windows", fakes.desktop.open_windows()}, {"backend_requests", json::array()},
               {"dialogs", {{"open_file", json::array()}, {"message", json::array()}}}};
    for (const auto& [label, p] : fakes.desktop.positions()) state["windows"][label] = {{"x", p.x}, {"y", p.y}};
    for (const auto& [label, event] : pages.events().listeners()) state["listeners"][label].push_back(event);
    for (const auto& r : backend.requests()) state["backend_requests"].push_back({{"method", r.method}, {"path", r.path}});
    { std::lock_guard lock(mu); state["commands"] = commands, state["installs"] = installs; }
    for (const auto& o : fakes.dialogs.file_requests()) {
      json filters = json::array();
      for (const auto& f : o.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
      state["dialogs"]["open_file"].push_back({{"multiple", o.multiple}, {"directory", o.directory}, {"filters", filters}});
    }
    for (const auto& m : fakes.dialogs.message_requests()) {
      state["dialogs"]["message"].push_back({{"title", m.title}, {"text", m.text}, {"kind", static_cast<int>(m.kind)},
                                             {"ok_label", m.ok_label}, {"cancel_label", m.cancel_label}});
    }
    answer(id, std::move(state));
  };

  // Requests are read here and handled on the main thread, where the dispatcher wants them.
  std::jthread reader([&] {
    for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      json m = json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (!m.is_object()) { write(R"({"ok":false,"error":"not a JSON object"})"); continue; }
      // A field of the wrong type is answered with an error line, not an abort.
      if (!fakes.desktop.post([&handle, &answer, m] {
            try { handle(m); } catch (const json::exception& e) { answer(m.value("id", json(0)), {{"ok", false}, {"error", e.what()}}); }
          })) break;
    }
    fakes.desktop.request_exit(0);
  });
  const int code = fakes.desktop.run([&](platform::RunEvent& event) {
    if (event.kind != platform::RunEvent::Kind::Ready) return;
    // The sign-in service is the fake backend too, so pages can sign in and be refused.
    auth::AuthConfig auth_config;
    auth_config.auth_base_url = backend.url();
    (void)app.manage(std::make_shared<auth::AuthState>(app.credentials(), app.clock(), std::move(auth_config)));
    if (Status s = app::setup_app(app); !s) log::error("merlisk::page_host", "set-up failed", {{"error", s.error_text()}});
    if (!app.try_state<ipc::AppState>()) app.manage(ipc::AppState::create(app.app_data_dir().value_or(std::filesystem::path()) / "settings.json"));
  });
  reader.join();
  backend.stop();
  if (std::error_code ec; !root.empty()) std::filesystem::remove_all(root, ec);
  return code;
}
