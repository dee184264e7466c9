// One copy per user on the session bus: a GApplication with the unique name
// com.merlisk.app. A later copy hands its command line and working folder to the first
// and ends.
//
// Threads: as platform::SingleInstance.
#pragma once

#include "platform/single_instance.h"

typedef struct _GApplication GApplication;

namespace quorbel::platform::linux_desktop {

class GioSingleInstance final : public SingleInstance {
 public:
  ~GioSingleInstance() override;
  Result<Claim> claim(const Launch& self,
                      std::function<void(const Launch&)> on_second_launch) override;

 private:
  GApplication* app_ = nullptr;
  std::function<void(const Launch&)> on_second_launch_;
};

// Hands `self` to the running copy and ends there, never becoming the first copy itself
// (a launch meant only for a running copy must not hold the instance even for a moment):
// true once handed over, false when no copy runs, an error when the bus cannot be reached.
Result<bool> hand_to_running_copy(const Launch& self);

}  // namespace quorbel::platform::linux_desktop
