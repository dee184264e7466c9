// Copies of the program over the fake platform with their own application-data folders,
// for the set-up step, window and tray tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "fake_platform/fake_platform.h"
#include "framework/app_handle.h"
#include "framework/package_info.h"
#include "framework/quit_flag.h"
#include "framework/service_threads.h"
#include "support/log.h"
#include "support/task_pool.h"
#include "test_env/keep_alive.h"
#include "test_env/scoped_env.h"
#include "test_env/test_folder.h"

namespace quorbel::shell_testing {

namespace fs = std::filesystem;

using test::ScopedEnv;

// The run-event rule of the program: exits are refused until Quit was chosen.
inline void program_run_event(platform::RunEvent& event) {
  app::on_run_event(quit_requested(), event);
}

// One running copy of the program: the fakes, the asynchronous runtime and the handle.
// When the copy ends, its services are stopped and joined and its pool is joined, as the
// program does when its loop ends, so the fakes go with the copy.
struct Copy {
  explicit Copy(std::shared_ptr<platform::FakeSingleInstance::Slot> slot = nullptr)
      : owned_fake_(std::make_unique<platform::FakePlatform>(std::move(slot))) {}
  ~Copy() { end(); }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  // What the program does once its loop has ended: stops and joins its services and joins
  // its pool. Runs once; for a child process that leaves by std::exit.
  void end() {
    if (ended_) return;
    ended_ = true;
    // Ends the hotkey forwarder, which would otherwise wait for a key press forever.
    if (auto hotkeys = fake.created_hotkeys()) hotkeys->shut_down();
    stop_service_threads(app);
    if (!pool.join_for(kPoolGrace)) {
      // A task still runs on a worker and uses the fakes: they must outlive it.
      ADD_FAILURE() << "a task of the program's pool was still running when the copy ended";
      test::keep_until_exit(std::move(owned_fake_));
      test::keep_until_exit(std::move(owned_pool_));
    }
  }

  // Runs the main thread's queue until it is empty, as the running loop would.
  std::size_t pump() { return fake.desktop.run_until_idle(program_run_event); }

 private:
  static constexpr std::chrono::seconds kPoolGrace{10};
  std::unique_ptr<platform::FakePlatform> owned_fake_;
  std::unique_ptr<TaskPool> owned_pool_ = std::make_unique<TaskPool>();
  bool ended_ = false;

 public:
  platform::FakePlatform& fake = *owned_fake_;
  TaskPool& pool = *owned_pool_;
  AppHandle app{fake.platform(), pool, program_package_info()};
};

inline std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> labels_of(const std::vector<platform::WindowOptions>& windows) {
  std::vector<std::string> out;
  for (const auto& s : windows) out.push_back(s.label);
  return out;
}

// Each test gets an empty roaming folder (APPDATA), whose program folder does not exist.
class ShellTest : public ::testing::Test {
 protected:
  ShellTest()
      : root_(test::fresh_test_folder("shell_")),
        appdata_("APPDATA", (root_ / "roaming").string()),
        localappdata_("LOCALAPPDATA", (root_ / "local").string()) {}
  ~ShellTest() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 public:
  fs::path root() const { return root_; }
  fs::path data_dir() const { return root_ / "roaming" / "com.merlisk.app"; }
  fs::path marker() const { return data_dir() / ".autostart_initialized"; }

 private:
  fs::path root_;
  ScopedEnv appdata_;
  ScopedEnv localappdata_;
};

}  // namespace quorbel::shell_testing
