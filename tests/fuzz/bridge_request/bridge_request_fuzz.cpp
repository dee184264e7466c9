// The loopback servers' request reader and the caption bridge's router over arbitrary
// requests. The head reader's fields come from the request, a target splits and joins
// back to itself, the id it finds is a part of the query, a Content-Length it writes
// reads back; the step reader comes to the same request whatever pieces the bytes come
// in, and its body is the announced length of the request's bytes; every routed answer
// has a known status and, unless 204, a JSON body.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_config.h"
#include "bridge/bridge_routes.h"
#include "fake_platform/desktop_events.h"
#include "fake_platform/fake_platform.h"
#include "framework/page_events.h"
#include "records/settings.h"
#include "state/app_state.h"
#include "support/http_request_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace quorbel;

using quorbel::fuzz::check;

bool contains(std::string_view whole, std::string_view part) {
  return whole.find(part) != std::string_view::npos;
}

struct Program {
  Program()
      : folder(std::filesystem::temp_directory_path() /
               ("bridge_request_fuzz_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    state = state::AppState::create(folder / "settings.json");
    Settings s = default_settings();
    s.auto_record_meetings = false;
    check(save_settings(state->settings_path, s).ok());
    deps.emplace(bridge::BridgeDeps{state, test::desktop_events(fake.desktop),
                                    [] { return error("no meetings here"); }});
  }
  ~Program() { std::filesystem::remove_all(folder); }
  platform::FakePlatform fake;
  std::filesystem::path folder;
  std::shared_ptr<state::AppState> state;
  std::optional<bridge::BridgeDeps> deps;
};

// The step reader over `input`, in pieces of `piece` bytes (all at once for 0).
net::RequestReader read_in_pieces(std::string_view input, std::size_t piece) {
  net::RequestReader reader({bridge::kHeadLimit, bridge::kBodyLimit});
  if (piece == 0) piece = input.size() + 1;
  for (std::size_t at = 0; at < input.size(); at += piece) reader.take(input.substr(at, piece));
  return reader;
}

void check_same(const net::RequestReader& a, const net::RequestReader& b) {
  check(a.state() == b.state() && a.head() == b.head() && a.body() == b.body() &&
        a.has_request_line() == b.has_request_line() && a.head_room() == b.head_room() &&
        a.failure() == b.failure());
}

void check_step_reader(std::string_view input) {
  using State = net::RequestReader::State;
  net::RequestReader whole = read_in_pieces(input, 0);
  net::RequestReader pieces = read_in_pieces(input, 1 + input.size() % 13);
  check_same(whole, pieces);
  whole.end_of_stream();
  pieces.end_of_stream();
  check_same(whole, pieces);
  const State state = whole.state();
  check(state != State::Head && state != State::Body);
  check(whole.failure().empty() == (state != State::HeadTooLarge && state != State::BodyCut));
  check(whole.head_room() <= bridge::kHeadLimit);
  check(whole.has_request_line() || state == State::HeadTooLarge);
  const net::RequestHead& head = whole.head();
  check(contains(input, head.method) && contains(input, head.target));
  check(contains(input, whole.body()) && whole.body().size() <= head.content_length);
  if (state == State::Complete) check(whole.body().size() == head.content_length);
  if (state == State::BodyTooLarge) check(head.content_length > bridge::kBodyLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Program program;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  auto next_line = [&input]() {
    const std::size_t nl = input.find('\n');
    const std::string_view line =
        input.substr(0, nl == std::string_view::npos ? input.size() : nl + 1);
    input.remove_prefix(line.size());
    return line;
  };
  check_step_reader(input);

  net::RequestHead head;
  const std::string_view request_line = next_line();
  net::read_request_line(request_line, head);
  check(contains(request_line, head.method) && contains(request_line, head.target));
  check(head.target.empty() || !head.method.empty());
  for (char ch : head.method + head.target) check(ch != ' ' && ch != '\t' && ch != '\n');
  while (!input.empty()) {
    const std::string_view line = next_line();
    net::RequestHead before = head;
    if (!net::read_header_line(line, head)) break;
    if (head.origin != before.origin) check(contains(line, *head.origin));
    if (head.host != before.host) check(contains(line, *head.host));
  }
  const std::string_view body = input;

  net::RequestHead length;
  check(net::read_header_line("Content-Length: " + std::to_string(size * 7919u) + "\r\n", length));
  check(length.content_length == size * 7919u);

  const net::SplitTarget target = net::split_target(head.target);
  check(!contains(target.path, "?"));
  check(head.target == (contains(head.target, "?")
                            ? std::string(target.path) + "?" + std::string(target.query)
                            : std::string(target.path)));
  if (auto id = bridge::query_id_param(target.query)) {
    check(!contains(*id, "&"));
    check(contains("&" + std::string(target.query) + "&", "&id=" + *id + "&"));
  }

  // Starting a meeting records audio: that route stays out of the fuzzer.
  if (head.method == "POST" && target.path == "/meeting-state") return 0;
  const bridge::BridgeAnswer answer =
      bridge::route_bridge_request(*program.deps, {head.method, target.path, target.query, body});
  check(answer.status == 200 || answer.status == 204 || answer.status == 400 ||
        answer.status == 404 || answer.status == 500);
  if (answer.status == 204) {
    check(answer.body.empty() && head.method == "OPTIONS");
  } else {
    check(nlohmann::json::accept(answer.body));
  }
  return 0;
}
