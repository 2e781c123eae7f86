// The progress display: while a run plays, the title of the track being heard, its length, a
// row of dots and the elapsed time, redrawn when the elapsed second moves on; the playlist's
// highlight follows the heard track. Decides what to show; the main window draws it.
//
// Main thread only. The current-track info, the reading state and the output dry flag are
// written by the callback and the reading thread while a tick reads them; the values one tick
// reads may come from slightly different moments, which the clamp of the played count covers.
#pragma once

#include <cstdint>

#include "playback/playback_view.h"
#include "playback/run_control.h"

namespace ax {

// A track's byte counts turned into seconds and the time line, as one tick shows them.
struct ProgressFigures {
  int64_t elapsed_seconds = 0;
  TimeLineView line;

  bool operator==(const ProgressFigures&) const = default;
};

// Scales the track's `length` and `played` bytes by the device rate (2x at 2822400 and at any
// rate not in the table, 1x at 5644800, 1/2 at 11289600, 1/4 at 22579200, truncated), clamps
// the played count to the length, and converts both with 16 x the run rate bytes per second.
// A length of 0 shows one dot; a run rate of 0 shows 0 seconds. Pure.
ProgressFigures ComputeProgress(float device_rate, int32_t run_rate, int64_t length,
                                int64_t played);

// One tick of the progress timer (117), while the playing flag is nonzero and the main window
// is not minimised. Redraws the time line when the elapsed second has moved on, and the title,
// cover and playlist highlight when a new track is heard. When the output ran dry while the
// reading side had not ended (an underrun), ends the run after 2000 ms, unless the reading side
// has ended by then (its last pass is played out); otherwise, when the run is not audible, only
// blanks the track display.
void UpdateProgress(RunControl& rc);

}  // namespace ax
