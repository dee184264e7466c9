// The journal of a meeting being recorded, "<id>.journal" in the meetings folder, so that
// a meeting outlives a crash, a kill or a disk that refuses its save. The first line is
// the compact JSON JournalHead (what the stored meeting needs besides its transcript);
// each following line is one compact JSON Segment, appended as it is transcribed, or
// one caption the caption bridge accepted ({"caption": CaptionEvent}), appended before
// the bridge answers.
//
// Each write is whole lines, so a process that dies keeps every line it finished; the
// file is synced to the disk at most once a second, so a power cut loses at most the
// last second. The recorder removes the journal once the meeting's first save is done;
// at start recover_interrupted_meetings turns every journal that has no stored meeting
// into one, its captions merged as the bridge merged them.
//
// Threads: a MeetingJournal is shared by its meeting's recorder thread (open, segments,
// sync, remove) and the caption bridge (captions); every call is thread-safe.
// recover_interrupted_meetings runs before any recorder starts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/caption_records.h"
#include "records/meeting_records.h"
#include "records/record.h"
#include "state/live_captions.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace quorbel::meeting {

struct JournalHead {
  std::string id;
  std::uint64_t started_at_ms = 0;
  std::string language;

  static constexpr std::string_view record_name = "JournalHead";
  static constexpr auto record_fields() {
    using namespace records::fields;
    return std::tuple{required("id", &JournalHead::id),
                      required("started_at_ms", &JournalHead::started_at_ms),
                      required("language", &JournalHead::language)};
  }
  bool operator==(const JournalHead&) const = default;
};

// A caption line of the journal.
struct JournalCaption {
  records::CaptionEvent caption;

  static constexpr std::string_view record_name = "JournalCaption";
  static constexpr auto record_fields() {
    using namespace records::fields;
    return std::tuple{required("caption", &JournalCaption::caption)};
  }
  bool operator==(const JournalCaption&) const = default;
};

inline constexpr std::string_view kJournalExtension = ".journal";

// "<id>.journal" in `dir`; only for ids that passed valid_meeting_id.
std::filesystem::path journal_file(const std::filesystem::path& dir, std::string_view id);

class MeetingJournal final : public state::CaptionJournal {
 public:
  // A journal without its file yet: the meeting's start makes it, so that the captions
  // store belongs to the meeting before its recorder has chosen the meeting's id.
  MeetingJournal() = default;
  MeetingJournal(const MeetingJournal&) = delete;
  MeetingJournal& operator=(const MeetingJournal&) = delete;
  ~MeetingJournal() override = default;  // closes; the file stays

  // Creates (or empties) the journal and writes its head; once. A journal that cannot be
  // made is logged once; the meeting then lives in memory only until it is saved.
  void open(const std::filesystem::path& dir, const JournalHead& head);
  // Appends one line. A failed write is logged once; the line after a torn one starts on
  // a line of its own, so only the torn line is lost.
  void append(const records::Segment& segment);
  // Appends the captions in one write; before open() it waits for it (the recorder opens
  // its journal first thing), so a caption the bridge acknowledged is on file. After
  // remove() it does nothing: the meeting is stored.
  void append_captions(std::span<const records::CaptionEvent> events) override;
  // Syncs lines written since the last sync, unless that was less than a second ago;
  // the recorder calls it while it waits, so every line reaches the disk within about a
  // second. Every append calls it too.
  void sync();
  // Closes and deletes the file (the meeting is saved, or holds nothing); also ends the
  // wait of a journal that was never opened.
  void remove();

 private:
  void write_lines(std::string lines);  // mu_ held
  void sync_locked();                   // mu_ held

  std::mutex mu_;
  std::condition_variable settled_cv_;
  bool settled_ = false;        // guarded by mu_; open() or remove() has run
  UniqueFd fd_;                 // guarded by mu_
  std::filesystem::path path_;  // guarded by mu_
  bool torn_ = false;           // guarded by mu_; the last write may have left half a line
  bool warned_ = false;         // guarded by mu_; a write failure was logged
  bool unsynced_ = false;       // guarded by mu_; lines written since the last sync
  std::chrono::steady_clock::time_point synced_{};  // guarded by mu_
};

// The meeting a journal's text describes: head, and the transcript the recorder would
// have kept (kept_transcript) from the segments and the captions of every whole line
// that reads (a torn or foreign line is passed over); duration the latest time of any
// line. An error when the head does not read.
Result<records::Meeting> meeting_from_journal(std::string_view text);

// Tidies the meetings folder left by an earlier run, before any recorder starts:
//   - "<id>.json.tmp" that reads as the meeting <id> while "<id>.json" is missing is
//     saved as that meeting; every other "*.tmp" is removed;
//   - "<id>.journal" becomes the stored meeting <id> unless "<id>.json" already reads as
//     it; then, or once saved, it is removed (one with neither segments nor captions
//     too). One whose head does not read is moved aside as "<name>.corrupt-<unix_ms>";
//   - every "<id>.others.pcm" is removed (no recorder is running).
// Each meeting brought back is logged at WARN "recovered an interrupted meeting" with its
// id; the ids are given in the order they were saved. A save that fails keeps the
// journal or temporary file for the next start.
std::vector<std::string> recover_interrupted_meetings(const std::filesystem::path& dir,
                                                      std::uint64_t now_unix_ms);

}  // namespace quorbel::meeting
