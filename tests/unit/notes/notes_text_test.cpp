/*
 * Exercises the helpers that turn stored speaker ids and segments into readable text, and that
 * shorten long text. The label rules are checked first on their own, then through the transcript,
 * whose lines start with those same labels. The shortening tests build inputs of exact byte
 * lengths, since limits, head and tail are all counted in bytes.
 */
#include "notes/notes_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quorbel::notes {
namespace {

using Names = std::map<std::string, std::string>;

TEST(SpeakerLabel, DefaultLabelsAndNumberedSpeakers) {
  struct Case {
    const char* speaker;
    const char* label;
  };
  // The number must fit 32 unsigned bits: 4294967295 becomes a label, while one more falls back to
  // the raw id. Leading zeros and a plus sign are accepted and dropped; a minus sign, trailing
  // letters or a capital S leave the id unchanged.
  const Case cases[] = {
      {"you", "You"},
      {"others", "Others"},
      {"s2", "Speaker 2"},
      {"s007", "Speaker 7"},
      {"s+5", "Speaker 5"},
      {"s4294967295", "Speaker 4294967295"},
      {"s4294967296", "s4294967296"},
      {"s-1", "s-1"},
      {"s", "s"},
      {"s+", "s+"},
      {"sX", "sX"},
      {"s1a", "s1a"},
      {"S2", "S2"},
      {"You", "You"},
      {"", ""},
      {"s00000000000000000000012", "Speaker 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speaker);
    EXPECT_EQ(speaker_label({}, c.speaker), c.label);
  }
}

TEST(SpeakerLabel, UserNamesWinUnlessBlank) {
  // A name of nothing but blanks counts as not set, so "you" gets its default label back.
  const Names names = {{"s1", "  Ana  "}, {"you", " \t "}, {"others", "Ben"}};
  EXPECT_EQ(speaker_label(names, "s1"), "Ana");
  EXPECT_EQ(speaker_label(names, "you"), "You");
  EXPECT_EQ(speaker_label(names, "others"), "Ben");
}

TEST(MeetingTranscriptText, OneTrimmedLinePerSegmentBlankOnesIncluded) {
  const std::vector<records::Segment> segments = {
      {0, "you", "  Hello  "}, {5, "s1", "Hi"}, {9, "others", "   "}};
  EXPECT_EQ(meeting_transcript_text(segments, {}), "You: Hello\nSpeaker 1: Hi\nOthers: \n");
  EXPECT_EQ(meeting_transcript_text(segments, {{"s1", "Ana"}}), "You: Hello\nAna: Hi\nOthers: \n");
  EXPECT_EQ(meeting_transcript_text({}, {}), "");
}

TEST(TruncateMiddle, KeepsTextsWithinTheLimitAndCutsLongerOnesAtCharacterBoundaries) {
  const std::string exact(100'000, 'a');
  EXPECT_EQ(truncate_middle(exact, 100'000, 30'000), exact);

  // The text is 100,001 bytes, one over the limit. The tail gets 100,000 - 30,000 = 70,000 bytes,
  // so just one 'm' is lost.
  std::string longer =
      std::string(30'000, 'h') + std::string(40'001, 'm') + std::string(30'000, 't');
  const std::string cut = truncate_middle(longer, 100'000, 30'000);
  EXPECT_EQ(cut, std::string(30'000, 'h') + std::string(kMiddleOmitted) + std::string(40'000, 'm') +
                     std::string(30'000, 't'));
  // The 54 bytes of the marker come on top of the limit.
  EXPECT_EQ(cut.size(), 30'000 + 54 + 70'000u);
  EXPECT_EQ(cut.substr(cut.size() - 70'000), longer.substr(longer.size() - 70'000));

  // "é" (2 bytes) straddles offset 30,000: it stays whole in the head. "€" (3 bytes)
  // straddles the tail's offset: the tail starts after it.
  std::string multi = std::string(29'999, 'a') + "\xc3\xa9" + std::string(39'999, 'b');
  multi += "\xe2\x82\xac" + std::string(69'999, 'c');
  ASSERT_GT(multi.size(), 100'000u);
  // The text has 140,002 bytes, so this is 70,002, the last byte of the "€" that begins at 70,000.
  const std::size_t tail_offset = multi.size() - 70'000;
  ASSERT_EQ(multi.substr(tail_offset - 2, 3), "\xe2\x82\xac");
  const std::string m = truncate_middle(multi, 100'000, 30'000);
  EXPECT_EQ(m, std::string(29'999, 'a') + "\xc3\xa9" + std::string(kMiddleOmitted) +
                   std::string(69'999, 'c'));
  EXPECT_LE(m.size(), 100'057u);
}

TEST(TruncateMiddle, HeadLargerThanTheLimitLeavesNoTail) {
  // The head is kept whole even above the limit, and the tail length stops at zero instead of
  // wrapping around.
  EXPECT_EQ(truncate_middle("abcdefghij", 4, 6), "abcdef" + std::string(kMiddleOmitted));
  EXPECT_EQ(truncate_middle("abcdefghij", 4, 0), std::string(kMiddleOmitted) + "ghij");
}

}  // namespace
}  // namespace quorbel::notes
