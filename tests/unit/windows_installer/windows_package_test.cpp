// scripts/package --windows and the updater together: the signed installer and the
// latest.json it writes are what the updater takes for a Windows update, and an installer
// or signature that is not exactly the release's never reaches the install.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "minisign_keys.h"
#include "test_env/test_folder.h"
#include "test_env/text_file.h"
#include "web/updater.h"

namespace quorbel::web {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "windows-x86_64";
constexpr const char* kEndpoint = "https://releases.test/latest.json";
constexpr const char* kInstaller = "quorbel-0.2.0-windows-x86_64-setup.exe";

// Each test gets a fresh folder with two key pairs, `release` and `stranger`, and a small file in
// the program's place. The commands run inside that folder, so their relative names
// (`release.key`, `out`) are found there.
class WindowsPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_test_folder("windows_package_");
    ASSERT_FALSE(dir_.empty());
    // `-W` makes a key without a password, so that later signing never waits for one to be typed.
    ASSERT_TRUE(run("minisign -G -W -p release.pub -s release.key"));
    ASSERT_TRUE(run("minisign -G -W -p stranger.pub -s stranger.key"));
    // Any file stands for the program: the installer only carries it.
    test::write_text(dir_ / "quorbel.exe", "MZ stand-in of release 0.2.0");
    fs::permissions(dir_ / "quorbel.exe", fs::perms::owner_all);
  }
  void TearDown() override {
    // With an error code, a folder that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The `cd` takes effect in the shell that `std::system` starts, so the test's own working
  // directory stays as it was. Output is thrown away: a failing command shows only as false.
  bool run(const std::string& command) const {
    const std::string in_dir = "cd '" + dir_.string() + "' && " + command + " >/dev/null 2>&1";
    return std::system(in_dir.c_str()) == 0;
  }
  // The version goes into both the address and `--version`. `kInstaller` names 0.2.0, so a test
  // that packages another version cannot find its installer by that name.
  bool package(const std::string& version = "0.2.0") const {
    return run("'" QUORBEL_SOURCE_DIR "/scripts/package' --windows --key release.key --url " +
               std::string("https://releases.test/") + version + "/ --out out --notes Faster" +
               " --program quorbel.exe --version " + version);
  }
  // The base64 of a signature of the packaged installer by `key` with `comment`.
  std::string signature_by(const std::string& key, const std::string& comment) const {
    // `-x` writes the signature to a file of its own beside `out`, and `-t` sets the trusted
    // comment, which minisign signs along with the file.
    if (!run("minisign -S -s " + key + ".key -m out/" + kInstaller + " -x other.minisig -t '" +
             comment + "'")) {
      // Empty means "keep the packaged signature" in the cases below, so a failed signing makes a
      // refusal case install and fail, not pass unnoticed.
      return "";
    }
    return testing::base64(test::read_text(dir_ / "other.minisig"));
  }
  nlohmann::json latest() const {
    return nlohmann::json::parse(test::read_text(dir_ / "out" / "latest.json"));
  }

  fs::path dir_;
};

TEST_F(WindowsPackageTest, TheUpdaterInstallsThePackagedInstallerAndNothingElse) {
  ASSERT_TRUE(package());
  const std::string installer = test::read_text(dir_ / "out" / kInstaller);
  // This also stops the test on an empty file, before a byte in its middle is changed below.
  ASSERT_EQ(installer.substr(0, 2), "MZ");
  const std::string pubkey = testing::base64(test::read_text(dir_ / "release.pub"));

  struct Case {
    const char* name;
    std::string version;    // latest.json's, default the packaged one
    std::string signature;  // latest.json's, default scripts/package's
    std::string served;     // the bytes at the installer's address, default the installer
    bool installs;
  };
  std::string changed = installer;
  // Flips the lowest bit of the middle byte (0x40 would become 0x41). The length stays the same,
  // so size alone cannot give the change away.
  changed[changed.size() / 2] ^= 1;
  const Case cases[] = {
      {"as packaged", "", "", "", true},
      {"the installer changed after signing", "", "", changed, false},
      {"signed by another key", "", signature_by("stranger", "quorbel 0.2.0 windows-x86_64"), "",
       false},
      {"signed as the Linux release", "", signature_by("release", "quorbel 0.2.0 linux-x86_64"), "",
       false},
      {"offered as a later release than it is", "0.3.0", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed anew for each case, so one case's changes do not reach the next.
    nlohmann::json doc = latest();
    if (!c.version.empty()) doc["version"] = c.version;
    if (!c.signature.empty()) doc["platforms"][kTarget]["signature"] = c.signature;
    const std::string url = doc["platforms"][kTarget]["url"];
    // The whole of the network for this case: the two addresses that answer. Any other gives an
    // error.
    const std::map<std::string, std::string> answers{
        {kEndpoint, doc.dump()}, {url, c.served.empty() ? installer : c.served}};
    std::vector<std::string> installed;
    Updater updater(
        UpdaterOptions{{kEndpoint}, pubkey, "0.1.93", kTarget},
        [&](const std::string& at, std::size_t,
            const std::function<void(std::size_t)>&) -> Result<std::string> {
          auto it = answers.find(at);
          if (it == answers.end()) return error("no such address");
          return it->second;
        },
        [&](const std::string& bytes) {
          installed.push_back(bytes);
          return ok_status();
        });

    auto found = updater.check();
    // Two levels: `found` is false when the check failed, `*found` when there is no update. Even
    // the cases to be refused must be offered here, since 0.2.0 and 0.3.0 are both later than
    // 0.1.93; their refusal comes from `download_and_install`.
    ASSERT_TRUE(found && *found) << (found ? "no update offered" : found.error_text());
    EXPECT_EQ((*found)->url, std::string("https://releases.test/0.2.0/") + kInstaller);
    const Status done = updater.download_and_install(**found, {});

    EXPECT_EQ(static_cast<bool>(done), c.installs) << (done ? "" : done.error_text());
    if (c.installs) {
      // Comparing with a list of one checks both that the install ran once and that it got the
      // exact bytes.
      EXPECT_EQ(installed, std::vector<std::string>{installer});
    } else {
      EXPECT_TRUE(installed.empty());
    }
  }
}

// The Windows entry joins the Linux release's latest.json of the same version, and
// replaces a description of another.
TEST_F(WindowsPackageTest, TheWindowsEntryJoinsTheDescriptionOfTheSameRelease) {
  const nlohmann::json linux_entry = {{"url", "https://releases.test/0.2.0/linux.tar.gz"},
                                      {"signature", "c2lnbmVk"}};
  // The expected platforms stand in alphabetical order, as nlohmann's default object sorts its
  // keys.
  const struct {
    const char* name;
    const char* existing_version;
    std::vector<std::string> platforms;
  } cases[] = {
      {"same release", "0.2.0", {"linux-x86_64", kTarget}},
      {"an older release", "0.1.93", {kTarget}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share the folder, so in the second round `out` already exists, which is no error
    // here.
    fs::create_directories(dir_ / "out");
    test::write_text(dir_ / "out" / "latest.json",
                     nlohmann::json{{"version", c.existing_version},
                                    {"notes", "Linux notes"},
                                    {"platforms", {{"linux-x86_64", linux_entry}}}}
                         .dump());

    ASSERT_TRUE(package());

    const nlohmann::json doc = latest();
    EXPECT_EQ(doc["version"], "0.2.0");
    std::vector<std::string> platforms;
    for (const auto& [name, entry] : doc["platforms"].items()) platforms.push_back(name);
    EXPECT_EQ(platforms, c.platforms);
    // `doc` is const, and `[]` on a const object must not be given a missing key. After the older
    // release the Linux entry is gone.
    if (doc["platforms"].contains("linux-x86_64")) {
      EXPECT_EQ(doc["platforms"]["linux-x86_64"], linux_entry);
    }
  }
}

}  // namespace
}  // namespace quorbel::web
