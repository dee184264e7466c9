#include "meeting/meeting_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "meeting/meeting_store.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/atomic_file.h"
#include "support/log.h"

namespace quorbel::meeting {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "merlisk::meeting";
constexpr auto kSyncInterval = 1s;
constexpr std::string_view kTmpExtension = ".tmp";
constexpr std::string_view kMeetingTmpExtension = ".json.tmp";
constexpr std::string_view kSystemAudioExtension = ".others.pcm";

// The id a file of the meetings folder belongs to, when its name is "<id><extension>".
std::optional<std::string> id_of(const std::string& name, std::string_view extension) {
  if (!name.ends_with(extension)) return std::nullopt;
  std::string id = name.substr(0, name.size() - extension.size());
  if (!valid_meeting_id(id)) return std::nullopt;
  return id;
}

bool holds_meeting(const fs::path& dir, const std::string& id) {
  auto stored = meeting_load(dir, id);
  return stored.ok() && stored->id == id;
}

void remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) {
    log::warn(kTarget, "cannot remove a leftover file of the meetings folder",
              {{"path", path.string()}, {"e", ec.message()}});
  }
}

bool save_recovered(const fs::path& dir, const records::Meeting& meeting) {
  if (Status saved = meeting_save(dir, meeting); !saved.ok()) {
    log::error(kTarget, "cannot save an interrupted meeting; kept for the next start",
               {{"id", meeting.id}, {"e", saved.error_text()}});
    return false;
  }
  log::warn(kTarget, "recovered an interrupted meeting",
            {{"id", meeting.id},
             {"segments", static_cast<unsigned long long>(meeting.segments.size())}});
  return true;
}

}  // namespace

fs::path journal_file(const fs::path& dir, std::string_view id) {
  return dir / (std::string(id) + std::string(kJournalExtension));
}

// ---- writing ----

MeetingJournal MeetingJournal::create(const fs::path& dir, const JournalHead& head) {
  MeetingJournal journal;
  std::error_code ec;
  fs::create_directories(dir, ec);
  journal.path_ = journal_file(dir, head.id);
  // O_NONBLOCK: something planted under the name is never waited on.
  UniqueFd fd(::open(journal.path_.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    log::warn(kTarget, "cannot journal the meeting; it is kept in memory until saved",
              {{"id", head.id}, {"e", os_error_text(errno)}});
    journal.warned_ = true;
    return journal;
  }
  journal.fd_ = std::move(fd);
  journal.write_line(records::write_compact(head));
  return journal;
}

void MeetingJournal::append(const records::Segment& segment) {
  write_line(records::write_compact(segment));
}

void MeetingJournal::write_line(std::string line) {
  if (!fd_.valid()) return;
  if (torn_) line.insert(line.begin(), '\n');
  line += '\n';
  std::size_t done = 0;
  if (int err = write_all(fd_.get(), line, &done); err != 0) {
    torn_ = done > 0 || torn_;
    if (!warned_) {
      log::warn(kTarget, "meeting journal write failed; the meeting is kept in memory",
                {{"path", path_.string()}, {"e", os_error_text(err)}});
      warned_ = true;
    }
    return;
  }
  torn_ = false;
  unsynced_ = true;
  sync();
}

void MeetingJournal::sync() {
  if (!fd_.valid() || !unsynced_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - synced_ < kSyncInterval) return;  // a later call syncs it
  ::fdatasync(fd_.get());
  synced_ = now;
  unsynced_ = false;
}

void MeetingJournal::remove() {
  fd_.reset();
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);
  path_.clear();
}

// ---- reading ----

Result<records::Meeting> meeting_from_journal(std::string_view text) {
  const std::size_t head_end = text.find('\n');
  if (head_end == std::string_view::npos) return error("the journal has no head line");
  auto head = records::read_json<JournalHead>(text.substr(0, head_end));
  if (!head.ok()) return head.error();
  records::Meeting meeting;
  meeting.id = head->id;
  meeting.started_at_ms = head->started_at_ms;
  meeting.language = head->language;
  std::size_t from = head_end + 1;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    // A last line without its line feed was cut by the end of the process.
    if (end == std::string_view::npos) break;
    auto segment = records::read_json<records::Segment>(text.substr(from, end - from));
    if (segment.ok()) meeting.segments.push_back(std::move(*segment));
    from = end + 1;
  }
  if (!meeting.segments.empty()) meeting.duration_ms = meeting.segments.back().t_ms;
  return meeting;
}

std::vector<std::string> recover_interrupted_meetings(const fs::path& dir,
                                                      std::uint64_t now_unix_ms) {
  std::vector<std::string> recovered;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return recovered;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }

  // Temporary files first: a complete first save that was not yet renamed into place
  // is more exact than its journal (the duration of the last piece).
  for (const std::string& name : names) {
    if (!name.ends_with(kTmpExtension)) continue;
    const fs::path path = dir / name;
    if (auto id = id_of(name, kMeetingTmpExtension); id && !holds_meeting(dir, *id)) {
      std::error_code exists_ec;
      const bool has_file = fs::exists(fs::symlink_status(meeting_file(dir, *id), exists_ec));
      auto bytes = read_file_if_exists(path, kJsonFileLimit);
      if (!has_file && bytes.ok() && bytes->has_value()) {
        auto meeting = records::read_json<records::Meeting>(**bytes);
        if (meeting.ok() && meeting->id == *id) {
          // The save writes and renames this very temporary file.
          if (save_recovered(dir, *meeting)) recovered.push_back(*id);
          continue;
        }
      }
    }
    remove_file(path);
  }

  for (const std::string& name : names) {
    auto id = id_of(name, kJournalExtension);
    if (!id) continue;
    const fs::path path = dir / name;
    if (holds_meeting(dir, *id)) {
      remove_file(path);  // saved before the journal could be removed
      continue;
    }
    auto bytes = read_file_if_exists(path, kJsonFileLimit);
    if (!bytes.ok() || !bytes->has_value()) {
      if (bytes.ok()) continue;  // gone meanwhile
      // A journal too large or not a file at all: kept for the user, out of the way.
      if (auto moved = move_aside_corrupt(path, now_unix_ms); !moved.ok()) remove_file(path);
      continue;
    }
    auto meeting = meeting_from_journal(**bytes);
    if (!meeting.ok()) {
      if ((*bytes)->empty()) {
        remove_file(path);  // made, then the process ended before the head was written
        continue;
      }
      log::warn(kTarget, "meeting journal does not read; set aside",
                {{"path", path.string()}, {"e", meeting.error_text()}});
      if (auto moved = move_aside_corrupt(path, now_unix_ms); !moved.ok()) remove_file(path);
      continue;
    }
    if (meeting->id != *id) meeting->id = *id;  // the file's own name is the meeting's id
    if (meeting->segments.empty()) {
      remove_file(path);  // nothing was said: a meeting without speech stores nothing
      continue;
    }
    if (!save_recovered(dir, *meeting)) continue;
    recovered.push_back(*id);
    remove_file(path);
  }

  for (const std::string& name : names) {
    if (id_of(name, kSystemAudioExtension)) remove_file(dir / name);
  }
  return recovered;
}

}  // namespace quorbel::meeting
