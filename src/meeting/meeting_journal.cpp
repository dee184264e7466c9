/*
 * Writes a meeting's lines to its journal while the meeting runs, and at a later start turns what
 * was left in the folder into stored meetings. On the writing side open, append and
 * append_captions all go through write_lines, which works under mu_ and lets sync_locked decide
 * about the disk; settled_ holds captions back until open or remove has run. On the reading side
 * recover_interrupted_meetings walks the folder, meeting_from_journal rebuilds one meeting from
 * its text, and save_recovered stores it. When that save fails, the source file stays for another
 * try.
 */
#include "meeting/meeting_journal.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "meeting/live_captions.h"
#include "meeting/meeting_store.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/atomic_file.h"
#include "support/log.h"
#include "support/open_file.h"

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
  log::warn(
      kTarget, "recovered an interrupted meeting",
      {{"id", meeting.id}, {"segments", static_cast<unsigned long long>(meeting.segments.size())}});
  return true;
}

}  // namespace

fs::path journal_file(const fs::path& dir, std::string_view id) {
  return dir / (std::string(id) + std::string(kJournalExtension));
}

// ---- writing ----

void MeetingJournal::open(const fs::path& dir, const JournalHead& head) {
  {
    std::lock_guard lock(mu_);
    // The first open or a remove sets settled_, so an open that comes after remove makes no file,
    // and a second open cannot empty a journal already in use.
    if (settled_) return;
    settled_ = true;
    std::error_code ec;
    fs::create_directories(dir, ec);
    path_ = journal_file(dir, head.id);
    // Something planted under the name is never waited on nor followed.
    UniqueFd fd = open_for_overwrite(path_);
    if (!fd.valid()) {
      log::warn(kTarget, "cannot journal the meeting; it is kept in memory until saved",
                {{"id", head.id}, {"e", os_error_text(errno)}});
      warned_ = true;
    } else {
      fd_ = std::move(fd);
      write_lines(records::write_compact(head) + '\n');
    }
  }
  // Waiters are woken after a failure as well: settled_ means that the attempt is over, not that
  // there is a file. A caption waiting in append_captions must not hang because the folder refuses
  // writes.
  settled_cv_.notify_all();
}

// Does not wait for open as append_captions does, because the recorder thread makes both calls and
// opens first. A segment appended earlier would be dropped by write_lines, which returns while fd_
// is invalid.
void MeetingJournal::append(const records::Segment& segment) {
  std::lock_guard lock(mu_);
  write_lines(records::write_compact(segment) + '\n');
}

void MeetingJournal::append_captions(std::span<const records::CaptionEvent> events) {
  if (events.empty()) return;
  std::string lines;
  for (const records::CaptionEvent& event : events) {
    lines += records::write_compact(JournalCaption{event});
    lines += '\n';
  }
  std::unique_lock lock(mu_);
  // The wait gives mu_ up, which lets open or remove take it and set settled_. The condition is
  // tested again on each wake, so a spurious one does no harm.
  settled_cv_.wait(lock, [&] { return settled_; });
  write_lines(std::move(lines));
}

void MeetingJournal::write_lines(std::string lines) {
  if (!fd_.valid()) return;
  // After a write that stopped halfway the file may end in {"t_ms":12 without a line feed.
  // Starting with one closes that fragment, which then fails to read on its own instead of
  // spoiling the new line too.
  if (torn_) lines.insert(lines.begin(), '\n');
  std::size_t done = 0;
  if (int err = write_all(fd_.get(), lines, &done); err != 0) {
    // A failure with no byte written leaves the end of the file as it was, so an earlier torn
    // state has to survive it: with done at 0, torn_ keeps its value.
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
  sync_locked();
}

void MeetingJournal::sync() {
  std::lock_guard lock(mu_);
  sync_locked();
}

void MeetingJournal::sync_locked() {
  // After a sync at 10.0 s, lines written at 10.3 s and 10.8 s return below with unsynced_ still
  // set, and the first call from 11.0 s on syncs both at once.
  if (!fd_.valid() || !unsynced_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - synced_ < kSyncInterval) return;  // a later call syncs it
  (void)sync_data(fd_);
  synced_ = now;
  unsynced_ = false;
}

void MeetingJournal::remove() {
  {
    std::lock_guard lock(mu_);
    settled_ = true;
    fd_.reset();
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove(path_, ec);
      path_.clear();
    }
  }
  settled_cv_.notify_all();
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
  std::vector<records::Segment> live;
  state::LiveCaptions captions;
  std::size_t from = head_end + 1;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    // A last line without its line feed was cut by the end of the process.
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(from, end - from);
    from = end + 1;
    if (auto segment = records::read_json<records::Segment>(line); segment.ok()) {
      live.push_back(std::move(*segment));
    } else if (auto caption = records::read_json<JournalCaption>(line); caption.ok()) {
      (void)merge_caption_event(captions, caption->caption);
    }
  }
  // With the last live line at 40000 ms and a caption at 52000 ms the duration becomes 52000.
  // Captions count here even when they are too few to become the transcript below.
  if (!live.empty()) meeting.duration_ms = live.back().t_ms;
  std::vector<records::Segment> caption_segments =
      captions_to_segments(captions, meeting.started_at_ms);
  for (const records::Segment& s : caption_segments) {
    meeting.duration_ms = std::max(meeting.duration_ms, s.t_ms);
  }
  meeting.segments = kept_transcript(std::move(live), std::move(caption_segments)).segments;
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
    // Names are collected before anything is touched, because the passes below remove and rename
    // files, and it is unspecified whether a running directory iterator sees such changes.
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
    // Also true for an id the first pass has just saved from its temporary file, so no meeting is
    // recovered twice.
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
      remove_file(path);  // nothing was said nor captioned: such a meeting stores nothing
      continue;
    }
    // The journal goes after the save, not before it. If the process ends between the two, the
    // next start finds the stored meeting and merely removes the journal.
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
