// The progress display: the figures one tick shows, as a table, and what a tick draws, skips or
// ends over the course of a run.
#include "playback/progress.h"

#include <gtest/gtest.h>

#include "tests/playback/support/playback_fakes.h"
#include "tests/playback/support/scripted_engine.h"

namespace ax {
namespace {

constexpr int32_t kRunRate = 88'200;
constexpr int64_t kSecond = 16 * kRunRate;  // bytes a second at 5644800, the scale's unit

TEST(ProgressFiguresTest, ScalesByTheDeviceRateAndClampsTheElapsedTime) {
  struct Case {
    const char* what;
    float device_rate;
    int64_t length, played;
    int64_t elapsed_seconds;
    TimeLineView line;
  };
  // clang-format off
  const Case cases[] = {
      {"5644800: 4:05 long, 1:01 played", 5644800.0f, kSecond * 245, kSecond * 61,
       61, {"  4:05", "  1:01", 40}},
      {"2822400: half the bytes give the same texts", 2822400.0f, kSecond * 245 / 2,
       kSecond * 61 / 2, 61, {"  4:05", "  1:01", 40}},
      {"11289600: twice the bytes", 11289600.0f, kSecond * 245 * 2, kSecond * 61 * 2,
       61, {"  4:05", "  1:01", 40}},
      {"22579200: four times the bytes", 22579200.0f, kSecond * 245 * 4, kSecond * 61 * 4,
       61, {"  4:05", "  1:01", 40}},
      {"an unknown rate counts like 2822400", 1.0f, kSecond * 245 / 2, kSecond * 61 / 2,
       61, {"  4:05", "  1:01", 40}},
      {"an hour and more", 5644800.0f, kSecond * 3725, 0, 0, {" 1:02:05", "  0:00", 0}},
      {"played past the end: elapsed equals the total, 21 dots", 5644800.0f, kSecond * 10,
       kSecond * 12, 10, {"  0:10", "  0:10", 164}},
      {"a track of length 0 shows one dot", 5644800.0f, 0, 4096, 0, {"  0:00", "  0:00", 0}},
      {"seconds are truncated", 5644800.0f, kSecond * 2 - 1, kSecond - 1, 0,
       {"  0:01", "  0:00", 81}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const ProgressFigures f = ComputeProgress(c.device_rate, kRunRate, c.length, c.played);
    EXPECT_EQ(f.elapsed_seconds, c.elapsed_seconds) << c.what;
    EXPECT_EQ(f.line, c.line) << c.what << ": " << f.line.total << "|" << f.line.elapsed << "|"
                              << f.line.dot_count;
  }
  EXPECT_EQ(ComputeProgress(5644800.0f, 0, kSecond, kSecond).line.total, "  0:00")
      << "no run rate, no division by zero";
}

}  // namespace
}  // namespace ax
