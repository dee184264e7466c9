// Two comparisons, each against a yardstick in the same binary:
//  - GET /status round trips, one connection each (connect, request, whole answer,
//    close), against the bridge's listener and against a minimal cpp-httplib server that
//    answers the same status line, header block and body; and the bridge's round trip
//    again while 2,000 idle and 50 slow clients hold it, against the quiet one;
//  - a POST /captions body of 20,000 captions routed while a meeting records (parse into
//    records and merge into the live captions) against nlohmann::json parsing the same
//    body alone.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_routes.h"
#include "bridge/meet_bridge.h"
#include "fake_platform/desktop_events.h"
#include "fake_platform/fake_platform.h"
#include "framework/page_events.h"
#include "meeting/live_captions.h"
#include "records/settings.h"
#include "state/app_state.h"

namespace {

using namespace quorbel;

constexpr const char* kStatusBody =
    R"({"app":"quorbel","meeting_active":false,"auto_record":true})";

struct Program {
  Program() {
    folder =
        std::filesystem::temp_directory_path() / ("bridge_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    state = state::AppState::create(folder / "settings.json");
    (void)save_settings(state->settings_path, default_settings());
    deps.emplace(bridge::BridgeDeps{state, test::desktop_events(fake.desktop),
                                    [] { return error("no meetings here"); }});
  }
  ~Program() { std::filesystem::remove_all(folder); }

  platform::FakePlatform fake;
  std::filesystem::path folder;
  std::shared_ptr<state::AppState> state;
  std::optional<bridge::BridgeDeps> deps;
};

// One request on a connection of its own; the bytes of the whole answer.
std::size_t round_trip(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return 0;
  }
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::size_t total = 0;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return total;
}

std::string status_request(std::uint16_t port) {
  return "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\n\r\n";
}

void BM_StatusRoundTrip_Bridge(benchmark::State& st) {
  Program program;
  auto socket = bridge::BridgeSocket::listen_on(0);
  bridge::BridgeConfig config;
  config.port = *socket->local_port();
  std::jthread server([&](std::stop_token stop) {
    bridge::serve_meet_bridge(*program.deps, *socket, config, stop);
  });
  const std::string request = status_request(config.port);
  for (auto _ : st) {
    if (round_trip(config.port, request) == 0) st.SkipWithError("no answer");
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_StatusRoundTrip_Bridge)->UseRealTime();

// A local attacker that keeps `idle` connections open without a word and `slow` ones
// trickling their head a byte every 50 ms, until it is stopped; with `reopen`, it opens
// a new connection whenever the bridge drops one.
class Flood {
 public:
  Flood(std::uint16_t port, std::size_t idle, std::size_t slow, bool reopen)
      : port_(port), reopen_(reopen) {
    for (std::size_t i = 0; i < idle + slow; ++i) conns_.push_back({open(), i >= idle});
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  // Connections reopened after the bridge dropped them.
  std::size_t reopened() const { return reopened_.load(); }

 private:
  struct Conn {
    int fd;
    bool slow;
  };

  int open() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return fd;
  }

  void run(const std::stop_token& stop) {
    std::vector<pollfd> polled;
    while (!stop.stop_requested()) {
      polled.clear();
      for (const Conn& c : conns_) polled.push_back(pollfd{c.fd, POLLIN, 0});
      (void)::poll(polled.data(), polled.size(), 50);  // the slow clients' pace
      char buf[256];
      for (std::size_t i = 0; i < conns_.size(); ++i) {
        Conn& c = conns_[i];
        if (reopen_ && (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) {
          ::close(c.fd);
          c.fd = open();
          reopened_.fetch_add(1);
          continue;
        }
        if (c.slow) (void)::send(c.fd, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    for (const Conn& c : conns_) ::close(c.fd);
  }

  std::uint16_t port_;
  bool reopen_;
  std::vector<Conn> conns_;
  std::atomic<std::size_t> reopened_{0};
  std::jthread thread_;  // last: stopped and joined before the connections go
};

// The round trip of BM_StatusRoundTrip_Bridge while 2,000 idle and 50 slow clients are
// open; with the argument 1 they also reopen every connection the bridge drops (a
// flood of new connections, thousands a second). Reported with the slowest single round
// trip and the good requests left unanswered.
void BM_StatusRoundTrip_BridgeFlooded(benchmark::State& st) {
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = std::max<rlim_t>(lim.rlim_cur, std::min<rlim_t>(lim.rlim_max, 4096));
  ::setrlimit(RLIMIT_NOFILE, &lim);
  Program program;
  auto socket = bridge::BridgeSocket::listen_on(0);
  bridge::BridgeConfig config;
  config.port = *socket->local_port();
  std::jthread server([&](std::stop_token stop) {
    bridge::serve_meet_bridge(*program.deps, *socket, config, stop);
  });
  const std::size_t idle =
      std::min<std::size_t>(2000, lim.rlim_cur > 400 ? lim.rlim_cur - 300 : 100);
  Flood flood(config.port, idle, 50, st.range(0) != 0);
  const std::string request = status_request(config.port);
  double slowest_ms = 0;
  std::size_t unanswered = 0;
  for (auto _ : st) {
    const auto began = std::chrono::steady_clock::now();
    if (round_trip(config.port, request) == 0) ++unanswered;
    slowest_ms =
        std::max(slowest_ms,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                     .count());
  }
  st.counters["slowest_ms"] = slowest_ms;
  st.counters["idle_clients"] = static_cast<double>(idle);
  st.counters["reopened"] = static_cast<double>(flood.reopened());
  st.counters["unanswered"] = static_cast<double>(unanswered);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_StatusRoundTrip_BridgeFlooded)
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_StatusRoundTrip_Httplib(benchmark::State& st) {
  httplib::Server server;
  server.Get("/status", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Vary", "Origin");
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "content-type");
    res.set_header("Access-Control-Allow-Private-Network", "true");
    res.set_content(kStatusBody, "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  const std::string request = status_request(static_cast<std::uint16_t>(port));
  for (auto _ : st) {
    if (round_trip(static_cast<std::uint16_t>(port), request) == 0) st.SkipWithError("no answer");
  }
  server.stop();
  listener.join();
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_StatusRoundTrip_Httplib)->UseRealTime();

// 20,000 caption blocks from a handful of speakers, each with its own id.
std::string caption_body() {
  static const char* const kNames[] = {"Ana", "Ben Okafor", "You", "Chloé", "Dmitri"};
  std::string body = R"({"events":[)";
  for (int i = 0; i < 20'000; ++i) {
    if (i) body += ',';
    body += R"({"id":"blk-)" + std::to_string(i) + R"(","ts":)" +
            std::to_string(1'765'000'000'000 + i * 1500) + R"(,"name":")" + kNames[i % 5] +
            R"(","text":"so I think we should move the launch to next week, number )" +
            std::to_string(i) + R"("})";
  }
  return body + "]}";
}

void BM_Captions20k_BridgeMerge(benchmark::State& st) {
  Program program;
  *program.state->active_meeting.lock() = std::make_shared<state::MeetingHandle>();
  const std::string body = caption_body();
  for (auto _ : st) {
    st.PauseTiming();
    meeting::clear_live_captions(*program.state->live_captions.lock());
    st.ResumeTiming();
    auto answer = bridge::route_bridge_request(*program.deps, {"POST", "/captions", "", body});
    benchmark::DoNotOptimize(answer);
  }
  if (program.state->live_captions.lock()->order.size() != 20'000) st.SkipWithError("not merged");
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * body.size()));
}
BENCHMARK(BM_Captions20k_BridgeMerge)->Unit(benchmark::kMillisecond);

void BM_Captions20k_NlohmannParse(benchmark::State& st) {
  const std::string body = caption_body();
  for (auto _ : st) {
    auto json = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(json);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * body.size()));
}
BENCHMARK(BM_Captions20k_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
