// Records meetings one after another on the fakes, as the program records them (the real
// recorder, the fake backend on loopback, a manual clock), while a second thread posts
// the extension's captions to the caption bridge's route all the time, and reports on
// standard output what it has made, each line written unbuffered once it is true:
//   "seg <id> <n>"      meeting <id> has <n> transcribed segments;
//   "cap <id> <text>"   the bridge acknowledged, for meeting <id>, a caption of that text
//                       (a newer version of a caption line extends the older text);
//   "stop <id>"         the meeting is being stopped (it finishes: save, notes, update);
//   "done <id>"         the meeting has finished.
// Meetings take turns, starting at the turn <first> (0, 1 or 2): spoken with no
// extension in the call, spoken with its captions as well, and the extension's alone (the
// microphone stays quiet). The crash test kills the writer at random moments of both
// phases.
//
//   meeting_crash_writer <data folder> <first>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "bridge/bridge_routes.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "fake_platform/desktop_events.h"
#include "fake_platform/fake_platform.h"
#include "framework/page_events.h"
#include "meeting_recorder/meeting_recorder.h"
#include "records/caption_records.h"
#include "records/json_write.h"
#include "signed_in_app/stored_session.h"
#include "state/app_state.h"
#include "test_env/deadline.h"

namespace fs = std::filesystem;
using namespace quorbel;
using namespace std::chrono_literals;

namespace {

constexpr const char* kApiKey = "qb_publishable_TESTcrash123456789abcdefghijkl";

void report(const std::string& line) {
  const std::string out = line + "\n";
  if (::write(STDOUT_FILENO, out.data(), out.size()) < 0) std::_Exit(3);
}

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "meeting_crash_writer: %.*s\n", static_cast<int>(what.size()), what.data());
  std::_Exit(2);
}

std::vector<std::int16_t> speech(std::size_t ms) {
  std::vector<std::int16_t> s(ms * 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<std::int16_t>(3000 * std::sin(static_cast<double>(i) * 0.07));
  }
  return s;
}

std::size_t count(const platform::FakeDesktop& desktop, std::string_view event,
                  std::string_view payload = {}) {
  std::size_t n = 0;
  for (const auto& b : desktop.broadcasts()) {
    if (b.event == event && (payload.empty() || b.payload == payload)) ++n;
  }
  return n;
}

// The writer's own waits, for what its recorder thread does; it is killed long before.
void wait_until(const std::function<bool()>& done, std::string_view what) {
  const auto deadline = std::chrono::steady_clock::now() + test::deadline(10s);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) fail(fmt::format("waiting for {}", what));
    std::this_thread::sleep_for(200us);
  }
}

// The meeting the captions are posted for, and how many batches it acknowledged. A start
// and a post take turns, so an acknowledged caption belongs to the meeting named here.
struct CaptionEpoch {
  std::mutex mu;
  std::string id;           // guarded by mu
  bool in_call = false;     // guarded by mu; the extension sends captions
  std::size_t batches = 0;  // guarded by mu
};

// Posts a batch every millisecond, far more often than a talkative call sends them: three
// new caption lines and a newer version of the last line of the batch before.
void post_captions(const bridge::BridgeDeps& bridge, const platform::Clock& clock,
                   CaptionEpoch& epoch) {
  std::size_t next = 1;
  std::string last_id, last_text;
  for (;; std::this_thread::sleep_for(1ms)) {
    records::CaptionBatch batch;
    if (!last_id.empty()) batch.events.push_back({last_id, 0, "Ana", last_text + "x"});
    for (int i = 0; i < 3; ++i, ++next) {
      const auto ts = static_cast<std::uint64_t>(clock.unix_ms());
      batch.events.push_back(
          {fmt::format("c{}", next), ts, next % 2 ? "Ana" : "Ben", fmt::format("c{}.", next)});
    }
    batch.events.front().ts = batch.events.back().ts;
    std::lock_guard turn(epoch.mu);
    last_id.clear();
    if (!epoch.in_call) continue;
    const bridge::BridgeAnswer answer = bridge::route_bridge_request(
        bridge, {"POST", "/captions", "", records::write_compact(batch)});
    if (answer.body != R"({"meeting_active":true})") continue;  // not recording
    std::string lines;
    for (const records::CaptionEvent& e : batch.events) {
      lines += fmt::format("cap {} {}\n", epoch.id, e.text);
    }
    report(lines.substr(0, lines.size() - 1));
    ++epoch.batches;
    last_id = batch.events.back().id;
    last_text = batch.events.back().text;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: meeting_crash_writer <data folder> <first>");
  const fs::path dir = argv[1];
  const std::size_t first = std::strtoul(argv[2], nullptr, 10);
  ::setenv("TZ", "UTC0", 1);
  ::tzset();

  test::FakeAuthService service{kApiKey};
  test::FakeBackend backend{&service};
  if (!service.start().ok() || !backend.start().ok()) fail("the fake services did not start");
  backend.set_transcript("hello");
  test::Reply notes = test::FakeBackend::chat_reply(R"({"title":"Sync","tldr":"We met."})");
  notes.delay = 3ms;  // the finishing lasts a little, as it does with a real model
  backend.set_route_reply("/v1/notes", notes);

  platform::FakePlatform fake;
  auth::AuthConfig config;
  config.auth_base_url = service.base_url();
  config.auth_api_key = kApiKey;
  config.request_timeout = 5s;
  auth::AuthState tokens(fake.credentials, fake.clock, config);
  const auth::BackendClient client(backend.base_url(), tokens);
  const meeting::RecorderDeps recorder{fake.audio_input,
                                       fake.clock,
                                       test::desktop_events(fake.desktop),
                                       state::AppState::create(dir / "settings.json"),
                                       client,
                                       std::make_shared<meeting::MeetingRecorders>()};
  const bridge::BridgeDeps bridge{recorder.state, recorder.events,
                                  [] { return error("the writer starts its meetings itself"); }};
  if (!test::store_signed_in_session(service, fake.credentials).ok()) fail("no session");
  fake.clock.set_unix_ms(1'765'000'000'000);
  const platform::StreamConfig plain{16'000, 1, platform::SampleFormat::I16};
  fake.audio_input.set_config("Microphone", plain);
  fake.audio_input.set_config("Speakers", plain);

  CaptionEpoch epoch;
  std::thread([&] { post_captions(bridge, fake.clock, epoch); }).detach();
  const auto acknowledged = [&] {
    std::lock_guard turn(epoch.mu);
    return epoch.batches;
  };

  for (std::size_t meetings = 1;; ++meetings) {
    const std::string id = meeting::meeting_id_at(fake.clock.unix_ms());
    const std::size_t turn = (meetings - 1 + first) % 3;
    const bool spoken = turn != 2;
    {
      std::lock_guard lock(epoch.mu);
      if (!meeting::cmd_start_meeting(recorder, "en").ok()) fail("the meeting did not start");
      epoch.id = id;
      epoch.in_call = turn != 0;
      epoch.batches = 0;
    }
    std::size_t segments = 0;
    // One to three full pieces, then the piece the stop ends; each with both sources, or
    // with a batch of captions more when only the extension transcribes.
    const std::size_t pieces = 1 + meetings % 3;
    for (std::size_t piece = 0; piece <= pieces; ++piece) {
      fake.clock.wait_for_sleepers(1);
      const std::size_t transcripts = count(fake.desktop, "meeting-transcript");
      if (spoken) {
        (void)fake.audio_input.feed_i16("Microphone", speech(1'000));
        (void)fake.audio_input.feed_i16("Speakers", speech(1'000));
      } else {
        wait_until([&] { return acknowledged() > piece; }, "a batch of captions");
      }
      if (piece < pieces) {
        fake.clock.advance(20s);
      } else {
        report(fmt::format("stop {}", id));
        meeting::cmd_stop_meeting(*recorder.state);
      }
      if (!spoken) continue;
      wait_until([&] { return count(fake.desktop, "meeting-transcript") > transcripts; },
                 "a transcript");
      segments += 2;
      report(fmt::format("seg {} {}", id, segments));
    }
    wait_until([&] { return count(fake.desktop, "meeting-status", R"("stopped")") >= meetings; },
               "the end of the meeting");
    report(fmt::format("done {}", id));
    fake.clock.advance(1s);  // the next meeting starts in another second: its own id
  }
}
