#include "json_lines.h"

#include <iostream>
#include <utility>

namespace quorbel::test {

using nlohmann::json;

JsonLines::JsonLines() {
  std::ios::sync_with_stdio(false);
  // Reading must not flush the answers' stream outside the writer's lock: answers were
  // lost, doubled and garbled under a quick run of requests.
  std::cin.tie(nullptr);
}

void JsonLines::write(const std::string& line) {
  std::lock_guard lock(out_mutex_);
  std::cout << line << '\n' << std::flush;
}

void JsonLines::answer(const json& id, json body) {
  body["id"] = id;
  write(body.dump(-1, ' ', false, json::error_handler_t::replace));
}

void JsonLines::start(platform::Desktop& desktop, Handler handle) {
  handle_ = std::move(handle);
  reader_ = std::jthread([this, &desktop] {
    for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      json m = json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (!m.is_object()) {
        write(R"({"ok":false,"error":"not a JSON object"})");
        continue;
      }
      const Status posted = desktop.post([this, m] {
        try {
          handle_(m);
        } catch (const json::exception& e) {
          answer(m.value("id", json(0)), {{"ok", false}, {"error", e.what()}});
        }
      });
      if (!posted) break;
    }
    desktop.request_exit(0);
  });
}

void JsonLines::join() {
  if (reader_.joinable()) reader_.join();
}

}  // namespace quorbel::test
