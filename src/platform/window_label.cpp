/*
 * Words the label failures in one place; it keeps no list of windows, so callers find out `taken`
 * themselves.
 */
#include "platform/window_label.h"

namespace quorbel::platform {

Status check_label_free(std::string_view label, bool taken) {
  if (taken) return error("a window with the label `" + std::string(label) + "` already exists");
  return {};
}

std::string window_not_found(std::string_view label) {
  return std::string(kWindowNotFound) + ": " + std::string(label);
}

}  // namespace quorbel::platform
