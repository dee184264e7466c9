#include "app/context.h"

#include <pthread.h>

#include "framework/package_info.h"
#include "windows/windows.h"

namespace quorbel::app {

AppContext generated_context() {
  return AppContext{program_package_info(),
                    {std::string(windows::kHistoryLabel), std::string(windows::kIndicatorLabel)}};
}

struct ContextProduction::Job {
  pthread_t thread{};
  bool started = false;
  bool joined = false;
  Result<AppContext> result = error("unable to create thread with 8MiB stack");

  static void* produce(void* arg) {
    auto* job = static_cast<Job*>(arg);
    job->result = generated_context();
    return nullptr;
  }
  void join() {
    if (started && !joined) {
      pthread_join(thread, nullptr);
      joined = true;
    }
  }
};

ContextProduction::ContextProduction(std::unique_ptr<Job> job) : job_(std::move(job)) {}
ContextProduction::ContextProduction(ContextProduction&&) noexcept = default;

ContextProduction::~ContextProduction() {
  if (job_) job_->join();
}

ContextProduction ContextProduction::start() {
  // Start-up promises an 8 MiB stack for the context's production and exit status 101
  // when that thread cannot be had; the production also overlaps logging and the
  // desktop layer's start, which run() does before it waits.
  constexpr std::size_t kStack = 8u * 1024 * 1024;
  auto job = std::make_unique<Job>();
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, kStack) == 0) {
      job->started = pthread_create(&job->thread, &attr, &Job::produce, job.get()) == 0;
    }
    pthread_attr_destroy(&attr);
  }
  return ContextProduction(std::move(job));
}

Result<AppContext> ContextProduction::wait() {
  job_->join();
  return std::move(job_->result);
}

}  // namespace quorbel::app
