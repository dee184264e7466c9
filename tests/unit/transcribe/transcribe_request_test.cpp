/*
 * Checks how audio is uploaded for transcription and how the answer becomes text or a typed error,
 * by running the real client code against local HTTP servers. Each request test queues or sets a
 * reply on the fake backend, sends, then inspects both the result and the uploads the backend
 * recorded. Two tables cover the pure helpers that read the retry delay and word the errors. The
 * last fixture adds a fake sign-in service, so that a 401 can lead to a token refresh and one
 * resend.
 */
#include "transcribe/transcribe_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "auth/credential_entry.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "fake_backend/test_backend_client.h"
#include "fake_platform/fake_platform.h"
#include "records/account_records.h"
#include "records/json_write.h"
#include "signed_in_app/stored_session.h"
#include "test_env/deadline.h"
#include "test_http_server/test_http_server.h"
#include "transcribe/wav.h"

namespace quorbel::transcribe {
namespace {

using test::FakeBackend;
using test::Reply;

// Every sample has the same value, so equal counts give equal bytes. Tests can therefore call this
// again to get the expected upload instead of keeping a copy of what was sent.
std::string test_wav(std::size_t samples = 1600) {
  return encode_wav16k(std::vector<std::int16_t>(samples, 100)).value();
}

using test::status_reply;

// GoogleTest builds a new fixture for each test, so the recorded uploads start empty per test but
// pile up across the cases of one table.
class TranscribeRequestTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no case runs against a server
  // that did not start.
  void SetUp() override { ASSERT_TRUE(backend.start().ok()); }

  // The defaults form a request that succeeds, so a case passes only what it varies. The audio and
  // file name are fixed; tests that need others call transcribe_request directly.
  TranscribeResult<std::string> send(std::string_view prompt = "", std::string_view language = "en",
                                     std::uint64_t duration_ms = 0, std::string_view token = "tok",
                                     std::string_view mime = kWavMime) {
    const test::TestBackendClient client(backend.base_url());
    return transcribe_request(transcribe_endpoint(client.client()), token, test_wav(), kWavFileName,
                              mime, prompt, language, duration_ms);
  }

  FakeBackend backend;
};

// Language is trimmed but prompt is not: " de " is sent as "de", while "  names: Ana  " keeps its
// spaces. Either part is left out when it is blank. The language "auto" is also left out, and that
// match is case-sensitive, so "Auto" goes out as a language.
TEST_F(TranscribeRequestTest, SendsTheFormInOrderWithOptionalLanguageAndPrompt) {
  struct Case {
    std::string language;
    std::string prompt;
    // Zero means the duration is unknown and no header is sent; 1500 is sent as the text "1500".
    std::uint64_t duration_ms;
    std::vector<std::string> parts_after_file;
    std::optional<std::string> sent_language;
    std::optional<std::string> sent_prompt;
    std::optional<std::string> duration_header;
  };
  const Case cases[] = {
      {"auto", "", 0, {}, std::nullopt, std::nullopt, std::nullopt},
      {"", "   ", 0, {}, std::nullopt, std::nullopt, std::nullopt},
      {"  ", "\t\n", 1500, {}, std::nullopt, std::nullopt, "1500"},
      {" de ", "", 0, {"language"}, "de", std::nullopt, std::nullopt},
      {"Auto", "", 0, {"language"}, "Auto", std::nullopt, std::nullopt},
      {"en", "  names: Ana  ", 7, {"language", "prompt"}, "en", "  names: Ana  ", "7"},
      {"auto", "Kubernetes", 60000, {"prompt"}, std::nullopt, "Kubernetes", "60000"},
  };
  backend.set_transcript("ok then");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + "|" + c.prompt);
    // The backend keeps the uploads of earlier cases, so the count is taken first and must grow by
    // exactly one.
    const std::size_t before = backend.uploads().size();
    auto result = send(c.prompt, c.language, c.duration_ms);
    ASSERT_TRUE(result.ok()) << transcribe_error_debug(result.error());
    EXPECT_EQ(result.value(), "ok then");

    const auto uploads = backend.uploads();
    ASSERT_EQ(uploads.size(), before + 1);
    const auto& u = uploads.back();
    EXPECT_EQ(u.refusal, "");
    // Order is checked through this list, because the lookups by name below would pass in any
    // order. Optional parts come after the file, language before prompt.
    std::vector<std::string> names = {"model", "response_format", "temperature", "file"};
    names.insert(names.end(), c.parts_after_file.begin(), c.parts_after_file.end());
    EXPECT_EQ(u.part_names, names);
    EXPECT_EQ(u.fields.at("model"), "whisper-large-v3");
    EXPECT_EQ(u.fields.at("response_format"), "json");
    EXPECT_EQ(u.fields.at("temperature"), "0");
    EXPECT_EQ(u.file_name, "audio.wav");
    EXPECT_EQ(u.file_type, "audio/wav");
    EXPECT_EQ(u.file, test_wav());
    EXPECT_EQ(u.wav_samples, 1600u);
    // Tells a missing part from an empty one: a blank prompt must give nullopt, not "".
    auto field = [&](const std::string& n) -> std::optional<std::string> {
      auto it = u.fields.find(n);
      if (it == u.fields.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(field("language"), c.sent_language);
    EXPECT_EQ(field("prompt"), c.sent_prompt);
    EXPECT_EQ(u.duration_header, c.duration_header);
    EXPECT_EQ(u.authorization, "Bearer tok");
  }
}

// The file name sits inside a quoted header value, where a raw quote would end the name early and
// a line break would end the header. They are sent as %22, %0D and %0A, so the "Content-Type:
// text/html" in the third name stays part of the name.
TEST_F(TranscribeRequestTest, SendsAChosenFilesNameAndTypeWithQuotesAndLineBreaksEscaped) {
  struct Case {
    std::string file_name;
    std::string mime;
    std::string sent_name;
  };
  const Case cases[] = {
      {"Keynote.M4A", "audio/mp4", "Keynote.M4A"},
      {"my \"best\" talk.mp3", "audio/mpeg", "my %22best%22 talk.mp3"},
      {"a\r\nContent-Type: text/html.ogg", "audio/ogg", "a%0D%0AContent-Type: text/html.ogg"},
  };
  backend.set_transcript("x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent_name);
    const test::TestBackendClient client(backend.base_url());
    auto result = transcribe_request(transcribe_endpoint(client.client()), "tok", "ID3 bytes",
                                     c.file_name, c.mime, "", "auto", 0);
    ASSERT_TRUE(result.ok()) << transcribe_error_debug(result.error());
    const auto u = backend.uploads().back();
    EXPECT_EQ(u.file_name, c.sent_name);
    EXPECT_EQ(u.file_type, c.mime);
    EXPECT_EQ(u.file, "ID3 bytes");
    // The body is not a WAV file, so the backend has no sample count to report.
    EXPECT_EQ(u.wav_samples, std::nullopt);
    // With an empty prompt and language "auto", only model, response_format, temperature and file
    // remain.
    EXPECT_EQ(u.part_names.size(), 4u);
  }
}

// An empty token gives NotSignedIn. A media type without a slash, or with a parameter lacking a
// value, gives Network with the rejected type quoted in its message.
TEST_F(TranscribeRequestTest, RefusesLocallyWithoutSendingAnything) {
  struct Case {
    std::string token;
    std::string mime;
    TranscribeError expected;
  };
  const Case cases[] = {
      {"", "audio/wav", NotSignedIn{}},
      {"tok", "audio", Network{"invalid media type: audio"}},
      {"tok", "audio/wav; rate", Network{"invalid media type: audio/wav; rate"}},
      {"tok", "", Network{"invalid media type: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token + "|" + c.mime);
    auto result = send("", "en", 0, c.token, c.mime);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
  }
  // This must come before the next send, which does reach the backend and would leave a request
  // behind.
  EXPECT_TRUE(backend.requests().empty());
  // The counterpart to "audio/wav; rate": a parameter with a quoted value, even one containing a
  // space, is accepted.
  EXPECT_TRUE(send("", "en", 0, "tok", "audio/wav; codec=\"pcm s16\"").ok());
}

TEST_F(TranscribeRequestTest, MapsTheAnswerToTextOrError) {
  struct Case {
    std::string name;
    Reply reply;
    std::optional<std::string> text;
    // When text and error are both nullopt, the case expects a Network error whose message is not
    // pinned down.
    std::optional<TranscribeError> error;
    // Empty means the user-facing text is not checked for this case.
    std::string user_text;
  };
  // A 200 answer counts only if it is JSON with a string "text"; otherwise it is reported as
  // Network, like a failed connection. The text is trimmed and loses its closing credit, so "
  // Hello there. Thanks for watching! " becomes "Hello there". A 429 without a usable delay falls
  // back to 60 seconds.
  const Case cases[] = {
      {"credit removed", FakeBackend::transcript_reply("  Hello there. Thanks for watching! "),
       "Hello there", std::nullopt, ""},
      {"extra members ignored", status_reply(200, R"({"text":"hi","x_groq":{"id":1}})"), "hi",
       std::nullopt, ""},
      {"401", status_reply(401, "nope"), std::nullopt, Unauthorized{},
       "session expired — sign in again"},
      {"429 plain", status_reply(429, "", {{"Retry-After", "7"}}), std::nullopt, RateLimited{7},
       "rate limited; retry after 7s"},
      {"429 plus", status_reply(429, "", {{"retry-after", "+7"}}), std::nullopt, RateLimited{7},
       ""},
      {"429 none", status_reply(429), std::nullopt, RateLimited{60},
       "rate limited; retry after 60s"},
      {"429 date", status_reply(429, "", {{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}}),
       std::nullopt, RateLimited{60}, ""},
      {"500", status_reply(500, "boom"), std::nullopt, Api{500, "boom"},
       "transcription service error — please try again"},
      {"403", status_reply(403, R"({"error":"quota"})"), std::nullopt,
       Api{403, R"({"error":"quota"})"}, ""},
      {"empty object", status_reply(200, "{}"), std::nullopt, std::nullopt,
       "couldn't reach Quorbel — check your connection"},
      {"not json", status_reply(200, "<html>"), std::nullopt, std::nullopt, ""},
      {"text not a string", status_reply(200, R"({"text":5})"), std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.script_transcribe({c.reply});
    auto result = send();
    if (c.text) {
      ASSERT_TRUE(result.ok()) << transcribe_error_debug(result.error());
      EXPECT_EQ(result.value(), *c.text);
      continue;
    }
    ASSERT_FALSE(result.ok());
    if (c.error) {
      EXPECT_EQ(result.error(), *c.error) << transcribe_error_debug(result.error());
    } else {
      EXPECT_TRUE(std::holds_alternative<Network>(result.error()))
          << transcribe_error_debug(result.error());
    }
    if (!c.user_text.empty()) {
      EXPECT_EQ(transcribe_error_text(result.error()), c.user_text);
    }
  }
}

// Starting and then stopping a server yields a well-formed local address where nothing listens any
// more, so the connection itself fails.
TEST(TranscribeRequest, ANetworkFailureCarriesTheTransportText) {
  test::TestHttpServer closed;
  ASSERT_TRUE(closed.start().ok());
  const std::string base = closed.url();
  closed.stop();
  const test::TestBackendClient client(base);
  auto result = transcribe_request(transcribe_endpoint(client.client()), "tok", test_wav(),
                                   kWavFileName, kWavMime, "", "en", 0);
  ASSERT_FALSE(result.ok());
  const auto* network = std::get_if<Network>(&result.error());
  ASSERT_NE(network, nullptr) << transcribe_error_debug(result.error());
  // The wording comes from the transport and may differ between systems, so only its presence is
  // checked.
  EXPECT_FALSE(network->message.empty());
  EXPECT_EQ(transcribe_error_text(result.error()),
            "couldn't reach Quorbel — check your connection");
}

// The whole value must be digits, with one leading plus allowed. 18446744073709551615 is the
// largest 64-bit value and is kept; one more overflows and gives the default of 60. Zero is a
// valid delay and does not become 60.
TEST(RetryAfterSeconds, UsesOnlyAWholeUnsignedNumber) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t seconds;
  };
  const Case cases[] = {
      {"7", 7},
      {"+7", 7},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 60},
      {"1.5", 60},
      {"-7", 60},
      {"7 s", 60},
      {"+", 60},
      {"", 60},
      {"7\x01", 60},
      {"Wed, 21 Oct 2026 07:28:00 GMT", 60},
      {std::nullopt, 60},
  };
  for (const Case& c : cases) {
    // A missing header and an empty one both give 60, so the trace names them differently.
    SCOPED_TRACE(c.value.value_or("<none>"));
    EXPECT_EQ(retry_after_seconds(c.value), c.seconds);
  }
}

// A Network message and an Api status or message appear only in the debug form. The RateLimited
// seconds are the exception and do reach the user. The debug form escapes double quotes inside
// messages.
TEST(TranscribeErrorText, NeverShowsTheCarriedDetails) {
  struct Case {
    TranscribeError error;
    std::string text;
    std::string debug;
  };
  const Case cases[] = {
      {NotSignedIn{}, "not signed in", "NotSignedIn"},
      {Unauthorized{}, "session expired — sign in again", "Unauthorized"},
      {Network{"Couldn't connect to server"}, "couldn't reach Quorbel — check your connection",
       R"(Network("Couldn't connect to server"))"},
      {RateLimited{42}, "rate limited; retry after 42s", "RateLimited { retry_after_seconds: 42 }"},
      {Api{502, "bad \"gateway\""}, "transcription service error — please try again",
       R"(Api { status: 502, message: "bad \"gateway\"" })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(transcribe_error_text(c.error), c.text);
    EXPECT_EQ(transcribe_error_debug(c.error), c.debug);
  }
}

// The resend after an unauthorised answer, against the fake sign-in service.
class TranscribeWithRefreshTest : public ::testing::Test {
 protected:
  // Given to both the fake sign-in service and the client configuration, so the two agree.
  static constexpr const char* kApiKey = "qb_publishable_TESTk3y0123456789abcdefghijklmn";

  void SetUp() override {
    ASSERT_TRUE(service.start().ok());
    ASSERT_TRUE(backend.start().ok());
    auth::AuthConfig config;
    config.auth_base_url = service.base_url();
    config.auth_api_key = kApiKey;
    config.request_timeout = test::deadline(std::chrono::seconds(5));
    auth = std::make_unique<auth::AuthState>(fake.credentials, fake.clock, config);
  }

  // A failed assertion here returns only from this helper; the calling test carries on.
  void store_session(const std::string& email) {
    ASSERT_TRUE(test::store_signed_in_session(service, fake.credentials, email).ok());
  }

  // The token is always "stale", whatever session is stored, so a different token in a later
  // upload must have come from a refresh.
  TranscribeResult<std::string> send() {
    const auth::BackendClient client(backend.base_url(), *auth);
    return transcribe_with_refresh(transcribe_endpoint(client), "stale", test_wav(), "prompt", "en",
                                   1200);
  }

  platform::FakePlatform fake;
  test::FakeAuthService service{kApiKey};
  FakeBackend backend;
  // Declared last and so destroyed first, before the platform whose credentials and clock it was
  // given.
  std::unique_ptr<auth::AuthState> auth;
};

TEST_F(TranscribeWithRefreshTest, ResendsOnceWithTheRefreshedToken) {
  store_session("ana@example.com");
  backend.script_transcribe({status_reply(401), FakeBackend::transcript_reply("hello")});
  auto result = send();
  ASSERT_TRUE(result.ok()) << transcribe_error_debug(result.error());
  EXPECT_EQ(result.value(), "hello");

  const auto uploads = backend.uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].authorization, "Bearer stale");
  ASSERT_TRUE(uploads[1].authorization.has_value());
  // Skips the seven characters of "Bearer ". The assertion above guards the dereference.
  const std::string fresh = uploads[1].authorization->substr(7);
  EXPECT_TRUE(service.is_live_access_token(fresh));
  // The same audio and fields both times.
  EXPECT_EQ(uploads[1].file, uploads[0].file);
  EXPECT_EQ(uploads[1].fields, uploads[0].fields);
  EXPECT_EQ(uploads[1].duration_header, "1200");
}

// The original 401 is what the caller sees, and without a new token nothing is resent.
TEST_F(TranscribeWithRefreshTest, AFailedRefreshIsUnauthorized) {
  // Nobody signed in: the refresh has no session to use.
  backend.script_transcribe({status_reply(401)});
  auto result = send();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(transcribe_error_text(result.error()), "session expired — sign in again");
  EXPECT_EQ(backend.uploads().size(), 1u);
}

// The third reply is there to expose an extra attempt: a further send would succeed with "late"
// instead of ending in Unauthorized.
TEST_F(TranscribeWithRefreshTest, NeverTriesAThirdTime) {
  store_session("ana@example.com");
  backend.script_transcribe(
      {status_reply(401), status_reply(401), FakeBackend::transcript_reply("late")});
  auto result = send();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), TranscribeError{Unauthorized{}});
  EXPECT_EQ(backend.uploads().size(), 2u);
}

// A session is stored so that a refresh would be possible; its absence then shows that a 429 does
// not trigger one.
TEST_F(TranscribeWithRefreshTest, PassesOtherAnswersThroughWithoutRefreshing) {
  store_session("ana@example.com");
  backend.script_transcribe({status_reply(429, "", {{"retry-after", "3"}})});
  auto result = send();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), TranscribeError{RateLimited{3}});
  EXPECT_TRUE(service.token_requests("refresh_token").empty());
}

}  // namespace
}  // namespace quorbel::transcribe
