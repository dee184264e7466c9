#include "app/setup.h"

namespace quorbel::app {

// Placeholder until the set-up step is built: the program runs with only its loop.
Status setup_app(AppHandle&) { return {}; }

}  // namespace quorbel::app
