/*
 * Checks how the wiki's records pass between JSON text and structs, from both sides. Model answers
 * and stored state go through a strict reader that yields a complete value or one error with its
 * position, while command results go through the compact writer. The state tests work on real
 * files in a temporary folder: marking a day reads state.json, changes the date list and writes it
 * back, and loading shows what a later run would see. A state file that does not read loads as
 * empty, but its bytes are kept under another name once a new state is written.
 */
#include "records/wiki_records.h"

#include <gtest/gtest.h>

#include "record_cases.h"
#include "records/json_write.h"

namespace quorbel::records {
namespace {

// Each row gives the input and either the whole expected value with an empty error, or no value
// with the exact error text. The column counts characters from 1 and names the last one read when
// the fault showed: in {"skip":null} the null fills columns 9 to 12, so the error is at column 12.
TEST(WikiRecords, ModelAnswersAreAcceptedOrRejectedWhole) {
  // A missing key takes its default, but null does not stand in for one. A planned page needs its
  // slug; title and type may be absent in both the object and the array form, so ["idea-box"]
  // reads while [] fails. A repeated key is refused at the key itself, column 19, before its
  // second value is read. After the value, white space may follow but no other text.
  testing::expect_reads<PlanResponse>({
      {"empty object", "{}", PlanResponse{}, ""},
      {"empty array", "[]", PlanResponse{}, ""},
      {"full plan",
       R"({"read_slugs":["morning-routine"],"new_pages":[{"slug":"deep-work","title":"Deep work","type":"habit"},{"slug":"x"}],"skip":false})",
       PlanResponse{
           {"morning-routine"}, {{"deep-work", "Deep work", "habit"}, {"x", "", ""}}, false},
       ""},
      {"array form with a page in array form", R"([[],[["idea-box"]],true])",
       PlanResponse{{}, {{"idea-box", "", ""}}, true}, ""},
      {"skip null", R"({"skip":null})", std::nullopt,
       "invalid type: null, expected a boolean at line 1 column 12"},
      {"read_slugs null", R"({"read_slugs":null})", std::nullopt,
       "invalid type: null, expected a sequence at line 1 column 18"},
      {"skip as text", R"({"skip":"yes"})", std::nullopt,
       "invalid type: string \"yes\", expected a boolean at line 1 column 13"},
      {"a page without slug", R"({"new_pages":[{"title":"Habits"}]})", std::nullopt,
       "missing field `slug` at line 1 column 32"},
      {"a page in an empty array", R"({"new_pages":[[]]})", std::nullopt,
       "invalid length 0, expected struct PlannedPage with 3 elements at line 1 column 16"},
      {"a repeated key", R"({"skip":true,"skip":false})", std::nullopt,
       "duplicate field `skip` at line 1 column 19"},
      {"text after the value", "{} and more", std::nullopt,
       "trailing characters at line 1 column 4"},
      {"white space after the value", "{}\n\n", PlanResponse{}, ""},
  });
  // Here a page must have a body, while kind, tags and summary fall back to empty. The missing
  // body is reported at the brace that closes the page, column 34, since until then the key could
  // still come.
  testing::expect_reads<WriteResponse>({
      {"no pages", R"({"pages":[],"log_entry":"Nothing new."})", WriteResponse{{}, "Nothing new."},
       ""},
      {"empty object", "{}", WriteResponse{}, ""},
      {"array form", R"([[],"Quiet day."])", WriteResponse{{}, "Quiet day."}, ""},
      {"log entry null", R"({"log_entry":null})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 17"},
      {"a page with its defaults", R"({"pages":[{"slug":"a","title":"A","body":"See [[b]]."}]})",
       WriteResponse{{WrittenPage{"a", "A", "", {}, "", "See [[b]]."}}, ""}, ""},
      {"a page in array form of six", R"({"pages":[["a","A","concept",["t"],"s","b"]]})",
       WriteResponse{{WrittenPage{"a", "A", "concept", {"t"}, "s", "b"}}, ""}, ""},
      {"a page summary null", R"({"pages":[{"slug":"a","title":"A","summary":null,"body":"b"}]})",
       std::nullopt, "invalid type: null, expected a string at line 1 column 48"},
      {"a page without body", R"({"pages":[{"slug":"a","title":"A"}]})", std::nullopt,
       "missing field `body` at line 1 column 34"},
  });
  // The body is the last of the six positions and has no default, so an array that stops after
  // five is refused, unlike the short arrays of a planned page.
  testing::expect_reads<WrittenPage>({
      {"array form of five", R"(["a","A","concept",[],""])", std::nullopt,
       "invalid length 5, expected struct WrittenPage with 6 elements at line 1 column 25"},
  });
  // The date list has no default: an empty array is an error here, where the two response types
  // above accept one.
  testing::expect_reads<WikiState>({
      {"array form of none", "[]", std::nullopt,
       "invalid length 0, expected struct WikiState with 1 element at line 1 column 2"},
      {"array form", R"([["2025-03-10"]])", WikiState{{"2025-03-10"}}, ""},
  });
}

// Loading reports no error: a missing file, a missing key, a wrong element type and bad UTF-8 all
// give the empty state. One bad element discards the good dates beside it, whereas unknown keys
// are ignored and the dates kept.
TEST(WikiRecords, StateReadsAsEmptyWhenItCannotBeUsed) {
  testing::TempDir dir;
  const auto wiki = dir / "wiki";
  struct Case {
    std::string name;
    // No value means that no file is written for the case, which differs from an empty file.
    std::optional<std::string> bytes;
    WikiState expected;
  };
  const Case cases[] = {
      {"no file", std::nullopt, {}},
      {"required key missing", "{}", {}},
      {"a number among the dates", R"({"processed_dates":["2025-03-10",5]})", {}},
      {"not UTF-8", "{\"processed_dates\":[\"\xff\"]}", {}},
      {"extra keys", R"({"processed_dates":["2025-03-10"],"version":2})", {{"2025-03-10"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case wrote, so that a case without a file cannot read an older one.
    std::filesystem::remove_all(wiki);
    if (c.bytes) testing::write_bytes(wiki / "state.json", *c.bytes);
    EXPECT_EQ(load_wiki_state(wiki), c.expected);
  }
}

TEST(WikiRecords, MarkingADayKeepsTheListSortedAndWritesItPretty) {
  testing::TempDir dir;
  const auto wiki = dir / "data" / "wiki";  // not there yet
  // The days arrive as 11, 9, 11: the second call has to sort its date in front, and the third
  // must not add a duplicate. The first call also has to create both missing folders.
  ASSERT_TRUE(mark_day_processed(wiki, "2025-03-11", 1).ok());
  ASSERT_TRUE(mark_day_processed(wiki, "2025-03-09", 2).ok());
  ASSERT_TRUE(mark_day_processed(wiki, "2025-03-11", 3).ok());
  // The comparison is byte for byte: two spaces of indent and no line break after the last brace.
  EXPECT_EQ(testing::read_bytes(wiki / "state.json"), R"({
  "processed_dates": [
    "2025-03-09",
    "2025-03-11"
  ]
})");

  // A day already present leaves the list as read, unsorted or not; extra keys go.
  testing::write_bytes(wiki / "state.json", R"({"processed_dates":["b","a"],"version":2})");
  // The file is written again although the day is already listed, which is why the compact input
  // comes back indented and without its version key.
  ASSERT_TRUE(mark_day_processed(wiki, "a", 4).ok());
  EXPECT_EQ(testing::read_bytes(wiki / "state.json"),
            "{\n  \"processed_dates\": [\n    \"b\",\n    \"a\"\n  ]\n}");
  // The extra key did not make the file count as unreadable, so no copy was set aside, and no
  // temporary file stays behind either.
  EXPECT_EQ(testing::entries(wiki), std::vector<std::string>{"state.json"});
}

TEST(WikiRecords, StateThatDoesNotReadIsMovedAsideBeforeTheNextWrite) {
  testing::TempDir dir;
  const auto wiki = dir / "wiki";
  const std::string bad = R"({"processed_dates":["2025-03-10",5]})";
  testing::write_bytes(wiki / "state.json", bad);
  // The last argument becomes the suffix of the name under which the unreadable file is kept.
  ASSERT_TRUE(mark_day_processed(wiki, "2025-03-12", 1765000000042).ok());
  EXPECT_EQ(testing::entries(wiki),
            (std::vector<std::string>{"state.json", "state.json.corrupt-1765000000042"}));
  EXPECT_EQ(testing::read_bytes(wiki / "state.json.corrupt-1765000000042"), bad);
  // The new state starts from nothing: 2025-03-10, readable in the old file, is not carried over.
  EXPECT_EQ(load_wiki_state(wiki), WikiState{{"2025-03-12"}});
}

TEST(WikiRecords, CommandResultsAreCompact) {
  struct Case {
    std::string name;
    // Holds finished text rather than a record, so that one table can cover several record types.
    std::string written;
    std::string expected;
  };
  // Lists keep the order they were given, and empty ones are written as [] rather than left out.
  // In the page case the value holds real line breaks, while the raw string expects them as the
  // two characters \n, the JSON escape.
  const Case cases[] = {
      {"status",
       write_compact(WikiStatus{3, {"2025-03-11", "2025-03-10"}, {"## [2025-03-09] ingest | x"}}),
       R"({"pages":3,"pending":["2025-03-11","2025-03-10"],"log_tail":["## [2025-03-09] ingest | x"]})"},
      {"empty status", write_compact(WikiStatus{}), R"({"pages":0,"pending":[],"log_tail":[]})"},
      {"page",
       write_compact(WikiPage{"deep-work",
                              "Deep work",
                              "habit",
                              {"focus"},
                              "One line.",
                              {"2025-03-10"},
                              "2025-03-10",
                              "# Deep work\n\nSee [[focus]]."}),
       R"({"slug":"deep-work","title":"Deep work","kind":"habit","tags":["focus"],"summary":"One line.",)"
       R"("sources":["2025-03-10"],"updated":"2025-03-10","body":"# Deep work\n\nSee [[focus]]."})"},
      {"graph",
       write_compact(WikiGraph{
           {GraphNode{"a", "A", "concept", {}, 12, 1}, GraphNode{"b", "B", "idea", {"t"}, 0, 1}},
           {GraphEdge{0, 1}}}),
       R"({"nodes":[{"slug":"a","title":"A","kind":"concept","tags":[],"words":12,"degree":1},)"
       R"({"slug":"b","title":"B","kind":"idea","tags":["t"],"words":0,"degree":1}],"edges":[{"a":0,"b":1}]})"},
      {"empty graph", write_compact(WikiGraph{}), R"({"nodes":[],"edges":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written, c.expected);
  }
}

}  // namespace
}  // namespace quorbel::records
