// One program over the fake platform for the meeting tests: a data folder with its
// AppState, the fake sign-in service with a stored session for a signed-in user, and
// the backend client over the fake backend, registered as the set-up step registers it.
// Text events sent to the pages are read back as their payload texts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "auth/credential_entry.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "fake_platform/fake_platform.h"
#include "framework/app_handle.h"
#include "records/account_records.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "signed_in_app/stored_session.h"
#include "state/app_state.h"
#include "support/task_pool.h"
#include "test_env/deadline.h"
#include "test_env/test_folder.h"

namespace quorbel::test {

class SignedInApp {
 public:
  static constexpr const char* kApiKey = "qb_publishable_TESTk3y0123456789abcdefghijklmn";

  // Starts the servers; `ok()` tells whether everything came up.
  explicit SignedInApp(const std::string& folder_prefix) : root(fresh_test_folder(folder_prefix)) {
    started_ = service.start().ok() && backend.start().ok();
    state = state::AppState::create(root / "data" / "settings.json");
    started_ = app.manage(state) && started_;
    auth::AuthConfig config;
    config.auth_base_url = service.base_url();
    config.auth_api_key = kApiKey;
    config.request_timeout = test::deadline(std::chrono::seconds(5));
    auto tokens = std::make_shared<auth::AuthState>(fake.credentials, fake.clock, config);
    started_ = app.manage(tokens) && started_;
    client = std::make_shared<auth::BackendClient>(backend.base_url(), *tokens);
    started_ = app.manage(client) && started_;
  }
  ~SignedInApp() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  bool ok() const { return started_; }

  void sign_in() { ASSERT_TRUE(store_signed_in_session(service, fake.credentials).ok()); }

  std::filesystem::path meetings() const { return root / "data" / "meetings"; }

  // The payload texts of every `event` sent so far, in order (a payload that is not a
  // JSON text shows as its raw JSON).
  std::vector<std::string> texts_of(const std::string& event) const {
    std::vector<std::string> out;
    for (const auto& b : fake.desktop.broadcasts()) {
      if (b.event != event) continue;
      auto text = records::read_json<std::string>(b.payload);
      out.push_back(text.ok() ? *text : b.payload);
    }
    return out;
  }

  std::filesystem::path root;
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle app{fake.platform(), pool, program_package_info()};
  FakeAuthService service{kApiKey};
  FakeBackend backend{&service};
  std::shared_ptr<state::AppState> state;
  std::shared_ptr<auth::BackendClient> client;

 private:
  bool started_ = false;
};

}  // namespace quorbel::test
