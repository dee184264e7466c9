/*
 * Runs diarize_segments against a signed-in app and a fake backend, then checks the request, the
 * returned segments, the published events and the log. The recording goes out as raw PCM behind a
 * 44-byte WAV header, and the answer's segments take the place of the live "others" ones while
 * "you" stays. A failed answer or one without segments hands the live transcript back unchanged.
 * The fixture signs in and writes the recording first, because a run lacking either sends no
 * request.
 */
#include "diarize/diarize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "auth/session_store.h"
#include "fake_backend/test_backend_client.h"
#include "log_capture/log_capture.h"
#include "records/json_write.h"
#include "signed_in_app/signed_in_app.h"
#include "support/log.h"

namespace quorbel::diarize {
namespace {

namespace fs = std::filesystem;
using records::Segment;
using test::FakeBackend;
using test::Reply;

Reply reply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Reads a little-endian 32-bit number by starting at the highest byte and shifting down: bytes 24
// E2 04 00 give 0x0004E224, which is 320036. The cast to unsigned char keeps bytes of 0x80 and
// above from being sign-extended into the higher bits. The caller must leave four readable bytes
// at the offset.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

class Diarize : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(t.ok());
    t.sign_in();
    // The folder has to exist before write_pcm, since an ofstream creates a file but not its
    // parent directories.
    fs::create_directories(t.meetings());
    pcm = t.meetings() / "20261216-101500.others.pcm";
    write_pcm(320'000);
  }

  void write_pcm(std::size_t bytes) {
    std::string data(bytes, '\0');
    // The i / 7 term keeps the pattern from repeating every 256 bytes, as i * 31 alone would, so a
    // shifted or swapped block shows up in the comparison.
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 31 + i / 7);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a test reads it.
    std::ofstream(pcm, std::ios::binary) << data;
    pcm_bytes = data;
  }

  // The segments come in by value: diarize_segments edits this copy in place and the shared live
  // list stays as the expected value for later runs.
  std::vector<Segment> run(std::vector<Segment> segments, const std::string& language = "auto") {
    diarize_segments(t.app.events(), *t.client, pcm, language, segments);
    return segments;
  }

  test::LogCapture capture;
  test::SignedInApp t{"diarize_"};
  fs::path pcm;
  std::string pcm_bytes;
  const std::vector<Segment> live = {
      {0, "others", "hello all"}, {0, "you", "hi"}, {20'000, "others", "next"}};
};

TEST_F(Diarize, SendsTheFileAsAWavWithItsDurationAndMergesTheAnswer) {
  t.backend.set_route_reply(
      "/v1/diarize", reply(200, R"({"segments":[{"t_ms":12000,"speaker":"s2","text":"later"},)"
                                R"({"t_ms":0,"speaker":"s1","text":"first"}]})"));
  // The answer lists 12000 before 0, so the result must be sorted by time. Both live "others"
  // segments are gone, even the one at 20000 that lies past the answer's last, and "you" precedes
  // "s1" at the same time 0.
  const std::vector<Segment> want = {{0, "you", "hi"}, {0, "s1", "first"}, {12'000, "s2", "later"}};
  EXPECT_EQ(run(live), want);

  const auto requests = t.backend.requests_to("/v1/diarize");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  ASSERT_EQ(r.body.size(), 320'044u);
  // The size at offset 4 leaves out the 8 bytes up to its own end: 44 + 320000 - 8 = 320036. The
  // one at offset 40 counts the samples alone.
  EXPECT_EQ(u32_at(r.body, 4), 320'036u);
  EXPECT_EQ(u32_at(r.body, 40), 320'000u);
  EXPECT_TRUE(FakeBackend::check_wav(r.body).ok());
  EXPECT_TRUE(r.body.substr(44) == pcm_bytes);
  // 16000 samples a second of 2 bytes make 32000 bytes a second, so 320000 bytes last 10000 ms.
  EXPECT_EQ(r.header("x-merlisk-duration-ms"), "10000");
  EXPECT_EQ(r.header("content-type"), "audio/wav");
  EXPECT_TRUE(r.header("authorization").value_or("").starts_with("Bearer "));
  EXPECT_TRUE(r.query.empty());

  EXPECT_EQ(t.texts_of("meeting-status"), (std::vector<std::string>{"speakers"}));
  EXPECT_EQ(t.texts_of("meeting-transcript"),
            (std::vector<std::string>{records::write_compact(want)}));
}

TEST_F(Diarize, LanguageGoesInThePercentEncodedQueryUnlessAutoOrEmpty) {
  struct Case {
    std::string language;
    test::HeaderList query;
  };
  // The match on "auto" is exact, so "Auto" is sent as a language. The last value holds both query
  // separators and must arrive as one parameter.
  const Case cases[] = {{"auto", {}},
                        {"", {}},
                        {"lt", {{"language", "lt"}}},
                        {"Auto", {{"language", "Auto"}}},
                        {"a&b=c", {{"language", "a&b=c"}}}};
  t.backend.set_route_reply("/v1/diarize", reply(200, "{}"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    (void)run(live, c.language);
    EXPECT_EQ(t.backend.requests_to("/v1/diarize").back().query, c.query);
  }
  // The recorded query is already split and decoded, so the escaped form is checked on the built
  // URL instead: & becomes %26 and = becomes %3D.
  const test::TestBackendClient b("http://b");
  EXPECT_EQ(b.client().url(diarize_path("lt")), "http://b/v1/diarize?language=lt");
  EXPECT_EQ(b.client().url(diarize_path("a&b=c")), "http://b/v1/diarize?language=a%26b%3Dc");
  EXPECT_EQ(b.client().url(diarize_path("auto")), "http://b/v1/diarize");
}

TEST_F(Diarize, FailuresKeepTheLiveTranscriptAndLogTheirText) {
  struct Case {
    Reply answer;
    std::string logged;
  };
  const std::string long_body(1000, 'x');
  // An error field outweighs usable segments, as in the "busy" answer, which carries one of each.
  // The 503 body of 1000 characters is cut to its first 300 in the log.
  const Case cases[] = {
      {reply(200, ""), "diarize response parse failed: "},
      {reply(200, "  "), "diarize response parse failed: "},
      {reply(200, R"({"segments":[{"t_ms":1,"speaker":"s1","text":"a"}],"error":"busy"})"),
       "diarization failed: busy"},
      {reply(200, R"({"error":""})"), "diarization failed: "},
      {reply(503, long_body), "diarize API 503 Service Unavailable: " + std::string(300, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    // A capture made afresh for each case keeps the warnings of earlier cases out of the count
    // below.
    test::LogCapture one;
    t.backend.script_route("/v1/diarize", {c.answer});
    EXPECT_EQ(run(live), live);
    std::vector<log::Event> warnings;
    for (const log::Event& e : one.events()) {
      if (e.target == "merlisk::meeting") warnings.push_back(e);
    }
    ASSERT_EQ(warnings.size(), 1u);
    const log::Event& e = warnings[0];
    EXPECT_EQ(e.level, log::Level::Warn);
    EXPECT_EQ(e.message, "diarization failed; keeping live transcript");
    ASSERT_EQ(e.fields.size(), 1u);
    // The 503 text is compared whole, because a prefix check would also pass if the body were not
    // cut. The other texts may go on with details after the expected start.
    if (c.answer.status == 503) {
      EXPECT_EQ(e.fields[0].second, c.logged);
    } else {
      EXPECT_TRUE(e.fields[0].second.starts_with(c.logged)) << e.fields[0].second;
    }
  }
  EXPECT_TRUE(t.texts_of("meeting-transcript").empty());
}

TEST_F(Diarize, AnAnswerWithoutSegmentsKeepsTheLiveTranscript) {
  t.backend.set_route_reply("/v1/diarize", reply(200, "{}"));
  EXPECT_EQ(run(live), live);
  // A readable answer with no segments has its own message, apart from the failure warning.
  EXPECT_TRUE(capture.contains("diarization returned no segments; keeping live transcript"));
  EXPECT_TRUE(t.texts_of("meeting-transcript").empty());
}

TEST_F(Diarize, SignedOutOrMissingFileSendsNothing) {
  // The two causes are tried one at a time: first signed in without the file, then signed out with
  // the file written again. The request check at the end covers both runs.
  fs::remove(pcm);
  EXPECT_EQ(run(live), live);
  EXPECT_TRUE(capture.contains("No such file or directory (os error 2)"));
  write_pcm(320'000);
  ASSERT_TRUE(auth::cmd_logout(t.client->tokens()).ok());
  EXPECT_EQ(run(live), live);
  EXPECT_TRUE(capture.contains("diarization failed; keeping live transcript e=not signed in"));
  EXPECT_TRUE(t.backend.requests_to("/v1/diarize").empty());
}

TEST(DiarizeWav, HeaderDescribesSixteenKilohertzMonoPcm) {
  const std::string h = diarize_wav_header(320'000);
  ASSERT_EQ(h.size(), 44u);
  EXPECT_TRUE(FakeBackend::check_wav(h + std::string(320'000, '\0')).ok());
  // The largest data length fills the 32-bit size field: with the 36 header bytes counted there it
  // reaches 4294967295, and one more byte would wrap it to zero.
  EXPECT_EQ(diarize_wav_header(kLargestWavData).substr(4, 4), std::string("\xff\xff\xff\xff"));
}

}  // namespace
}  // namespace quorbel::diarize
