// The transport commands: pause, next and stop, and the end-of-play check that ends a run once
// its last sound has been played. Thin sequences over run control and a few output library
// calls. Main thread only (buttons, keys and timer 119 of the main event loop).
#pragma once

#include "playback/run_control.h"

namespace ax {

// PAUSE and Space, while the playing flag is nonzero: pauses the output channels or lets them
// go on. While paused no callback comes, so the buffers and the current track stand still.
void TogglePause(RunControl& rc);

// NEXT and key N, at any time: nothing while idle; while the last entry is being heard (no entry
// follows it, not even one appended during the run), ends the run; otherwise stops and starts a
// new run at the entry after the one being heard, whatever the reading side had loaded ahead
// (the last entry included). The new run starts unpaused.
void NextTrack(RunControl& rc);

// STOP and key S, at any time: ends a run; always blanks the track display.
void StopCommand(RunControl& rc);

// Every tick of timer 119 (armed by the reading thread): once the reading thread has ended and
// the output has drained on the running device, stops the device and ends the run. A device
// that stopped on its own (it failed or vanished) ends the run too, with its error shown.
// Otherwise the timer ticks on and the check repeats.
void CheckEndOfRun(RunControl& rc);

}  // namespace ax
