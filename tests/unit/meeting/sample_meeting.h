// A short stored meeting, with notes when given a title.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "records/meeting_records.h"

namespace quorbel::meeting {

inline records::Meeting sample_meeting(std::string id, std::uint64_t started,
                                       std::string title = "") {
  records::Meeting m;
  m.id = std::move(id);
  m.started_at_ms = started;
  m.duration_ms = 60'000;
  m.language = "auto";
  m.segments = {{0, "you", "Hello"}, {20'000, "others", "Hi"}};
  if (!title.empty()) m.notes = records::MeetingNotes{title, "short", "", {}, {"send the notes"}};
  return m;
}

}  // namespace quorbel::meeting
