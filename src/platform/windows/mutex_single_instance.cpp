/*
 * Lets one copy of the program run per session and passes later launches to it. claim loops over
 * two outcomes: it creates the named mutex and a message window and becomes primary, or finds the
 * mutex taken and sends its launch as JSON to the window of the running copy. There window_proc
 * checks the message with read_launch, answers the sender and then runs the stored callback. The
 * primary's thread must keep handling messages, or senders get no answer and claim ends in an
 * error.
 */
#include "platform/windows/mutex_single_instance.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/log.h"
#include "support/text.h"
#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {
namespace {

constexpr const char* kTarget = "merlisk::desktop";

// How long a second copy keeps trying to reach the first: the first may be ending (its
// window gone, its mutex not yet released) or busy on its main thread.
constexpr std::chrono::seconds kHandOverLimit{10};
constexpr std::chrono::milliseconds kRetryPause{50};
// Limits one send, while kHandOverLimit is looked at only between attempts: a send begun just
// under 10 seconds in can stretch the wait to about 15.
constexpr UINT kSendTimeoutMs = 5000;

Status register_window_class(WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kInstanceWindowClass;
  // The class outlives the object that registered it, so a second claim in the same process finds
  // it there, which is fine.
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return error("the instance window cannot be made: " + last_win32_error_text());
  }
  return {};
}

// Sends `text` to the running copy's window: true once it took the launch.
bool hand_over(HWND window, const std::string& text) {
  COPYDATASTRUCT data{};
  data.dwData = kLaunchMarker;
  // The size leaves out the terminating null; the receiver goes by cbData alone.
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = const_cast<char*>(text.data());
  DWORD_PTR answer = FALSE;
  // A zero result means the send failed or timed out. The wait also ends early if the receiving
  // thread is seen to hang.
  const LRESULT sent =
      ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_ABORTIFHUNG | SMTO_BLOCK, kSendTimeoutMs, &answer);
  // Delivery alone is not enough: a window that refuses the launch answers FALSE, and claim then
  // tries again.
  return sent != 0 && answer == TRUE;
}

}  // namespace

MutexSingleInstance::MutexSingleInstance(std::wstring name) : name_(std::move(name)) {}

MutexSingleInstance::~MutexSingleInstance() {
  // The window goes first: a later copy that still sees the mutex then retries until it
  // is released, instead of handing its launch to a window about to go.
  if (window_) ::DestroyWindow(window_);
  // Closing the handle is what frees the name once no other copy has it open. No thread ever owns
  // the mutex, so there is nothing to release.
  if (mutex_) ::CloseHandle(mutex_);
}

std::string MutexSingleInstance::launch_text(const Launch& launch) {
  // Text that is not valid UTF-8 has its bad parts replaced; the default handler would throw. The
  // output is a single line without indentation.
  return nlohmann::json{{"argv", launch.argv}, {"cwd", launch.cwd}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Launch> MutexSingleInstance::read_launch(const COPYDATASTRUCT& data) {
  // Other programs can send WM_COPYDATA too, so the cheap checks on marker, size and pointer come
  // before the bytes are read.
  if (data.dwData != kLaunchMarker) return error("not a launch of this program");
  if (data.cbData > kLaunchLimitBytes) return error("the launch is too large");
  if (data.cbData > 0 && !data.lpData) return error("the launch has no data");
  const std::string_view bytes(static_cast<const char*>(data.lpData), data.cbData);
  if (!text::is_valid_utf8(bytes)) return error("the launch is not UTF-8");
  // With exceptions off, bad JSON gives a discarded value, which the is_object test below turns
  // away.
  const auto json = nlohmann::json::parse(bytes, nullptr, false);
  if (!json.is_object() || json.size() != 2 || !json.contains("argv") || !json.contains("cwd")) {
    return error("the launch is not a launch record");
  }
  const auto& argv = json["argv"];
  const auto& cwd = json["cwd"];
  if (!argv.is_array() || !cwd.is_string()) return error("the launch is not a launch record");
  Launch launch;
  for (const auto& arg : argv) {
    if (!arg.is_string()) return error("the launch is not a launch record");
    launch.argv.push_back(arg.get<std::string>());
  }
  launch.cwd = cwd.get<std::string>();
  return launch;
}

LRESULT CALLBACK MutexSingleInstance::window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
  if (message != WM_COPYDATA) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  auto* self = reinterpret_cast<MutexSingleInstance*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  // `self` is null until claim has stored the pointer, so messages during the window's creation
  // are refused.
  if (!self || !data) return FALSE;
  // The launch is copied out of the message here: the sender's data must not be touched after the
  // reply.
  auto launch = read_launch(*data);
  if (!launch) {
    log::warn(kTarget, "a second launch was refused", {{"reason", launch.error_text()}});
    return FALSE;
  }
  // The sender waits for the answer; it may end before the first copy acts on its launch.
  ::ReplyMessage(TRUE);
  // Runs after the reply, so a slow callback does not hold up the sender.
  if (self->on_second_launch_) self->on_second_launch_(*launch);
  return TRUE;
}

Result<Claim> MutexSingleInstance::claim(const Launch& self,
                                         std::function<void(const Launch&)> on_second_launch) {
  if (Status registered = register_window_class(window_proc); !registered)
    return registered.error();
  const std::wstring mutex_name = L"Local\\" + name_;
  const std::string text = launch_text(self);
  const auto give_up = std::chrono::steady_clock::now() + kHandOverLimit;
  for (;;) {
    // The existence of the name is the lock, not ownership, hence FALSE for the initial owner.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (!mutex) return error("the single-instance lock cannot be made: " + last_win32_error_text());
    // Must directly follow the creation: the call succeeds for an existing mutex as well, and only
    // the last error tells the two apart.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      window_ = ::CreateWindowExW(0, kInstanceWindowClass, name_.c_str(), 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
      if (!window_) {
        // The text is taken before CloseHandle, which may change the last error.
        const std::string why = last_win32_error_text();
        ::CloseHandle(mutex);
        return error("the instance window cannot be made: " + why);
      }
      mutex_ = mutex;
      // Stored before the window learns of this object, so window_proc never finds the object
      // without its callback.
      on_second_launch_ = std::move(on_second_launch);
      ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      return Claim::Primary;
    }
    ::CloseHandle(mutex);
    // The handle is closed before this point; kept open, it would hold the name alive after the
    // first copy ended, and no retry could become primary.
    HWND running = ::FindWindowExW(HWND_MESSAGE, nullptr, kInstanceWindowClass, name_.c_str());
    if (running && hand_over(running, text)) return Claim::Secondary;
    // Checked after the attempt, so at least one hand-over is tried.
    if (std::chrono::steady_clock::now() > give_up) {
      return error("the running copy of Quorbel does not answer");
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace quorbel::platform::windows_desktop
