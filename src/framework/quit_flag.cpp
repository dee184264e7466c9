/*
 * Holds one atomic flag that starts false and is only ever raised.
 */
#include "framework/quit_flag.h"

#include <atomic>

namespace quorbel {

namespace {
std::atomic<bool> flag{false};
}

bool quit_requested() { return flag.load(); }

bool set_quit_requested() { return flag.exchange(true); }

}  // namespace quorbel
