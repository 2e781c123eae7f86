// The progress display: the figures one tick shows, as a table, and what a tick draws, skips or
// ends over the course of a run.
#include "playback/progress.h"

#include <gtest/gtest.h>

#include "playback/transport.h"
#include "tests/app/temp_folder.h"
#include "tests/playback/support/playback_fakes.h"
#include "tests/playback/support/scripted_engine.h"

namespace ax {
namespace {

// Only in the per-byte arithmetic of ComputeProgress below, where it is passed as the run rate.
constexpr int32_t kRunRate = 88'200;
constexpr int64_t kSecond = 16 * kRunRate;  // bytes a second at 5644800, the scale's unit

// The figures come out the same whenever the byte counts are scaled in step with the device rate,
// so every rate case shows 4:05 and 1:01.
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
    // Worked example: 245 s long with 61 s played gives 61 elapsed seconds, and 164 × 61 / 245 =
    // 40.8 dots, which truncates to 40.
    const ProgressFigures f = ComputeProgress(c.device_rate, kRunRate, c.length, c.played);
    EXPECT_EQ(f.elapsed_seconds, c.elapsed_seconds) << c.what;
    EXPECT_EQ(f.line, c.line) << c.what << ": " << f.line.total << "|" << f.line.elapsed << "|"
                              << f.line.dot_count;
  }
  // A run rate of 0 must still give a total text; the case expects "0:00".
  EXPECT_EQ(ComputeProgress(5644800.0f, 0, kSecond, kSecond).line.total, "  0:00")
      << "no run rate, no division by zero";
}

// Each track is an empty file in a temp folder, with a scripted stream of the given length at
// 2822400 behind it.
class UpdateProgressTest : public ::testing::Test {
 protected:
  UpdateProgressTest() { rig_.ShortenPauses(); }

  void Add(const std::string& name, int64_t length, const std::string& cover) {
    const std::string path = files_.path() + name;
    // The file is written empty only so that the path exists; its bytes come from the scripted
    // engine.
    ax::testing::WriteFile(path, {});
    engine_.AddTrack(path, testing::ScriptedTrack{2822400, length});
    rig_.playlist.Add(PlaylistRecord{path, name, "dsf", "", "", 0, 0, 2822400, cover});
  }

  // Plays `bytes` more, in device requests, each made once the reading side has it ready.
  void Play(int64_t bytes) {
    Pipeline& p = rig_.pipeline;
    for (int64_t done = 0; done < bytes; done += kRequest) {
      // Waits at most 10 s for each request, then pumps anyway, so a stalled reading side fails
      // the assert below instead of hanging the test.
      for (uint64_t end = platform::MonotonicMs() + 10'000; platform::MonotonicMs() < end;) {
        const OutputBuffer& x = p.active_marker.load() == kMarkerA ? p.a : p.b;
        const OutputBuffer& y = p.active_marker.load() == kMarkerA ? p.b : p.a;
        // Ready means the active buffer holds more than a request, or the other buffer is freshly
        // loaded.
        if (x.length.load() - x.position.load() > kRequest || y.Fresh()) break;
        platform::SleepMs(1);
      }
      // An ASSERT here returns only from Play; the calling test carries on to its later checks.
      ASSERT_EQ(engine_.Pump(kRequest), kRequest);
    }
  }

  // The drawing calls since the last look.
  std::vector<std::string> NewCalls() {
    // The slice starts at seen_, which only ever grows to the current size, so the range stays
    // valid.
    std::vector<std::string> calls(rig_.view.calls.begin() + static_cast<long>(seen_),
                                   rig_.view.calls.end());
    seen_ = rig_.view.calls.size();
    return calls;
  }

  // kRequest × 100 makes one second, so Play(kDsd64Second) is exactly 100 device requests.
  static constexpr int64_t kDsd64Second = 705'600;  // playback stream bytes
  static constexpr uint32_t kRequest = 7'056;       // a hundredth of a second

  testing::ScriptedEngine engine_;
  ax::testing::TempFolder files_;
  testing::PlaybackRig rig_{engine_.entries(), 1 << 18, (1 << 18) + 4096, (1 << 18) + 4096};
  size_t seen_ = 0;
};

TEST_F(UpdateProgressTest, DrawsTheTitleOnceAndTheTimeLineWhenTheSecondMovesOn) {
  // 2.5 s long: the total truncates to 0:02.
  Add("one", kDsd64Second * 5 / 2, "/covers/one.png");
  Add("two", kDsd64Second, "a.jp");  // four characters: no cover
  StartRun(rig_.rc, 0);
  ASSERT_TRUE(testing::FinishStart(rig_.rc, rig_.window));
  // Drops the drawing calls made during the start, so the next check sees only what UpdateProgress
  // draws.
  NewCalls();
  using Calls = std::vector<std::string>;

  UpdateProgress(rig_.rc);
  EXPECT_EQ(NewCalls(),
            (Calls{"cover:/covers/one.png", "blank", "title:one", "line:  0:02|  0:00|0"}));
  EXPECT_EQ(rig_.playlist.followed(), std::vector<int64_t>{2});
  UpdateProgress(rig_.rc);
  EXPECT_EQ(NewCalls(), Calls{}) << "the same second: nothing is redrawn";

  Play(kDsd64Second);
  UpdateProgress(rig_.rc);
  // One of 2.5 seconds played: 164 × 1 / 2.5 = 65.6, which truncates to 65 dots.
  EXPECT_EQ(NewCalls(), Calls{"line:  0:02|  0:01|65"});

  // Into the second track: a new title, the cover removed, the highlight follows.
  Play(kDsd64Second * 2);
  UpdateProgress(rig_.rc);
  // After 3 s, 0.5 s of the 1 s second track has played: 82 dots, with elapsed still 0:00.
  EXPECT_EQ(NewCalls(), (Calls{"nocover", "blank", "title:two", "line:  0:01|  0:00|82"}));
  EXPECT_EQ(rig_.playlist.followed(), (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(rig_.playlist.CurrentIndex(), 1);
  // Ends the run before the fixture's rig and engine are destroyed.
  StopCommand(rig_.rc);
}

TEST_F(UpdateProgressTest, AnUnderrunWhileReadingEndsTheRunAnythingElseOnlyBlanks) {
  struct Case {
    const char* what;
    bool dry;
    int reading_state;
    bool ends;
  };
  const Case cases[] = {
      {"dry while reading goes on: the underrun end", true, kReadingOn, true},
      {"dry after the data ended: the drain, for the end-of-play check", true, kReadingEnded,
       false},
      {"not audible: the reading side is idle", false, kReadingIdle, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh, long track is made current for each case, so no case replays an earlier one.
    Add(c.what, kDsd64Second * 20, "");
    rig_.playlist.SetCurrentIndex(rig_.playlist.Size() - 1);
    StartRun(rig_.rc, 0);
    ASSERT_TRUE(testing::FinishStart(rig_.rc, rig_.window));
    ASSERT_NE(rig_.rc.flags.playing.load(), kIdle);
    // Set only after the start, so these values replace what the running pipeline holds when the
    // tick reads them.
    rig_.pipeline.output_dry = c.dry;
    rig_.pipeline.reading_state = c.reading_state;
    NewCalls();
    UpdateProgress(rig_.rc);
    const std::vector<std::string> calls = NewCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "blank");
    EXPECT_EQ(rig_.rc.flags.playing.load() == kIdle, c.ends);
    // The device stays started exactly when the run does not end.
    EXPECT_EQ(engine_.started(), !c.ends);
    StopCommand(rig_.rc);
  }
}

}  // namespace
}  // namespace ax
