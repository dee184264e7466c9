/*
 * Checks that values pass between threads in each sender's order, and that closing a channel stops
 * sends, yet lets receivers take what is queued before they get nullopt.
 */
#include "support/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quorbel {
namespace {

TEST(Channel, EachSendersValuesArriveInOrderAndNoneIsLost) {
  auto ch = make_channel<std::pair<int, int>>();
  constexpr int kSenders = 4, kEach = 1000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(ch->send({s, i}));
    });
  }
  std::vector<int> next(kSenders, 0);
  for (int n = 0; n < kSenders * kEach; ++n) {
    auto v = ch->recv();
    ASSERT_TRUE(v.has_value());
    // Senders interleave freely, so order is checked per sender: after {2, 0}, next[2] is 1 and
    // {2, 1} must follow.
    ASSERT_EQ(v->second, next[v->first]++);
  }
  for (auto& t : senders) t.join();
  EXPECT_FALSE(ch->try_recv().has_value());
}

TEST(Channel, CloseDrainsThenEnds) {
  Channel<int> ch;
  ASSERT_TRUE(ch.send(1));
  ASSERT_TRUE(ch.send(2));
  ch.close();
  EXPECT_FALSE(ch.send(3));
  EXPECT_EQ(ch.recv(), 1);
  EXPECT_EQ(ch.recv_for(std::chrono::hours(1)), 2);
  EXPECT_EQ(ch.recv(), std::nullopt);
  EXPECT_TRUE(ch.closed());
}

TEST(Channel, CloseWakesABlockedReceiver) {
  Channel<int> ch;
  std::thread closer([&] { ch.close(); });
  // Passes whichever comes first, close() or recv(); if recv() is already waiting, close() has to
  // wake it.
  EXPECT_EQ(ch.recv(), std::nullopt);
  closer.join();
}

TEST(Channel, RecvForTimesOutWithoutAValue) {
  Channel<int> ch;
  EXPECT_EQ(ch.recv_for(std::chrono::milliseconds(1)), std::nullopt);
  EXPECT_FALSE(ch.closed());
}

}  // namespace
}  // namespace quorbel
