// The common exit while a run plays: the shell state ends the reading thread and stops the
// device before it lets the pipeline, the buffers and the engine go. Under the address
// sanitizer a callback into a freed pipeline would show here; in any build the device must be
// stopped once the state is gone.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "playback/run_control.h"
#include "tests/app/temp_folder.h"
#include "tests/playback/support/playback_fakes.h"
#include "tests/playback/support/scripted_engine.h"

namespace ax {
namespace {

TEST(ShellExitTest, APlayingRunIsEndedBeforeThePipelineAndBuffersGo) {
  testing::ScriptedEngine engine;
  testing::TempFolder files;
  const std::string path = files.path() + "long.dsf";
  testing::WriteFile(path, {});
  engine.AddTrack(path, testing::ScriptedTrack{2822400, 400'000});
  engine.PumpOnItsOwn(512);

  testing::FakePlaylist playlist;
  playlist.Add(PlaylistRecord{path, "long", "dsf", "", "", 0, 0, 2822400, ""});
  testing::RecordingView view;
  testing::FakeWindow window;
  testing::RecordingSink messages;
  RateState rates;
  rates.run_rate = 88'200;
  {
    ShellState state;
    // Wired as start-up and the main window wire it, with small passes.
    state.engine = engine.entries();
    state.pacing = std::make_unique<platform::Semaphore>(0);
    RegisterPlaybackProcedures(state.procedures);
    for (ZeroedBlock* block :
         {&state.reader_buffer, &state.output_buffer_a, &state.output_buffer_b})
      *block = AllocateZeroedBlock(8192);
    Pipeline& p = state.pipeline;
    p.engine = &state.engine;
    p.pacing = state.pacing.get();
    p.hooks = &state.run_control;
    p.reader_buffer = state.reader_buffer.data.get();
    p.a.data = state.output_buffer_a.data.get();
    p.b.data = state.output_buffer_b.data.get();
    p.track_read_limit = 4096;
    p.track_area_size = 8192;
    p.release_pause_ms = 0;
    p.switch_pause_ms = 0;
    RunControl& rc = state.run_control;
    rc.links = RunLinks{&p,        &state.engine, &state.procedures, &rates,
                        &playlist, &view,         &window,           &messages};
    rc.device.Choose(state.engine, 0, u"Virtual DSD output");
    rc.pauses = testing::ShortPauses();

    StartRun(rc, 0);
    ASSERT_TRUE(testing::FinishStart(rc, window));
    ASSERT_TRUE(engine.started());
    for (uint64_t end = platform::MonotonicMs() + 10'000;
         engine.played().size() < 20'000 && platform::MonotonicMs() < end;) {
      platform::SleepMs(1);
    }
    ASSERT_TRUE(ReadingThreadRunning(rc)) << "the run is still reading when the program ends";
  }
  EXPECT_FALSE(engine.started());
  const std::vector<std::string> log = engine.log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Stop");
}

}  // namespace
}  // namespace ax
