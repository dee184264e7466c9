/*
 * Pins the three text checks on a model's answer with tables of inputs and results. strip_preamble
 * cuts chatty opening lines, looks_like_reply spots an answer where a cleaned text was wanted, and
 * word_overlap_ratio measures how much of the transcript survived. The functions share no state,
 * so a row can be added on its own.
 */
#include "cleanup/cleanup_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel::cleanup {
namespace {

TEST(StripPreamble, DropsAtMostTwoLeadingPreambleLines) {
  struct Case {
    std::string reply;
    std::string out;
  };
  // The length limit for a label counts the colon: 58 letters and ":" make 59 bytes and are cut,
  // 59 letters and ":" make 60 and stay. In the second row "Of course!" stays because two lines
  // are already gone.
  const Case cases[] = {
      {"Sure! Here's the cleaned text:\nHello, world.", "Hello, world."},
      {"Sure!\nHere is the polished text:\nOf course!\nHello", "Of course!\nHello"},
      {"Note:\n<transcript>Hello.</transcript>", "<transcript>Hello.</transcript>"},
      {"\n  \nHello", "Hello"},
      {"Hello:\r\nWorld", "World"},  // the CR belongs to the line, which is trimmed
      {"Polished text: Hello there", ""},
      {"Hello, world.\nSecond line.", "Hello, world.\nSecond line."},
      // A first line that stays ends the look, even when the second looks like a preamble.
      {"Hello.\nSure, here it is:", "Hello.\nSure, here it is:"},
      // A long line ending in ":" is content, not a label.
      {std::string(58, 'a') + ":\nx", "x"},
      {std::string(59, 'a') + ":\nx", std::string(59, 'a') + ":\nx"},
      {"  I'd be happy to help!\n\nThe meeting is at noon.  ", "The meeting is at noon."},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(strip_preamble(c.reply), c.out);
  }
}

TEST(LooksLikeReply, FlagsReplyOpenersTheTranscriptDidNotHave) {
  struct Case {
    std::string transcript;
    std::string cleaned;
    bool reply;
  };
  const Case cases[] = {
      {"what time is it right now", "Sure, it's noon.", true},
      {"yes that works", "Yes, that works.", false},  // the transcript opens the same way
      {"sure. fine", "Sure. Fine.", false},
      {"tell me about tides", "  Based on what you said, tides are", true},
      {"explain", "As an AI, I cannot", true},
      {"no problem at all", "No problem at all.", false},
      {"nothing to see", "Nothing to see.", false},  // "no" needs a blank, "," or "."
      {"write an email", "Here's a draft email:", true},
      {"hello there", "Hello there.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transcript + " -> " + c.cleaned);
    EXPECT_EQ(looks_like_reply(c.transcript, c.cleaned), c.reply);
  }
}

TEST(WordOverlapRatio, CountsEachCleanedWordOnceAndIgnoresFillers) {
  struct Case {
    std::string transcript;
    std::string cleaned;
    float ratio;
  };
  // The ratio is matched words over the transcript's words without fillers. "the cat the dog"
  // against "The cat." matches "the" once and "cat" once, 2 of 4, so 0.5. With nothing but fillers
  // to divide by, the result is 1.
  const Case cases[] = {
      {"um uh like", "Anything at all.", 1.0f},
      {"", "x", 1.0f},
      {"the cat the dog", "The cat.", 0.5f},
      {"the cat the dog", "The cat, the dog.", 1.0f},
      {"so um I went there", "So I went there.", 1.0f},
      {"what time is it", "It is 3 PM.", 0.5f},
      {"a b c d", "a a a a", 0.25f},
      {"Grüße an Zoë", "grüsse an zoë", 2.0f / 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transcript + " -> " + c.cleaned);
    EXPECT_FLOAT_EQ(word_overlap_ratio(c.transcript, c.cleaned), c.ratio);
  }
}

}  // namespace
}  // namespace quorbel::cleanup
