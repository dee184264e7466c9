#include "support/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "support/thread_name.h"

namespace quorbel {

struct TaskPool::Shared {
  Shared(std::chrono::milliseconds idle, std::size_t max) : idle_timeout(idle), max_threads(max) {}

  const std::chrono::milliseconds idle_timeout;
  const std::size_t max_threads;
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable ended;            // a worker has left its loop
  std::deque<std::function<void()>> queue;  // guarded by mu
  std::size_t threads = 0;                  // guarded by mu
  std::size_t idle = 0;                     // guarded by mu
  bool stopping = false;                    // guarded by mu
  std::vector<std::thread::id> finished;    // workers that ended; guarded by mu
};

// Workers own a share of the pool's state, so a task that outlives a pool destroyed
// without join() (or holds the last reference to whatever owns it) never waits on one.
void TaskPool::worker(std::shared_ptr<Shared> s) {
  name_this_thread("task worker");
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
  s->finished.push_back(std::this_thread::get_id());
  s->ended.notify_all();
}

TaskPool::TaskPool(std::chrono::milliseconds idle_timeout, std::size_t max_threads)
    : shared_(std::make_shared<Shared>(idle_timeout, std::max<std::size_t>(max_threads, 1))) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->stopping = true;
  }
  shared_->cv.notify_all();
  std::lock_guard lock(workers_mu_);
  for (std::jthread& w : workers_) {
    if (w.joinable()) w.detach();
  }
}

bool TaskPool::join_for(std::chrono::milliseconds limit) {
  bool all_ended = false;
  {
    std::unique_lock lock(shared_->mu);
    shared_->stopping = true;
    shared_->cv.notify_all();
    all_ended = shared_->ended.wait_for(lock, limit, [&] { return shared_->threads == 0; });
  }
  std::vector<std::jthread> workers;
  {
    std::lock_guard lock(workers_mu_);
    workers.swap(workers_);
  }
  for (std::jthread& w : workers) {
    if (!w.joinable()) continue;
    if (all_ended) {
      w.join();
    } else {
      w.detach();
    }
  }
  return all_ended;
}

// Joins the workers that ended after their idle time, so their handles do not pile up.
void TaskPool::reap_finished() {
  std::vector<std::thread::id> finished;
  {
    std::lock_guard lock(shared_->mu);
    finished.swap(shared_->finished);
  }
  if (finished.empty()) return;
  std::lock_guard lock(workers_mu_);
  for (std::thread::id id : finished) {
    for (auto it = workers_.begin(); it != workers_.end(); ++it) {
      if (it->get_id() == id) {
        it->join();  // it has left its loop; only the return is left
        workers_.erase(it);
        break;
      }
    }
  }
}

bool TaskPool::spawn(std::function<void()> task) {
  bool need_thread = false;
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->stopping) return false;
    shared_->queue.push_back(std::move(task));
    // Every queued task needs an idle worker of its own, else a long task ahead of it
    // would make it wait; at the bound it waits all the same.
    need_thread = shared_->queue.size() > shared_->idle && shared_->threads < shared_->max_threads;
    if (need_thread) ++shared_->threads;
  }
  reap_finished();
  if (!need_thread) {
    shared_->cv.notify_one();
    return true;
  }
  try {
    std::jthread thread(worker, shared_);
    std::lock_guard lock(workers_mu_);
    workers_.push_back(std::move(thread));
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

std::size_t TaskPool::idle_threads() const {
  std::lock_guard lock(shared_->mu);
  return shared_->idle;
}

}  // namespace quorbel
