// What the page tests do to the world around the program, and what they read back: the
// fake platform (window places, hotkeys, the microphone, dialog answers), the fake backend
// and the commands and installs the program saw. Each op answers one request line of the
// page host (page_host.cpp lists them).
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "fake_platform/fake_platform.h"
#include "framework/app_handle.h"
#include "test_http_server/test_http_server.h"
#include "web/page_host.h"

namespace quorbel::test {

// Fresh "APPDATA" and "LOCALAPPDATA" folders unless the harness chose both; removed at
// the end.
class DataFolders {
 public:
  DataFolders();
  ~DataFolders();
  DataFolders(const DataFolders&) = delete;
  DataFolders& operator=(const DataFolders&) = delete;

 private:
  std::string root_;
};

class FakeWorld {
 public:
  FakeWorld(platform::FakePlatform& fakes, TestHttpServer& backend)
      : fakes_(fakes), backend_(backend) {}

  // Lets the calls of the program's commands (each once it has answered) and of the
  // updater's install be seen; the updater looks for releases at the fake backend.
  void watch(web::PageHostOptions& options);
  // The answer to `request`, or none when its op is not one of the world's.
  std::optional<nlohmann::json> handle(const std::string& op, const nlohmann::json& request,
                                       web::PageHost& pages);

 private:
  nlohmann::json state(web::PageHost& pages);

  platform::FakePlatform& fakes_;
  TestHttpServer& backend_;
  std::mutex mu_;
  nlohmann::json commands_ = nlohmann::json::array();  // guarded by mu_
  nlohmann::json installs_ = nlohmann::json::array();  // guarded by mu_
};

// The program's set-up step, with the sign-in service at the fake backend too so that
// pages can sign in and be refused.
void set_up_program(AppHandle& app, const std::string& backend_url);

}  // namespace quorbel::test
