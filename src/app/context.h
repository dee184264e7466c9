// The application context handed to the framework: the program's identity and its two
// window labels ("history", the main window; "indicator", the recording indicator).
#pragma once

#include "framework/app_context.h"
#include "support/result.h"

namespace quorbel::app {

inline constexpr const char* kMainWindowLabel = "history";
inline constexpr const char* kIndicatorWindowLabel = "indicator";

AppContext generated_context();

// Produces the context on a thread of its own with an 8 MiB stack and waits for it.
Result<AppContext> produce_context();

}  // namespace quorbel::app
