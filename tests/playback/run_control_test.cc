// Run control and the transport commands over a scripted engine, where the test decides when
// each device callback comes and where a read, an open or a message box stops: the runs'
// sequences, the stops at every point a reading thread can be, the forced end, and the faults
// of the tracks and the device.
#include "playback/run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/engine_path.h"
#include "engine/errors.h"
#include "playback/progress.h"
#include "playback/transport.h"
#include "tests/app/temp_folder.h"
#include "tests/playback/support/playback_fakes.h"
#include "tests/playback/support/scripted_engine.h"

namespace ax {
namespace {

using testing::DriveRunToItsEnd;
using testing::ScriptedEngine;
using testing::ScriptedTrack;
using testing::WaitFor;

constexpr int64_t kPass = 4096;
constexpr int64_t kArea = kPass + 256;
constexpr int64_t kBuffer = 2 * kArea;  // room past the track area, which nothing may touch
constexpr uint32_t kRequest = 512;

class RunControlTest : public ::testing::Test {
 public:
  RunControlTest() {
    rig_.pipeline.read_piece = 1000;
    rig_.ShortenPauses();
  }

  // A track in the playlist: an empty file on disk (it passes the readable test) whose stream
  // the scripted engine delivers. `extension` overrides the one the name gives.
  std::string Add(const std::string& name, ScriptedTrack track, const char* extension = nullptr) {
    return AddTo(engine_, rig_, name, track, extension);
  }
  std::string AddTo(ScriptedEngine& engine, testing::PlaybackRig& rig, const std::string& name,
                    ScriptedTrack track, const char* extension = nullptr) {
    const std::string path = files_.path() + name;
    testing::WriteFile(path, {});
    engine.AddTrack(path, track);
    PlaylistRecord record;
    record.path = path;
    record.title = name.substr(0, name.find('.'));
    record.extension = extension != nullptr ? extension : name.substr(name.find('.') + 1);
    record.dsd_rate = static_cast<int32_t>(track.dsd_rate);
    rig.playlist.Add(record);
    return path;
  }
  // A long track playing, the device calling back on its own.
  void StartALongRun() {
    Add("long.dsf", 60000);
    engine_.PumpOnItsOwn(kRequest);
    StartRun(rc(), 0);
    ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
    ASSERT_TRUE(WaitFor([&] { return engine_.played().size() > 3 * kRequest; }));
  }
  std::string Add(const std::string& name, int64_t length) {
    ScriptedTrack track;
    track.length = length;
    return Add(name, track);
  }

  Pipeline& pipeline() { return rig_.pipeline; }
  RunControl& rc() { return rig_.rc; }

  // One device callback, made once the reading thread has the bytes ready (so that the test's
  // own speed never starves the device): the active buffer holds a whole request, or the other
  // is loaded, or the data has ended.
  uint32_t PumpWhenReady() {
    Pipeline& p = pipeline();
    WaitFor([&] {
      const OutputBuffer& x = p.active_marker.load() == kMarkerA ? p.a : p.b;
      const OutputBuffer& y = p.active_marker.load() == kMarkerA ? p.b : p.a;
      return x.length.load() - x.position.load() > kRequest || y.Fresh() ||
             p.reading_state.load() == kReadingEnded || p.stop_request.load();
    });
    return engine_.Pump(kRequest);
  }

  // Plays until `bytes` more were played, or the end-of-play timer is armed.
  void Play(int64_t bytes) {
    const size_t goal = engine_.played().size() + static_cast<size_t>(bytes);
    while (engine_.played().size() < goal && !rig_.window.TimerArmed(kEndOfPlayTimer) &&
           engine_.started()) {
      PumpWhenReady();
    }
  }

  // Plays out the run and lets the end-of-play check end it.
  void PlayToTheEnd() {
    while (!rig_.window.TimerArmed(kEndOfPlayTimer) && engine_.started()) PumpWhenReady();
    ASSERT_TRUE(DriveRunToItsEnd(rc(), rig_.window, 10'000)) << "the run did not end";
  }

  std::vector<uint8_t> Concat(std::initializer_list<std::string> paths) const {
    std::vector<uint8_t> all;
    for (const std::string& path : paths) {
      const std::vector<uint8_t> s = engine_.StreamOf(path);
      all.insert(all.end(), s.begin(), s.end());
    }
    return all;
  }

  static size_t Find(const std::vector<std::string>& log, const std::string& entry) {
    return static_cast<size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
  }
  static size_t FindLast(const std::vector<std::string>& log, const std::string& entry) {
    auto it = std::find(log.rbegin(), log.rend(), entry);
    return it == log.rend() ? log.size() : static_cast<size_t>(log.rend() - it - 1);
  }

  void ExpectIdle(const char* what) {
    EXPECT_EQ(rc().flags.playing.load(), kIdle) << what;
    EXPECT_FALSE(engine_.started()) << what;
    EXPECT_FALSE(ReadingThreadRunning(rc())) << what;
    EXPECT_FALSE(rig_.window.TimerArmed(kProgressTimer)) << what;
    EXPECT_EQ(pipeline().reading_stream.load(), 0u) << what;
  }

  ScriptedEngine engine_;
  testing::TempFolder files_;
  testing::PlaybackRig rig_{engine_.entries(), kPass, kArea, kBuffer};
};

TEST_F(RunControlTest, PlaysFromTheCurrentEntryToTheEndOfTheListAndEndsByItself) {
  Add("skipped.dsf", 700);
  const std::string one = Add("one.dff", 3000);
  const std::string two = Add("two.dsf", 9000);  // runs over two pass boundaries
  rig_.playlist.SetCurrentIndex(1);

  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  EXPECT_EQ(rc().flags.playing.load(), kPlaying);
  EXPECT_TRUE(engine_.started());
  EXPECT_TRUE(rig_.window.TimerArmed(kProgressTimer));
  EXPECT_TRUE(rig_.view.Saw("play:1"));
  EXPECT_TRUE(rig_.view.Saw("rate:2.8 MHz"));
  const std::vector<std::string> log = engine_.log();
  // The device is set up in this order, and started last.
  EXPECT_LT(Find(log, "CheckRate 2822400"), Find(log, "SetRate 2822400"));
  EXPECT_LT(Find(log, "Enable"), Find(log, "Join"));
  EXPECT_LT(Find(log, "Format 33"), Find(log, "Start"));

  PlayToTheEnd();
  EXPECT_EQ(engine_.played(), Concat({one, two}));
  EXPECT_EQ(engine_.open_attempts(files_.path() + "skipped.dsf"), 0);
  ExpectIdle("after the end of play");
  EXPECT_FALSE(rig_.window.TimerArmed(kEndOfPlayTimer));
  EXPECT_EQ(rig_.view.calls.back(), "blank");
  EXPECT_EQ(pipeline().tracks.CurrentTrackId(), 0) << "a full stop empties the current track";
}

TEST_F(RunControlTest, TheLastEntryIsMarkedOnceTheReadingSideLooksPastIt) {
  Add("one.dsf", 6000);
  Add("last.dsf", 500);
  rig_.playlist.SetCurrentIndex(1);
  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  // The whole of the last entry fits in the first pass: the reading side looked for a further
  // entry before the device started.
  EXPECT_EQ(rc().flags.playing.load(), kLastEntryOpened);
  PlayToTheEnd();
  EXPECT_EQ(engine_.played(), engine_.StreamOf(files_.path() + "last.dsf"));
}

TEST_F(RunControlTest, NextStartsAfterTheHeardTrackWhateverWasLoadedAhead) {
  std::vector<std::string> tracks;
  for (const char* name : {"a.dsf", "b.dff", "c.dsf", "d.dff", "e.dsf"})
    tracks.push_back(Add(name, 600));
  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  ASSERT_TRUE(WaitFor([&] { return pipeline().tracks.QueuedCount() == 4; }))
      << "all five tracks are loaded ahead in the first pass";
  Play(kRequest);  // the first track is heard

  NextTrack(rc());
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  EXPECT_EQ(pipeline().tracks.Current().record.title, "b") << "the new run starts at the second";
  const size_t before = engine_.played().size();
  PlayToTheEnd();
  const std::vector<uint8_t> played = engine_.played();
  EXPECT_EQ(std::vector<uint8_t>(played.begin() + static_cast<long>(before), played.end()),
            Concat({tracks[1], tracks[2], tracks[3], tracks[4]}));
}

TEST_F(RunControlTest, NextGoesOnToATrackAppendedAfterTheReadingSideFoundTheEnd) {
  Add("a.dsf", 600);
  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  ASSERT_EQ(rc().flags.playing.load(), kLastEntryOpened);
  const std::string b = Add("b.dsf", 600);
  Play(kRequest);  // a is heard

  NextTrack(rc());
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  ASSERT_NE(rc().flags.playing.load(), kIdle) << "NEXT ended the run";
  EXPECT_EQ(pipeline().tracks.Current().record.title, "b");
  const size_t before = engine_.played().size();
  PlayToTheEnd();
  const std::vector<uint8_t> played = engine_.played();
  EXPECT_EQ(std::vector<uint8_t>(played.begin() + static_cast<long>(before), played.end()),
            Concat({b}));
}

TEST_F(RunControlTest, ARunThatNextGoesOnWithStartsAsAFreshOne) {
  // The reading side has looked past the last entry (playing flag 255) while the first track is
  // heard; then two more tracks are joined, the first of them longer than the look-ahead.
  Add("a.dsf", 600);
  Add("b.dsf", 600);
  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  ASSERT_EQ(rc().flags.playing.load(), kLastEntryOpened);
  Add("c.dsf", 6 * kPass);
  const std::string d = Add("d.dsf", 600);
  Play(kRequest);

  NextTrack(rc());  // on to b, which was queued
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  EXPECT_EQ(pipeline().tracks.Current().record.title, "b");
  EXPECT_EQ(rc().flags.playing.load(), kPlaying) << "the new run keeps the old run's 255";

  // c is heard with nothing opened behind it: NEXT goes on to d.
  ASSERT_TRUE(WaitFor([&] {
    PumpWhenReady();
    return pipeline().tracks.Current().record.title == "c";
  }));
  ASSERT_EQ(pipeline().tracks.QueuedCount(), 0u);
  NextTrack(rc());
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  ASSERT_NE(rc().flags.playing.load(), kIdle) << "NEXT ended the run";
  EXPECT_EQ(pipeline().tracks.Current().record.title, "d");
  const size_t before = engine_.played().size();
  PlayToTheEnd();
  const std::vector<uint8_t> played = engine_.played();
  EXPECT_EQ(std::vector<uint8_t>(played.begin() + static_cast<long>(before), played.end()),
            engine_.StreamOf(d));
}

TEST_F(RunControlTest, NextWhileTheLastEntryPlaysEndsTheRun) {
  Add("only.dsf", 3000);
  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  ASSERT_EQ(rc().flags.playing.load(), kLastEntryOpened);
  NextTrack(rc());
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  ExpectIdle("after next at the last entry");
  EXPECT_EQ(rc().flags.next_load_index.load(), 0);
}

TEST_F(RunControlTest, PauseHoldsTheOutputAndNextAfterItStartsUnpaused) {
  Add("one.dsf", 3000);
  const std::string two = Add("two.dsf", 3000);
  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  Play(kRequest);

  TogglePause(rc());
  EXPECT_EQ(rc().flags.paused.load(), 1);
  EXPECT_TRUE(engine_.paused());
  EXPECT_EQ(rig_.view.calls.back(), "pause:1");
  EXPECT_EQ(engine_.Pump(kRequest), 0u) << "no callback while paused";

  NextTrack(rc());
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  EXPECT_EQ(rc().flags.paused.load(), 0);
  EXPECT_FALSE(engine_.paused()) << "enabling the channel again ends the pause";
  EXPECT_TRUE(rig_.view.Saw("pause:0"));
  const size_t before = engine_.played().size();
  PlayToTheEnd();
  const std::vector<uint8_t> played = engine_.played();
  EXPECT_EQ(std::vector<uint8_t>(played.begin() + static_cast<long>(before), played.end()),
            engine_.StreamOf(two));

  // Resume after a pause: the channels are unpaused with flag 4.
  Add("three.dsf", 3000);
  rig_.playlist.SetCurrentIndex(2);
  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  TogglePause(rc());
  TogglePause(rc());
  EXPECT_FALSE(engine_.paused());
  EXPECT_EQ(engine_.log().back(), "Reset 4");
  StopCommand(rc());
}

TEST_F(RunControlTest, CommandsGivenWhileAStartWaitsForItsFirstPass) {
  // The window answers while the first pass is read, so every command may come meanwhile.
  struct Case {
    const char* what;
    void (*command)(RunControl&);
    bool plays;        // the device starts
    bool paused;       // and starts paused
    int heard_from;    // the entry the run plays from
  };
  const Case cases[] = {
      {"STOP", &StopCommand, false, false, 0},
      {"PAUSE", &TogglePause, true, true, 0},
      {"NEXT", &NextTrack, true, false, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    rig_.playlist.SetCurrentIndex(rig_.playlist.Size());
    const std::string first = Add("first" + std::to_string(n) + ".dsf", 2000);
    const std::string second = Add("second" + std::to_string(n) + ".dsf", 1000);
    StartRun(rc(), 0);
    ASSERT_TRUE(rig_.window.TimerArmed(kStartTimer));
    ASSERT_FALSE(engine_.started());
    c.command(rc());
    ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
    if (!c.plays) {
      ExpectIdle(c.what);
      continue;
    }
    ASSERT_TRUE(engine_.started());
    EXPECT_EQ(engine_.paused(), c.paused);
    if (c.paused) TogglePause(rc());
    const size_t before = engine_.played().size();
    PlayToTheEnd();
    const std::vector<uint8_t> played = engine_.played();
    EXPECT_EQ(std::vector<uint8_t>(played.begin() + static_cast<long>(before), played.end()),
              c.heard_from == 0 ? Concat({first, second}) : engine_.StreamOf(second));
  }
  EXPECT_FALSE(rig_.window.TimerArmed(kStartTimer));
}

TEST_F(RunControlTest, StopWhileIdleOnlyBlanksTheTrackDisplay) {
  StopCommand(rc());
  EXPECT_EQ(rig_.view.calls, std::vector<std::string>{"blank"});
  EXPECT_TRUE(engine_.log().empty());
}

TEST_F(RunControlTest, AStopEndsTheReadingThreadWhereverItIsThenTheDevice) {
  struct Case {
    const char* what;
    ScriptedTrack second;  // behind a first track of 6000 bytes, so it opens after the start
    // Brings the reading thread to the point, given the second track's path.
    std::function<void(RunControlTest&, const std::string&)> reach;
  };
  ScriptedTrack held_read;
  held_read.length = 20000;
  held_read.hold_read_at = 9000;  // in the fourth pass
  ScriptedTrack unopenable;
  unopenable.length = 2000;
  unopenable.failed_opens = -1;
  ScriptedTrack short_one;
  short_one.length = 1000;
  const Case cases[] = {
      {"inside a read", held_read,
       [](RunControlTest& t, const std::string&) {
         ASSERT_TRUE(WaitFor([&] {
           t.engine_.Pump(kRequest);
           return t.engine_.holding();
         }));
         // The read comes back a moment into the stop, which waits for it.
         std::thread([&t] {
           platform::SleepMs(100);
           t.engine_.ReleaseHeld();
         }).detach();
       }},
      {"inside the open attempts", unopenable,
       [](RunControlTest& t, const std::string& second) {
         ASSERT_TRUE(WaitFor([&] { return t.engine_.open_attempts(second) >= 2; }));
       }},
      {"in the drain", short_one,
       [](RunControlTest& t, const std::string&) {
         ASSERT_TRUE(WaitFor([&] { return t.pipeline().reading_state.load() == kReadingEnded; }));
       }},
  };
  rc().pauses.between_attempts = 20;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    rig_.playlist.SetCurrentIndex(rig_.playlist.Size());
    Add("first" + std::to_string(n) + ".dsf", 6000);
    const std::string second = Add("second" + std::to_string(n) + ".dsf", c.second);
    StartRun(rc(), 0);
    ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
    ASSERT_NE(rc().flags.playing.load(), kIdle);
    c.reach(*this, second);

    StopCommand(rc());
    ExpectIdle(c.what);
    EXPECT_EQ(rc().abandoned, nullptr) << "ended within its grace, not abandoned";
    EXPECT_TRUE(rig_.messages.shown().empty()) << "a stop ends the attempts silently";
    EXPECT_LT(engine_.open_attempts(second), kOpenAttempts);
    const std::vector<std::string> log = engine_.log();
    // The device stops only after the reading thread's last read came back.
    EXPECT_LT(FindLast(log, "read returned"), FindLast(log, "Reset 3"));
    EXPECT_LT(FindLast(log, "Reset 3"), FindLast(log, "Stop"));
    EXPECT_EQ(pipeline().tracks.QueuedCount(), 0u);
  }
}

TEST_F(RunControlTest, AForcedEndLeavesNothingTheNextRunUses) {
  // The reading thread is stuck past its grace, in each of the places where that can happen; the
  // stop abandons it, and whatever it does once let go must not reach the next run.
  struct Case {
    const char* what;
    ScriptedTrack second;
  };
  ScriptedTrack held_read;
  held_read.length = 20000;
  held_read.hold_read_at = 0;  // its first read
  ScriptedTrack held_open;
  held_open.length = 3000;
  held_open.hold_open = true;
  const Case cases[] = {
      {"in a read that does not come back", held_read},
      {"in an open that does not come back", held_open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedEngine engine;
    testing::PlaybackRig rig(engine.entries(), kPass, kArea, kBuffer);
    rig.ShortenPauses();
    rig.rc.pauses.stop_grace = 300;
    const std::string first =
        AddTo(engine, rig, std::string("first-") + c.what + ".dsf", ScriptedTrack{2822400, 6000});
    AddTo(engine, rig, std::string("second-") + c.what + ".dsf", c.second);

    StartRun(rig.rc, 0);
    ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
    ASSERT_TRUE(engine.started());
    // The device plays meanwhile (its callbacks release the pacing the reading side waits on).
    ASSERT_TRUE(WaitFor([&] {
      engine.Pump(kRequest);
      return engine.holding();
    }));
    StopCommand(rig.rc);
    ASSERT_NE(rig.rc.abandoned, nullptr) << "the thread outlived its grace";
    EXPECT_FALSE(engine.started());
    EXPECT_EQ(rig.rc.flags.playing.load(), kIdle);

    // No run while the abandoned thread may still write the reader buffer.
    auto starts = [&] {
      const std::vector<std::string> log = engine.log();
      return std::count(log.begin(), log.end(), "Start");
    };
    const auto starts_before = starts();
    StartRun(rig.rc, 0);
    ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
    EXPECT_EQ(rig.rc.flags.playing.load(), kIdle);
    EXPECT_EQ(starts(), starts_before);

    // Let it go: it ends without touching the flags, the ledger or the stream.
    engine.ReleaseHeld();
    ASSERT_TRUE(WaitFor([&] { return rig.rc.abandoned->finished(); }));
    EXPECT_EQ(rig.rc.flags.playing.load(), kIdle);
    EXPECT_EQ(rig.rc.flags.next_load_index.load(), 0);
    EXPECT_EQ(rig.pipeline.tracks.QueuedCount(), 0u);
    EXPECT_EQ(rig.pipeline.tracks.CurrentTrackId(), 0);
    EXPECT_EQ(rig.pipeline.reading_stream.load(), 0u);
    EXPECT_EQ(rig.pipeline.loads_completed.load(), 0);
    EXPECT_FALSE(rig.window.TimerArmed(kEndOfPlayTimer));
    EXPECT_TRUE(rig.messages.shown().empty());

    // Now a run starts, and plays its first track from the start.
    StartRun(rig.rc, 0);
    ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
    ASSERT_TRUE(engine.started());
    EXPECT_EQ(rig.rc.abandoned, nullptr);
    const std::vector<uint8_t> start = engine.StreamOf(first);
    const size_t before = engine.played().size();
    while (engine.played().size() < before + 2 * kRequest) engine.Pump(kRequest);
    const std::vector<uint8_t> played = engine.played();
    EXPECT_TRUE(std::equal(played.end() - 2 * kRequest, played.end(), start.begin()));
    StopCommand(rig.rc);
  }
}

TEST_F(RunControlTest, AStopAbandonsAThreadStuckClosingAFailedOpen) {
  // The second track's open fails but hands out a stream, and freeing it hangs (a file system
  // that does not answer): the stop gives the thread its grace and abandons it, as it does a
  // thread stuck in a read, instead of waiting for it for ever.
  rc().pauses.stop_grace = 300;
  Add("first.dsf", 6000);
  ScriptedTrack stuck;
  stuck.length = 3000;
  stuck.failed_opens = -1;
  stuck.stream_on_failure = true;
  stuck.hold_free = true;
  Add("stuck.dsf", stuck);
  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  ASSERT_TRUE(WaitFor([&] {
    engine_.Pump(kRequest);
    return engine_.holding();
  }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    StopCommand(rc());
    stopped.store(true);
  });
  EXPECT_TRUE(WaitFor([&] { return stopped.load(); }, 20'000)) << "the stop never returned";
  engine_.ReleaseHeld();
  stopper.join();
  ExpectIdle("after the stop");
  ASSERT_NE(rc().abandoned, nullptr);
  EXPECT_TRUE(WaitFor([&] { return rc().abandoned->finished(); }));
}

TEST_F(RunControlTest, AStartWhoseFirstPassHoldsNothingEndsLikeAnUnopenableTrack) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int64_t>> tracks;  // length -1: the file is missing
    int64_t plays;                                        // bytes the run plays; 0: no run
  };
  const Case cases[] = {
      {"one empty track", {{"empty.dsf", 0}}, 0},
      {"two empty tracks", {{"e1.dsf", 0}, {"e2.dff", 0}}, 0},
      {"an empty track, then a missing one", {{"e3.dsf", 0}, {"gone.dsf", -1}}, 0},
      {"an empty track, then one with bytes", {{"e4.dsf", 0}, {"full.dsf", 2000}}, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig_.playlist.SetCurrentIndex(rig_.playlist.Size());
    for (auto [name, length] : c.tracks) {
      const std::string path = Add(name, std::max<int64_t>(length, 0));
      if (length < 0) std::filesystem::remove(path);
    }
    StartRun(rc(), 0);  // returns: without a bound on the wait for the first pass it never did
    ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
    if (c.plays == 0) {
      ExpectIdle(c.what);
      EXPECT_TRUE(rig_.view.Saw("play:0"));
      continue;
    }
    const size_t before = engine_.played().size();
    PlayToTheEnd();
    EXPECT_EQ(static_cast<int64_t>(engine_.played().size() - before), c.plays);
  }
  EXPECT_TRUE(rig_.messages.shown().empty());
}

// The reading thread, started late: only once the start's wait has made its first look, so that
// the first pass and the one after it both land before its next look.
void AudioThreadAfterTheFirstLook(Pipeline& p, ReaderTicket& ticket) {
  p.pacing->Acquire();  // released after the first look
  platform::SleepMs(20);
  AudioThread(p, ticket);
}

TEST_F(RunControlTest, AFullFirstPassPlaysWhenAnEmptyPassFollowsBeforeTheStartLooks) {
  rig_.rc.pauses.first_pass_step = 300;
  rig_.procedures.Register(kAudioThreadName, &AudioThreadAfterTheFirstLook);
  struct Case {
    const char* what;
    const char* next;  // a missing track after the full one, or none
  };
  const Case cases[] = {
      {"the data ends where the first pass ends", nullptr},
      {"the track after it cannot be opened", "gone.dsf"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig_.playlist.SetCurrentIndex(rig_.playlist.Size());
    const std::string full = Add("full" + std::to_string(++n) + ".dsf", kPass);
    if (c.next != nullptr) std::filesystem::remove(Add(c.next, 10));
    const size_t before = engine_.played().size();
    while (rig_.pacing.TryAcquire()) {
    }  // the callbacks of the case before released it
    StartRun(rc(), 0);
    ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
    EXPECT_EQ(rc().flags.playing_indicator.load(), 1);
    PlayToTheEnd();
    const std::vector<uint8_t> played = engine_.played();
    EXPECT_EQ(std::vector<uint8_t>(played.begin() + static_cast<long>(before), played.end()),
              engine_.StreamOf(full));
    ExpectIdle(c.what);
  }
  EXPECT_TRUE(rig_.messages.shown().empty());
}

TEST_F(RunControlTest, ATrackThatFailsEndsTheRunsDataThereAndTheRunPlaysOut) {
  struct Case {
    const char* what;
    ScriptedTrack second;
    const char* extension;
    int64_t second_bytes_played;  // of the second track
    int attempts;                 // at opening the second track
    int32_t box_code;             // 0: no box
  };
  auto track = [](int64_t length) {
    ScriptedTrack t;
    t.length = length;
    return t;
  };
  ScriptedTrack read_error = track(9000);
  read_error.fail_read_at = 5000;
  ScriptedTrack undecodable = track(3000);
  undecodable.failed_opens = -1;
  ScriptedTrack late = track(3000);
  late.failed_opens = 3;  // opens at the fourth attempt
  ScriptedTrack other_rate = track(3000);
  other_rate.dsd_rate = 5644800;
  const Case cases[] = {
      {"a read error in the middle", read_error, nullptr, 5000, 1, 0},
      {"the decoder refuses every attempt", undecodable, nullptr, 0, kOpenAttempts, 41},
      {"the decoder takes it at the fourth attempt", late, nullptr, 3000, 4, 0},
      // Opened once: its stream says its rate.
      {"another rate, met in the first pass", other_rate, nullptr, 0, 1, 0},
      {"another extension", track(3000), "wav", 0, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    const size_t boxes = rig_.messages.shown().size();
    rig_.playlist.SetCurrentIndex(rig_.playlist.Size());
    const std::string first = Add("ok" + std::to_string(n) + ".dsf", 1500);
    const std::string second = Add("bad" + std::to_string(n) + ".dsf", c.second, c.extension);
    const std::string third = Add("after" + std::to_string(n) + ".dsf", 1000);

    const size_t before = engine_.played().size();
    StartRun(rc(), 0);
    ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
    PlayToTheEnd();
    std::vector<uint8_t> expected = engine_.StreamOf(first);
    const std::vector<uint8_t> second_stream = engine_.StreamOf(second);
    expected.insert(expected.end(), second_stream.begin(),
                    second_stream.begin() + c.second_bytes_played);
    if (c.second_bytes_played == c.second.length) {
      const std::vector<uint8_t> rest = engine_.StreamOf(third);
      expected.insert(expected.end(), rest.begin(), rest.end());
    }
    const std::vector<uint8_t> played = engine_.played();
    EXPECT_EQ(played.size() - before, expected.size());
    EXPECT_TRUE(std::vector<uint8_t>(played.begin() + static_cast<long>(before), played.end()) ==
                expected);
    EXPECT_EQ(engine_.open_attempts(second), c.attempts);
    const std::vector<Message> shown = rig_.messages.shown();
    ASSERT_EQ(shown.size(), boxes + (c.box_code != 0 ? 1 : 0));
    if (c.box_code != 0) {
      EXPECT_EQ(shown.back(), EngineErrorMessage(c.box_code));
    }
    ExpectIdle(c.what);
  }
}

TEST_F(RunControlTest, TheReadingSidesBoxIsShownByTheMainThreadAndTheRunGoesOnMeanwhile) {
  // The second track fails every attempt while the first pass is read: the reading thread hands
  // the box over and ends the run's data there, without waiting for anyone to close it.
  const std::string first = Add("first.dsf", 1500);
  ScriptedTrack undecodable;
  undecodable.length = 3000;
  undecodable.failed_opens = -1;
  Add("undecodable.dsf", undecodable);
  Add("after.dsf", 1000);

  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  ASSERT_TRUE(engine_.started());
  EXPECT_EQ(pipeline().reading_state.load(), kReadingEnded);
  EXPECT_TRUE(rig_.messages.shown().empty()) << "a box shown by the reading thread";
  EXPECT_TRUE(rig_.window.TimerArmed(kMessageTimer));

  // The device plays out what was read, and the reading side drains, all before the box.
  while (!rig_.window.TimerArmed(kEndOfPlayTimer) && engine_.started()) PumpWhenReady();
  EXPECT_TRUE(rig_.messages.shown().empty());
  EXPECT_EQ(engine_.played(), engine_.StreamOf(first));

  // The main loop's tick shows it, once, then the run ends as every drained run does.
  const int takes = rig_.window.takes.load();
  ShowHandedMessages(rc());
  EXPECT_EQ(rig_.messages.shown(), std::vector<Message>{EngineErrorMessage(41)});
  EXPECT_FALSE(rig_.window.TimerArmed(kMessageTimer));
  EXPECT_GT(rig_.window.takes.load(), takes) << "the clicks made while the box was open";
  ASSERT_TRUE(DriveRunToItsEnd(rc(), rig_.window, 10'000));
  ExpectIdle("after the run");
  EXPECT_EQ(rc().abandoned, nullptr);
  EXPECT_EQ(rig_.messages.shown().size(), 1u);
}

TEST_F(RunControlTest, ARefusedRateOrADeviceThatDoesNotStartUndoesTheStartWithItsError) {
  Add("one.dsf", 3000);
  engine_.RefuseRates();
  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  ExpectIdle("refused rate");
  ASSERT_EQ(rig_.messages.shown().size(), 1u);
  EXPECT_EQ(rig_.messages.shown()[0], EngineErrorMessage(25));
  EXPECT_GT(rig_.window.takes.load(), 0) << "events taken during the box are dropped";

  ScriptedEngine engine;
  testing::PlaybackRig rig(engine.entries(), kPass, kArea, kBuffer);
  rig.rc.pauses = testing::ShortPauses();
  AddTo(engine, rig, "two.DSF", ScriptedTrack{2822400, 3000});
  engine.RefuseStart();
  StartRun(rig.rc, 0);
  ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
  EXPECT_EQ(rig.rc.flags.playing.load(), kIdle);
  EXPECT_FALSE(ReadingThreadRunning(rig.rc));
  EXPECT_FALSE(rig.window.TimerArmed(kProgressTimer));
  ASSERT_EQ(rig.messages.shown().size(), 1u);
  EXPECT_EQ(rig.messages.shown()[0], EngineErrorMessage(3));

  // A sound card that another program keeps: the box names it instead of the bare code.
  engine.RefuseStart(u"PipeWire");
  StartRun(rig.rc, 0);
  ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
  EXPECT_EQ(rig.rc.flags.playing.load(), kIdle);
  ASSERT_EQ(rig.messages.shown().size(), 2u);
  EXPECT_EQ(rig.messages.shown()[1],
            (Message{"Error", "The audio device is in use by \"PipeWire\".", MessageIcon::kError,
                     false}));
}

TEST_F(RunControlTest, ADeviceThatFailsMidRunEndsTheRunWithItsError) {
  StartALongRun();
  engine_.FailDevice();
  ASSERT_TRUE(DriveRunToItsEnd(rc(), rig_.window, 10'000)) << "the run never ended";
  ExpectIdle("after the device failed");
  ASSERT_EQ(rig_.messages.shown().size(), 1u);
  EXPECT_EQ(rig_.messages.shown()[0], EngineErrorMessage(3));
}

TEST_F(RunControlTest, TheClosePathStillEndsTheReadingThreadAndTheDeviceFirst) {
  StartALongRun();
  rig_.window.close_request = true;
  StopRun(rc(), 0);
  EXPECT_FALSE(engine_.started()) << "no callback into the queue once it is emptied";
  EXPECT_FALSE(ReadingThreadRunning(rc()));
  EXPECT_EQ(pipeline().tracks.CurrentTrackId(), 0);
}

TEST_F(RunControlTest, AFullStopClearsTheTrackAreasOnly) {
  for (uint8_t* block : {rig_.reader.get(), rig_.a.get(), rig_.b.get()})
    std::fill(block, block + kBuffer, 0xAB);
  Add("one.dsf", 7000);
  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  Play(2 * kRequest);
  StopCommand(rc());
  for (const uint8_t* block : {rig_.reader.get(), rig_.a.get(), rig_.b.get()}) {
    EXPECT_TRUE(std::all_of(block, block + kArea, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(block + kArea, block + kBuffer, [](uint8_t b) { return b == 0xAB; }))
        << "nothing past the track area is ever written, nor cleared";
  }
}

TEST_F(RunControlTest, TheReadingThreadWaitsForTheCallbackNotForAClock) {
  Add("long.dsf", 60000);
  StartRun(rc(), 0);
  ASSERT_TRUE(testing::FinishStart(rc(), rig_.window));
  ASSERT_TRUE(WaitFor([&] { return pipeline().loads_completed.load() == 2; }));
  // A and B are loaded and no callback comes: the thread has nothing to do but wait. It looks at
  // the device once per wait, so the device queries count its wake-ups.
  const int before = engine_.is_started_calls();
  platform::SleepMs(600);
  EXPECT_LE(engine_.is_started_calls() - before, 10) << "it polls instead of waiting";
  StopCommand(rc());
}

TEST_F(RunControlTest, AStopGivenBeforeTheReadingThreadRunsIsNotLost) {
  // Everything a run sets up, then the stop request, then the thread's body.
  const std::string path = Add("one.dsf", 9000);
  Pipeline& p = pipeline();
  p.run_active_value = 88'200;
  p.reading_state = kReadingOn;
  p.reading_stream = engine_.entries().Scree_DSD_StreamCreateFile(0, EnginePath(path).c_str(), 0, 0,
                                                                  kPlaybackStreamFlags, 0);
  p.active_marker = kMarkerA;
  p.stop_request = true;
  ReaderTicket ticket;
  platform::Thread thread;
  ASSERT_TRUE(thread.Start(platform::ThreadPriority::kNormal,
                           [&](const std::atomic<bool>&) { AudioThread(p, ticket); }));
  EXPECT_TRUE(thread.JoinFor(5000)) << "the thread ran on";
  EXPECT_EQ(p.loads_completed.load(), 0);
  EXPECT_EQ(engine_.reads_returned(), 0);
}

}  // namespace
}  // namespace ax
