/*
 * Models copies of a program competing for one instance. A claim either makes this object the
 * slot's holder or fetches a closure from the current holder and runs it once the slot is
 * unlocked. A simulated launch takes the same closure route without a second object. Locks nest
 * slot first, then a copy's own mu_; taking them the other way round could deadlock.
 */
#include "fake_platform/fake_single_instance.h"

namespace quorbel::platform {

struct FakeSingleInstance::Slot {
  std::mutex mu;
  FakeSingleInstance* holder = nullptr;  // guarded by mu
};

std::shared_ptr<FakeSingleInstance::Slot> FakeSingleInstance::make_slot() {
  return std::make_shared<Slot>();
}

FakeSingleInstance::FakeSingleInstance(std::shared_ptr<Slot> slot, Desktop* main_thread)
    : slot_(slot ? std::move(slot) : make_slot()), main_thread_(main_thread) {}

// Waits for the slot's lock, so a claimant that is reading the raw holder pointer finishes before
// this copy goes away.
FakeSingleInstance::~FakeSingleInstance() {
  std::lock_guard lock(slot_->mu);
  if (slot_->holder == this) slot_->holder = nullptr;
}

Result<Claim> FakeSingleInstance::claim(const Launch& self,
                                        std::function<void(const Launch&)> on_second_launch) {
  {
    std::lock_guard lock(mu_);
    if (fail_) return error(*fail_);
  }
  std::function<void()> hand_over;
  {
    std::lock_guard lock(slot_->mu);
    // A repeated claim by the holder stays primary and replaces its callback.
    if (slot_->holder == nullptr || slot_->holder == this) {
      slot_->holder = this;
      std::lock_guard mine(mu_);
      holds_ = true;
      on_second_ = std::move(on_second_launch);
      return Claim::Primary;
    }
    hand_over = slot_->holder->delivery(self);
  }
  hand_over();
  std::lock_guard lock(mu_);
  handed_over_.push_back(self);
  return Claim::Secondary;
}

// Copies the callback out, so the closure runs with neither lock held and the callback may call
// back into this object.
std::function<void()> FakeSingleInstance::delivery(const Launch& launch) {
  std::function<void(const Launch&)> cb;
  {
    std::lock_guard lock(mu_);
    cb = on_second_;
  }
  // A no-op instead of an empty function, so callers can invoke the result unchecked.
  if (!cb) return [] {};
  Desktop* main = main_thread_;
  return [cb, launch, main] {
    if (main) {
      (void)main->post([cb, launch] { cb(launch); });
    } else {
      cb(launch);
    }
  };
}

void FakeSingleInstance::fail_claims(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  fail_ = std::move(e);
}

Status FakeSingleInstance::simulate_second_launch(const Launch& launch) {
  std::function<void()> hand_over;
  {
    std::lock_guard lock(slot_->mu);
    if (slot_->holder == nullptr) return error("no running copy holds the instance");
    hand_over = slot_->holder->delivery(launch);
  }
  hand_over();
  return {};
}

std::vector<Launch> FakeSingleInstance::handed_over() const {
  std::lock_guard lock(mu_);
  return handed_over_;
}

bool FakeSingleInstance::holds_instance() const {
  std::lock_guard lock(mu_);
  return holds_;
}

}  // namespace quorbel::platform
