// The readers of the models' answers: the notes object and the wiki's plan and write
// answers inside free text. The cut is a part of the answer, stable when applied again,
// and braced when the answer has a brace pair; whatever reads, written back and put
// between brace-free prose, reads again to the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "notes/meeting_notes.h"
#include "records/json_write.h"
#include "records/meeting_records.h"
#include "records/wiki_records.h"
#include "support/text.h"
#include "tests/fuzz/fuzz_check.h"
#include "wiki/wiki_llm.h"

namespace {

using namespace quorbel;

using quorbel::fuzz::check;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string in_prose(const std::string& json) {
  return "  Here is what you asked for:\n```json\n" + json + "\n```\nAnything else?\n";
}

template <class Record, class Read>
void round_trip(std::string_view answer, Read read) {
  auto first = read(answer);
  if (!first.ok()) return;
  const std::string compact = records::write_compact(*first);
  auto again = read(in_prose(compact));
  check(again.ok());
  check(*again == *first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);

  const std::string_view cut = wiki::extract_json_object(answer);
  check(cut.empty() ||
        (cut.data() >= answer.data() && cut.data() + cut.size() <= answer.data() + answer.size()));
  check(wiki::extract_json_object(cut) == cut);
  const std::size_t open = cut.find('{');
  if (!cut.empty() && cut.front() == '{' && cut.back() == '}' && cut.size() >= 2) {
    // The first "{" and the last "}" of the answer.
    check(answer.find('{') == static_cast<std::size_t>(cut.data() - answer.data()));
    check(answer.rfind('}') ==
          static_cast<std::size_t>(cut.data() - answer.data()) + cut.size() - 1);
  } else {
    check(open == std::string_view::npos || cut.find('}', open) == std::string_view::npos);
  }

  auto notes = notes::parse_notes_json(answer);
  if (notes.ok()) {
    check(!text::trim(notes->title).empty() || !text::trim(notes->tldr).empty());
  } else {
    check(starts_with(notes.error_text(), "could not parse notes JSON: ") ||
          notes.error_text() == "notes JSON was empty");
  }
  round_trip<records::MeetingNotes>(answer,
                                    [](std::string_view a) { return notes::parse_notes_json(a); });
  round_trip<records::PlanResponse>(answer,
                                    [](std::string_view a) { return wiki::read_plan_response(a); });
  round_trip<records::WriteResponse>(
      answer, [](std::string_view a) { return wiki::read_write_response(a); });
  return 0;
}
