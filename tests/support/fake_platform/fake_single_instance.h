// The in-process single-instance lock. Fakes built over one shared slot behave like
// copies of the program on one desktop: the first to claim is primary, a later claim is
// secondary and its launch reaches the primary's callback (through the primary's main
// thread when it was given a Desktop).
//
// Threads: everything is thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/single_instance.h"

namespace quorbel::platform {

class FakeSingleInstance final : public SingleInstance {
 public:
  struct Slot;
  static std::shared_ptr<Slot> make_slot();

  // A fresh slot unless one is shared; `main_thread` delivers second launches as posted
  // tasks, else they are delivered on the calling thread.
  explicit FakeSingleInstance(std::shared_ptr<Slot> slot = nullptr, Desktop* main_thread = nullptr);
  ~FakeSingleInstance() override;

  Result<Claim> claim(const Launch& self,
                      std::function<void(const Launch&)> on_second_launch) override;

  // -- control face --
  void fail_claims(std::optional<std::string> error);
  // As if another copy of the program were started with this command line.
  Status simulate_second_launch(const Launch& launch);
  // Launches this copy handed to the running copy (when it was secondary).
  std::vector<Launch> handed_over() const;
  bool holds_instance() const;

 private:
  std::shared_ptr<Slot> slot_;
  Desktop* main_thread_;
  mutable std::mutex mu_;
  std::optional<std::string> fail_;               // guarded by mu_
  std::vector<Launch> handed_over_;               // guarded by mu_
  bool holds_ = false;                            // guarded by mu_
  std::function<void(const Launch&)> on_second_;  // guarded by mu_
  // What hands `launch` to this (running) copy's callback; called under the slot's lock,
  // run after it is released.
  std::function<void()> delivery(const Launch& launch);
};

}  // namespace quorbel::platform
