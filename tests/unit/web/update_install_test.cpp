// The updater and the Linux installer together, against a loopback release server and a
// key made for the test: what reaches the install folder, and what never does.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "log_capture/log_capture.h"
#include "minisign_keys.h"
#include "support/release_install.h"
#include "support/unique_fd.h"
#include "test_http_server/test_http_server.h"
#include "web/updater.h"

namespace quorbel::web {
namespace {

namespace fs = std::filesystem;

// For a file, `content` is its bytes; for either kind of link it is the target. tar_gz uses `mode`
// for files alone and gives links a fixed one, while write_tree ignores `kind` and writes a
// regular file for whatever it gets.
struct Entry {
  std::string path;
  std::string content;
  enum Kind { File, Symlink, Hardlink } kind = File;
  unsigned mode = 0644;
};

// A gzipped tar of `entries`, written as given (no path is cleaned up).
std::string tar_gz(const std::vector<Entry>& entries) {
  // The archive is built in memory, so its compressed size has to fit in these 16 MiB; the
  // unpacked size may be larger.
  std::vector<char> buffer(std::size_t{16} << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    // A symbolic link's target is kept as text and read from the link's own folder: share/alias
    // pointing to icons/quorbel.png means share/icons/quorbel.png.
    if (e.kind == Entry::Symlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.content.c_str());
      archive_entry_set_perm(entry, 0777);
    } else if (e.kind == Entry::Hardlink) {
      // A hard link is a regular entry that names another path and carries no data. That path
      // counts from the archive's root, unlike a symbolic link's.
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.content.c_str());
      archive_entry_set_perm(entry, 0644);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, e.mode);
      // Tar puts the size in the header ahead of the data, so it must be set before
      // archive_write_header.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(a, entry);
    if (e.kind == Entry::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes out what the gzip filter still holds and brings `used` to its final value, so
  // it must come before the buffer is copied.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// The release's program carries the file name of the running test executable, so the path follows
// the test binary if that is renamed.
const std::string& program() {
  static const std::string name = "bin/" + release::running_executable().filename().string();
  return name;
}

// A release as scripts/package lays it down: the program, a launcher, the file list.
std::vector<Entry> release_entries(const std::string& version, std::vector<Entry> extra = {}) {
  std::vector<Entry> entries{{program(), "#!/bin/sh\necho " + version + "\n", Entry::File, 0755},
                             {"share/applications/com.merlisk.app.desktop",
                              "[Desktop Entry]\nName=Quorbel " + version + "\n"}};
  for (auto& e : extra) entries.push_back(std::move(e));
  std::string list;
  for (const auto& e : entries) {
    // Paths that climb out or are absolute stay off the list. The list entry itself is added after
    // the loop, so it is not listed either.
    if (e.path.find("..") == std::string::npos && e.path.front() != '/') list += e.path + "\n";
  }
  entries.push_back({"share/quorbel/release-files", list});
  return entries;
}

// Modes are set explicitly after writing, so the files do not depend on the umask; the folders
// made on the way do.
void write_tree(const fs::path& root, const std::vector<Entry>& entries) {
  for (const auto& e : entries) {
    fs::create_directories((root / e.path).parent_path());
    std::ofstream(root / e.path, std::ios::binary) << e.content;
    fs::permissions(root / e.path, static_cast<fs::perms>(e.mode));
  }
}

// Everything under `root`: each path with its kind, mode and bytes (or link target).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keyed by relative path in a sorted map, so two snapshots compare equal whatever order the
  // folder was read in. The root's own mode is not part of it.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // lstat looks at a link itself, not its target. st_mode holds type and permission bits
    // together: a 0644 file containing "icon" becomes "33188 icon", and a folder is its mode
    // alone.
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string value = std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      value += " -> " + fs::read_symlink(it->path()).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      value += " " + s.str();
    }
    out[it->path().lexically_relative(root).generic_string()] = value;
  }
  return out;
}

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own root folder with the install at root_/quorbel. The kept old install and
// the staging folders are siblings inside the same root, so a snapshot of root_ also catches
// leftovers beside the install. A test usually calls install_old, then publish, then update.
class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The updater is configured with the "release" key; "stranger" is a valid key it does not
    // know.
    ASSERT_TRUE(keys_.make_key("release"));
    ASSERT_TRUE(keys_.make_key("stranger"));
    root_ = test::fresh_test_folder("update_install_");
    ASSERT_TRUE(server_.start());
  }
  void TearDown() override {
    server_.stop();
    // Unmounting comes before the removal, since a mount point cannot be deleted and a read-only
    // mount would refuse to lose its files. MNT_DETACH works even if something inside is still
    // open.
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A small file system of its own for the test folder (root only).
  bool mount_small_disk(const std::string& size) {
    // The mount hides whatever root_ already held, so this has to run before install_old.
    if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return false;
    mounted_ = true;
    return true;
  }

  fs::path prefix() const { return root_ / "quorbel"; }
  void install_old() { write_tree(prefix(), release_entries("0.1.93")); }

  // Publishes `archive` as 0.2.0 with `signature` (default: the release key's over it, as
  // scripts/package signs release 0.2.0).
  void publish(const std::string& archive, std::string signature = "") {
    if (signature.empty()) {
      // The signature covers `archive` even when served_ replaces the bytes sent, which is how a
      // damaged download meets a valid signature.
      signature = keys_.sign_b64("release", archive, false, "quorbel 0.2.0 linux-x86_64");
    }
    const std::string url = server_.url("/quorbel-0.2.0-linux-x86_64.tar.gz");
    server_.script(
        "GET", "/latest.json",
        {test::Reply{200,
                     {},
                     nlohmann::json{{"version", "0.2.0"},
                                    {"platforms",
                                     {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
                         .dump()}});
    server_.script("GET", "/quorbel-0.2.0-linux-x86_64.tar.gz",
                   {test::Reply{200, {}, served_.empty() ? archive : served_, "application/gzip"}});
  }

  // Runs one update as a program of version 0.1.93 would: read the manifest, download, verify,
  // then install into prefix(). A failed check and an absent offer also come back as errors, so
  // tests that care about the reason read the log as well.
  Status update() {
    Updater updater(UpdaterOptions{{server_.url("/latest.json")},
                                   keys_.pubkey_b64("release"),
                                   "0.1.93",
                                   std::string(release::release_target())},
                    http_update_fetch(), [this](const std::string& package) {
                      return release::install_release(package, prefix());
                    });
    auto found = updater.check();
    // Two layers: the outer result says whether the check worked, the inner one whether it found a
    // newer release.
    if (!found) return found.error();
    if (!*found) return error("no update offered");
    return updater.download_and_install(**found, {});
  }

  testing::MinisignKeys keys_;
  test::TestHttpServer server_;
  fs::path root_;
  bool mounted_ = false;
  std::string served_;  // when set, the bytes served in place of the signed archive
};

TEST_F(UpdateInstallTest, GoodReleaseReplacesTheInstallAndKeepsTheOldOneUntilTheNewStarts) {
  install_old();
  // An unusual mode, so that finding 0750 on the new folder at the end shows it was carried over
  // from the old one.
  fs::permissions(prefix(), static_cast<fs::perms>(0750));
  const auto old_install = snapshot(prefix());
  publish(tar_gz(release_entries(
      "0.2.0", {{"share/icons/quorbel.png", "icon"},
                {"share/alias", "icons/quorbel.png", Entry::Symlink},
                {"share/icons/copy.png", "share/icons/quorbel.png", Entry::Hardlink}})));

  ASSERT_TRUE(update());

  EXPECT_EQ(slurp(prefix() / program()), "#!/bin/sh\necho 0.2.0\n");
  // Reads the link's text rather than following it, which shows that it was unpacked as a link
  // with its target unchanged.
  EXPECT_EQ(fs::read_symlink(prefix() / "share/alias"), "icons/quorbel.png");
  EXPECT_EQ(slurp(prefix() / "share/icons/copy.png"), "icon");
  EXPECT_EQ(fs::status(prefix() / program()).permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  // The old install was moved aside whole, with the same paths, modes and bytes.
  EXPECT_EQ(snapshot(root_ / "quorbel.old"), old_install);
  EXPECT_EQ(fs::status(prefix()).permissions(), static_cast<fs::perms>(0750));

  // Plays the part of the new version's first start, the point at which the kept install is given
  // up.
  release::finish_update(prefix());
  EXPECT_FALSE(fs::exists(root_ / "quorbel.old"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root_)) left.push_back(e.path().filename().string());
  // An exact list, so a forgotten staging folder would fail here as well.
  EXPECT_EQ(left, std::vector<std::string>{"quorbel"});
}

TEST_F(UpdateInstallTest, RevertPutsTheKeptInstallBack) {
  install_old();
  const auto old_install = snapshot(prefix());
  publish(tar_gz(release_entries("0.2.0")));
  ASSERT_TRUE(update());

  ASSERT_TRUE(release::revert_update(prefix()));
  EXPECT_EQ(snapshot(prefix()), old_install);
  EXPECT_FALSE(fs::exists(root_ / "quorbel.old"));
  // The first revert used up the kept install, so a second has nothing to put back and reports
  // failure.
  EXPECT_FALSE(release::revert_update(prefix()));
}

// A row names just what spoils the release; the defaults describe a complete download signed by
// the right key with the right comment.
struct Refused {
  const char* name;
  std::vector<Entry> extra;    // added, unlisted, to an otherwise good release
  const char* logged;          // what the log says of the refusal
  bool bad_signature = false;  // signed by another key
  bool truncated = false;      // served cut short
  std::string signed_as = "quorbel 0.2.0 linux-x86_64";  // the release key's trusted comment
};

TEST_F(UpdateInstallTest, EveryRefusedUpdateLeavesTheInstallExactlyAsItWas) {
  // A real file next to the install, where "../outside" leads from the install folder. An entry
  // that escaped would replace its text with "x" and change the snapshot.
  const fs::path outside = root_ / "outside";
  // The chain of links needs both entries to do harm. share/up points to "..", the install folder
  // itself, which is allowed. share/out points to "up/..", which looks like share when read as
  // text, but through the link it is the parent of the install folder.
  const std::vector<Refused> cases = {
      {"bad signature", {}, "update package refused", true},
      {"truncated download", {}, "update package refused", false, true},
      // An archive the release key signed as release 0.1.0, offered as 0.2.0.
      {"older release offered as newer",
       {},
       "update package refused",
       false,
       false,
       "quorbel 0.1.0 linux-x86_64"},
      {"another platform's release",
       {},
       "update package refused",
       false,
       false,
       "quorbel 0.2.0 linux-aarch64"},
      {"parent path", {{"../outside", "x"}}, "step=\"unpack\""},
      {"parent path inside a folder", {{"share/../../outside", "x"}}, "step=\"unpack\""},
      {"absolute path", {{outside.string(), "x"}}, "step=\"unpack\""},
      {"symbolic link out", {{"share/out", "../../outside", Entry::Symlink}}, "step=\"unpack\""},
      {"absolute symbolic link",
       {{"share/out", outside.string(), Entry::Symlink}},
       "step=\"unpack\""},
      {"hard link out", {{"share/out", "../outside", Entry::Hardlink}}, "step=\"unpack\""},
      {"hard link to an absolute path",
       {{"share/out", outside.string(), Entry::Hardlink}},
       "step=\"unpack\""},
      {"chain of links out",
       {{"share/up", "..", Entry::Symlink}, {"share/out", "up/..", Entry::Symlink}},
       "link leaves the install folder: share/out"},
      {"file no release lists", {{"share/stray", "x"}}, "step=\"check new install\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each row from an empty root, so that nothing a former row left can hide in the
    // `before` snapshot.
    fs::remove_all(root_);
    fs::create_directories(root_);
    install_old();
    std::ofstream(outside) << "outside";
    const auto before = snapshot(root_);
    std::vector<Entry> entries = release_entries("0.2.0");
    // Added after release_entries has built its file list. Passed as its `extra` argument,
    // share/stray would be listed and no longer be a stray file.
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    const std::string archive = tar_gz(entries);
    // Half the archive is served while the signature below is made over the whole of it.
    served_ = c.truncated ? archive.substr(0, archive.size() / 2) : "";
    const char* signer = c.bad_signature ? "stranger" : "release";
    publish(archive, keys_.sign_b64(signer, archive, false, c.signed_as));
    test::LogCapture logs;

    EXPECT_FALSE(update());
    EXPECT_EQ(snapshot(root_), before);
    // The log shows that the refusal came from the intended step and not from an earlier,
    // unrelated failure.
    EXPECT_TRUE(logs.contains(c.logged)) << ::testing::PrintToString(logs.lines());
  }
}

// What an install killed while unpacking leaves beside the install folder (returned), and
// names like it that are not the program's to remove: a link of such a name, a file, other
// lengths and other stems.
fs::path plant_staging_folders(const fs::path& root) {
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keep.txt") << "not the program's";
  // The tail after the dash has six characters; the near misses below have five and seven, another
  // stem, or no leading dot.
  const fs::path stale = root / ".quorbel.update-a1B2c3";
  write_tree(stale, release_entries("0.2.0"));
  fs::create_directory_symlink(elsewhere, stale / "share/link-out");
  fs::create_directory_symlink(elsewhere, root / ".quorbel.update-Lnk456");
  std::ofstream(root / ".quorbel.update-file12") << "a file";
  for (const char* name : {".quorbel.update-a1B2c", ".quorbel.update-a1B2c3d",
                           ".other.update-a1B2c3", "quorbel.update-a1B2c3"}) {
    fs::create_directories(root / name / "inside");
  }
  return stale;
}

TEST_F(UpdateInstallTest, StagingFolderOfAnInterruptedInstallGoesAtTheNextStartOrInstall) {
  struct Case {
    std::string name;
    std::function<void()> next;
  };
  // The lambdas run later, at c.next(), after the row's folders have been planted.
  const Case cases[] = {
      {"next start", [&] { release::finish_update(prefix()); }},
      {"next install", [&] { EXPECT_TRUE(update()); }},
  };
  // Everything beside the install and the install it keeps.
  auto beside_install = [&] {
    auto all = snapshot(root_);
    std::erase_if(all, [](const auto& entry) {
      const std::string& path = entry.first;
      // The slash matters: a bare "quorbel" prefix would also drop quorbel.update-a1B2c3, one of
      // the names that has to survive.
      return path == "quorbel" || path == "quorbel.old" || path.starts_with("quorbel/") ||
             path.starts_with("quorbel.old/");
    });
    return all;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    install_old();
    publish(tar_gz(release_entries("0.2.0")));
    const fs::path stale = plant_staging_folders(root_);
    // Taken after planting, then reduced by the stale folder, so it holds exactly what must
    // remain.
    auto expected = beside_install();
    const std::string stale_name = stale.filename().string();
    std::erase_if(expected, [&](const auto& entry) {
      // Again with a slash, since .quorbel.update-a1B2c3d begins with the stale folder's name but
      // has to stay.
      return entry.first == stale_name || entry.first.starts_with(stale_name + "/");
    });
    test::LogCapture logs;

    c.next();

    // symlink_status does not follow links, so a link left under this name would count as still
    // there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
    EXPECT_EQ(beside_install(), expected);
    EXPECT_TRUE(logs.contains("the staging folder of an interrupted update is removed"))
        << ::testing::PrintToString(logs.lines());
  }
}

// Another copy of the program that starts while one installs (a second launch finishes
// its own start before it learns that it is second) leaves the install's staging folder
// alone, and a second install does not begin: the test holds the install folder's lock
// as a running install does.
TEST_F(UpdateInstallTest, AStartDuringAnInstallLeavesItsStagingFolderAlone) {
  install_old();
  const fs::path staging = root_ / ".quorbel.update-Run123";
  write_tree(staging, release_entries("0.2.0"));
  publish(tar_gz(release_entries("0.2.0")));
  {
    // The lock belongs to this open descriptor, so another open of the folder conflicts with it
    // even within one process. Leaving the block closes the descriptor and frees the lock.
    UniqueFd installing(::open(prefix().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // LOCK_NB makes a lock already held elsewhere fail the test at once instead of hanging it.
    ASSERT_EQ(::flock(installing.get(), LOCK_EX | LOCK_NB), 0);
    const auto during = snapshot(root_);
    release::finish_update(prefix());
    EXPECT_FALSE(update());
    EXPECT_EQ(snapshot(root_), during);
  }
  // The same call that left the folder alone under the lock now removes it.
  release::finish_update(prefix());
  EXPECT_FALSE(fs::exists(staging));
}

TEST_F(UpdateInstallTest, FolderHoldingMoreThanARelease_IsNotReplaced) {
  // An install into a shared prefix such as ~/.local.
  install_old();
  // One file that the installed release's list does not name is enough to stop the replacement.
  std::ofstream(prefix() / "bin/other-program") << "someone else's";
  const auto before = snapshot(root_);
  publish(tar_gz(release_entries("0.2.0")));
  test::LogCapture logs;

  EXPECT_FALSE(update());
  EXPECT_EQ(snapshot(root_), before);
  EXPECT_TRUE(logs.contains("step=\"check install folder\""))
      << ::testing::PrintToString(logs.lines());
}

TEST_F(UpdateInstallTest, FolderInTheWayOfTheKeptInstallIsNotRemoved) {
  install_old();
  // This takes the name the old install would be moved to, but holds a user's file. The update has
  // to give up rather than clear the way.
  fs::create_directories(root_ / "quorbel.old");
  std::ofstream(root_ / "quorbel.old/notes.txt") << "the user's own";
  const auto before = snapshot(root_);
  publish(tar_gz(release_entries("0.2.0")));

  EXPECT_FALSE(update());
  EXPECT_EQ(snapshot(root_), before);
}

TEST_F(UpdateInstallTest, FullDiskLeavesTheInstallExactlyAsItWas) {
  if (!mount_small_disk("256k")) GTEST_SKIP() << "mounting a small file system needs root";
  install_old();
  const auto before = snapshot(root_);
  // Compresses to almost nothing, takes 2 MB unpacked.
  publish(tar_gz(
      release_entries("0.2.0", {{"share/quorbel/big", std::string(std::size_t{2} << 20, '\0')}})));
  test::LogCapture logs;

  EXPECT_FALSE(update());
  // The snapshot covers the whole small disk, so the partly unpacked files must be gone too.
  EXPECT_EQ(snapshot(root_), before);
  EXPECT_TRUE(logs.contains("step=\"unpack\"")) << ::testing::PrintToString(logs.lines());
}

TEST_F(UpdateInstallTest, ReadOnlyInstallIsNotTouchedAndTheLogPointsToThePackageManager) {
  if (!mount_small_disk("1m")) GTEST_SKIP() << "mounting a small file system needs root";
  install_old();
  // The remount comes after install_old, which still needs to write. Root would pass plain
  // permission bits, but not a read-only mount.
  ASSERT_EQ(::mount("tmpfs", root_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const auto before = snapshot(root_);
  publish(tar_gz(release_entries("0.2.0")));
  test::LogCapture logs;

  EXPECT_FALSE(update());
  EXPECT_EQ(snapshot(root_), before);
  // Each matching line adds 1, so the check below fails if the advice is missing and also if it is
  // repeated.
  std::size_t package_manager_lines = 0;
  for (const auto& line : logs.lines())
    package_manager_lines += line.find("package manager") != std::string::npos;
  EXPECT_EQ(package_manager_lines, 1u) << ::testing::PrintToString(logs.lines());
}

}  // namespace
}  // namespace quorbel::web
