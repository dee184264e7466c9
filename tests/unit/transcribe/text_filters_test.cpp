// The text rules around a transcript: the invented closing credit, the silence phrases,
// the prompt, and the MIME type of a chosen file.
#include <gtest/gtest.h>

#include <string>

#include "transcribe/audio_mime.h"
#include "transcribe/dictation_prompt.h"
#include "transcribe/silence_hallucination.h"
#include "transcribe/trailing_hallucination.h"

namespace quorbel::transcribe {
namespace {

TEST(StripTrailingHallucination, CutsOneCreditAtTheEndOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Hello there. Thanks for watching!", "Hello there"},
      {"Thanks for watching", ""},
      {"Thanks for watching, everyone, see you tomorrow",
       "Thanks for watching, everyone, see you tomorrow"},
      // Only one phrase goes: the cut of "subtitles by" leaves the earlier one in place.
      {"Thank you for watching. Subtitles by", "Thank you for watching"},
      {"  hello  ", "hello"},
      {"\n\thello world \u3000", "hello world"},
      // Speech that merely contains a credit phrase near the end is kept.
      {"I wanted to say thanks for watching the kids",
       "I wanted to say thanks for watching the kids"},
      {"Call me. Thanks for watching 2", "Call me. Thanks for watching 2"},
      // Junk after the phrase, within ten bytes, still counts.
      {"See you. Thanks for watching!!! :)", "See you"},
      // The longer credit is cut whole.
      {"Great talk. Closed captions by", "Great talk"},
      {"Bye. Subtitles by the subvol.tv community", "Bye"},
      {"Okay... please like and subscribe.", "Okay"},
      {"That's it! Don't forget to subscribe", "That's it"},
      // Only spaces, line feeds, "!", "," and "." are dropped before the cut.
      {"Done;\tThanks for watching", "Done;\t"},
      {"Done\r\nThanks for watching", "Done\r"},
      // Lower-casing changes byte lengths before the match; the cut still falls on it.
      {"\u0130stanbul \u1E9E\u1E9E. THANKS FOR WATCHING", "\u0130stanbul \u1E9E\u1E9E"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_trailing_hallucination(c.in), c.out);
  }
}

TEST(IsWhisperHallucination, MatchesNormalisedSilencePhrasesOnly) {
  struct Case {
    std::string text;
    bool hallucination;
  };
  const Case cases[] = {
      {"Thank you.", true},
      {"  Thanks for watching!!  ", true},
      {"THANK-YOU", false},  // "thankyou": the hyphen goes without leaving a blank
      {"...", true},         // nothing left: the empty text
      {"", true},
      {"Bye-bye.", false},
      {"Music", true},
      {"\u266A Music \u266A", true},
      {"Like   and\tsubscribe", true},
      {"Okay, let's go", false},
      {"You", true},
      {"You know", false},
      {"Thanks for listening", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_whisper_hallucination(c.text), c.hallucination);
  }
}

TEST(DictationPrompt, PutsTheTrimmedVocabularyBeforeTheStylePrompt) {
  struct Case {
    std::string vocabulary;
    bool cleanup;
    std::string prompt;
  };
  const Case cases[] = {
      {"", true, std::string(kCleanStylePrompt)},
      {" \t\n", false, std::string(kVerbatimStylePrompt)},
      {"  Quorbel, Ana Lund  ", true, "Quorbel, Ana Lund\n\n" + std::string(kCleanStylePrompt)},
      {"Kubernetes", false, "Kubernetes\n\n" + std::string(kVerbatimStylePrompt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vocabulary);
    EXPECT_EQ(dictation_prompt(c.vocabulary, c.cleanup), c.prompt);
  }
}

TEST(MimeForExtension, MapsTheLastExtensionCaseInsensitively) {
  struct Case {
    std::string name;
    std::string mime;
  };
  const Case cases[] = {
      {"Talk.MP3", "audio/mpeg"},
      {"x.mpga", "audio/mpeg"},
      {"a.m4a", "audio/mp4"},
      {"C:\\Talks\\Keynote.M4A", "audio/mp4"},
      {"v.mp4", "audio/mp4"},
      {"a.wav", "audio/wav"},
      {"a.oga", "audio/ogg"},
      {"a.webm", "audio/webm"},
      {"a.opus", "audio/opus"},
      {"a.FLAC", "audio/flac"},
      {"notes", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"x.aac", "application/octet-stream"},
      {"wav", "audio/wav"},  // no dot: the whole name is the extension
      {"song.", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mime_for_extension(c.name), c.mime);
  }
}

}  // namespace
}  // namespace quorbel::transcribe
