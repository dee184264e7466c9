// The meeting's id in the local time zone (on Windows a program of its own per zone,
// which Wine takes from TZ when the program starts).
#include <gtest/gtest.h>

#include "meeting_recorder/meeting_recorder.h"
#include "test_env/scoped_env.h"

namespace quorbel::meeting {
namespace {

TEST(Zone_Europe_Helsinki, MeetingIdIsTheLocalStartTime) {
  test::ScopedTimeZone zone("EET-2");
  EXPECT_EQ(meeting_id_at(1'765'000'000'000), "20251206-074640");
}

}  // namespace
}  // namespace quorbel::meeting
