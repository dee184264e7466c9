#include "meeting/live_captions.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorbel::meeting {
namespace {

using records::CaptionEvent;
using records::Segment;

TEST(LiveCaptions, SameIdUpdatesTheCaptionAndKeepsItsFirstTimeAndPlace) {
  state::LiveCaptions c;
  merge_caption_event(c, {"a", 1000, "Ana", "Hello"});
  merge_caption_event(c, {"b", 2000, "Ben", "Hi"});
  merge_caption_event(c, {"a", 5000, "Ana K.", "Hello there"});
  EXPECT_EQ(c.order, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c.entries.at("a"), (CaptionEvent{"a", 1000, "Ana K.", "Hello there"}));
}

TEST(LiveCaptions, RepeatedCaptionUnderNewIdIsDroppedOnlyRightAfterItself) {
  state::LiveCaptions c;
  merge_caption_event(c, {"a", 1, "Ana", "Yes"});
  merge_caption_event(c, {"b", 2, "Ana", "Yes"});  // same caption again
  EXPECT_EQ(c.order, (std::vector<std::string>{"a"}));
  merge_caption_event(c, {"c", 3, "Ben", "No"});
  merge_caption_event(c, {"d", 4, "Ana", "Yes"});  // another came between
  EXPECT_EQ(c.order, (std::vector<std::string>{"a", "c", "d"}));
  merge_caption_event(c, {"e", 5, "Ana ", "Yes"});  // not exactly the same name
  EXPECT_EQ(c.order.size(), 4u);
}

TEST(LiveCaptions, BlankNameOrTextIsIgnored) {
  state::LiveCaptions c;
  merge_caption_event(c, {"a", 1, " \t", "text"});
  merge_caption_event(c, {"b", 1, "Ana", "\u00a0 "});
  merge_caption_event(c, {"c", 1, "", ""});
  EXPECT_TRUE(c.empty());
  EXPECT_TRUE(c.entries.empty());
}

TEST(LiveCaptions, NewIdsBeyondTheLimitAreDroppedAndCounted) {
  state::LiveCaptions c;
  for (std::size_t i = 0; i < kLiveCaptionLimit + 3; ++i) {
    merge_caption_event(c, {"id" + std::to_string(i), i, "Ana", "line " + std::to_string(i)});
  }
  EXPECT_EQ(c.order.size(), kLiveCaptionLimit);
  EXPECT_EQ(c.entries.size(), kLiveCaptionLimit);
  EXPECT_EQ(c.dropped, 3u);
  // A known id still updates when the store is full.
  merge_caption_event(c, {"id0", 99, "Ana", "changed"});
  EXPECT_EQ(c.entries.at("id0").text, "changed");
  EXPECT_EQ(c.dropped, 3u);
  clear_live_captions(c);
  EXPECT_TRUE(c.order.empty());
  EXPECT_TRUE(c.entries.empty());
  EXPECT_EQ(c.dropped, 0u);
  EXPECT_TRUE(captions_to_segments(c, 0).empty());
}

// A sender of ever new megabyte captions, or of one caption grown ever longer, fills the
// store only up to its byte bound; what it holds still converts.
TEST(LiveCaptions, CaptionsBeyondTheByteLimitAreDroppedAndCounted) {
  constexpr std::size_t kMiB = 1024 * 1024;
  state::LiveCaptions c;
  for (int i = 0; i < 9; ++i) {
    merge_caption_event(c, {"b" + std::to_string(i), 1, "Ana", std::string(kMiB, char('a' + i))});
  }
  // Each takes 1 MiB and 5 bytes of id and name: the eighth would pass 8 MiB.
  EXPECT_EQ(c.order.size(), 7u);
  EXPECT_EQ(c.bytes, 7 * (kMiB + 5));
  EXPECT_EQ(c.dropped, 2u);
  EXPECT_LE(c.bytes, kLiveCaptionByteLimit);

  // Growing a known caption past the bound is refused; it keeps its text.
  merge_caption_event(c, {"b0", 1, "Ana", std::string(2 * kMiB, 'z')});
  EXPECT_EQ(c.entries.at("b0").text, std::string(kMiB, 'a'));
  EXPECT_EQ(c.dropped, 3u);
  // Shrinking one makes room again.
  merge_caption_event(c, {"b0", 1, "Ana", "short"});
  EXPECT_EQ(c.bytes, 6 * (kMiB + 5) + 10);
  merge_caption_event(c, {"late", 1, "Ben", std::string(kMiB, 'l')});
  EXPECT_EQ(c.order.back(), "late");
  EXPECT_EQ(captions_to_segments(c, 0).size(), 8u);

  clear_live_captions(c);
  EXPECT_EQ(c.bytes, 0u);
}

TEST(LiveCaptions, SegmentsAreTrimmedTimedFromTheStartAndSortedStably) {
  state::LiveCaptions c;
  merge_caption_event(c, {"a", 10'500, "  YoU ", " first "});
  merge_caption_event(c, {"b", 9'000, "Ana", "too early"});
  merge_caption_event(c, {"c", 10'000, "you two", "kept name"});
  merge_caption_event(c, {"d", 9'500, "Ben", "also early"});
  const std::vector<Segment> want = {
      {0, "Ana", "too early"},  // before the start: 0, arrival order among equals
      {0, "you two", "kept name"},
      {0, "Ben", "also early"},
      {500, "you", "first"},
  };
  EXPECT_EQ(captions_to_segments(c, 10'000), want);
}

TEST(LiveCaptions, OnlyACaptionThatChangesTheStoreIsToBeJournalled) {
  state::LiveCaptions c;
  struct Case {
    CaptionEvent event;
    bool changes;
  };
  const Case cases[] = {
      {{"a", 1, "Ana", "Hel"}, true},
      {{"a", 2, "Ana", "Hello"}, true},   // a newer version of the same line
      {{"a", 3, "Ana", "Hello"}, false},  // the same version again
      {{"b", 4, "Ana", "Hello"}, false},  // the same caption under a new id
      {{"c", 5, " ", "x"}, false},
      {{"d", 6, "Ben", "Hi"}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.event.id + " " + k.event.text);
    EXPECT_EQ(merge_caption_event(c, k.event), k.changes);
  }
}

// The start of a meeting finds the captions of one stopped a moment ago whose recorder
// has not come for them yet: they stay that recorder's.
TEST(LiveCaptions, AStartSetsAsideTheCaptionsOfAStoppedMeetingUntilItsRecorderTakesThem) {
  struct Journal final : state::CaptionJournal {
    void append_captions(std::span<const CaptionEvent>) override {}
  };
  const auto first = std::make_shared<Journal>();
  const auto second = std::make_shared<Journal>();
  state::LiveCaptions c;
  merge_caption_event(c, {"early", 1, "Ana", "before any meeting"});
  open_live_captions(c, first);
  EXPECT_TRUE(c.empty()) << "a start empties the store";
  merge_caption_event(c, {"a", 10, "Ana", "first meeting"});

  open_live_captions(c, second);
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(c.journal, second);
  merge_caption_event(c, {"b", 20, "Ben", "second meeting"});

  EXPECT_TRUE(take_live_captions(c, nullptr).empty());
  const state::LiveCaptions taken_first = take_live_captions(c, first.get());
  EXPECT_EQ(taken_first.order, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(c.finishing.empty());
  EXPECT_FALSE(c.closed) << "the second meeting still records";
  EXPECT_TRUE(take_live_captions(c, first.get()).empty()) << "taken once";

  const state::LiveCaptions taken_second = take_live_captions(c, second.get());
  EXPECT_EQ(taken_second.order, (std::vector<std::string>{"b"}));
  EXPECT_TRUE(c.closed);
  EXPECT_TRUE(c.empty());
  // A later start opens the closed store without setting anything aside.
  open_live_captions(c, first);
  EXPECT_FALSE(c.closed);
  EXPECT_TRUE(c.finishing.empty());
}

TEST(LiveCaptions, ThreeCaptionLinesOrAnyWithoutATranscriptAreWhatTheMeetingKeeps) {
  const std::vector<Segment> live = {{0, "you", "spoken"}};
  const std::vector<Segment> two = {{1, "Ana", "a"}, {2, "Ben", "b"}};
  const std::vector<Segment> three = {{1, "Ana", "a"}, {2, "Ben", "b"}, {3, "Ana", "c"}};
  struct Case {
    const char* name;
    std::vector<Segment> live, captions, kept;
    bool from_captions;
  };
  const Case cases[] = {
      {"three captions replace the transcript", live, three, three, true},
      {"two captions leave the transcript", live, two, live, false},
      {"two captions without a transcript", {}, two, two, true},
      {"a transcript without captions", live, {}, live, false},
      {"neither", {}, {}, {}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const KeptTranscript got = kept_transcript(k.live, k.captions);
    EXPECT_EQ(got.segments, k.kept);
    EXPECT_EQ(got.from_captions, k.from_captions);
  }
}

TEST(LiveCaptions, BlankEntriesPutInDirectlyGiveNoSegment) {
  state::LiveCaptions c;
  c.order = {"a", "b", "missing"};
  c.entries["a"] = {"a", 5, " ", "text"};
  c.entries["b"] = {"b", 6, "Ana", "ok"};
  EXPECT_EQ(captions_to_segments(c, 0), (std::vector<Segment>{{6, "Ana", "ok"}}));
}

}  // namespace
}  // namespace quorbel::meeting
