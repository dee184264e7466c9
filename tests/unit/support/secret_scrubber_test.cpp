#include "support/secret_scrubber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "log_capture/log_capture.h"
#include "support/base64.h"
#include "support/log.h"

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
      {"bearer in any case, several blanks", "bearer \t abc_DEF-12~+/ x", "bearer \t [redacted] x"},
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

// What escapers treat specially, blanks, letters beyond ASCII and a character beyond
// U+FFFF (a UTF-16 pair in JSON).
constexpr std::string_view kPassword = "pw <&>\"/é Łódź-Ωmega🔑";

// A sign-in service that echoes the password back, in each encoding one meets.
TEST_F(SecretScrubber, APasswordEchoedInAnyEncodingIsReplaced) {
  const ScopedSecret password(kPassword);
  struct Case {
    const char* name;
    std::string echoed;
  };
  const Case cases[] = {
      {"as sent", std::string(kPassword)},
      {"JSON, quotes escaped", R"(pw <&>\"/é Łódź-Ωmega🔑)"},
      {"JSON, ASCII only", R"(pw <&>\"/\u00e9 \u0141\u00f3d\u017a-\u03a9mega\ud83d\udd11)"},
      {"JSON, HTML-safe, upper-case hex, slash escaped",
       R"(pw \u003C\u0026\u003E\"\/\u00E9 \u0141\u00F3d\u017A-\u03A9mega\uD83D\uDD11)"},
      {"JSON, every character escaped",
       R"(\u0070\u0077\u0020\u003c\u0026\u003e\u0022\u002f\u00e9\u0020\u0141\u00f3\u0064)"
       R"(\u017a\u002d\u03a9\u006d\u0065\u0067\u0061\ud83d\udd11)"},
      {"a text's escapes", R"(pw <&>"/\xe9 \u0141\xf3d\u017a-\u03a9mega\U0001f511)"},
      {"a byte string's escapes",
       R"(pw <&>"/\xc3\xa9 \xc5\x81\xc3\xb3d\xc5\xba-\xce\xa9mega\xf0\x9f\x94\x91)"},
      {"escapes with braces", R"(pw <&>"/\u{e9} \u{141}\u{f3}d\u{17a}-\u{3a9}mega\u{1f511})"},
      {"URL-encoded", "pw%20%3C%26%3E%22%2F%C3%A9%20%C5%81%C3%B3d%C5%BA-%CE%A9mega%F0%9F%94%91"},
      {"URL-encoded, lower-case hex",
       "pw%20%3c%26%3e%22%2f%c3%a9%20%c5%81%c3%b3d%c5%ba-%ce%a9mega%f0%9f%94%91"},
      {"URL-encoded, slash left",
       "pw%20%3C%26%3E%22/%C3%A9%20%C5%81%C3%B3d%C5%BA-%CE%A9mega%F0%9F%94%91"},
      {"form-encoded", "pw+%3C%26%3E%22%2F%C3%A9+%C5%81%C3%B3d%C5%BA-%CE%A9mega%F0%9F%94%91"},
      {"base64", "cHcgPCY+Ii/DqSDFgcOzZMW6Lc6pbWVnYfCflJE="},
      {"base64, unpadded", "cHcgPCY+Ii/DqSDFgcOzZMW6Lc6pbWVnYfCflJE"},
      {"base64url", "cHcgPCY-Ii_DqSDFgcOzZMW6Lc6pbWVnYfCflJE="},
      {"base64url, unpadded", "cHcgPCY-Ii_DqSDFgcOzZMW6Lc6pbWVnYfCflJE"},
      {"base64 in a JSON string", R"(cHcgPCY+Ii\/DqSDFgcOzZMW6Lc6pbWVnYfCflJE=)"},
      {"base64 in a URL", "cHcgPCY%2BIi%2FDqSDFgcOzZMW6Lc6pbWVnYfCflJE%3D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scrub("refused: password=" + c.echoed + "; try again"),
              "refused: password=[redacted]; try again");
  }
}

std::string base64(std::string_view bytes, bool url) {
  std::string encoded = crypto::base64url_nopad(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!url) {
    for (char& c : encoded) c = c == '-' ? '+' : c == '_' ? '/' : c;
  }
  return encoded;
}

// Whether some run of base64 characters in `text`, read from any of its characters on,
// decodes to bytes that hold `secret`.
bool base64_reveals(std::string_view text, std::string_view secret) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  for (std::size_t start = 0; start < text.size(); ++start) {
    std::string bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = start; i < text.size() && value(text[i]) >= 0; ++i) {
      bits = (bits << 6) | static_cast<std::uint32_t>(value(text[i]));
      held += 6;
      if (held >= 8) {
        held -= 8;
        bytes += static_cast<char>((bits >> held) & 0xFF);
      }
    }
    if (bytes.find(secret) != std::string::npos) return true;
  }
  return false;
}

// A peer that echoes a whole request body in base64 puts the secret at any offset in it.
TEST_F(SecretScrubber, ASecretInsideALongerBase64TextIsReplacedAtEveryAlignment) {
  const std::string token = "eyJhbGciOi.eyJzdWIi.acc-TOKEN-sig";
  set_current(Current::AccessToken, token);
  const ScopedSecret password(kPassword);
  for (const std::string_view secret : {std::string_view(token), kPassword}) {
    for (const bool url : {false, true}) {
      for (std::size_t before = 0; before < 6; ++before) {
        for (std::size_t after = 0; after < 4; ++after) {
          SCOPED_TRACE(std::string(secret) + " url=" + std::to_string(url) +
                       " before=" + std::to_string(before) + " after=" + std::to_string(after));
          const std::string body = std::string("{\"x\":\"").substr(0, before) +
                                   std::string(secret) + std::string("\"}\n").substr(0, after);
          const std::string echoed = "echo " + base64(body, url) + " end";
          ASSERT_TRUE(base64_reveals(echoed, secret));
          const std::string scrubbed = scrub(echoed);
          EXPECT_NE(scrubbed.find(kRedacted), std::string::npos) << scrubbed;
          EXPECT_FALSE(base64_reveals(scrubbed, secret)) << scrubbed;
        }
      }
    }
  }
}

// The readings that undo escapes find secrets only: other escaped text, and a secret cut
// short, stay as they are.
TEST_F(SecretScrubber, EscapedTextWithoutASecretIsLeftAsItIs) {
  const ScopedSecret password(kPassword);
  set_current(Current::AccessToken, "acc-TOKEN-1");
  const std::string texts[] = {
      "100% sure, 50%off, %zz and a lone %",
      R"(C:\Users\new\x41\u00 \u{zz} \U0001 \)",
      "a+b=c + d",
      R"(pw <&>\"/\u00e9 \u0141\u00f3d\u017a-\u03a9meg)",
      "pw%20%3C%26%3E%22%2F%C3%A9%20%C5%81%C3%B3d%C5%BA-%CE%A9meg",
      "cHcgPCY+Ii/DqSDFgcOzZMW6Lc6pbWVn",
      "acc-TOKEN-2 c29tZXRoaW5nIGVsc2U=",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(scrub(text), text);
  }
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

// Escaped echoes go through the logger's quoting of fields as plain ones do.
TEST_F(SecretScrubber, AnEncodedEchoReachesNoLogLine) {
  const ScopedSecret password(kPassword);
  test::LogCapture logs;
  log::warn("merlisk::test",
            "rejected pw+%3C%26%3E%22%2F%C3%A9+%C5%81%C3%B3d%C5%BA-%CE%A9mega%F0%9F%94%91",
            {{"text", R"({"msg":"pw <&>\"/\u00e9 \u0141\u00f3d\u017a-\u03a9mega\ud83d\udd11"})"},
             log::display("e", "body cHcgPCY-Ii_DqSDFgcOzZMW6Lc6pbWVnYfCflJE")});
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0],
            R"(WARN merlisk::test: rejected [redacted] text="{\"msg\":\"[redacted]\"}" )"
            "e=body [redacted]");
}

}  // namespace
}  // namespace quorbel::secrets
