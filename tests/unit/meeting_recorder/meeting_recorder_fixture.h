// The recorder on the fakes: a signed-in program over the fake backend, the sources fed
// by hand, the captions posted as the bridge takes them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth/session_store.h"
#include "bridge/bridge_routes.h"
#include "log_capture/log_capture.h"
#include "meeting/live_captions.h"
#include "meeting/meeting_journal.h"
#include "meeting/meeting_store.h"
#include "meeting_recorder/meeting_recorder.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "signed_in_app/meeting_deps.h"
#include "signed_in_app/signed_in_app.h"
#include "state/app_state.h"
#include "support/log.h"
#include "test_env/scoped_env.h"
#include "test_env/text_file.h"
#include "test_env/wait_until.h"

namespace quorbel::meeting::recorder_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using records::CaptionEvent;
using records::Meeting;
using records::Segment;
using test::FakeBackend;
using test::Reply;

constexpr const char* kId = "20251206-054640";  // the fake clock's start, in UTC
constexpr std::uint64_t kStartMs = 1'765'000'000'000;

// A tone loud enough to count as speech.
inline std::vector<std::int16_t> speech(std::size_t ms) {
  std::vector<std::int16_t> s(ms * 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<std::int16_t>(3000 * std::sin(static_cast<double>(i) * 0.07));
  }
  return s;
}

// Lets a held answer go when the test is done with it, or at the latest when the test
// ends (a failed step must not leave the recorder waiting for ever).
struct AnswerAtExit {
  std::promise<void>& answer;
  bool given = false;
  void now() {
    if (!given) answer.set_value();
    given = true;
  }
  ~AnswerAtExit() { now(); }
};

// The pages' side of the desktop: holds the thread that sends one "meeting-status" text
// inside that sending until released.
class StatusGate final : public platform::WebViewHost {
 public:
  explicit StatusGate(std::string payload_json) : payload_(std::move(payload_json)) {}

  platform::WebResource serve(std::string_view) override { return {}; }
  void page_call(platform::PageCall) override {}
  void page_closed(std::string_view) override {}
  Status broadcast(std::string_view event, std::string_view payload) override {
    if (event != "meeting-status" || payload != payload_) return {};
    std::unique_lock lock(mu_);
    reached_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    return {};
  }

  bool wait_reached() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, test::deadline(10s), [&] { return reached_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  const std::string payload_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool reached_ = false;   // guarded by mu_
  bool released_ = false;  // guarded by mu_
};

class MeetingRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(t.ok());
    t.sign_in();
    t.fake.clock.set_unix_ms(1'765'000'000'000);
    // Sources that deliver 16 kHz mono samples, so what is fed is what is recorded.
    const platform::StreamConfig plain{16'000, 1, platform::SampleFormat::I16};
    t.fake.audio_input.set_config("Microphone", plain);
    t.fake.audio_input.set_config("Speakers", plain);
    t.backend.set_route_reply("/v1/notes",
                              FakeBackend::chat_reply(R"({"title":"Sync","tldr":"We met."})"));
    t.backend.set_route_reply("/v1/diarize", Reply{200, {}, "{}"});
  }

  void TearDown() override {
    recording_gate.release();
    cmd_stop_meeting(*t.state);
    // The recorder threads use the fakes: every one must have ended.
    wait_until([&] { return count("meeting-status", "stopped") >= started; }, "all stopped");
  }

  void start(std::optional<std::string> language = std::nullopt) {
    ASSERT_TRUE(cmd_start_meeting(deps, language).ok());
    ++started;
  }

  // Waits until the newest recorder sleeps inside a piece, then ends the piece.
  void finish_piece() {
    ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
    t.fake.clock.advance(20s);
  }

  void feed_mic(const std::vector<std::int16_t>& s) {
    ASSERT_TRUE(t.fake.audio_input.feed_i16("Microphone", s));
  }
  void feed_system(const std::vector<std::int16_t>& s) {
    ASSERT_TRUE(t.fake.audio_input.feed_i16("Speakers", s));
  }

  int count(const std::string& event, const std::string& text) const {
    int n = 0;
    for (const std::string& p : t.texts_of(event)) n += p == text ? 1 : 0;
    return n;
  }

  void wait_until(const std::function<bool()>& done, const char* what) {
    ASSERT_TRUE(test::wait_until(done, what, 20s));
  }
  void wait_for_stopped(int n = 1) {
    wait_until([&] { return count("meeting-status", "stopped") >= n; }, "stopped");
  }
  void wait_for_uploads(std::size_t n) {
    wait_until([&] { return t.backend.uploads().size() >= n; }, "uploads");
  }

  // The notes are answered once `answer` is given.
  void hold_notes(std::promise<void>& answer) {
    Reply held = FakeBackend::chat_reply(R"({"title":"Sync","tldr":"We met."})");
    held.held_until = answer.get_future().share();
    t.backend.set_route_reply("/v1/notes", held);
  }

  // One batch posted to the caption bridge as the extension posts it; the answer's body.
  std::string post_captions(const std::vector<CaptionEvent>& events) {
    const std::string body = records::write_compact(records::CaptionBatch{events});
    return bridge::route_bridge_request(bridge, {"POST", "/captions", "", body}).body;
  }

  Meeting stored(const std::string& id = kId) {
    auto m = meeting_load(t.meetings(), id);
    EXPECT_TRUE(m.ok()) << m.error_text();
    return m.ok() ? *m : Meeting{};
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(t.meetings(), ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::ScopedTimeZone utc{"UTC0"};
  test::LogCapture capture;
  test::SignedInApp t{"recorder_"};
  const RecorderDeps deps = test::recorder_deps(t);
  const bridge::BridgeDeps bridge = test::bridge_deps(deps);
  int started = 0;
  // Installed by the tests that hold the recorder in its first "recording".
  StatusGate recording_gate{R"("recording")"};
};

constexpr const char* kActive = R"({"meeting_active":true})";

}  // namespace quorbel::meeting::recorder_testing
