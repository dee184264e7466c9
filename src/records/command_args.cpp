/*
 * Finds a page command's arguments by name and words the error for one that is missing or does not
 * fit.
 */
#include "records/command_args.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace quorbel::records {

const nlohmann::json* command_arg(const nlohmann::json* args, std::string_view key) {
  if (args == nullptr || !args->is_object()) return nullptr;
  auto it = args->find(key);
  // The result points into `args`, so it may be used only while that JSON value lives and is not
  // changed.
  return it == args->end() ? nullptr : &*it;
}

const nlohmann::json* given_command_arg(const nlohmann::json* args, std::string_view key) {
  const nlohmann::json* value = command_arg(args, key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

}  // namespace quorbel::records
