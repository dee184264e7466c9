#include "app/context.h"

#include <pthread.h>

#include <cstring>
#include <string>

#include "framework/package_info.h"

namespace quorbel::app {

AppContext generated_context() {
  return AppContext{program_package_info(), {kMainWindowLabel, kIndicatorWindowLabel}};
}

namespace {

struct Job {
  Result<AppContext> result = error("context not produced");
};

void* produce(void* arg) {
  auto* job = static_cast<Job*>(arg);
  job->result = generated_context();
  return nullptr;
}

}  // namespace

Result<AppContext> produce_context() {
  // The context is built where a deep build cannot overflow the main thread's stack.
  constexpr std::size_t kStack = 8u * 1024 * 1024;
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return error("unable to create thread with 8MiB stack");
  Job job;
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, kStack);
  if (rc == 0) rc = pthread_create(&thread, &attr, produce, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return error("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace quorbel::app
