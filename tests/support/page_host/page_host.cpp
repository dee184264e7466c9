#include "page_host.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/setup.h"
#include "auth/auth_state.h"
#include "framework/app_handle.h"
#include "framework/package_info.h"
#include "host_desktop.h"
#include "hotkey/hotkey.h"
#include "ipc/app_state.h"
#include "commands/dispatcher.h"
#include "platform/fake/fake_platform.h"
#include "support/log.h"
#include "support/task_pool.h"
#include "test_http_server/test_http_server.h"
#include "web/asset_table.h"
#include "web/invoke_router.h"
#include "web/manifest.h"
#include "web/page_response.h"
#include "web/updater.h"

namespace quorbel::page_host {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string base64(std::string_view bytes) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t j) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[j])); };
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], k[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = at(i) << 16;
    out += {k[n >> 18], k[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n = at(i) << 16 | at(i + 1) << 8;
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], '='};
  }
  return out;
}

// One line at a time, from any thread.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void write(const std::string& line) {
    std::lock_guard lock(mu_);
    out_ << line << '\n';
    out_.flush();
  }

 private:
  std::mutex mu_;
  std::ostream& out_;  // guarded by mu_
};

std::string text_of(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The data folders live in a fresh temporary folder unless the harness chose them; the
// folder is removed again when the host ends.
class DataFolders {
 public:
  DataFolders() {
    if (std::getenv("APPDATA") && std::getenv("LOCALAPPDATA")) return;
    char pattern[] = "/tmp/quorbel-page-host-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    root_ = pattern;
    std::error_code ec;
    fs::create_directories(root_ / "roaming", ec);
    fs::create_directories(root_ / "local", ec);
    if (!std::getenv("APPDATA")) ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
    if (!std::getenv("LOCALAPPDATA")) ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
  }
  ~DataFolders() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  DataFolders(const DataFolders&) = delete;
  DataFolders& operator=(const DataFolders&) = delete;

 private:
  fs::path root_;
};

}  // namespace

int run_page_host(std::istream& in, std::ostream& out) {
  // Standard output carries the protocol; the log goes to the error stream.
  log::Options log_options;
  log_options.console_fd = 2;
  log::Guard log_guard = log::start(std::move(log_options));

  const DataFolders folders;
  test::TestHttpServer backend;
  if (Status started = backend.start(); !started) {
    log::error("merlisk::page_host", "fake backend did not start", {{"error", started.error_text()}});
    return 1;
  }
  ::setenv("MERLISK_BACKEND_URL", backend.url().c_str(), 1);

  LineWriter writer(out);
  web::PageSink sink = [&writer](const std::string& label, std::uint64_t callback, const std::string& message) {
    writer.write(R"({"deliver":{"label":)" + json(label).dump() + R"(,"callback":)" + std::to_string(callback) +
                 R"(,"message":)" + message + "}}");
  };

  platform::FakePlatform fakes;
  web::EventBus events(sink);
  HostDesktop desktop(fakes.desktop, fakes.dialogs, events);
  const platform::Platform base = fakes.platform(/*system_clock=*/true);
  platform::Platform bundle{desktop,          base.single_instance, base.keyboard,    base.clipboard,
                            base.audio_input, base.audio_output,    base.window_titles, base.credentials,
                            base.autostart,   base.browser,         base.dialogs,     base.clock,
                            base.create_hotkeys};
  TaskPool pool;
  AppHandle app(bundle, pool, program_package_info());

  const web::Manifest manifest = web::build_manifest(web::packed_assets());
  web::ResourceTable resources;

  std::mutex commands_mu;
  std::vector<json> commands;  // guarded by commands_mu
  web::CommandHandler dispatch = [&](const std::string& name, const std::string& args_json,
                                     const web::Caller& caller, web::Reply reply) {
    auto args = std::make_shared<json>(json::parse(args_json, nullptr, /*allow_exceptions=*/false));
    if (args->is_discarded()) *args = json();
    {
      std::lock_guard lock(commands_mu);
      commands.push_back({{"cmd", name}, {"args", *args}, {"label", caller.label}});
    }
    ipc::Call call{name, args, caller.origin, caller.label, std::move(reply.resolve), std::move(reply.reject)};
    return ipc::invoke_dispatcher(app, std::move(call));
  };
  web::InvokeRouter router(manifest.permissions, dispatch, events, resources, desktop, sink,
                           std::string(web::kAppOrigin));

  // The updater asks the fake backend; an installed package is only recorded.
  std::mutex installs_mu;
  std::vector<std::size_t> installs;  // guarded by installs_mu
  const web::Updater updater(
      web::UpdaterOptions{{backend.url("/updates/latest.json")}, manifest.updater.pubkey, manifest.version},
      web::http_update_fetch(), [&](const std::string& package) {
        std::lock_guard lock(installs_mu);
        installs.push_back(package.size());
        return ok_status();
      });
  updater.add_plugins(router, [&app](std::function<void()> task) { app.spawn(std::move(task)); });

  auto answer = [&writer](std::uint64_t id, json body) {
    body["id"] = id;
    writer.write(body.dump(-1, ' ', false, json::error_handler_t::replace));
  };

  auto handle = [&](const json& msg) {
    const std::uint64_t id = msg.value("id", std::uint64_t{0});
    const std::string op = text_of(msg, "op");
    if (op == "asset") {
      const auto page = web::serve_page(manifest.assets, text_of(msg, "path"));
      const auto found = manifest.assets.lookup(text_of(msg, "path"));
      return answer(id, {{"status", page.status},
                         {"key", found ? found->key : ""},
                         {"content_type", page.content_type},
                         {"csp", page.content_security_policy},
                         {"body_base64", base64(page.body)}});
    }
    if (op == "invoke") {
      const json args = msg.value("args", json::object());
      web::Caller caller{text_of(msg, "origin"), text_of(msg, "label")};
      auto answered = std::make_shared<std::once_flag>();
      router.invoke(text_of(msg, "cmd"), args.dump(), caller,
                    web::Reply{[&writer, id, answered](std::string result) {
                                 // The result goes out as the command wrote it, key order kept.
                                 std::call_once(*answered, [&] {
                                   writer.write(R"({"id":)" + std::to_string(id) + R"(,"ok":true,"result":)" +
                                                (json::accept(result) ? result : std::string("null")) + "}");
                                 });
                               },
                               [answer, id, answered](std::string text) {
                                 std::call_once(*answered, [&] { answer(id, {{"ok", false}, {"error", text}}); });
                               }});
      return;
    }
    if (op == "emit") {
      Status s = app.emit(text_of(msg, "event"), msg.value("payload", json()).dump());
      return answer(id, s ? json{{"ok", true}} : json{{"ok", false}, {"error", s.error_text()}});
    }
    if (op == "window") {
      desktop.place(text_of(msg, "label"), {msg.value("x", 0), msg.value("y", 0)});
      return answer(id, {{"ok", true}});
    }
    if (op == "close_window") {
      Status s = desktop.close_window(text_of(msg, "label"));
      resources.window_closed(text_of(msg, "label"));
      return answer(id, s ? json{{"ok", true}} : json{{"ok", false}, {"error", s.error_text()}});
    }
    if (op == "hotkey") {
      auto hotkey = hotkey::parse_hotkey(text_of(msg, "combo"));
      auto service = fakes.created_hotkeys();
      if (!hotkey || !service) return answer(id, {{"ok", false}, {"error", "no such hotkey"}});
      const bool done = msg.value("pressed", true) ? service->press(hotkey->combo()) : service->release(hotkey->combo());
      return answer(id, {{"ok", done}});
    }
    if (op == "audio") {
      std::string device = text_of(msg, "device");
      if (device.empty()) device = "Microphone";
      const auto samples = msg.value("samples", std::vector<float>{});
      return answer(id, {{"ok", fakes.audio_input.feed_f32(device, samples)}});
    }
    if (op == "dialog") {
      if (msg.contains("open_file")) {
        const json& files = msg["open_file"];
        fakes.dialogs.answer_open_file(files.is_null()
                                           ? std::optional<std::vector<std::string>>()
                                           : std::optional<std::vector<std::string>>(files.get<std::vector<std::string>>()));
      }
      if (msg.contains("message")) fakes.dialogs.answer_message(text_of(msg, "message"));
      return answer(id, {{"ok", true}});
    }
    if (op == "backend") {
      test::Reply reply;
      reply.status = msg.value("status", 200);
      reply.body = text_of(msg, "body");
      if (msg.contains("content_type")) reply.content_type = text_of(msg, "content_type");
      backend.on(text_of(msg, "method"), text_of(msg, "path"), [reply](const test::RecordedRequest&) { return reply; });
      return answer(id, {{"ok", true}});
    }
    if (op == "state") {
      json windows = json::object();
      for (const auto& [label, p] : desktop.positions()) windows[label] = {{"x", p.x}, {"y", p.y}};
      json listeners = json::object();
      for (const auto& [label, event] : events.listeners()) listeners[label].push_back(event);
      json requests = json::array();
      for (const auto& r : backend.requests()) requests.push_back({{"method", r.method}, {"path", r.path}});
      json state{{"ok", true}, {"backend_url", backend.url()}, {"windows", windows}, {"listeners", listeners}, {"open_windows", fakes.desktop.open_windows()},
                 {"backend_requests", requests}};
      {
        std::lock_guard lock(commands_mu);
        state["commands"] = commands;
      }
      {
        std::lock_guard lock(installs_mu);
        state["installs"] = installs;
      }
      json files = json::array();
      for (const auto& o : fakes.dialogs.file_requests()) {
        json filters = json::array();
        for (const auto& f : o.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
        files.push_back({{"multiple", o.multiple}, {"directory", o.directory}, {"filters", filters}});
      }
      json messages = json::array();
      for (const auto& m : fakes.dialogs.message_requests()) {
        messages.push_back({{"title", m.title}, {"text", m.text}, {"kind", static_cast<int>(m.kind)},
                            {"ok_label", m.ok_label}, {"cancel_label", m.cancel_label}});
      }
      state["dialogs"] = {{"open_file", files}, {"message", messages}};
      return answer(id, state);
    }
    answer(id, {{"ok", false}, {"error", "unknown op " + op}});
  };

  // Requests are read on their own thread and handled on the main thread, where the
  // dispatcher wants them.
  std::thread reader([&] {
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      json msg = json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (msg.is_discarded() || !msg.is_object()) {
        writer.write(R"({"ok":false,"error":"not a JSON object"})");
        continue;
      }
      if (!desktop.post([&handle, msg] { handle(msg); })) break;
    }
    desktop.request_exit(0);
  });

  const int code = desktop.run([&](platform::RunEvent& event) {
    if (event.kind != platform::RunEvent::Kind::Ready) return;
    // The sign-in service is the fake backend too, so pages can sign in and be refused.
    auth::AuthConfig auth_config;
    auth_config.auth_base_url = backend.url();
    (void)app.manage(std::make_shared<auth::AuthState>(app.credentials(), app.clock(), std::move(auth_config)));
    if (Status s = app::setup_app(app); !s) {
      log::error("merlisk::page_host", "set-up failed", {{"error", s.error_text()}});
    }
    if (!app.try_state<ipc::AppState>()) {
      auto dir = app.app_data_dir();
      app.manage(ipc::AppState::create((dir ? *dir : fs::path()) / "settings.json"));
    }
  });
  // The input has ended (or the loop did); the reader is done or will be at its next line.
  if (reader.joinable()) reader.join();
  backend.stop();
  return code;
}

}  // namespace quorbel::page_host
