#include "support/release_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "support/log.h"
#include "support/unique_fd.h"

namespace quorbel::release {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "merlisk::updater";
constexpr const char* kFileList = "share/quorbel/release-files";
constexpr std::size_t kMaxFileList = std::size_t{1} << 20;

// A failed step: logged once with its name, handed to the page as the error.
Status step_failed(std::string_view step, const std::string& detail) {
  log::error(kTarget, "update install failed", {{"step", step}, {"error", detail}});
  return error("the update could not be installed (" + std::string(step) + "): " + detail);
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The entry's path relative to the install folder, or nothing when it would leave it.
std::optional<std::string> inside_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    parts.push_back(part);
  }
  if (parts.empty()) return std::string();
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// A relative symbolic link at `entry` whose target stays within the install folder.
bool link_stays_inside(const std::string& entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  int depth = 0;
  for (char c : entry) depth += c == '/' ? 1 : 0;  // the link's own folder
  while (!target.empty()) {
    const auto slash = target.find('/');
    std::string_view part = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

bool writable(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }

Result<std::set<std::string>> read_file_list(const fs::path& root) {
  std::ifstream in(root / kFileList, std::ios::binary);
  if (!in) return error("no release file list");
  std::set<std::string> files;
  std::string line;
  std::size_t total = 0;
  while (std::getline(in, line)) {
    total += line.size() + 1;
    if (total > kMaxFileList) return error("release file list too large");
    if (!line.empty()) files.insert(line);
  }
  files.insert(kFileList);
  return files;
}

// Only a folder holding nothing but a release may be replaced whole.
Status holds_only_release(const fs::path& root) {
  auto files = read_file_list(root);
  if (!files) return files.error();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (!files->count(rel))
      return error("the install folder holds " + rel + ", which no release lays down");
  }
  if (ec) return error(ec.message());
  return ok_status();
}

// Each link checked alone can stay inside while a chain of them leads out; resolved on
// disk, every link must end within `root`.
Status links_stay_inside(const fs::path& root) {
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return error(ec.message());
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path resolved = fs::weakly_canonical(it->path(), ec);
    if (ec) return error(ec.message());
    const auto rel = resolved.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") {
      return error("link leaves the install folder: " +
                   it->path().lexically_relative(root).generic_string());
    }
  }
  if (ec) return error(ec.message());
  return ok_status();
}

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;

Status unpack(std::string_view data, const fs::path& dest) {
  ArchivePtr in(archive_read_new(), archive_read_free);
  ArchivePtr out(archive_write_disk_new(), archive_write_free);
  if (!in || !out) return error("out of memory");
  archive_read_support_filter_all(in.get());
  archive_read_support_format_tar(in.get());
  // Our own checks below decide what may be written; libarchive's refuse the same again.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(in.get(), data.data(), data.size()) != ARCHIVE_OK) {
    return error(archive_error_string(in.get()) ? archive_error_string(in.get())
                                                : "not an archive");
  }
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK)
      return error(std::string("unreadable archive: ") + archive_error_string(in.get()));
    const char* raw = archive_entry_pathname(entry);
    auto rel = inside_path(raw ? raw : "");
    if (!rel) return error(std::string("entry leaves the install folder: ") + (raw ? raw : ""));
    if (rel->empty()) continue;
    const auto type = archive_entry_filetype(entry);
    if (const char* hard = archive_entry_hardlink(entry)) {
      auto target = inside_path(hard);
      if (!target || target->empty()) return error("link leaves the install folder: " + *rel);
      archive_entry_set_hardlink(entry, (dest / *target).c_str());
    } else if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return error("entry of an unsupported type: " + *rel);
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*rel, target))
        return error("link leaves the install folder: " + *rel);
    }
    archive_entry_set_pathname(entry, (dest / *rel).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
      return error(std::string("cannot write ") + *rel + ": " + archive_error_string(out.get()));
    }
    if (archive_entry_size(entry) > 0 && !archive_entry_hardlink(entry)) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int rb = archive_read_data_block(in.get(), &block, &size, &offset);
        if (rb == ARCHIVE_EOF) break;
        if (rb != ARCHIVE_OK)
          return error(std::string("unreadable archive: ") + archive_error_string(in.get()));
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
          return error(std::string("cannot write ") + *rel + ": " +
                       archive_error_string(out.get()));
        }
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
      return error(std::string("cannot write ") + *rel + ": " + archive_error_string(out.get()));
    }
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    return error(std::string("cannot finish the unpacked files: ") +
                 archive_error_string(out.get()));
  }
  return ok_status();
}

fs::path kept_path(const fs::path& prefix) {
  return prefix.parent_path() / (prefix.filename().string() + ".old");
}

// The name of an install's staging folder beside `prefix`, up to mkdtemp's six letters.
std::string staging_stem(const fs::path& prefix) {
  return "." + prefix.filename().string() + ".update-";
}

bool is_staging_name(std::string_view name, std::string_view stem) {
  constexpr std::size_t kUnique = 6;  // mkdtemp's XXXXXX
  if (name.size() != stem.size() + kUnique || !name.starts_with(stem)) return false;
  return std::all_of(
      name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
}

// An exclusive lock on the folder at `path` itself, never on what a link there points to;
// empty when another holds it or there is no such folder.
UniqueFd lock_folder(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return UniqueFd();
  return fd;
}

// Removes the staging folders that installs cut short left beside `prefix`. Only the
// program's own go: real folders of this user, named as install_release names them; a
// link of such a name stays, and nothing a link points to is followed. The caller holds
// the install folder's lock, so none of them belongs to an install still running.
void remove_stale_staging(const fs::path& prefix) {
  const std::string stem = staging_stem(prefix);
  std::vector<fs::path> stale;
  std::error_code ec;
  for (auto it = fs::directory_iterator(prefix.parent_path(), ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_staging_name(it->path().filename().string(), stem)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
      stale.push_back(it->path());
    }
  }
  for (const auto& folder : stale) {
    fs::remove_all(folder, ec);
    if (ec) {
      log::warn(kTarget, "the staging folder of an interrupted update could not be removed",
                {{"folder", folder.string()}, {"error", ec.message()}});
    } else {
      log::info(kTarget, "the staging folder of an interrupted update is removed",
                {{"folder", folder.string()}});
    }
  }
}

// `a` and `b` trade places in one step where the file system can; else `a` moves aside
// first, and both stay whole throughout.
Status exchange(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
    return ok_status();
  if (errno != EINVAL && errno != ENOSYS) return error(errno_text(errno));
  const fs::path aside = b.parent_path() / (b.filename().string() + ".swap");
  if (::rename(b.c_str(), aside.c_str()) != 0) return error(errno_text(errno));
  if (::rename(a.c_str(), b.c_str()) != 0) {
    const int err = errno;
    (void)::rename(aside.c_str(), b.c_str());
    return error(errno_text(err));
  }
  if (::rename(aside.c_str(), a.c_str()) != 0) return error(errno_text(errno));
  return ok_status();
}

}  // namespace

std::string_view release_target() { return "linux-x86_64"; }

const fs::path& running_executable() {
  static const fs::path exe = [] {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
  }();
  return exe;
}

Result<fs::path> running_prefix() {
  const fs::path& exe = running_executable();
  if (exe.empty() || exe.parent_path().filename() != "bin")
    return error("the program does not run from an install");
  return exe.parent_path().parent_path();
}

Status install_release(std::string_view archive, const fs::path& prefix,
                       const std::function<void()>& /*before_replacing*/) {
  std::error_code ec;
  if (!fs::is_directory(prefix, ec))
    return step_failed("check install folder", "no install at " + prefix.string());
  if (!writable(prefix) || !writable(prefix.parent_path())) {
    log::error(kTarget, "the install folder is not writable; update through the package manager",
               {{"folder", prefix.string()}});
    return error("the install folder " + prefix.string() + " is not writable");
  }
  if (Status only = holds_only_release(prefix); !only)
    return step_failed("check install folder", only.error_text());

  // Held until the install ends: on the old install's folder, and below on the new one's,
  // so that whichever is at `prefix` stays locked throughout.
  const UniqueFd old_lock = lock_folder(prefix);
  if (!old_lock.valid()) {
    return step_failed("prepare", "another update of " + prefix.string() + " is being installed");
  }
  remove_stale_staging(prefix);

  // A kept install is left only by an update whose program never started; the running
  // program has started, so that one is stale.
  const fs::path kept = kept_path(prefix);
  if (fs::exists(fs::symlink_status(kept, ec))) {
    if (!fs::exists(kept / kFileList, ec)) {
      return step_failed("prepare", kept.string() + " is in the way and holds no release");
    }
    fs::remove_all(kept, ec);
    if (ec) return step_failed("prepare", "cannot remove " + kept.string() + ": " + ec.message());
  }
  std::string pattern = (prefix.parent_path() / (staging_stem(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return step_failed("prepare", errno_text(errno));
  const fs::path staging = pattern;
  auto drop_staging = [&] { fs::remove_all(staging, ec); };
  const UniqueFd new_lock = lock_folder(staging);
  if (!new_lock.valid()) {
    drop_staging();
    return step_failed("prepare", "cannot lock " + staging.string());
  }
  // mkdtemp makes the folder private; the new install keeps the old one's access.
  fs::permissions(staging, fs::status(prefix, ec).permissions(), ec);

  if (Status unpacked = unpack(archive, staging); !unpacked) {
    drop_staging();
    return step_failed("unpack", unpacked.error_text());
  }
  const fs::path exe = staging / "bin" / running_executable().filename();
  if (running_executable().empty() || !fs::is_regular_file(exe, ec) ||
      ::access(exe.c_str(), X_OK) != 0) {
    drop_staging();
    return step_failed("check new install", "the release has no program bin/" +
                                                running_executable().filename().string());
  }
  if (Status links = links_stay_inside(staging); !links) {
    drop_staging();
    return step_failed("check new install", links.error_text());
  }
  if (Status only = holds_only_release(staging); !only) {
    drop_staging();
    return step_failed("check new install", only.error_text());
  }
  if (Status swapped = exchange(staging, prefix); !swapped) {
    drop_staging();
    return step_failed("swap", swapped.error_text());
  }
  // `staging` now holds the old install.
  if (::rename(staging.c_str(), kept.c_str()) != 0) {
    const std::string err = errno_text(errno);
    if (Status back = exchange(staging, prefix); !back) {
      log::error(kTarget, "the previous install could not be put back",
                 {{"kept", staging.string()}, {"error", back.error_text()}});
    } else {
      drop_staging();
    }
    return step_failed("keep old install", err);
  }
  log::info(kTarget, "update installed; the previous install is kept until the new one starts",
            {{"folder", prefix.string()}, {"kept", kept.string()}});
  return ok_status();
}

void finish_update(const fs::path& prefix) {
  // Another copy of the program installing an update right now holds the lock: the
  // staging folder beside it is in use.
  if (const UniqueFd lock = lock_folder(prefix); lock.valid()) remove_stale_staging(prefix);
  const fs::path kept = kept_path(prefix);
  std::error_code ec;
  if (!fs::exists(kept / kFileList, ec)) return;
  fs::remove_all(kept, ec);
  if (ec) {
    log::warn(kTarget, "the previous install could not be removed",
              {{"kept", kept.string()}, {"error", ec.message()}});
  } else {
    log::info(kTarget, "update finished; the previous install is removed",
              {{"kept", kept.string()}});
  }
}

Status revert_update(const fs::path& prefix) {
  const fs::path kept = kept_path(prefix);
  std::error_code ec;
  if (!fs::exists(kept / kFileList, ec)) return error("no previous install is kept");
  if (Status swapped = exchange(kept, prefix); !swapped) {
    log::error(kTarget, "the previous install could not be put back",
               {{"error", swapped.error_text()}});
    return swapped;
  }
  fs::remove_all(kept, ec);
  log::warn(kTarget, "the new install did not start; the previous install is back",
            {{"folder", prefix.string()}});
  return ok_status();
}

}  // namespace quorbel::release
