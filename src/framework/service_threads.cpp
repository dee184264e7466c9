/*
 * Runs each service body on its own named thread and ends them all together. One mutex guards the
 * list and the stopped flag, so a start either joins the list before the stop takes it or is
 * refused.
 */
#include "framework/service_threads.h"

#include <system_error>
#include <utility>

#include "support/thread_name.h"

namespace quorbel {

ServiceThreads::~ServiceThreads() { stop_and_join(); }

Status ServiceThreads::start(const AppHandle& app, std::string name, Body body,
                             std::function<void()> wake) {
  std::lock_guard lock(mu_);
  if (stopped_) return error("the service threads have stopped: " + name + " not started");
  try {
    // Named after the service, so tools that list a process's threads tell them apart.
    std::jthread thread([body = std::move(body), app, label = name](std::stop_token stop) {
      name_this_thread(label);
      body(app, std::move(stop));
    });
    services_.push_back(Service{std::move(name), std::move(wake), std::move(thread)});
  } catch (const std::system_error& e) {
    return error(std::string("failed to spawn thread: ") + e.what());
  }
  return ok_status();
}

void ServiceThreads::stop_and_join() {
  std::vector<Service> services;
  {
    // The list is taken out under the lock but joined outside it, so a body that calls start
    // meanwhile gets an error, not a deadlock. A repeated call finds the list empty.
    std::lock_guard lock(mu_);
    stopped_ = true;
    services.swap(services_);
  }
  // Every stop is requested before the first wake, so a woken body already sees its request.
  for (Service& s : services) s.thread.request_stop();
  for (Service& s : services) {
    if (s.wake) s.wake();
  }
  for (auto it = services.rbegin(); it != services.rend(); ++it) {
    if (it->thread.get_id() == std::this_thread::get_id()) {
      it->thread.detach();  // the body is returning already; it cannot join itself
    } else if (it->thread.joinable()) {
      it->thread.join();
    }
  }
}

ServiceThreads& service_threads(const AppHandle& app) { return app.service_threads(); }

void stop_service_threads(const AppHandle& app) { app.service_threads().stop_and_join(); }

}  // namespace quorbel
