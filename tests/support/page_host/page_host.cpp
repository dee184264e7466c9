// The page host executable of the page tests (tests/ui): the program's page host
// (web/page_host.h) and set-up step on the fake platform, against a fake backend on
// 127.0.0.1, spoken to in JSON lines over stdio (json_lines.h). Each request has an "id";
// its answer carries it. Ops: asset {path}, invoke {cmd, args, origin, label} and emit
// {event, payload} go to the program; stall_probe {action: start | stop} measures the main
// loop's longest wait; window {label, x, y}, hotkey {combo, pressed}, audio
// {device?, samples}, dialog {open_file? | message?}, backend {method, path, status, body,
// content_type?}, tray {item} (a tray menu item chosen) and state go to the world around it
// (fake_world.h). Deliveries come
// unasked: {"deliver": {label, callback, message}}. The host ends when its input ends;
// the log goes to the error stream. QUORBEL_PAGE_HOST_HOTKEY_NOTICE, when set, is what the
// fake desktop says its hotkeys cannot do (as a Wayland session without the portal would).
#include <cstdlib>

#include "app/page_commands.h"
#include "fake_world.h"
#include "framework/package_info.h"
#include "json_lines.h"
#include "stall_probe.h"
#include "support/base64.h"
#include "support/log.h"

using namespace quorbel;
using nlohmann::json;

int main() {
  test::JsonLines lines;
  log::Guard log_guard = log::start(log::Options{.console_fd = 2});
  test::DataFolders folders;
  test::TestHttpServer backend;
  if (!backend.start()) return 1;

  platform::FakePlatform fakes;
  fakes.desktop.set_page_sink(
      [&](const std::string& label, std::uint64_t cb, const std::string& message) {
        lines.write(R"({"deliver":{"label":)" + json(label).dump() + R"(,"callback":)" +
                    std::to_string(cb) + R"(,"message":)" + message + "}}");
      });
  TaskPool pool;
  platform::Platform bundle = fakes.platform(/*system_clock=*/true);
  if (const char* notice = std::getenv("QUORBEL_PAGE_HOST_HOTKEY_NOTICE"))
    bundle.hotkey_notice = notice;
  AppHandle app(std::move(bundle), pool, program_package_info());
  test::FakeWorld world(fakes, backend);
  web::PageHostOptions options = app::page_host_options(app, std::string(web::kAppOrigin));
  world.watch(options);
  web::PageHost pages(fakes.desktop, fakes.dialogs, std::move(options));

  test::StallProbe probe;
  // Run on the main thread, where the dispatcher wants its calls.
  lines.start(fakes.desktop, [&](const json& m) {
    const json id = m.value("id", json(0));
    const std::string op = m.value("op", "");
    if (op == "asset") {
      const std::string path = m.value("path", "");
      const auto page = pages.serve(path);
      const auto found = pages.manifest().assets.lookup(path);
      const auto* body = reinterpret_cast<const std::uint8_t*>(page.body.data());
      return lines.answer(id, {{"status", page.status},
                               {"key", found ? found->key : ""},
                               {"content_type", page.content_type},
                               {"csp", page.content_security_policy},
                               {"body_base64", crypto::base64url_nopad({body, page.body.size()})}});
    }
    if (op == "invoke") {
      return pages.page_call({m.value("label", ""), m.value("origin", ""), m.value("cmd", ""),
                              m.value("args", json::object()).dump(),
                              [&lines, id](bool ok, std::string body) {
                                if (!ok) return lines.answer(id, {{"ok", false}, {"error", body}});
                                // The result goes out as the command wrote it, key order kept.
                                lines.write(R"({"id":)" + id.dump() + R"(,"ok":true,"result":)" +
                                            (json::accept(body) ? body : "null") + "}");
                              }});
    }
    if (op == "stall_probe") {
      // start: a ticker posts a probe to the main loop every 2 ms; stop: the longest time
      // a probe waited before the loop ran it, in milliseconds (for the benchmarks).
      if (m.value("action", "") == "start") {
        probe.start(fakes.desktop);
        return lines.answer(id, {{"ok", true}});
      }
      return lines.answer(id, {{"ok", true}, {"longest_ms", probe.stop()}});
    }
    if (op == "emit") {
      const Status sent = app.emit(m.value("event", ""), m.value("payload", json()).dump());
      return lines.answer(
          id, sent ? json{{"ok", true}} : json{{"ok", false}, {"error", sent.error_text()}});
    }
    auto done = world.handle(op, m, pages);
    lines.answer(id, done ? std::move(*done) : json{{"ok", false}, {"error", "unknown op " + op}});
  });
  const int code = fakes.desktop.run([&](platform::RunEvent& event) {
    if (event.kind == platform::RunEvent::Kind::Ready) test::set_up_program(app, backend.url());
  });
  lines.join();
  backend.stop();
  return code;
}
