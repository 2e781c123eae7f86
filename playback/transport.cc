#include "playback/transport.h"

#include "engine/errors.h"

namespace ax {

void TogglePause(RunControl& rc) {
  if (rc.flags.playing.load() == kIdle) return;
  if (rc.flags.paused.load() != 0) {
    rc.device.Resume();
    rc.flags.paused.store(0);
    rc.links.view->DrawPauseButton(false);
  } else {
    rc.flags.paused.store(1);
    rc.links.view->DrawPauseButton(true);
    rc.device.Pause(rc.first_output_channel);
  }
}

void NextTrack(RunControl& rc) {
  const uint8_t playing = rc.flags.playing.load();
  if (playing == kIdle) return;
  rc.flags.paused.store(0);
  rc.links.window->TakePendingEvents();
  // The playing flag turns 255 when the reading side opens the last entry, which may be a whole
  // pass before it is heard: only when no opened track waits behind the heard one is the last
  // entry really playing.
  // Entries appended after the reading side found the end of the list are played next as well.
  const int32_t heard = rc.links.playlist->IndexOfTrack(rc.links.pipeline->tracks.CurrentTrackId());
  const bool appended = heard >= 0 && heard + 1 < rc.links.playlist->Size();
  if (playing == kLastEntryOpened && rc.links.pipeline->tracks.QueuedCount() == 0 && !appended) {
    EndRun(rc);
    return;
  }
  StopRun(rc, 1);
  ResetTransportButtons(rc);
  StartRun(rc, 1);
}

void StopCommand(RunControl& rc) {
  if (rc.flags.playing.load() != kIdle) EndRun(rc);
  rc.links.view->BlankTrackDisplay();
}

void CheckEndOfRun(RunControl& rc) {
  Pipeline& p = *rc.links.pipeline;
  if (ReadingThreadRunning(rc)) return;

  if (p.device_started.load() && !rc.device.Running()) {
    // The device ended the run itself: say why, and end it here as well.
    const int32_t code = rc.device.ErrorCode();
    if (code != 0) ShowEngineError(code, *rc.links.messages);
    EndRun(rc);
    rc.links.view->BlankTrackDisplay();
    return;
  }

  if (!OutputDrained(p)) return;
  if (p.reading_state.load() != kReadingEnded || !rc.device.Running()) return;

  platform::SleepMs(rc.pauses.end_check);
  rc.device.Stop(rc.pauses.device_stop_retry);
  EndRun(rc);
  rc.links.view->BlankTrackDisplay();
}

}  // namespace ax
