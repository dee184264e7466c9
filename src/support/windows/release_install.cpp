#include "support/release_install.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/log.h"
#include "support/open_file.h"
#include "support/windows/unique_handle.h"
#include "support/windows/win32_error.h"

namespace quorbel::release {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "merlisk::updater";
// What the installer lays down and leaves beside the program: its uninstaller marks a
// folder as an install of its own.
constexpr const wchar_t* kProgram = L"quorbel.exe";
constexpr const wchar_t* kUninstaller = L"uninstall.exe";
// The installer's list of the release's files, one path a line.
constexpr const wchar_t* kFileList = L"release-files";
// The installer an update runs, written into the install folder.
constexpr const wchar_t* kUpdateInstaller = L"quorbel-update.exe";
// A file a running copy holds is moved aside under its name with this added; the
// uninstaller removes such files too.
constexpr const wchar_t* kAsideSuffix = L".old";
// The installer's exit code when it could not replace a file.
constexpr DWORD kNotReplaced = 5;
// An installer that has not ended by then never will.
constexpr DWORD kInstallerTimeoutMs = 10 * 60 * 1000;

std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

Status step_failed(std::string_view step, const std::string& detail) {
  log::error(kTarget, "update install failed", {{"step", step}, {"error", detail}});
  return error("the update could not be installed (" + std::string(step) + "): " + detail);
}

bool ends_with_nocase(const std::wstring& name, std::wstring_view suffix) {
  if (name.size() < suffix.size()) return false;
  return ::CompareStringOrdinal(name.c_str() + (name.size() - suffix.size()),
                                static_cast<int>(suffix.size()), suffix.data(),
                                static_cast<int>(suffix.size()), TRUE) == CSTR_EQUAL;
}

bool same_name(const std::wstring& a, const wchar_t* b) {
  return ::CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

// The files of the release that a running copy may hold open as images (the program and
// the libraries beside it), which Windows lets be renamed but not overwritten: those the
// installer's list names, directly in the folder, but for the uninstaller, which runs only
// while nothing is being replaced. A file the user put there is never among them.
std::vector<fs::path> image_files(const fs::path& prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (fs::is_regular_file(prefix / kProgram, ec)) out.push_back(prefix / kProgram);
  std::ifstream list(prefix / kFileList, std::ios::binary);
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.find_first_of("/\\:") != std::string::npos) continue;
    const fs::path file = prefix / path_from_utf8(line);
    const std::wstring name = file.filename().wstring();
    if (same_name(name, kProgram) || same_name(name, kUninstaller)) continue;
    if (!ends_with_nocase(name, L".exe") && !ends_with_nocase(name, L".dll")) continue;
    if (fs::is_regular_file(file, ec)) out.push_back(file);
  }
  return out;
}

fs::path aside_path(const fs::path& file) {
  fs::path out = file;
  out += kAsideSuffix;
  return out;
}

// The files an update set aside, back under their own names.
std::vector<fs::path> aside_files(const fs::path& prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(prefix, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::wstring name = it->path().filename().wstring();
    if (!it->is_regular_file(ec) || !ends_with_nocase(name, kAsideSuffix)) continue;
    const std::wstring original = name.substr(0, name.size() - std::wcslen(kAsideSuffix));
    if (ends_with_nocase(original, L".exe") || ends_with_nocase(original, L".dll"))
      out.push_back(it->path());
  }
  return out;
}

// Removes what an earlier update left: its set-aside files and its installer. A file that
// a process still holds (the previous copy just ending) stays for the next time.
void remove_leftovers(const fs::path& prefix) {
  std::vector<fs::path> files = aside_files(prefix);
  files.push_back(prefix / kUpdateInstaller);
  for (const auto& file : files) {
    if (::DeleteFileW(file.c_str())) {
      log::info(kTarget, "a file an update left is removed", {{"file", utf8_of(file)}});
      continue;
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) continue;
    log::warn(kTarget, "a file an update left could not be removed",
              {{"file", utf8_of(file)}, {"error", win32_error_text(err)}});
  }
}

// Puts each set-aside file back in place of whatever now stands under its name.
Status put_back(const std::vector<fs::path>& originals) {
  Status result = ok_status();
  for (const auto& original : originals) {
    if (!::MoveFileExW(aside_path(original).c_str(), original.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const std::string err = last_win32_error_text();
      log::error(kTarget, "a set-aside file could not be put back",
                 {{"file", utf8_of(original)}, {"error", err}});
      if (result) result = error("cannot put " + utf8_of(original) + " back: " + err);
    }
  }
  return result;
}

// Moves `files` aside; when one cannot be moved, those already moved go back.
Status set_aside(const std::vector<fs::path>& files, std::vector<fs::path>& moved) {
  for (const auto& file : files) {
    if (!::MoveFileExW(file.c_str(), aside_path(file).c_str(), 0)) {
      const std::string err = last_win32_error_text();
      (void)put_back(moved);
      moved.clear();
      return error("cannot move " + utf8_of(file) + " aside: " + err);
    }
    moved.push_back(file);
  }
  return ok_status();
}

Status write_file(const fs::path& path, std::string_view bytes) {
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return error(last_win32_error_text());
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
      const std::string err = last_win32_error_text();
      file.reset();
      ::DeleteFileW(path.c_str());
      return error(err);
    }
    bytes.remove_prefix(written);
  }
  if (const DWORD err = file.close(); err != 0) {
    ::DeleteFileW(path.c_str());
    return error(win32_error_text(err));
  }
  return ok_status();
}

// Runs the installer silently into `prefix` and gives its exit code. NSIS takes the
// folder from /D=, which must come last and unquoted even when the path has spaces.
Result<DWORD> run_installer(const fs::path& installer, const fs::path& prefix) {
  std::wstring command = L"\"" + installer.wstring() + L"\" /S /D=" + prefix.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(installer.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, prefix.c_str(), &startup, &process)) {
    return error("cannot start the installer: " + last_win32_error_text());
  }
  UniqueHandle process_handle(process.hProcess);
  UniqueHandle thread_handle(process.hThread);
  const DWORD waited = ::WaitForSingleObject(process_handle.get(), kInstallerTimeoutMs);
  if (waited != WAIT_OBJECT_0) {
    ::TerminateProcess(process_handle.get(), 1);
    ::WaitForSingleObject(process_handle.get(), INFINITE);
    return error(waited == WAIT_TIMEOUT
                     ? std::string("the installer did not end")
                     : "cannot wait for the installer: " + last_win32_error_text());
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process_handle.get(), &code))
    return error("cannot read the installer's exit code: " + last_win32_error_text());
  return code;
}

std::string exit_code_text(DWORD code) {
  if (code == kNotReplaced)
    return "the installer could not replace a file of the install (exit code 5)";
  return "the installer failed (exit code " + std::to_string(code) + ")";
}

}  // namespace

std::string_view release_target() { return "windows-x86_64"; }

const fs::path& running_executable() {
  static const fs::path exe = [] {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n =
          ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return fs::path();
      if (n < buffer.size()) {
        buffer.resize(n);
        return fs::path(buffer);
      }
      buffer.resize(buffer.size() * 2);
    }
  }();
  return exe;
}

Result<fs::path> running_prefix() {
  const fs::path& exe = running_executable();
  std::error_code ec;
  if (exe.empty() || !fs::is_regular_file(exe.parent_path() / kUninstaller, ec))
    return error("the program does not run from an install");
  return exe.parent_path();
}

Status install_release(std::string_view archive, const fs::path& prefix,
                       const std::function<void()>& before_replacing) {
  std::error_code ec;
  if (!fs::is_regular_file(prefix / kUninstaller, ec)) {
    return step_failed("check install folder",
                       "no install made by the installer at " + utf8_of(prefix));
  }
  // The signature has said which release this is; this only keeps anything but a
  // Windows program from being started.
  if (archive.size() < 2 || archive.substr(0, 2) != "MZ")
    return step_failed("check installer", "the package is not a Windows installer");

  // The running program has started, so what an earlier update left is no longer needed.
  remove_leftovers(prefix);
  if (const auto left = aside_files(prefix); !left.empty()) {
    return step_failed("prepare",
                       utf8_of(left.front()) + " is still in use; restart the program first");
  }

  const fs::path installer = prefix / kUpdateInstaller;
  if (Status written = write_file(installer, archive); !written)
    return step_failed("write installer", written.error_text());
  auto drop_installer = [&] {
    if (!::DeleteFileW(installer.c_str())) {
      log::warn(kTarget, "the update's installer could not be removed; the next start removes it",
                {{"file", utf8_of(installer)}, {"error", last_win32_error_text()}});
    }
  };

  // The installer replaces the program under the running copy, so that copy finishes its
  // work (a meeting is saved) first. Before the set-aside: should the copy be ended
  // meanwhile, the program stays where the next start looks for it.
  if (before_replacing) before_replacing();

  std::vector<fs::path> moved;
  if (Status aside = set_aside(image_files(prefix), moved); !aside) {
    drop_installer();
    return step_failed("set the running program aside", aside.error_text());
  }

  auto code = run_installer(installer, prefix);
  drop_installer();
  std::string failure;
  if (!code) {
    failure = code.error_text();
  } else if (*code != 0) {
    failure = exit_code_text(*code);
  } else if (!fs::is_regular_file(prefix / kProgram, ec)) {
    failure = "the installer laid down no " + utf8_of(fs::path(kProgram));
  }
  if (!failure.empty()) {
    if (Status back = put_back(moved); !back) {
      return step_failed("run installer", failure + "; " + back.error_text());
    }
    log::warn(kTarget, "the update was not installed; this copy of the program keeps running",
              {{"folder", utf8_of(prefix)}});
    return step_failed("run installer", failure + "; this copy keeps running");
  }
  log::info(kTarget, "update installed; the replaced files go when the new program starts",
            {{"folder", utf8_of(prefix)}});
  return ok_status();
}

void finish_update(const fs::path& prefix) { remove_leftovers(prefix); }

Status revert_update(const fs::path& prefix) {
  std::vector<fs::path> originals;
  for (const auto& aside : aside_files(prefix)) {
    fs::path original = aside;
    original.replace_extension();  // drops the ".old"
    originals.push_back(std::move(original));
  }
  if (originals.empty()) return error("no previous install is kept");
  if (Status back = put_back(originals); !back) return back;
  log::warn(kTarget, "the new install did not start; the previous program is back",
            {{"folder", utf8_of(prefix)}});
  return ok_status();
}

}  // namespace quorbel::release
