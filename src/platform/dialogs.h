// Native dialogs: choosing files and asking a question with custom buttons.
//
// Threads: the dialogs are modal and may be called from any thread except the main thread
// (they block until answered, and the main thread must keep running its loop).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace quorbel::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot

  bool operator==(const FileFilter&) const = default;
};

struct OpenFileOptions {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::string parent;  // label of the window the dialog belongs to; "" or unknown: none

  bool operator==(const OpenFileOptions&) const = default;
};

enum class MessageKind : std::uint8_t { Info, Warning, Error };

struct MessageOptions {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::Info;
  std::string ok_label = "OK";
  std::string cancel_label;  // empty: only the OK button
  std::string parent;        // as OpenFileOptions::parent

  bool operator==(const MessageOptions&) const = default;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // The chosen paths (one unless `multiple`), none when cancelled.
  virtual Result<std::optional<std::vector<std::string>>> open_file(
      const OpenFileOptions& options) = 0;
  // The label of the pressed button.
  virtual Result<std::string> message(const MessageOptions& options) = 0;
};

}  // namespace quorbel::platform
