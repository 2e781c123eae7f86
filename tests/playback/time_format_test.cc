// Durations and rates as the window shows them, exact to the character.
#include "playback/time_format.h"

#include <gtest/gtest.h>

namespace ax {
namespace {

TEST(TimeFormat, DurationsTrackTimesAndRates) {
  struct Case {
    int64_t seconds;
    const char* duration;
    const char* track_time;
  };
  const Case cases[] = {
      {0, "  0:00", "  0:00"},
      {245, "  4:05", "  4:05"},
      {3599, " 59:59", " 59:59"},
      {3600, " 1:00:00", " 60:00"},
      {3725, " 1:02:05", " 62:05"},
      {4000, " 1:06:40", " 66:40"},
      // Hours wrap modulo 99; minutes longer than their field keep their first 3 digits.
      {99 * 3600, " 0:00:00", "594:00"},
      {100 * 3600 + 61, " 1:01:01", "600:01"},
      {60000 * 60, "10:00:00", "600:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDuration(c.seconds), c.duration) << c.seconds;
    EXPECT_EQ(TrackTimeText(c.seconds), c.track_time) << c.seconds;
  }
  EXPECT_EQ(RateText(2822400), "2.8 MHz");
  EXPECT_EQ(RateText(5644800), "5.6 MHz");
  EXPECT_EQ(RateText(11289600), "11.3 MHz");
  EXPECT_EQ(RateText(22579200), "22.6 MHz");
}

}  // namespace
}  // namespace ax
