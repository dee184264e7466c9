// The one reader of a page command's named arguments. An argument is the member of the
// call's argument object whose key is the parameter's name; its value is read by the
// record reader's rules (json_read.h, from the parsed value, so without a position).
// What the page is told when an argument does not do:
//   missing:   "invalid args `<key>` for command `<command>`: command <command> missing required
//   key <key>" unfitting: "invalid args `<key>` for command `<command>`: <the reader's text>"
// Members that no parameter names are ignored; an argument value that is not an object
// has no members.
//
// Reads are pure and thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "records/json_read.h"
#include "support/result.h"

namespace quorbel::records {

// The member `key` of `args`; none when `args` is null, not an object or lacks it.
const nlohmann::json* command_arg(const nlohmann::json* args, std::string_view key);

// The same, and none when the member is JSON null.
const nlohmann::json* given_command_arg(const nlohmann::json* args, std::string_view key);

// "invalid args `<key>` for command `<command>`: <why>".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view why);

// A required argument: absent is the "missing" fault, any value that does not read as a
// T (null included) the "unfitting" one. `Tag` names the type in the reader's text as a
// field's codec tag would (Usize says "usize").
template <class T, class Tag = Plain>
Result<T> read_command_arg(const nlohmann::json* args, std::string_view command,
                           std::string_view key) {
  const nlohmann::json* value = command_arg(args, key);
  if (value == nullptr) {
    return error(invalid_args_text(
        command, key,
        "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  auto read = read_json_value<T, Tag>(*value);
  if (!read.ok()) return error(invalid_args_text(command, key, read.error_text()));
  return std::move(read).value();
}

// An optional argument: absent or null is none; any other value is read as a required one.
template <class T, class Tag = Plain>
Result<std::optional<T>> read_optional_command_arg(const nlohmann::json* args,
                                                   std::string_view command, std::string_view key) {
  if (given_command_arg(args, key) == nullptr) return std::optional<T>();
  auto read = read_command_arg<T, Tag>(args, command, key);
  if (!read.ok()) return read.error();
  return std::optional<T>(std::move(read).value());
}

}  // namespace quorbel::records
