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
  Result<Claim> claim(const Launch& self, std::function<void(const Launch&)> on_second_launch) override;

 private:
  GApplication* app_ = nullptr;
  std::function<void(const Launch&)> on_second_launch_;
};

}  // namespace quorbel::platform::linux_desktop
