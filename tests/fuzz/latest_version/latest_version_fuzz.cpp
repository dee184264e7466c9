// The release sources' version reader: whatever version it finds has no leading "v"; a
// "version" member wins over "tag_name"; a version written back with any number of
// leading "v" reads back the same.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/update_check.h"
#include "support/text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace quorbel;

using quorbel::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const nlohmann::json document = nlohmann::json::parse(input, nullptr, false);
  if (!document.is_discarded()) {
    const auto version = commands::parse_latest_version(document);
    if (version.ok()) {
      check(version->empty() || version->front() != 'v');
      check(document.is_object());
    } else {
      check(version.error_text() == "no version in response");
    }
  }
  const std::string text = text::repair_utf8(input);
  std::string bare = text;
  bare.erase(0, bare.find_first_not_of('v'));
  for (const nlohmann::json& doc : {nlohmann::json{{"version", "v" + text}, {"tag_name", "other"}},
                                    nlohmann::json{{"tag_name", "vv" + text}, {"name", "x"}}}) {
    const auto back = commands::parse_latest_version(doc);
    check(back.ok() && *back == bare);
  }
  check(!commands::parse_latest_version(nlohmann::json{{"version", 1}, {"tag_name", text}}).ok());
  return 0;
}
