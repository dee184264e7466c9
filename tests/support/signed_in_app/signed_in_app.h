// A signed-in program over the fake platform, with the fake sign-in service and the fake
// backend on loopback and a temporary data folder (settings.json in "<root>/data"), for
// tests of commands that call the backend. Entries are added to the history with the
// times the test gives them; sign_in() stores the session of an earlier sign-in.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth/auth_config.h"
#include "auth/auth_state.h"
#include "auth/credential_entry.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "framework/app_handle.h"
#include "framework/package_info.h"
#include "history/history_store.h"
#include "ipc/app_state.h"
#include "platform/fake/fake_platform.h"
#include "records/account_records.h"
#include "records/json_write.h"
#include "support/task_pool.h"
#include "test_env/scoped_env.h"
#include "test_env/test_folder.h"

namespace quorbel::test {

inline constexpr const char* kSignedInApiKey = "qb_publishable_TESTsignedin0123456789abcdefgh";
inline constexpr const char* kSignedInEmail = "ana@example.com";

class SignedInApp : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fresh_test_folder("signed_in_");
    ASSERT_TRUE(service_.start().ok());
    ASSERT_TRUE(backend_.start().ok());
    backend_env_.emplace("MERLISK_BACKEND_URL", backend_.base_url());
    state_ = ipc::AppState::create(root_ / "data" / "settings.json");
    ASSERT_TRUE(app_.manage(state_));
    auth::AuthConfig config;
    config.auth_base_url = service_.base_url();
    config.auth_api_key = kSignedInApiKey;
    config.request_timeout = std::chrono::seconds(5);
    ASSERT_TRUE(app_.manage(std::make_shared<auth::AuthState>(fake_.credentials, fake_.clock,
                                                              config)));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Stores the session of an earlier sign-in, as the credential store holds it.
  void sign_in() {
    const std::string refresh = service_.issue_refresh_token(kSignedInEmail);
    const std::string account = auth::session_account();
    auto secret = auth::encode_secret(
        records::write_compact(records::StoredSession{refresh, kSignedInEmail}));
    ASSERT_TRUE(secret.ok());
    fake_.credentials.put({auth::credential_target(account), account, "", *secret});
  }

  records::Entry add(std::int64_t unix_ms, const std::string& text, std::uint64_t words,
                     std::optional<std::string> error = std::nullopt) {
    records::Entry entry;
    entry.timestamp_unix_ms = static_cast<std::uint64_t>(unix_ms);
    entry.duration_ms = 1000;
    entry.word_count = words;
    entry.text = text;
    entry.error = std::move(error);
    return history::history_add(*state_->history_store, entry);
  }

  std::filesystem::path data(const char* name) const { return root_ / "data" / name; }
  std::size_t coach_requests() const { return backend_.requests_to("/v1/coach").size(); }

  std::filesystem::path root_;
  platform::FakePlatform fake_;
  TaskPool pool_;
  AppHandle app_{fake_.platform(), pool_, program_package_info()};
  FakeAuthService service_{kSignedInApiKey};
  FakeBackend backend_{&service_};
  std::optional<ScopedEnv> backend_env_;
  std::shared_ptr<ipc::AppState> state_;
};

}  // namespace quorbel::test
