// The rule of window labels, which every desktop layer keeps with the same texts: a label
// names one window, so a window is built only under a label no open window has, and an
// operation on a label no window has fails.
//
// Threads: any.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace quorbel::platform {

// The failure of the geometry calls for a label no window has.
inline constexpr std::string_view kWindowNotFound = "window not found";

// Fails with "a window with the label `<label>` already exists" when `taken` (an open window
// has the label); succeeds otherwise.
Status check_label_free(std::string_view label, bool taken);

// "window not found: <label>": the failure of an operation on a label no window has.
std::string window_not_found(std::string_view label);

}  // namespace quorbel::platform
