// The backend's answer to a diarization request: the system-audio transcript split by
// speaker. Read only. A non-null `error`, even an empty one, means the answer failed,
// whatever `segments` holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.h"

namespace quorbel::records {

// Same fields and order as `Segment`.
struct DiarizeSegment {
  std::uint64_t t_ms = 0;
  std::string speaker;
  std::string text;

  static constexpr std::string_view record_name = "DiarizeSegment";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("t_ms", &DiarizeSegment::t_ms),
                      required("speaker", &DiarizeSegment::speaker),
                      required("text", &DiarizeSegment::text)};
  }
  bool operator==(const DiarizeSegment&) const = default;
};

// `error` is declared first, so it is the first element of the array form. Both fields
// may be left off the end of that form; `error` still reads null as none.
struct DiarizeResponse {
  std::optional<std::string> error;
  std::vector<DiarizeSegment> segments;

  static constexpr std::string_view record_name = "DiarizeResponse";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{defaulted("error", &DiarizeResponse::error),
                      defaulted("segments", &DiarizeResponse::segments)};
  }
  bool operator==(const DiarizeResponse&) const = default;
};

}  // namespace quorbel::records
