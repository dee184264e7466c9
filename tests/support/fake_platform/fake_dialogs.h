// Dialogs answered from a script. Without a scripted answer the file dialog is cancelled
// and the message dialog answers with its cancel label (its OK label when it has none).
//
// Threads: everything is thread-safe.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace quorbel::platform {

class FakeDialogs final : public Dialogs {
 public:
  Result<std::optional<std::vector<std::string>>> open_file(
      const OpenFileOptions& options) override;
  Result<std::string> message(const MessageOptions& options) override;

  // -- control face --
  void answer_open_file(Result<std::optional<std::vector<std::string>>> answer);
  void answer_message(Result<std::string> answer);
  std::vector<OpenFileOptions> file_requests() const;
  std::vector<MessageOptions> message_requests() const;

 private:
  mutable std::mutex mu_;
  std::deque<Result<std::optional<std::vector<std::string>>>> file_answers_;  // guarded by mu_
  std::deque<Result<std::string>> message_answers_;                           // guarded by mu_
  std::vector<OpenFileOptions> file_requests_;                                // guarded by mu_
  std::vector<MessageOptions> message_requests_;                              // guarded by mu_
};

}  // namespace quorbel::platform
