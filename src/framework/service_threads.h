// The program's long-lived threads, owned: each service body runs on a std::jthread of
// its own, as `body(app, stop)`. A body waits only through the stop token (the clock's
// sleep_for, a channel's wait, a short poll) and returns once a stop is requested, so
// stop_and_join ends every one of them before the platform goes away. A body that blocks
// in something the token cannot reach is given a `wake` that unblocks it (closing its
// channel).
//
// One ServiceThreads belongs to each application, made with it; service_threads(app)
// finds it. The owner of the platform calls stop_service_threads(app) once the event loop has
// ended, then joins the task pool.
//
// Threads: every call is thread-safe. A thread that drops the last handle to the
// application from inside a service body is left to end on its own, never joined by
// itself.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "framework/app_handle.h"
#include "support/result.h"

namespace quorbel {

class ServiceThreads {
 public:
  using Body = std::function<void(AppHandle app, std::stop_token stop)>;

  ServiceThreads() = default;
  ServiceThreads(const ServiceThreads&) = delete;
  ServiceThreads& operator=(const ServiceThreads&) = delete;
  ~ServiceThreads();  // stop_and_join()

  // Starts `body` with a copy of `app`. `name` is for the log. `wake` runs after the
  // stop request. Fails when the thread cannot be started or the services were stopped.
  Status start(const AppHandle& app, std::string name, Body body, std::function<void()> wake = {});

  // Requests every stop, runs every wake, then joins, the last started first. Later
  // starts fail. Safe to call repeatedly.
  void stop_and_join();

 private:
  struct Service {
    std::string name;
    std::function<void()> wake;
    std::jthread thread;
  };
  std::mutex mu_;
  std::vector<Service> services_;  // guarded by mu_
  bool stopped_ = false;           // guarded by mu_
};

// The application's service threads.
ServiceThreads& service_threads(const AppHandle& app);

// Stops and joins the application's service threads; nothing when none were made.
void stop_service_threads(const AppHandle& app);

}  // namespace quorbel
