// One connection to the PulseAudio server: a threaded main loop of its own and a context
// on it. Its users lock the loop around every call into the library; callbacks run on the
// loop's thread with the lock held, so they must not block.
//
// Threads: connect, Lock and wait_for may be used from any thread but the loop's own;
// the rest only with the lock held.
#pragma once

#include <memory>
#include <string>

#include "support/result.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace quorbel::platform {

class PulseContext {
 public:
  // Connects to the server (never starting one) and waits until it is ready.
  static Result<std::shared_ptr<PulseContext>> connect(const std::string& client_name);
  // `held` while it is usable, else a new connection, which replaces it. The caller
  // guards `held`.
  static Result<std::shared_ptr<PulseContext>> reuse_or_connect(std::shared_ptr<PulseContext>& held,
                                                                const std::string& client_name);
  ~PulseContext();
  PulseContext(const PulseContext&) = delete;
  PulseContext& operator=(const PulseContext&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // True while the connection is usable.
  bool ready() const;
  // True on the loop's own thread (inside a callback).
  bool in_loop_thread() const;
  // The server's last error, as text.
  std::string last_error() const;

  // Holds the loop's lock (nothing when already on the loop's thread).
  class Lock {
   public:
    explicit Lock(const PulseContext& c);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // With the lock held: waits until the operation is done (its callback signals the
  // loop) and releases it; false when it was cancelled or the connection failed.
  bool wait_for(pa_operation* op) const;

 private:
  PulseContext() = default;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace quorbel::platform
