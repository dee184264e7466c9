#include "language/daily_coach.h"

#include "support/log.h"

namespace quorbel::language {

void daily_coach_check_thread(AppHandle, std::stop_token) {
  log::debug("merlisk", "daily coach check is not available in this build");
}

}  // namespace quorbel::language
