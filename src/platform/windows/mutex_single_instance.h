// One copy per user session: the first copy holds a named mutex ("Local\<name>") and a
// message-only window of the class kInstanceWindowClass titled <name>; a later copy finds
// the mutex taken, sends its command line and working folder to that window as
// WM_COPYDATA and ends. Between the first copy's taking the mutex and making its window,
// and while it ends, a later copy finds no window; it tries again for a while.
//
// What arrives is checked before it is used: the marker of this program's launches, a
// bounded size, and JSON of exactly {"argv": [text, ...], "cwd": text}; anything else is
// refused and logged.
//
// Threads: as platform::SingleInstance. The second-launch callback runs on the thread that
// claimed (the main thread) while it handles its messages; the object is destroyed there.
#pragma once

#include <windows.h>

#include <string>

#include "platform/single_instance.h"

namespace quorbel::platform::windows_desktop {

inline constexpr const wchar_t* kInstanceWindowClass = L"com.merlisk.app.instance";
// dwData of a launch handed over in WM_COPYDATA.
inline constexpr ULONG_PTR kLaunchMarker = 0x4d4c4b31;  // "MLK1"
// The largest launch accepted.
inline constexpr std::size_t kLaunchLimitBytes = 1 << 20;

class MutexSingleInstance final : public SingleInstance {
 public:
  explicit MutexSingleInstance(std::wstring name = L"com.merlisk.app");
  ~MutexSingleInstance() override;

  Result<Claim> claim(const Launch& self,
                      std::function<void(const Launch&)> on_second_launch) override;

  // The launch in a WM_COPYDATA payload, or the reason it is refused.
  static Result<Launch> read_launch(const COPYDATASTRUCT& data);
  static std::string launch_text(const Launch& launch);

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  std::wstring name_;
  HWND window_ = nullptr;
  HANDLE mutex_ = nullptr;
  std::function<void(const Launch&)> on_second_launch_;
};

}  // namespace quorbel::platform::windows_desktop
