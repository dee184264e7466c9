// The page host's transport: JSON lines over stdio. Requests are read on a thread of their
// own and handed to the desktop's main thread; answers and deliveries are written whole,
// one line each, from any thread. A line that is not a JSON object, or a request with a
// field of the wrong type, is answered with an error line instead of ending the host.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/desktop.h"

namespace quorbel::test {

class JsonLines {
 public:
  using Handler = std::function<void(const nlohmann::json& request)>;

  JsonLines();

  void write(const std::string& line);
  // `body` with the request's "id" added.
  void answer(const nlohmann::json& id, nlohmann::json body);

  // Reads until the input ends, then asks `desktop` to exit.
  void start(platform::Desktop& desktop, Handler handle);
  void join();

 private:
  std::mutex out_mutex_;
  // Kept here, not on the reader: requests it posted may run after it has ended.
  Handler handle_;
  std::jthread reader_;
};

}  // namespace quorbel::test
