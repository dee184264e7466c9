// The child on Windows: CreateProcessW with an environment block of its own (Wine takes
// the data folders' variables from its prefix when a program starts from Linux, so they
// reach the program only this way) and its two outputs on pipes, each drained by a thread.
#include "../program_child.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <mutex>
#include <thread>

#include "platform/windows/wide_text.h"
#include "test_env/deadline.h"

namespace quorbel::test {

const char* const kConsoleLineEnd = "\r\n";

namespace {

using platform::windows_desktop::to_wide;

// The variable's name in an entry "NAME=value" (or "NAME"), for comparing: Windows'
// names are the same in any case.
std::wstring name_of(std::wstring entry) {
  entry = entry.substr(0, entry.find(L'=', 1));  // "=C:=C:\..." entries start with '='
  for (wchar_t& c : entry) c = static_cast<wchar_t>(std::towupper(c));
  return entry;
}

// This process's environment with `changes` made, as CreateProcessW takes it.
std::wstring environment_block(const std::vector<std::string>& changes) {
  std::vector<std::wstring> entries;
  if (wchar_t* own = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = own; *e; e += std::wcslen(e) + 1) entries.emplace_back(e);
    ::FreeEnvironmentStringsW(own);
  }
  for (const std::string& change : changes) {
    const std::wstring entry = to_wide(change);
    std::erase_if(entries, [&](const std::wstring& e) { return name_of(e) == name_of(entry); });
    if (entry.find(L'=') != std::wstring::npos) entries.push_back(entry);
  }
  std::wstring block;
  for (const std::wstring& e : entries) block += e + L'\0';
  return block + L'\0';
}

// One argument as the C runtime splits a command line: quoted, with the backslashes
// before a quote doubled.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

}  // namespace

struct Child::Running {
  void start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env);
  ~Running() {
    if (process) {
      ::TerminateProcess(process, 1);
      ::WaitForSingleObject(process, INFINITE);
    }
    for (std::thread& t : readers) {
      if (t.joinable()) t.join();
    }
    if (process) ::CloseHandle(process);
  }

  // Reads one output until it ends.
  void drain(HANDLE pipe, std::string& text) {
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
      std::lock_guard lock(mu);
      text.append(buf, n);
      grew.notify_all();
    }
    ::CloseHandle(pipe);
    std::lock_guard lock(mu);
    ++ended;
    grew.notify_all();
  }

  HANDLE process = nullptr;
  std::mutex mu;
  std::condition_variable grew;
  std::string out_text, err_text;  // guarded by mu
  int ended = 0;                   // guarded by mu: the outputs that have ended
  std::thread readers[2];
};

void Child::Running::start(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
  std::wstring command = quoted(to_wide(program));
  for (const std::string& a : args) command += L" " + quoted(to_wide(a));
  std::wstring block = environment_block(env);

  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&out_read, &out_write, &inherited, 0));
  ASSERT_TRUE(::CreatePipe(&err_read, &err_write, &inherited, 0));
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION info{};
  const BOOL started =
      ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       block.data(), nullptr, &startup, &info);
  const DWORD start_error = ::GetLastError();
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (started) {
    ::CloseHandle(info.hThread);
    process = info.hProcess;
  }
  readers[0] = std::thread([this, out_read] { drain(out_read, out_text); });
  readers[1] = std::thread([this, err_read] { drain(err_read, err_text); });
  ASSERT_TRUE(started) << "CreateProcessW failed: " << start_error;
}

Child::Child(std::vector<std::string> args, std::vector<std::string> env)
    : Child(QUORBEL_PROGRAM, std::move(args), std::move(env)) {}

Child::Child(const std::string& program, std::vector<std::string> args,
             std::vector<std::string> env)
    : running_(std::make_unique<Running>()) {
  running_->start(program, args, env);
}

Child::~Child() = default;

bool Child::wait_for_output(const std::string& needle) {
  std::unique_lock lock(running_->mu);
  running_->grew.wait(lock, [&] {
    return running_->out_text.find(needle) != std::string::npos || running_->ended == 2;
  });
  return running_->out_text.find(needle) != std::string::npos;
}

std::int64_t Child::id() const {
  return running_->process ? ::GetProcessId(running_->process) : -1;
}

Outcome Child::finish() {
  Outcome o;
  Running& r = *running_;
  if (r.process) {
    const auto bound = test::deadline(std::chrono::seconds(60));
    if (::WaitForSingleObject(r.process, static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0) {
      DWORD code = 0;
      if (::GetExitCodeProcess(r.process, &code)) o.status = static_cast<int>(code);
      ::CloseHandle(r.process);
      r.process = nullptr;
    } else {
      ADD_FAILURE() << "the program did not end within " << bound.count() << " ms";
      ::TerminateProcess(r.process, 1);
    }
  }
  for (std::thread& t : r.readers) {
    if (t.joinable()) t.join();
  }
  o.out = r.out_text;
  o.err = r.err_text;
  return o;
}

}  // namespace quorbel::test
