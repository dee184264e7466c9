#include "meeting/meeting_list.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "records/json_read.h"
#include "records/json_write.h"
#include "support/atomic_file.h"
#include "support/open_file.h"

namespace quorbel::meeting {
namespace {

namespace fs = std::filesystem;

// What the index remembers of one file. A save renames a new file over the old one, so
// the inode changes with every save; size and change time catch writes in place.
struct IndexedFile {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t inode = 0;
  std::optional<records::MeetingSummary> line;  // none: the file does not read as a meeting

  static constexpr std::string_view record_name = "IndexedFile";
  static constexpr auto record_fields() {
    using namespace records::fields;
    return std::tuple{required("name", &IndexedFile::name), required("size", &IndexedFile::size),
                      required("changed_ns", &IndexedFile::changed_ns),
                      required("inode", &IndexedFile::inode), optional("line", &IndexedFile::line)};
  }
};

struct ListIndex {
  // Raised whenever what a line holds changes, so an index of another shape is rebuilt.
  std::uint64_t version = 0;
  std::vector<IndexedFile> files;

  static constexpr std::string_view record_name = "ListIndex";
  static constexpr auto record_fields() {
    using namespace records::fields;
    return std::tuple{required("version", &ListIndex::version),
                      required("files", &ListIndex::files)};
  }
};

constexpr std::uint64_t kIndexVersion = 1;

std::unordered_map<std::string, IndexedFile> read_index(const fs::path& path) {
  std::unordered_map<std::string, IndexedFile> by_name;
  auto bytes = read_file_if_exists(path, kJsonFileLimit);
  if (!bytes.ok() || !bytes->has_value()) return by_name;
  auto index = records::read_json<ListIndex>(**bytes);
  if (!index.ok() || index->version != kIndexVersion) return by_name;
  for (IndexedFile& f : index->files) by_name.emplace(f.name, std::move(f));
  return by_name;
}

// The list line of one file, read whole; none when it does not read as a meeting.
std::optional<records::MeetingSummary> read_line(const fs::path& path) {
  auto bytes = read_file_if_exists(path, kJsonFileLimit);
  if (!bytes.ok() || !bytes->has_value()) return std::nullopt;
  auto meeting = records::read_json<records::Meeting>(**bytes);
  if (!meeting.ok()) return std::nullopt;
  return records::meeting_summary(*meeting);
}

}  // namespace

std::vector<records::MeetingSummary> list_meeting_summaries(const fs::path& dir) {
  std::vector<records::MeetingSummary> list;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return list;

  const fs::path index_path = dir / kMeetingListIndex;
  // One list per folder at a time: two at once would read the same changed files twice
  // and race to write the index.
  const auto turn = lock_file(index_path);
  auto known = read_index(index_path);
  ListIndex fresh;
  fresh.version = kIndexVersion;
  bool changed = false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    // A file that is gone or not a regular file is left out, as its read would fail (and
    // a pipe's read would block).
    const FileStatus status = status_of(path);
    if (status.kind != FileKind::Regular) continue;
    IndexedFile file;
    file.name = path.filename().string();
    file.size = status.size;
    file.changed_ns = status.changed_ns;
    file.inode = status.id;
    auto old = known.find(file.name);
    if (old != known.end() && old->second.size == file.size &&
        old->second.changed_ns == file.changed_ns && old->second.inode == file.inode) {
      file.line = std::move(old->second.line);
      known.erase(old);
    } else {
      file.line = read_line(path);
      changed = true;
    }
    if (file.line) list.push_back(*file.line);
    fresh.files.push_back(std::move(file));
  }
  // Files that went away since the index was written.
  changed = changed || !known.empty();
  if (changed) (void)write_file_atomic(index_path, records::write_compact(fresh));

  std::stable_sort(list.begin(), list.end(),
                   [](const records::MeetingSummary& a, const records::MeetingSummary& b) {
                     return a.started_at_ms > b.started_at_ms;
                   });
  return list;
}

}  // namespace quorbel::meeting
