// The transcription answer's readers. The trailing-credit cut gives a beginning of the
// trimmed text and removes only a tail holding one of its phrases; the answer reader
// gives the cut of the `text` it was sent; the retry-after reader gives back any number
// written as a header value and 60 for anything that is not one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "support/text.h"
#include "tests/fuzz/fuzz_check.h"
#include "transcribe/trailing_hallucination.h"
#include "transcribe/transcribe_request.h"

namespace {

using namespace quorbel;

using quorbel::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string trimmed = text::trim(input);
  const std::string cut = transcribe::strip_trailing_hallucination(input);
  check(trimmed.compare(0, cut.size(), cut) == 0);
  if (cut.size() < trimmed.size()) {
    const std::string tail = text::to_lower(std::string_view(trimmed).substr(cut.size()));
    bool named = false;
    for (std::string_view phrase : transcribe::trailing_hallucinations()) {
      named = named || tail.find(phrase) != std::string::npos;
    }
    check(named);
  }

  const std::string valid = text::repair_utf8(input);
  const auto answer = transcribe::transcribe_answer_text(nlohmann::json{{"text", valid}}.dump());
  check(answer.ok() && *answer == transcribe::strip_trailing_hallucination(valid));
  (void)transcribe::transcribe_answer_text(input);

  std::uint64_t n = 0;
  std::memcpy(&n, data, std::min(size, sizeof n));
  check(transcribe::retry_after_seconds(std::to_string(n)) == n);
  check(transcribe::retry_after_seconds("+" + std::to_string(n)) == n);
  check(transcribe::retry_after_seconds(std::nullopt) == transcribe::kDefaultRetryAfterSeconds);
  const std::uint64_t read = transcribe::retry_after_seconds(input);
  if (read != transcribe::kDefaultRetryAfterSeconds) {
    for (char ch : input) {
      const auto b = static_cast<unsigned char>(ch);
      check(b == '\t' || (b >= 0x20 && b < 0x7f));
    }
    check(input.find_first_of("0123456789") != std::string_view::npos);
  }
  return 0;
}
