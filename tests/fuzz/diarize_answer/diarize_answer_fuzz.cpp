// The diarization answer's reader: segments it reads, written back as an answer, read
// to the same segments; an answer's error is reported as the failure; whatever does not
// read fails with the reader's text.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "diarize/diarize.h"
#include "support/text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace quorbel;

using quorbel::fuzz::check;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto segments = diarize::diarize_answer_segments(input);
  if (!segments.ok()) {
    check(starts_with(segments.error_text(), "diarize response parse failed: ") ||
          starts_with(segments.error_text(), "diarization failed: "));
  } else {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : *segments) {
      list.push_back({{"t_ms", s.t_ms}, {"speaker", s.speaker}, {"text", s.text}});
    }
    const auto again = diarize::diarize_answer_segments(nlohmann::json{{"segments", list}}.dump());
    check(again.ok() && *again == *segments);
  }
  const std::string message = text::repair_utf8(input);
  const auto failed = diarize::diarize_answer_segments(
      nlohmann::json{{"error", message}, {"segments", nlohmann::json::array()}}.dump());
  check(!failed.ok() && failed.error_text() == "diarization failed: " + message);
  return 0;
}
