// What every fuzz target uses to state its property: a broken property stops the run
// at once, so libFuzzer keeps the input that broke it.
#pragma once

namespace quorbel::fuzz {

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace quorbel::fuzz
