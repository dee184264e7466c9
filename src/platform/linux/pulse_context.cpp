/*
 * Holds one connection to the sound server, run by a libpulse loop on its own thread. connect()
 * starts that thread and sleeps until the connection is ready or has failed; after that, other
 * threads take a Lock around their libpulse calls and sleep in wait_for() for answers. Each change
 * of the connection's state wakes a sleeper, so losing the server ends a wait.
 */
#include "platform/linux/pulse_context.h"

#include <pulse/pulseaudio.h>

namespace quorbel::platform {
namespace {

void on_context_state(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

}  // namespace

Result<std::shared_ptr<PulseContext>> PulseContext::connect(const std::string& client_name) {
  std::shared_ptr<PulseContext> c(new PulseContext());
  c->loop_ = pa_threaded_mainloop_new();
  if (!c->loop_) return error("audio: cannot create the PulseAudio main loop");
  c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), client_name.c_str());
  if (!c->context_) return error("audio: cannot create a PulseAudio context");
  pa_context_set_state_callback(c->context_, on_context_state, c->loop_);
  if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return error("audio: cannot reach the sound server: " +
                 std::string(pa_strerror(pa_context_errno(c->context_))));
  }
  if (pa_threaded_mainloop_start(c->loop_) < 0) return error("audio: cannot start the main loop");
  // Made after c, so on a failure it is released before c's destructor stops the loop, which
  // libpulse forbids with the lock held.
  Lock lock(*c);
  for (;;) {
    const pa_context_state_t st = pa_context_get_state(c->context_);
    if (st == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(st)) {
      return error("audio: cannot reach the sound server: " + c->last_error());
    }
    pa_threaded_mainloop_wait(c->loop_);
  }
  return c;
}

Result<std::shared_ptr<PulseContext>> PulseContext::reuse_or_connect(
    std::shared_ptr<PulseContext>& held, const std::string& client_name) {
  if (held) {
    Lock lock(*held);
    if (held->ready()) return held;
  }
  // If this fails, held keeps the lost connection and the next call tries again.
  auto c = connect(client_name);
  if (!c.ok()) return c.error();
  held = *c;
  return held;
}

PulseContext::~PulseContext() {
  // Stopping first ends the loop's thread, so no callback runs during the teardown; the loop is
  // freed last because the context uses its API.
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseContext::ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

bool PulseContext::in_loop_thread() const { return pa_threaded_mainloop_in_thread(loop_) != 0; }

std::string PulseContext::last_error() const { return pa_strerror(pa_context_errno(context_)); }

// Callbacks on the loop's thread already run under the lock and must not take it again, so loop_
// stays null there and the destructor does nothing.
PulseContext::Lock::Lock(const PulseContext& c)
    : loop_(pa_threaded_mainloop_in_thread(c.loop_) ? nullptr : c.loop_) {
  if (loop_) pa_threaded_mainloop_lock(loop_);
}

PulseContext::Lock::~Lock() {
  if (loop_) pa_threaded_mainloop_unlock(loop_);
}

// Takes over the reference to op. The caller must hold the lock and not be on the loop's thread,
// which has to stay free to deliver the answer.
bool PulseContext::wait_for(pa_operation* op) const {
  if (!op) return false;
  pa_operation_state_t st;
  while ((st = pa_operation_get_state(op)) == PA_OPERATION_RUNNING) {
    if (!ready()) {
      pa_operation_cancel(op);
      st = PA_OPERATION_CANCELLED;
      break;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  pa_operation_unref(op);
  return st == PA_OPERATION_DONE && ready();
}

}  // namespace quorbel::platform
