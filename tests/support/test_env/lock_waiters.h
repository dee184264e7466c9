// Whether a thread has come to wait for a mutex that another holds: what a test of a lock
// waits for before it lets the holder go on, so that the waiter's turn comes after the
// holder's for certain, not by luck of timing.
#pragma once

#include <atomic>
#include <mutex>

namespace quorbel::test {

// True once a thread blocks in locking `m`, until `m` is unlocked. glibc's lock word of a
// plain mutex is 0 when free, 1 when held and 2 once a locker has found it held and is
// about to sleep on it.
inline bool has_lock_waiter(std::mutex& m) {
  return std::atomic_ref<int>(m.native_handle()->__data.__lock).load() > 1;
}

}  // namespace quorbel::test
