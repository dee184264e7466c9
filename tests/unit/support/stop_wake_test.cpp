#include "support/stop_wake.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <stop_token>
#include <thread>

namespace quorbel {
namespace {

// Only the stop can make the descriptor readable; the deadline only keeps a broken one
// from hanging the test.
bool woken_by_stop(const StopWake& wake) {
  pollfd p{wake.fd(), POLLIN, 0};
  return ::poll(&p, 1, 30'000) == 1 && (p.revents & POLLIN) != 0;
}

TEST(StopWake, APollWithoutTimeOutEndsWhenTheStopIsRequested) {
  std::stop_source source;
  StopWake wake(source.get_token());
  ASSERT_GE(wake.fd(), 0);
  pollfd idle{wake.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&idle, 1, 0), 0) << "not readable before the stop";
  std::thread stopper([&] { source.request_stop(); });
  EXPECT_TRUE(woken_by_stop(wake)) << "not woken within 30 s";
  stopper.join();
}

TEST(StopWake, IsReadableAtOnceWhenTheStopCameFirst) {
  std::stop_source source;
  source.request_stop();
  StopWake wake(source.get_token());
  EXPECT_TRUE(woken_by_stop(wake));
}

}  // namespace
}  // namespace quorbel
