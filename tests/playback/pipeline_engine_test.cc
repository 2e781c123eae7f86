// The pipeline end to end: real DSF and DFF files read through the real stream engine and DSD
// decoder by the reading thread, played by the output callback through the real output
// library's virtual device, whose capture must hold the tracks' bytes back to back, exactly.
// Run control is played by the test, in the order a run is started and stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/carried_libraries.h"
#include "app/engine_install.h"
#include "platform/system.h"
#include "playback/pipeline.h"
#include "playback/procedures.h"
#include "tests/app/temp_folder.h"
#include "tools/dsdgen/dsdgen.h"

namespace ax {
namespace {

constexpr uint32_t kPlaybackFlags = 0x80200210;
constexpr int64_t kOneSecondAtDsd64 = 705'600;  // bytes of a stereo playback stream
// Passes of two seconds: long enough that the reading thread's pauses (200 ms after each track,
// 60 ms after a switch) never starve the device on a loaded machine, short enough that tracks
// both span passes and share them.
constexpr int64_t kPassBytes = 2 * kOneSecondAtDsd64;

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// Opens the tracks of a list one after the other, as run control's OpenNextTrack does: the
// first one straight into the current-track info, every later one into the queue.
class ListRunControl : public RunControl {
 public:
  ListRunControl(Pipeline& pipeline, std::vector<std::string> paths)
      : pipeline_(pipeline), paths_(std::move(paths)) {}

  void OpenNextTrack() override {
    if (next_ >= paths_.size()) return;
    const size_t index = next_++;
    const std::u16string path = Widen(paths_[index]);
    const EngineEntries& e = *pipeline_.engine;
    const uint32_t stream = e.Scree_DSD_StreamCreateFile(0, path.c_str(), 0, 0, kPlaybackFlags, 0);
    if (stream == 0) return;  // the run's data ends here
    e.Tarn_ChannelSetDevice(stream, 0);
    pipeline_.pacing->Acquire();
    TrackRecord record{static_cast<int64_t>(e.Tarn_ChannelGetLength(stream, 0)),
                       "track " + std::to_string(index), static_cast<int64_t>(index) + 1, ""};
    if (reading_thread_running) {
      pipeline_.tracks.Append(std::move(record));
    } else {
      pipeline_.tracks.SetCurrent(std::move(record));
    }
    pipeline_.reading_stream = stream;
  }
  bool MainWindowExists() override { return true; }
  void ArmEndOfPlayTimer() override { end_of_play = true; }

  std::atomic<bool> end_of_play{false};
  bool reading_thread_running = false;  // set before the thread starts

 private:
  Pipeline& pipeline_;
  std::vector<std::string> paths_;
  size_t next_ = 0;
};

class PipelineEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallEngineLibraries(home_.path(), carried_);
    ASSERT_FALSE(LoadAndBindEngine(EngineFolderPath(home_.path()), libraries_, engine_));
    setenv("FELL_VIRTUAL_CAPTURE", CapturePath().c_str(), 1);
    unsetenv("FELL_VIRTUAL_SPEED");

    pipeline_.engine = &engine_;
    pipeline_.pacing = &pacing_;
    pipeline_.track_read_limit = kPassBytes;
    pipeline_.track_area_size = kPassBytes + 4096;
    for (std::vector<uint8_t>* block : {&reader_, &a_, &b_})
      block->assign(static_cast<size_t>(pipeline_.track_area_size), 0);
    pipeline_.reader_buffer = reader_.data();
    pipeline_.a.data = a_.data();
    pipeline_.b.data = b_.data();
    RegisterPlaybackProcedures(procedures_);
  }

  void TearDown() override { unsetenv("FELL_VIRTUAL_CAPTURE"); }

  std::string CapturePath() const { return files_.path() + "capture.raw"; }

  // Writes a stereo DSD64 file of `bytes_per_channel` bytes per channel; answers its path and
  // adds what its playback stream delivers to `expected`.
  std::string Track(const char* name, dsdgen::Container container, uint64_t bytes_per_channel,
                    uint32_t seed) {
    dsdgen::FileSpec spec;
    spec.container = container;
    spec.samples = bytes_per_channel * 8;
    spec.seed = seed;
    const std::vector<dsdgen::Bytes> data = dsdgen::ChannelData(spec);
    const std::string path = files_.path() + name;
    EXPECT_TRUE(dsdgen::WriteFile(path, dsdgen::MakeFile(spec, data)));
    const dsdgen::Bytes stream = dsdgen::ExpectedPlayback(spec, data);
    expected_.insert(expected_.end(), stream.begin(), stream.end());
    return path;
  }

  // Starts a run as run control does: the first track opened on this thread, the reading
  // thread started, the device started once the first pass is in A.
  void StartRun(ListRunControl& run) {
    pipeline_.run = &run;
    pipeline_.tracks.Clear();
    pipeline_.run_active_value = 88'200;
    pipeline_.reading_state = kReadingOn;
    pipeline_.next_fill = 1;
    pacing_.Release();
    run.OpenNextTrack();
    ASSERT_NE(pipeline_.reading_stream.load(), 0u);
    pipeline_.active_marker = kMarkerA;
    run.reading_thread_running = true;
    ReadingThreadProc body = procedures_.FindReadingThread(kAudioThreadName);
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(reading_thread_.Start(
        platform::ThreadPriority::kBelowNormal,
        [this, body](const std::atomic<bool>& abandoned) { body(pipeline_, abandoned); }));
    while (pipeline_.last_fill_size.load() == 0) {
      platform::SleepMs(10);
      pacing_.Release();
    }
    ASSERT_TRUE(engine_.Fell_ASIO_Init(0, 1));
    ASSERT_TRUE(engine_.Fell_ASIO_SetDSD(1));
    ASSERT_TRUE(engine_.Fell_ASIO_SetRate(dsdgen::kDsd64));
    ASSERT_TRUE(engine_.Fell_ASIO_ChannelEnable(0, 0, procedures_.FindOutputCallback(kAsioProcName),
                                                &pipeline_));
    ASSERT_TRUE(engine_.Fell_ASIO_ChannelJoin(0, 1, 0));
    ASSERT_TRUE(engine_.Fell_ASIO_ChannelSetFormat(0, 0, 33));
    ASSERT_TRUE(engine_.Fell_ASIO_Start(0, 0));
  }

  void StopDevice() {
    engine_.Fell_ASIO_ChannelReset(0, -1, 3);
    while (engine_.Fell_ASIO_IsStarted()) {
      engine_.Fell_ASIO_Stop();
      platform::SleepMs(20);
    }
    engine_.Fell_ASIO_Free();
  }

  // Waits up to `ms` for the end-of-play timer to be armed.
  static bool WaitEndOfPlay(const ListRunControl& run, uint32_t ms) {
    for (uint64_t end = platform::MonotonicMs() + ms; platform::MonotonicMs() < end;) {
      if (run.end_of_play) return true;
      platform::SleepMs(5);
    }
    return false;
  }

  const std::array<CarriedLibrary, 3> carried_ = CarriedEngineLibraries();
  testing::TempFolder home_;
  testing::TempFolder files_;
  LoadedEngineLibraries libraries_;
  EngineEntries engine_;
  platform::Semaphore pacing_{0};
  std::vector<uint8_t> reader_, a_, b_;
  Pipeline pipeline_;
  ProcedureRegistry procedures_;
  platform::Thread reading_thread_;
  std::vector<uint8_t> expected_;
};

TEST_F(PipelineEngineTest, TracksPlayBackToBackExactlyAndTheLedgerFollowsThem) {
  using dsdgen::Container;
  // A track longer than a pass, then three short ones that share the second pass with its end,
  // in both containers (lengths are per channel: the stream has twice as many bytes).
  std::vector<std::string> paths = {
      Track("long.dsf", Container::kDsf, 5 * kPassBytes / 8 + 1000, 1),
      Track("short.dff", Container::kDff, 40'000, 2),
      Track("shorter.dsf", Container::kDsf, 12'345, 3),
      Track("last.dff", Container::kDff, 150'000, 4),
  };

  ListRunControl run(pipeline_, paths);
  StartRun(run);
  ASSERT_TRUE(WaitEndOfPlay(run, 30'000)) << "the run never drained";
  EXPECT_TRUE(reading_thread_.JoinFor(1000)) << "the reading thread ends after arming the timer";
  StopDevice();

  EXPECT_EQ(pipeline_.reading_state.load(), kReadingEnded);
  EXPECT_EQ(pipeline_.reading_stream.load(), 0u) << "the last stream is released";
  const std::vector<uint8_t> captured = testing::ReadFile(CapturePath());
  ASSERT_EQ(captured.size(), expected_.size());
  EXPECT_TRUE(captured == expected_) << "the bytes differ";

  // The ledger moved through every track: the last one is current, played to within one device
  // request (8,192 bytes at DSD64) of its end. The final request found only the rest of the data,
  // ran dry and so was not counted.
  const CurrentTrack current = pipeline_.tracks.Current();
  EXPECT_EQ(current.record.track_id, 4);
  EXPECT_EQ(current.record.title, "track 3");
  EXPECT_EQ(current.record.length, 300'000);
  EXPECT_LT(std::abs(current.played - current.record.length), 8192);
  EXPECT_EQ(pipeline_.tracks.QueuedCount(), 0u);
}

TEST_F(PipelineEngineTest, ATrackThatCannotBeOpenedEndsTheRunsDataThere) {
  std::vector<std::string> paths = {Track("first.dsf", dsdgen::Container::kDsf, 30'000, 5),
                                    files_.path() + "missing.dsf"};
  paths.push_back(files_.path() + "never.dsf");
  ListRunControl run(pipeline_, paths);
  StartRun(run);
  ASSERT_TRUE(WaitEndOfPlay(run, 30'000));
  EXPECT_TRUE(reading_thread_.JoinFor(1000));
  StopDevice();
  EXPECT_EQ(testing::ReadFile(CapturePath()), expected_);
  EXPECT_EQ(pipeline_.tracks.CurrentTrackId(), 1);
}

TEST_F(PipelineEngineTest, DataEndingExactlyOnAPassLeavesAnEmptyLastPassAndStillDrains) {
  // Two tracks of half a pass each (per channel, so a whole pass each): the third pass finds
  // the end at once and loads 0 bytes.
  std::vector<std::string> paths = {
      Track("one.dsf", dsdgen::Container::kDsf, kPassBytes / 2, 7),
      Track("two.dff", dsdgen::Container::kDff, kPassBytes / 2, 8)};
  ListRunControl run(pipeline_, paths);
  StartRun(run);
  ASSERT_TRUE(WaitEndOfPlay(run, 30'000));
  EXPECT_TRUE(reading_thread_.JoinFor(1000));
  StopDevice();
  EXPECT_EQ(pipeline_.last_fill_size.load(), 0) << "the last load was empty";
  EXPECT_TRUE(testing::ReadFile(CapturePath()) == expected_);
  EXPECT_EQ(pipeline_.tracks.CurrentTrackId(), 2);
}

TEST_F(PipelineEngineTest, AStopRequestEndsTheReadingThreadPromptly) {
  std::vector<std::string> paths = {
      Track("long.dsf", dsdgen::Container::kDsf, 2 * kOneSecondAtDsd64, 6)};
  ListRunControl run(pipeline_, paths);
  StartRun(run);
  platform::SleepMs(300);
  pipeline_.stop_request = true;
  EXPECT_TRUE(reading_thread_.JoinFor(4000));
  StopDevice();
  EXPECT_FALSE(run.end_of_play.load());
  // What was played is the start of the track, exactly.
  const std::vector<uint8_t> captured = testing::ReadFile(CapturePath());
  ASSERT_GT(captured.size(), 0u);
  ASSERT_LT(captured.size(), expected_.size());
  EXPECT_TRUE(std::equal(captured.begin(), captured.end(), expected_.begin()));
}

}  // namespace
}  // namespace ax
