/*
 * Feeds raw HTTP request text to the fixture's serve() and checks the text that comes back, then
 * what the request did to the shared state: the settings file, the active meeting, the live
 * captions and the desktop broadcasts. An empty answer means the connection ended without a
 * response, and last_status_ then holds the error. Requests within one test act on the same state,
 * so their order matters: a recording started or a setting saved between two calls changes what
 * the second one answers.
 */
#include "bridge/bridge_connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/http_response.h"
#include "bridge_test_support.h"
#include "log_capture/log_capture.h"
#include "meeting/meeting_store.h"
#include "records/json_write.h"
#include "records/meeting_records.h"
#include "test_env/wait_until.h"

namespace quorbel::bridge::testing {
namespace {

// The run of headers common to the 200 and 204 answers. It sits after the optional
// Access-Control-Allow-Origin line and before Content-Length, and it is compared byte for byte, so
// reordering headers in the response writer breaks these tests.
constexpr const char* kHeaderBlockTail =
    "Vary: Origin\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: content-type\r\n"
    "Access-Control-Allow-Private-Network: true\r\n"
    "Content-Type: application/json\r\n";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a before and after comparison proves something only if the file exists.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using BridgeConnection = BridgeFixture;

TEST_F(BridgeConnection, StatusAnswersTheWireExampleByteForByte) {
  set_auto_record(false);
  // The query plays no part in choosing the route. Without an Origin header in the request, the
  // answer has no Access-Control-Allow-Origin line. The 60 is the body's length in bytes and has
  // to change with the body.
  EXPECT_EQ(serve("GET /status?x=1 HTTP/1.1\r\nHost: 127.0.0.1:43917\r\n\r\n"),
            std::string("HTTP/1.1 200 OK\r\n") + kHeaderBlockTail +
                "Content-Length: 60\r\n"
                "Connection: close\r\n"
                "\r\n"
                R"({"app":"quorbel","meeting_active":false,"auto_record":false})");
  EXPECT_TRUE(last_status_.ok()) << last_status_.error_text();
}

// The path is not looked up for OPTIONS, so a preflight succeeds even where GET would give 404.
// The allowed origin is still echoed, and localhost passes as a host name.
TEST_F(BridgeConnection, OptionsAnswersNoContentOnAnyPath) {
  EXPECT_EQ(serve("OPTIONS /anything/at/all HTTP/1.1\r\nHost: localhost:43917\r\n"
                  "Origin: https://meet.google.com\r\n\r\n"),
            std::string("HTTP/1.1 204 No Content\r\n"
                        "Access-Control-Allow-Origin: https://meet.google.com\r\n") +
                kHeaderBlockTail + "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

// Requests refused or not found before any route does its work.
TEST_F(BridgeConnection, RefusesAndNotFoundsByTheRules) {
  struct Case {
    const char* name;
    std::string request;
    std::string status;
    std::string body;
  };
  // The declared length is one byte over 1 MiB and no body follows, so the 413 has to come from
  // the header alone, without waiting for the bytes.
  const std::string too_large_head =
      "POST /captions HTTP/1.1\r\nHost: 127.0.0.1:43917\r\nContent-Length: 1048577\r\n\r\n";
  // Each refused row breaks one rule and keeps the rest valid: the 404 rows carry a good Host, and
  // the foreign origins come with an accepted one. Paths match exactly and by case. The last row
  // is the accepted counterpart, and shows auto_record as true because no settings were written.
  const Case cases[] = {
      {"trailing slash", request("GET", "/status/"), "HTTP/1.1 404 Not Found",
       std::string(kNotFoundBody)},
      {"capitals", request("GET", "/STATUS"), "HTTP/1.1 404 Not Found", std::string(kNotFoundBody)},
      {"other method", request("PUT", "/status"), "HTTP/1.1 404 Not Found",
       std::string(kNotFoundBody)},
      {"no method", "\r\nHost: 127.0.0.1:43917\r\n\r\n", "HTTP/1.1 404 Not Found",
       std::string(kNotFoundBody)},
      {"too large", too_large_head, "HTTP/1.1 413 Payload Too Large", std::string(kTooLargeBody)},
      {"length not a number",
       "POST /meeting-state HTTP/1.1\r\nHost: 127.0.0.1:43917\r\nContent-Length: abc\r\n\r\n",
       "HTTP/1.1 400 Bad Request", std::string(kBadBody)},
      {"foreign origin", request("GET", "/status", "", "Origin: https://evil.example\r\n"),
       "HTTP/1.1 403 Forbidden", ""},
      {"origin null", request("GET", "/status", "", "Origin: null\r\n"), "HTTP/1.1 403 Forbidden",
       ""},
      {"foreign host", "GET /status HTTP/1.1\r\nHost: evil.example:43917\r\n\r\n",
       "HTTP/1.1 403 Forbidden", ""},
      {"other port", "GET /status HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", "HTTP/1.1 403 Forbidden",
       ""},
      {"no host", "GET /status HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden", ""},
      {"localhost", "GET /status HTTP/1.1\r\nHost: localhost:43917\r\n\r\n", "HTTP/1.1 200 OK",
       R"({"app":"quorbel","meeting_active":false,"auto_record":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = serve(c.request);
    EXPECT_EQ(status_line(answer), c.status);
    EXPECT_EQ(body_of(answer), c.body);
    // The length is stated for empty bodies too, so a 403 carries Content-Length: 0.
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"),
              std::string::npos);
    // No row sends an allowed origin, so the header must be missing from the refusals and from the
    // 200 alike.
    EXPECT_EQ(answer.find("Access-Control-Allow-Origin"), std::string::npos);
  }
}

TEST_F(BridgeConnection, AnAllowedOriginIsEchoedBack) {
  config_.allowed_origins = {"chrome-extension://test-extension"};
  const std::string answer =
      serve(request("GET", "/status", "", "Origin: chrome-extension://test-extension\r\n"));
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  // The leading line break makes the match cover a whole header line, and including Vary fixes the
  // order of the two.
  EXPECT_NE(answer.find("\r\nAccess-Control-Allow-Origin: chrome-extension://test-extension\r\n"
                        "Vary: Origin\r\n"),
            std::string::npos);
  // The defaults are not allowed once the list is replaced.
  EXPECT_EQ(
      status_line(serve(request("GET", "/status", "", "Origin: https://meet.google.com\r\n"))),
      "HTTP/1.1 403 Forbidden");
}

TEST_F(BridgeConnection, AForeignOriginChangesNothing) {
  // Auto-record is on and a recording runs, so each of the three requests would have a visible
  // effect if it got through: a stop, a changed file, a stored caption.
  set_auto_record(true);
  auto handle = start_recording();
  const std::string before = read_file(state_->settings_path);
  const std::string foreign = "Origin: https://evil.example\r\n";
  for (const std::string& r :
       {request("POST", "/meeting-state", R"({"in_call":false})", foreign),
        request("POST", "/settings-lite", R"({"auto_record_meetings":false})", foreign),
        request("POST", "/captions",
                R"({"events":[{"id":"c1","ts":1,"name":"Ana","text":"hello"}]})", foreign)}) {
    EXPECT_EQ(status_line(serve(r)), "HTTP/1.1 403 Forbidden");
  }
  EXPECT_FALSE(handle->stop_requested());
  EXPECT_TRUE(state_->active_meeting.lock()->has_value());
  EXPECT_EQ(read_file(state_->settings_path), before);
  EXPECT_TRUE(state_->live_captions.lock()->empty());
}

TEST_F(BridgeConnection, ABodyOfExactlyTheLimitIsRead) {
  std::string body = R"({"events":[],"pad":")";
  // The opening text is 20 bytes and the closing quote and brace are 2, so the padding is
  // kBodyLimit minus 22. Changing the opening text needs no new arithmetic, but changing the
  // ending means changing the 2.
  body += std::string(kBodyLimit - body.size() - 2, 'x');
  body += "\"}";
  ASSERT_EQ(body.size(), kBodyLimit);
  const std::string answer = serve(request("POST", "/captions", body));
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(answer), R"({"meeting_active":false})");
}

TEST_F(BridgeConnection, AShortBodyEndsTheConnectionUnanswered) {
  // The head promises 10 bytes and only the 2 of {} arrive. Those two would parse as JSON, but an
  // incomplete body is never acted on: nothing is sent back and the failure shows in last_status_.
  EXPECT_EQ(
      serve("POST /captions HTTP/1.1\r\nHost: 127.0.0.1:43917\r\nContent-Length: 10\r\n\r\n{}"),
      "");
  EXPECT_FALSE(last_status_.ok());
}

TEST_F(BridgeConnection, AHeadOverSixteenKibIsClosedUnanswered) {
  const std::string start = "GET /status HTTP/1.1\r\nHost: 127.0.0.1:43917\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  // The limit counts the whole head, including the blank line that ends it, so the padding fills
  // exactly what the request line, Host and the ending leave over.
  const std::string fits = start + std::string(kHeadLimit - start.size() - end.size(), 'p') + end;
  ASSERT_EQ(fits.size(), kHeadLimit);
  EXPECT_EQ(status_line(serve(fits)), "HTTP/1.1 200 OK");

  // One more byte of padding is enough to tip it over; unlike a body that is too large, this gets
  // no status line at all.
  const std::string over =
      start + std::string(kHeadLimit - start.size() - end.size() + 1, 'p') + end;
  EXPECT_EQ(serve(over), "");
  EXPECT_EQ(last_status_.error_text(), "request head over 16384 bytes");
}

TEST_F(BridgeConnection, ListsAndLoadsStoredMeetings) {
  const auto dir = meeting::meetings_dir(state_->settings_path);
  records::Meeting first{
      "20261216-090000", 1'765'875'600'000, 60'000, "en", {{0, "you", "hello"}}, {}, {}, {}};
  records::Meeting second{"20261216-100000", 1'765'879'200'000, 30'000, "auto", {}, {}, {}, {}};
  ASSERT_TRUE(meeting::meeting_save(dir, first).ok());
  ASSERT_TRUE(meeting::meeting_save(dir, second).ok());

  const std::string list = serve(request("GET", "/meetings"));
  EXPECT_EQ(status_line(list), "HTTP/1.1 200 OK");
  // The expected text comes from the store's own list, so this checks that the route passes it on
  // unchanged, not how the store orders or summarises meetings.
  EXPECT_EQ(body_of(list), records::write_compact(meeting::meeting_list(dir)));
  EXPECT_EQ(body_of(list).front(), '[');

  // The id is found although another parameter comes before it.
  EXPECT_EQ(body_of(serve(request("GET", "/meeting?x=1&id=20261216-090000"))),
            records::serialize_meeting(first));
  // No id, an empty one, a percent-encoded dash that is not decoded, one with path parts, and a
  // well-formed id that was not saved: a caller gets the same 404 for them all and cannot tell
  // them apart.
  for (const char* target : {"/meeting", "/meeting?id=", "/meeting?id=20261216%2D090000",
                             "/meeting?id=../settings", "/meeting?id=19990101-000000"}) {
    SCOPED_TRACE(target);
    const std::string answer = serve(request("GET", target));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(body_of(answer), kNotFoundBody);
  }
}

TEST_F(BridgeConnection, MeetingsOfAMissingFolderAreAnEmptyList) {
  EXPECT_EQ(body_of(serve(request("GET", "/meetings"))), "[]");
}

TEST_F(BridgeConnection, SettingsLiteReadsAndPatchesTheSettingsFile) {
  EXPECT_EQ(body_of(serve(request("GET", "/settings-lite"))),
            R"({"auto_record_meetings":true,"language":"en"})");

  // Settings the patch does not name get their own values, so a patch that wrote defaults over
  // them would fail the comparison of the whole struct.
  Settings mine = default_settings();
  mine.language = "de";
  mine.vocabulary = "Quorbel";
  mine.meeting_language = "fr";
  ASSERT_TRUE(save_settings(state_->settings_path, mine).ok());

  EXPECT_EQ(body_of(serve(request("POST", "/settings-lite", R"({"auto_record_meetings":false})"))),
            kOkBody);
  mine.auto_record_meetings = false;
  // A failed load turns into the defaults, whose language is en and not de, so it fails here
  // instead of passing unnoticed.
  EXPECT_EQ(load_settings(state_->settings_path).value_or(default_settings()), mine);
  EXPECT_EQ(body_of(serve(request("GET", "/settings-lite"))),
            R"({"auto_record_meetings":false,"language":"de"})");

  // No value: written back unchanged.
  EXPECT_EQ(body_of(serve(request("POST", "/settings-lite", "{}"))), kOkBody);
  EXPECT_EQ(load_settings(state_->settings_path).value_or(default_settings()), mine);

  // Empty text, cut-off JSON and a value of the wrong type are all errors, whereas {} above is a
  // valid patch that changes nothing.
  for (const char* bad : {"", "[", R"({"auto_record_meetings":"yes"})"}) {
    SCOPED_TRACE(bad);
    const std::string r = std::string("POST /settings-lite HTTP/1.1\r\nHost: 127.0.0.1:43917\r\n") +
                          "Content-Length: " + std::to_string(std::strlen(bad)) + "\r\n\r\n" + bad;
    const std::string answer = serve(r);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(body_of(answer), kBadBody);
  }
}

TEST_F(BridgeConnection, AnUnreadableSettingsFileIsNeitherReplacedNorHidden) {
  { std::ofstream(state_->settings_path, std::ios::binary) << R"({"language": "de", oops)"; }
  const std::string before = read_file(state_->settings_path);
  // The patch has to be merged into the existing settings. When those cannot be parsed, saving
  // would replace the user's text with defaults plus one value, so the request fails and the file
  // keeps its bytes.
  const std::string answer =
      serve(request("POST", "/settings-lite", R"({"auto_record_meetings":false})"));
  EXPECT_EQ(status_line(answer), "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(body_of(answer), kSaveFailedBody);
  EXPECT_EQ(read_file(state_->settings_path), before);
  // Reading falls back to the defaults and leaves the file alone as well.
  EXPECT_EQ(body_of(serve(request("GET", "/settings-lite"))),
            R"({"auto_record_meetings":true,"language":"en"})");
  EXPECT_EQ(read_file(state_->settings_path), before);
}

TEST_F(BridgeConnection, CaptionsAreMergedInBatchOrderOnlyWhileAMeetingRecords) {
  // The id c1 comes twice, with c2 in between, as when a caption grows while someone else speaks.
  const std::string batch = R"({"events":[{"id":"c1","ts":100,"name":"Ana","text":"Hel"},)"
                            R"({"id":"c2","ts":200,"name":"Ben","text":"Hi"},)"
                            R"({"id":"c1","ts":150,"name":"Ana","text":"Hello there"}]})";
  EXPECT_EQ(body_of(serve(request("POST", "/captions", batch))), R"({"meeting_active":false})");
  // Captions sent before a recording are dropped, not kept for the next one.
  EXPECT_TRUE(state_->live_captions.lock()->empty());

  start_recording();
  EXPECT_EQ(body_of(serve(request("POST", "/captions", batch))), R"({"meeting_active":true})");
  {
    // The inner block gives up the captions lock before the next request is served.
    auto captions = state_->live_captions.lock();
    EXPECT_EQ(captions->order, (std::vector<std::string>{"c1", "c2"}));
    // The merged entry keeps its first timestamp, 100 rather than 150, and takes the latest text.
    // Its place in the order is also that of its first event.
    EXPECT_EQ(captions->entries.at("c1"), (records::CaptionEvent{"c1", 100, "Ana", "Hello there"}));
  }
  // A body that does not parse is a batch without captions.
  EXPECT_EQ(body_of(serve(request("POST", "/captions", R"({"events":[{"id":1}]})"))),
            R"({"meeting_active":true})");
  EXPECT_EQ(state_->live_captions.lock()->order.size(), 2u);
}

TEST_F(BridgeConnection, CallStateChangesNothingWithAutoRecordOff) {
  set_auto_record(false);
  // The answer reports the real state, not the state the extension asked for: joining leaves
  // meeting_active false here, and leaving keeps it true below.
  EXPECT_EQ(body_of(serve(request("POST", "/meeting-state", R"({"in_call":true})"))),
            R"({"meeting_active":false,"auto_record":false})");
  EXPECT_FALSE(state_->active_meeting.lock()->has_value());

  auto handle = start_recording();
  EXPECT_EQ(body_of(serve(request("POST", "/meeting-state", R"({"in_call":false})"))),
            R"({"meeting_active":true,"auto_record":false})");
  EXPECT_FALSE(handle->stop_requested());
  EXPECT_TRUE(fake_.desktop.broadcasts().empty());
}

TEST_F(BridgeConnection, LeavingTheCallStopsTheRecordingWithAutoRecordOn) {
  set_auto_record(true);
  auto handle = start_recording();
  // The answer already says inactive: the active meeting is cleared as the stop is requested,
  // without waiting for the recorder to finish.
  EXPECT_EQ(body_of(serve(request("POST", "/meeting-state", R"({"in_call":false})"))),
            R"({"meeting_active":false,"auto_record":true})");
  EXPECT_TRUE(handle->stop_requested());
  EXPECT_FALSE(state_->active_meeting.lock()->has_value());
  // Payloads are JSON text, so the quotes inside the raw string are part of the expected value.
  EXPECT_EQ(fake_.desktop.broadcasts(),
            (std::vector<platform::FakeDesktop::Broadcast>{
                {"meeting-status", R"("meeting ended — finishing up and writing notes")"}}));

  // Still in the call while it records: nothing to do.
  auto again = start_recording();
  EXPECT_EQ(body_of(serve(request("POST", "/meeting-state", R"({"in_call":true})"))),
            R"({"meeting_active":true,"auto_record":true})");
  EXPECT_FALSE(again->stop_requested());
}

// The recorder runs on the fakes: the meeting the extension started is stopped by the
// extension and its recorder has ended before the test goes.
TEST_F(BridgeConnection, JoiningTheCallStartsAMeetingAndLeavingItStopsIt) {
  set_auto_record(true);
  *state_->meeting_suggestion.lock() = "Zoom Meeting";
  EXPECT_EQ(body_of(serve(request("POST", "/meeting-state", R"({"in_call":true})"))),
            R"({"meeting_active":true,"auto_record":true})");
  EXPECT_EQ(*state_->meeting_suggestion.lock(), std::nullopt);  // cleared by the start

  EXPECT_EQ(body_of(serve(request("POST", "/meeting-state", R"({"in_call":false})"))),
            R"({"meeting_active":false,"auto_record":true})");
  // Stopping is asynchronous: the answer above comes back before the recorder is done, so the test
  // waits for its final broadcast. Returning sooner could tear down the fixture under a running
  // recorder.
  EXPECT_TRUE(test::wait_until(
      [&] {
        for (const auto& b : fake_.desktop.broadcasts()) {
          if (b.event == "meeting-status" && b.payload == R"("stopped")") return true;
        }
        return false;
      },
      "the meeting to stop", std::chrono::seconds(20)));
  EXPECT_FALSE(state_->active_meeting.lock()->has_value());
}

TEST_F(BridgeConnection, AFailedAutoStartIsOnlyLogged) {
  test::LogCapture logs;  // no settings.json: auto-record counts as on
  // The failure does not reach the extension as an error status; it sees an ordinary answer with
  // meeting_active false.
  deps_.start_meeting = [] { return error("the recorder refused"); };
  EXPECT_EQ(body_of(serve(request("POST", "/meeting-state", R"({"in_call":true})"))),
            R"({"meeting_active":false,"auto_record":true})");
  EXPECT_TRUE(logs.contains("auto-start failed"));
}

TEST_F(BridgeConnection, ACallStateThatDoesNotParseIsABadBody) {
  // A missing field, a number in place of a boolean, and trailing text after an array. Captions
  // treat a bad body as an empty batch, but a call state has no harmless default, so it is
  // refused.
  for (const char* bad : {"{}", R"({"in_call":1})", "[true]x"}) {
    SCOPED_TRACE(bad);
    const std::string answer = serve(request("POST", "/meeting-state", bad));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(body_of(answer), kBadBody);
  }
}

}  // namespace
}  // namespace quorbel::bridge::testing
