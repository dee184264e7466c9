// The application context handed to the framework: the program's identity and the labels
// of its two windows (windows/windows.h names them).
#pragma once

#include <memory>

#include "framework/app_context.h"
#include "support/result.h"

namespace quorbel::app {

AppContext generated_context();

// The context being produced on a thread of its own with an 8 MiB stack. Start-up starts
// it early and waits for it when the framework needs it, so the thread's start overlaps
// the work in between.
class ContextProduction {
 public:
  static ContextProduction start();
  ContextProduction(ContextProduction&&) noexcept;
  ContextProduction& operator=(ContextProduction&&) = delete;
  ~ContextProduction();  // waits when wait() was not called

  // The context, or an error when the thread could not be started or production failed.
  Result<AppContext> wait();

 private:
  struct Job;
  explicit ContextProduction(std::unique_ptr<Job> job);
  std::unique_ptr<Job> job_;
};

}  // namespace quorbel::app
