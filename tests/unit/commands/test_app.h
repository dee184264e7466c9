// The program's handle over the fake platform, a temporary data folder, and a way to
// call commands and wait for their answers, for the command layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "fake_platform/fake_platform.h"
#include "framework/app_handle.h"
#include "state/app_state.h"
#include "support/task_pool.h"
#include "test_env/deadline.h"
#include "test_env/scoped_env.h"
#include "test_env/test_folder.h"

namespace quorbel::commands::testing {

using test::ScopedEnv;

// A folder of the test's own under the test temporary folder, removed afterwards.
inline std::filesystem::path fresh_folder(const std::string& tag) {
  return test::fresh_test_folder("ipc_" + tag + "_");
}

struct Answer {
  enum class Kind { Resolved, Rejected };
  Kind kind;
  std::string text;  // compact JSON when resolved, the error text when rejected

  bool operator==(const Answer&) const = default;
};

inline Answer resolved(std::string json) { return {Answer::Kind::Resolved, std::move(json)}; }
inline Answer rejected(std::string text) { return {Answer::Kind::Rejected, std::move(text)}; }

inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << (a.kind == Answer::Kind::Resolved ? "resolved " : "rejected ") << a.text;
}

// Where a call's answer lands; shared with the call's callbacks.
class Reply {
 public:
  void set(Answer a) {
    std::lock_guard lock(mu_);
    ++answers_;
    answer_ = std::move(a);
    cv_.notify_all();
  }
  std::optional<Answer> now() const {
    std::lock_guard lock(mu_);
    return answer_;
  }
  int answers() const {
    std::lock_guard lock(mu_);
    return answers_;
  }
  // The answer, waiting for it up to ten seconds (none when it never came).
  std::optional<Answer> wait() const {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, test::deadline(std::chrono::seconds(10)),
                 [&] { return answer_.has_value(); });
    return answer_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::optional<Answer> answer_;  // guarded by mu_
  int answers_ = 0;               // guarded by mu_
};

inline Call make_call(std::string name, const std::string& args_json,
                      const std::shared_ptr<Reply>& reply) {
  Call call;
  call.name = std::move(name);
  call.args = std::make_shared<const nlohmann::json>(nlohmann::json::parse(args_json));
  call.origin = "test-origin";
  call.label = "history";
  call.resolve = [reply](std::string json) { reply->set(resolved(std::move(json))); };
  call.reject = [reply](std::string text) { reply->set(rejected(std::move(text))); };
  return call;
}

// One running program over the fakes.
struct TestApp {
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle app{fake.platform(), pool, program_package_info()};
};

}  // namespace quorbel::commands::testing
