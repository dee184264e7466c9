// Folding one calendar day into the wiki. The model first sees the catalog of every page
// and the day's material and plans (pages to re-read, pages to create, or skip the day);
// then it sees the chosen pages and writes the pages the day changes. Every page it
// returns is stored (but one deleted since the ingest read it), one journal line is
// appended and the day is marked processed. A day with fewer than 40 words is marked
// processed without asking the model.
//
// Threads: blocks its caller through two model calls. Its callers hold the ingest lock,
// so it is the only writer of the wiki folder while it runs; the user may still delete
// pages meanwhile, and a page deleted after the ingest read it is not written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/backend_client.h"
#include "records/wiki_records.h"
#include "support/result.h"
#include "wiki/wiki_llm.h"

namespace quorbel::wiki {

inline constexpr std::size_t kMaterialWordMinimum = 40;
inline constexpr std::size_t kMaterialLimit = 24'000;  // bytes
inline constexpr std::size_t kReadSlugLimit = 8;
inline constexpr std::size_t kPageBodyLimit = 6'000;  // bytes
inline constexpr std::size_t kWrittenPageLimit = 12;
inline constexpr std::size_t kTagLimit = 6;
inline constexpr std::size_t kSummaryLimit = 200;  // bytes
inline constexpr std::uint32_t kPlanMaxTokens = 900;
inline constexpr std::uint32_t kWriteMaxTokens = 4'000;
inline constexpr std::string_view kTruncationMarker = "\n[...truncated...]";
inline constexpr std::string_view kEmptyCatalog = "(the wiki is empty — this is the first ingest)";

// The three results of a finished day.
inline constexpr std::string_view kTooLittle = "skipped (too little material)";
inline constexpr std::string_view kNothingWorthKeeping = "skipped (nothing worth keeping)";

std::string_view wiki_plan_prompt();
std::string_view wiki_write_prompt();

// What an ingest needs of its surroundings: the model's back-off waits, the clock that
// names a state file set aside, and the backend the model is asked through.
struct IngestEnv {
  Sleeper sleep;
  std::function<std::int64_t()> unix_ms;
  const auth::BackendClient& backend;
};

// "updated <n> pages", kTooLittle or kNothingWorthKeeping, each with the day marked
// processed; otherwise an error, the day left pending (except when the journal line of
// a skipped day fails, which comes after the mark).
Result<std::string> ingest_day(const std::filesystem::path& wiki_dir, std::string_view token,
                               std::string_view day, std::string_view material,
                               const IngestEnv& env);

// The text when it has at most `limit` bytes; else its longest prefix of whole
// characters that start below `limit`, followed by kTruncationMarker.
std::string truncate_with_marker(std::string_view text, std::size_t limit);

// Trimmed, without leading "#", lower-cased, empty ones dropped; at most six.
std::vector<std::string> clean_tags(const std::vector<std::string>& tags);

}  // namespace quorbel::wiki
