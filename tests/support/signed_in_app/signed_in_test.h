// A GoogleTest fixture over one SignedInApp, for tests of commands that read the history
// and call the backend: entries are added with the times the test gives them, and the
// program's parts are reached under short member names.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "history/history_store.h"
#include "signed_in_app/signed_in_app.h"

namespace quorbel::test {

class SignedInTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.ok()); }

  // Stores the session of an earlier sign-in, as the credential store holds it.
  void sign_in() { program_.sign_in(); }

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

  SignedInApp program_{"signed_in_"};
  const std::filesystem::path& root_ = program_.root;
  platform::FakePlatform& fake_ = program_.fake;
  AppHandle& app_ = program_.app;
  FakeAuthService& service_ = program_.service;
  FakeBackend& backend_ = program_.backend;
  std::shared_ptr<state::AppState>& state_ = program_.state;
  const auth::BackendClient& client_ = *program_.client;
};

}  // namespace quorbel::test
