// The per-user installer and the Windows updater for real, under Wine: installers of a
// stand-in program made by makensis at build time (release 0.1.93 and 0.2.0), installed
// silently into a folder of the test's own, updated over a copy running from there, and
// uninstalled; the Start-menu entry and the uninstall entry read back with the system's
// own calls.
#include <gtest/gtest.h>
// These build on windows.h.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "minisign_keys.h"
#include "support/open_file.h"
#include "support/release_install.h"
#include "support/windows/unique_handle.h"
#include "test_env/deadline.h"
#include "test_env/test_folder.h"
#include "test_env/wait_until.h"
#include "web/updater.h"

namespace quorbel::release {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const wchar_t* kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorbel";

struct Release {
  const char* version;
  const char* installer;  // made by makensis of the stand-in below
  const char* program;    // the stand-in's build of this release
};
const Release kOld{"0.1.93", QUORBEL_TEST_OLD_INSTALLER, QUORBEL_TEST_OLD_PROGRAM};
const Release kNew{"0.2.0", QUORBEL_TEST_NEW_INSTALLER, QUORBEL_TEST_NEW_PROGRAM};

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

DWORD wait_ms(std::chrono::milliseconds base) {
  return static_cast<DWORD>(test::deadline(base).count());
}

// Runs `program` with `arguments` and gives its exit code, or nothing when it did not
// start or end in time.
std::optional<DWORD> run(const fs::path& program, const std::wstring& arguments) {
  std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
    ADD_FAILURE() << "cannot start " << program.string() << ": " << ::GetLastError();
    return std::nullopt;
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  if (::WaitForSingleObject(process.get(), wait_ms(60s)) != WAIT_OBJECT_0) {
    ADD_FAILURE() << program.string() << " did not end in time";
    ::TerminateProcess(process.get(), 1);
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

std::optional<std::wstring> registry_text(const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD size = sizeof(buffer);
  if (::RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, buffer,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(buffer);
}

std::optional<DWORD> registry_number(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (::RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

bool uninstall_entry_exists() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  ::RegCloseKey(key);
  return true;
}

fs::path start_menu_entry() {
  PWSTR folder = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &folder))) return {};
  fs::path entry = fs::path(folder) / L"Quorbel.lnk";
  ::CoTaskMemFree(folder);
  return entry;
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A copy of the program running from the install folder, until stopped.
class RunningCopy {
 public:
  ::testing::AssertionResult start(const fs::path& exe) {
    static std::atomic<int> counter{0};
    const std::wstring stem = L"quorbel-installer-test-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++);
    const std::wstring ready_name = stem + L"-ready";
    const std::wstring quit_name = stem + L"-quit";
    ready_ = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str()));
    quit_ = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, quit_name.c_str()));
    if (!ready_.valid() || !quit_.valid()) return ::testing::AssertionFailure() << "no events";
    std::wstring command = L"\"" + exe.wstring() + L"\" " + ready_name + L" " + quit_name;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
      return ::testing::AssertionFailure() << "cannot start " << exe.string();
    }
    process_ = UniqueHandle(info.hProcess);
    ::CloseHandle(info.hThread);
    HANDLE either[] = {ready_.get(), process_.get()};
    if (::WaitForMultipleObjects(2, either, FALSE, wait_ms(30s)) != WAIT_OBJECT_0) {
      return ::testing::AssertionFailure() << "the copy at " << exe.string() << " did not start";
    }
    return ::testing::AssertionSuccess();
  }
  bool running() const {
    return process_.valid() && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
  }
  ::testing::AssertionResult stop() {
    if (!process_.valid()) return ::testing::AssertionSuccess();
    ::SetEvent(quit_.get());
    const bool ended = ::WaitForSingleObject(process_.get(), wait_ms(30s)) == WAIT_OBJECT_0;
    if (!ended) ::TerminateProcess(process_.get(), 1);
    process_.reset();
    if (!ended) return ::testing::AssertionFailure() << "the running copy did not end";
    return ::testing::AssertionSuccess();
  }
  ~RunningCopy() { (void)stop(); }

 private:
  UniqueHandle ready_;
  UniqueHandle quit_;
  UniqueHandle process_;
};

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::fresh_test_folder("installer_");
    ASSERT_FALSE(root_.empty());
    // A space in the folder: NSIS takes /D= unquoted, to the end of the command line.
    prefix_ = root_ / L"Quorbel Test";
    ASSERT_EQ(run(path_from_utf8(kOld.installer), L"/S /D=" + prefix_.wstring()), 0u);
  }
  void TearDown() override {
    (void)copy_.stop();
    // The entries belong to the prefix's user, whom every test shares.
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
    ::DeleteFileW(start_menu_entry().c_str());
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path program() const { return prefix_ / L"quorbel.exe"; }
  static std::string program_of(const Release& release) {
    return slurp(path_from_utf8(release.program));
  }
  static std::string installer_of(const Release& release) {
    return slurp(path_from_utf8(release.installer));
  }

  fs::path root_;
  fs::path prefix_;
  RunningCopy copy_;
};

TEST_F(InstallerTest, InstallsTheProgramAStartMenuEntryAndTheUninstallEntry) {
  EXPECT_EQ(slurp(program()), program_of(kOld));
  EXPECT_EQ(slurp(prefix_ / L"notes.txt"), "0.1.93\n");
  EXPECT_TRUE(present(prefix_ / L"uninstall.exe"));
  EXPECT_TRUE(present(prefix_ / L"quorbel.ico"));
  EXPECT_TRUE(present(start_menu_entry())) << start_menu_entry().string();

  const std::wstring folder = prefix_.wstring();
  const struct {
    const wchar_t* name;
    std::wstring value;
  } texts[] = {
      {L"DisplayName", L"Quorbel"},
      {L"DisplayVersion", L"0.1.93"},
      {L"UninstallString", L"\"" + folder + L"\\uninstall.exe\""},
      {L"InstallLocation", folder},
      {L"DisplayIcon", folder + L"\\quorbel.ico"},
  };
  for (const auto& expected : texts) {
    EXPECT_EQ(registry_text(expected.name), expected.value) << fs::path(expected.name).string();
  }
  EXPECT_EQ(registry_number(L"NoModify"), 1u);
  EXPECT_EQ(registry_number(L"NoRepair"), 1u);
}

TEST_F(InstallerTest, UpdateOverARunningCopyReplacesItAndTheNextStartClearsUp) {
  ASSERT_TRUE(copy_.start(program()));
  // A program of the user's own in the folder is no part of the release.
  std::ofstream(prefix_ / L"mine.exe") << "MZ";
  // The running copy is told before anything of its own is replaced.
  std::vector<std::string> told;
  const auto before_replacing = [&] {
    const bool in_place =
        slurp(program()) == program_of(kOld) && !present(prefix_ / L"quorbel.exe.old");
    told.push_back(in_place ? "old program in place" : "replaced");
  };

  ASSERT_TRUE(install_release(installer_of(kNew), prefix_, before_replacing));

  EXPECT_EQ(told, std::vector<std::string>{"old program in place"});
  EXPECT_EQ(slurp(program()), program_of(kNew));
  EXPECT_EQ(slurp(prefix_ / L"notes.txt"), "0.2.0\n");
  EXPECT_EQ(registry_text(L"DisplayVersion"), L"0.2.0");
  // The old copy runs on from its set-aside file until the new one starts.
  EXPECT_TRUE(copy_.running());
  EXPECT_EQ(slurp(prefix_ / L"quorbel.exe.old"), program_of(kOld));

  ASSERT_TRUE(copy_.stop());
  finish_update(prefix_);
  EXPECT_EQ(test::file_names_in(prefix_),
            (std::vector<std::string>{"mine.exe", "notes.txt", "quorbel.exe", "quorbel.ico",
                                      "release-files", "uninstall.exe"}));
  EXPECT_EQ(slurp(prefix_ / L"mine.exe"), "MZ");
}

TEST_F(InstallerTest, RevertPutsTheReplacedProgramBack) {
  EXPECT_FALSE(revert_update(prefix_));  // nothing is kept before an update
  ASSERT_TRUE(copy_.start(program()));
  ASSERT_TRUE(install_release(installer_of(kNew), prefix_));

  ASSERT_TRUE(revert_update(prefix_));

  EXPECT_EQ(slurp(program()), program_of(kOld));
  EXPECT_FALSE(present(prefix_ / L"quorbel.exe.old"));
}

// An installer that cannot replace a file fails the update, and the copy that runs keeps
// its program in place: never a success with the old file left, nor a half install.
TEST_F(InstallerTest, AnUpdateThatCannotReplaceAFileLeavesTheRunningCopyInPlace) {
  const struct {
    const char* name;
    const wchar_t* held;  // opened by the test without the sharing the install needs
    DWORD share;
    const char* error;
  } cases[] = {
      // The installer cannot write it and ends with its exit code 5.
      {"a data file held against writing", L"notes.txt", FILE_SHARE_READ, "exit code 5"},
      // Not even a rename gets the program out of the way; the installer never runs.
      {"the program held against renaming", L"quorbel.exe", FILE_SHARE_READ,
       "set the running program aside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(copy_.start(program()));
    UniqueHandle held(::CreateFileW((prefix_ / c.held).c_str(), GENERIC_READ, c.share, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());

    const Status installed = install_release(installer_of(kNew), prefix_);

    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error_text().find(c.error), std::string::npos) << installed.error_text();
    held.reset();
    EXPECT_EQ(slurp(program()), program_of(kOld));
    EXPECT_EQ(slurp(prefix_ / L"notes.txt"), "0.1.93\n");
    EXPECT_EQ(registry_text(L"DisplayVersion"), L"0.1.93");
    EXPECT_FALSE(present(prefix_ / L"quorbel.exe.old"));
    EXPECT_FALSE(present(prefix_ / L"quorbel-update.exe"));
    EXPECT_TRUE(copy_.running());
    ASSERT_TRUE(copy_.stop());
  }
}

TEST_F(InstallerTest, RefusesAFolderTheInstallerDidNotMakeAndAPackageThatIsNoInstaller) {
  const fs::path elsewhere = root_ / L"elsewhere";
  fs::create_directories(elsewhere);
  const std::string installer = installer_of(kNew);
  const struct {
    const char* name;
    fs::path prefix;
    std::string package;
    const char* error;
  } cases[] = {
      {"no uninstaller in the folder", elsewhere, installer, "no install made by the installer"},
      {"an archive", prefix_, std::string("\x1f\x8b\x08\x00", 4), "not a Windows installer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool told = false;
    const Status installed = install_release(c.package, c.prefix, [&] { told = true; });
    EXPECT_FALSE(told) << "a copy is not stopped for a package that cannot be installed";
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error_text().find(c.error), std::string::npos) << installed.error_text();
  }
  EXPECT_EQ(test::file_names_in(elsewhere), std::vector<std::string>{});
  EXPECT_EQ(slurp(program()), program_of(kOld));
}

TEST_F(InstallerTest, UninstallRemovesTheFilesTheEntriesAndWhatAnUpdateLeft) {
  ASSERT_TRUE(copy_.start(program()));
  ASSERT_TRUE(install_release(installer_of(kNew), prefix_));
  ASSERT_TRUE(copy_.stop());
  // Uninstalled before the new program ever started: its set-aside file goes too.
  ASSERT_TRUE(present(prefix_ / L"quorbel.exe.old"));
  // What the user put in the folder is not the release's to take.
  std::ofstream(prefix_ / L"mine.txt") << "kept";

  // The uninstaller hands over to a copy of itself outside the folder and ends at once.
  ASSERT_EQ(run(prefix_ / L"uninstall.exe", L"/S"), 0u);

  EXPECT_TRUE(test::wait_until(
      [&] {
        return test::file_names_in(prefix_) == std::vector<std::string>{"mine.txt"} &&
               !present(start_menu_entry()) && !uninstall_entry_exists();
      },
      "the release's files, the Start-menu entry and the uninstall entry to go", 30s));
}

}  // namespace
}  // namespace quorbel::release

namespace quorbel::release {
namespace {

// The updater with the install for real: a release packaged and signed by scripts/package
// on the build's side is installed over the copy in place, and an installer or signature
// that is not exactly the release's never reaches the install.
TEST_F(InstallerTest, ASignedUpdateIsInstalledAndABadlySignedOneNeverRuns) {
  const fs::path fixture = path_from_utf8(QUORBEL_TEST_UPDATE_FIXTURE);
  constexpr const char* kTarget = "windows-x86_64";
  constexpr const char* kEndpoint = "https://releases.test/latest.json";
  const std::string installer = slurp(fixture / "out" / "quorbel-0.2.0-windows-x86_64-setup.exe");
  ASSERT_EQ(installer.substr(0, 2), "MZ");
  const std::string pubkey = web::testing::base64(slurp(fixture / "release.pub"));
  std::string changed = installer;
  changed[changed.size() / 2] ^= 1;

  struct Case {
    const char* name;
    std::string version;    // latest.json's, default the packaged one
    std::string signature;  // latest.json's, default scripts/package's
    std::string served;     // the bytes at the installer's address, default the installer
    bool installs;
  };
  // The refusals first: each leaves the copy in place for the next.
  const Case cases[] = {
      {"the installer changed after signing", "", "", changed, false},
      {"signed by another key", "", web::testing::base64(slurp(fixture / "stranger.minisig")), "",
       false},
      {"signed as the Linux release", "", web::testing::base64(slurp(fixture / "linux.minisig")),
       "", false},
      {"offered as a later release than it is", "0.3.0", "", "", false},
      {"as packaged", "", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json doc = nlohmann::json::parse(slurp(fixture / "out" / "latest.json"));
    if (!c.version.empty()) doc["version"] = c.version;
    if (!c.signature.empty()) doc["platforms"][kTarget]["signature"] = c.signature;
    const std::string url = doc["platforms"][kTarget]["url"];
    const std::map<std::string, std::string> answers{
        {kEndpoint, doc.dump()}, {url, c.served.empty() ? installer : c.served}};
    int installs = 0;
    web::Updater updater(
        web::UpdaterOptions{{kEndpoint}, pubkey, "0.1.93", kTarget},
        [&](const std::string& at, std::size_t,
            const std::function<void(std::size_t)>&) -> Result<std::string> {
          auto it = answers.find(at);
          if (it == answers.end()) return error("no such address");
          return it->second;
        },
        [&](const std::string& bytes) {
          ++installs;
          return install_release(bytes, prefix_);
        });

    auto found = updater.check();
    ASSERT_TRUE(found && *found) << (found ? "no update offered" : found.error_text());
    const Status done = updater.download_and_install(**found, {});

    EXPECT_EQ(static_cast<bool>(done), c.installs) << (done ? "" : done.error_text());
    EXPECT_EQ(installs, c.installs ? 1 : 0);
    EXPECT_EQ(slurp(program()), c.installs ? program_of(kNew) : program_of(kOld));
  }
}

}  // namespace
}  // namespace quorbel::release
