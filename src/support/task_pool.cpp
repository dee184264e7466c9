#include "support/task_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorbel {

struct TaskPool::Shared {
  explicit Shared(std::chrono::milliseconds idle) : idle_timeout(idle) {}

  const std::chrono::milliseconds idle_timeout;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;  // guarded by mu
  std::size_t threads = 0;                  // guarded by mu
  std::size_t idle = 0;                     // guarded by mu
  bool stopping = false;                    // guarded by mu
};

// Workers are detached and own a share of the pool's state, so a task that outlives the
// pool (or holds the last reference to whatever owns it) never waits on a join.
void TaskPool::worker(std::shared_ptr<Shared> s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    ++s->idle;
    bool woke =
        s->cv.wait_for(lock, s->idle_timeout, [&] { return !s->queue.empty() || s->stopping; });
    --s->idle;
    if (s->queue.empty()) {
      if (!woke || s->stopping) break;
      continue;
    }
    auto task = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release what the task captured outside the lock
    lock.lock();
  }
  --s->threads;
}

TaskPool::TaskPool(std::chrono::milliseconds idle_timeout)
    : shared_(std::make_shared<Shared>(idle_timeout)) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->stopping = true;
  }
  shared_->cv.notify_all();
}

bool TaskPool::spawn(std::function<void()> task) {
  bool need_thread = false;
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->stopping) return false;
    shared_->queue.push_back(std::move(task));
    // Every queued task needs an idle worker of its own, else a long task ahead of it
    // would make it wait.
    need_thread = shared_->queue.size() > shared_->idle;
    if (need_thread) ++shared_->threads;
  }
  if (!need_thread) {
    shared_->cv.notify_one();
    return true;
  }
  try {
    std::thread(worker, shared_).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(shared_->mu);
    --shared_->threads;
    // The task stays queued for a worker that frees up, unless there is none at all.
    if (shared_->threads == 0) {
      shared_->queue.pop_back();
      return false;
    }
  }
  return true;
}

std::size_t TaskPool::threads() const {
  std::lock_guard lock(shared_->mu);
  return shared_->threads;
}

}  // namespace quorbel
