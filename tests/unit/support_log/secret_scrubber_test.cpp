#include "support/secret_scrubber.h"

#include <string>

#include <gtest/gtest.h>

#include "support/log.h"
#include "log_capture/log_capture.h"

namespace quorbel::secrets {
namespace {

// Leaves the process-wide current tokens empty, whatever a test registered.
class SecretScrubber : public ::testing::Test {
 protected:
  ~SecretScrubber() override {
    set_current(Current::AccessToken, "");
    set_current(Current::RefreshToken, "");
  }
};

TEST_F(SecretScrubber, ReplacesEveryFormOfEveryRegisteredSecret) {
  set_current(Current::AccessToken, "acc-TOKEN-1");
  set_current(Current::RefreshToken, "ref-TOKEN-1");
  const ScopedSecret password(R"(pa"ss\word)");
  struct Case {
    const char* name;
    std::string text;
    std::string scrubbed;
  };
  const Case cases[] = {
      {"nothing secret", "status=400 text=\"bad request\"", "status=400 text=\"bad request\""},
      {"empty", "", ""},
      {"access token", "token acc-TOKEN-1 refused", "token [redacted] refused"},
      {"both tokens, twice", "acc-TOKEN-1/ref-TOKEN-1/acc-TOKEN-1",
       "[redacted]/[redacted]/[redacted]"},
      {"password as sent", R"(bad password pa"ss\word!)", "bad password [redacted]!"},
      {"password as a JSON body quotes it", R"({"password":"pa\"ss\\word"})",
       R"({"password":"[redacted]"})"},
      {"bearer header", "Authorization: Bearer eyJhbGci.eyJzdWIi.c2ln== next",
       "Authorization: Bearer [redacted] next"},
      {"bearer in any case, several blanks", "bearer \t abc_DEF-12~+/ x",
       "bearer \t [redacted] x"},
      {"bearer of a registered token", "Bearer acc-TOKEN-1", "Bearer [redacted]"},
      {"bearer without a token", "token_type: bearer, \"Bearer\" ",
       "token_type: bearer, \"Bearer\" "},
      {"at both ends", "ref-TOKEN-1 middle ref-TOKEN-1", "[redacted] middle [redacted]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scrub(c.text), c.scrubbed);
  }
}

TEST_F(SecretScrubber, AReplacedTokenIsForgottenAndAScopedSecretOnlyLivesWithItsScope) {
  set_current(Current::RefreshToken, "old-refresh");
  set_current(Current::RefreshToken, "new-refresh");
  EXPECT_EQ(scrub("old-refresh new-refresh"), "old-refresh [redacted]");
  {
    const ScopedSecret a("hunter2");
    {
      const ScopedSecret b("hunter2");  // the same value twice: each scope holds its own
    }
    EXPECT_EQ(scrub("pw hunter2"), "pw [redacted]");
  }
  EXPECT_EQ(scrub("pw hunter2"), "pw hunter2");
  set_current(Current::RefreshToken, "");
  EXPECT_EQ(scrub("new-refresh"), "new-refresh");
}

TEST_F(SecretScrubber, OverlappingSecretsAreReplacedOnceFromTheFirstStart) {
  const ScopedSecret shorter("abc");
  const ScopedSecret longer("abcdef");
  const ScopedSecret inner("red");  // also a piece of the replacement itself
  EXPECT_EQ(scrub("xabcdefx abcx red"), "x[redacted]x [redacted]x [redacted]");
}

// The logger scrubs every message and field itself, quoted or not, so no caller can leak
// what a peer echoed.
TEST_F(SecretScrubber, EveryLoggedMessageAndFieldIsScrubbed) {
  set_current(Current::AccessToken, "acc-Zz9");
  const ScopedSecret password("s3cr\"et");
  test::LogCapture logs;
  log::warn("merlisk::test", "rejected acc-Zz9",
            {{"text", "bad password s3cr\"et"},
             log::display("e", "Bearer acc-Zz9 and s3cr\"et"),
             {"header", "authorization: Bearer q1w2e3"}});
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0],
            "WARN merlisk::test: rejected [redacted] text=\"bad password [redacted]\" "
            "e=Bearer [redacted] and [redacted] header=\"authorization: Bearer [redacted]\"");
}

}  // namespace
}  // namespace quorbel::secrets
