/*
 * Hands each dialog request the oldest scripted answer, which is used once and then gone. Answers
 * and recorded requests are kept apart for file and message dialogs, all under one mutex, and no
 * call waits for an answer to be scripted.
 */
#include "fake_platform/fake_dialogs.h"

namespace quorbel::platform {

Result<std::optional<std::vector<std::string>>> FakeDialogs::open_file(
    const OpenFileOptions& options) {
  std::lock_guard lock(mu_);
  // Recorded before the script is consulted, so requests that get the default answer are listed
  // too.
  file_requests_.push_back(options);
  // The result is still a success here; only a scripted error makes the call fail.
  if (file_answers_.empty()) return std::optional<std::vector<std::string>>{};
  auto a = std::move(file_answers_.front());
  file_answers_.pop_front();
  return a;
}

Result<std::string> FakeDialogs::message(const MessageOptions& options) {
  std::lock_guard lock(mu_);
  message_requests_.push_back(options);
  if (message_answers_.empty())
    return options.cancel_label.empty() ? options.ok_label : options.cancel_label;
  auto a = std::move(message_answers_.front());
  message_answers_.pop_front();
  return a;
}

void FakeDialogs::answer_open_file(Result<std::optional<std::vector<std::string>>> answer) {
  std::lock_guard lock(mu_);
  file_answers_.push_back(std::move(answer));
}

void FakeDialogs::answer_message(Result<std::string> answer) {
  std::lock_guard lock(mu_);
  message_answers_.push_back(std::move(answer));
}

std::vector<OpenFileOptions> FakeDialogs::file_requests() const {
  std::lock_guard lock(mu_);
  return file_requests_;
}

std::vector<MessageOptions> FakeDialogs::message_requests() const {
  std::lock_guard lock(mu_);
  return message_requests_;
}

}  // namespace quorbel::platform
