// The stop's descriptor on Windows is a socket, waited on as the servers wait on it.
#include "support/stop_wake.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "support/loopback_socket.h"

namespace quorbel {
namespace {

using namespace std::chrono_literals;

// Only the stop can make the socket ready; the deadline only keeps a broken one from
// hanging the test.
bool woken_by_stop(const StopWake& wake, std::chrono::milliseconds limit = 30s) {
  net::WaitFor one{wake.fd()};
  const Result<std::size_t> n = net::wait_until_ready(std::span(&one, 1), limit);
  return n.ok() && *n == 1 && one.ready;
}

TEST(StopWake, AWaitWithoutTimeOutEndsWhenTheStopIsRequested) {
  std::stop_source source;
  StopWake wake(source.get_token());
  ASSERT_GE(wake.fd(), 0);
  EXPECT_FALSE(woken_by_stop(wake, 0ms)) << "not ready before the stop";
  std::thread stopper([&] { source.request_stop(); });
  EXPECT_TRUE(woken_by_stop(wake)) << "not woken within 30 s";
  stopper.join();
}

TEST(StopWake, IsReadyAtOnceWhenTheStopCameFirst) {
  std::stop_source source;
  source.request_stop();
  StopWake wake(source.get_token());
  EXPECT_TRUE(woken_by_stop(wake));
}

}  // namespace
}  // namespace quorbel
