#include "playback/progress.h"

#include "playback/time_format.h"

namespace ax {

ProgressFigures ComputeProgress(float device_rate, int32_t run_rate, int64_t length,
                                int64_t played) {
  // The playback stream delivers device rate / 4 bytes a second, and 16 x run rate is that at
  // 5644800; the other rates scale to it.
  int64_t c = 2 * length;
  int64_t d = 2 * played;
  if (device_rate == 5644800.0f) {
    c = length;
    d = played;
  } else if (device_rate == 11289600.0f) {
    c = length / 2;
    d = played / 2;
  } else if (device_rate == 22579200.0f) {
    c = length / 4;
    d = played / 4;
  }
  if (d > c) d = c;

  auto seconds = [&](int64_t bytes) -> int64_t {
    if (run_rate <= 0) return 0;
    return static_cast<int64_t>(static_cast<double>(bytes) / 16.0 / run_rate);
  };
  ProgressFigures figures;
  figures.elapsed_seconds = seconds(d);
  figures.line.total = FormatDuration(seconds(c));
  figures.line.elapsed = FormatDuration(figures.elapsed_seconds);
  figures.line.dot_count =
      c > 0 ? static_cast<int>(kDotSpan * static_cast<double>(d) / static_cast<double>(c)) : 0;
  return figures;
}

void UpdateProgress(RunControl& rc) {
  Pipeline& p = *rc.links.pipeline;
  const int reading_state = p.reading_state.load();
  const bool audible =
      ReadingThreadRunning(rc) ? reading_state != kReadingIdle : rc.device.Running();
  const bool dry = p.output_dry.load();

  if (dry || !audible) {
    rc.links.view->BlankTrackDisplay();
    if (dry && reading_state != kReadingEnded) {
      // The output ran out while reading went on: the run cannot continue in step.
      platform::SleepMs(rc.pauses.underrun_end);
      // Unless the reading side has loaded the run's last pass meanwhile: that is played out.
      if (p.reading_state.load() != kReadingEnded) EndRun(rc);
    }
    return;
  }

  const CurrentTrack current = p.tracks.Current();
  const ProgressFigures figures =
      ComputeProgress(rc.device_rate.load(), RunRate(rc), current.record.length, current.played);
  if (figures.elapsed_seconds == rc.progress.last_shown_second) return;
  rc.progress.last_shown_second = figures.elapsed_seconds;

  if (current.record.track_id != rc.progress.last_shown_track_id) {
    rc.progress.last_shown_track_id = current.record.track_id;
    if (current.record.cover_path.size() > 4) {
      rc.links.view->ShowCover(current.record.cover_path);
    } else {
      rc.links.view->RemoveCover();
    }
    rc.links.view->BlankTrackDisplay();
    rc.links.view->DrawTitle(current.record.title);
    rc.links.playlist->FollowTrack(current.record.track_id);
  }
  rc.links.view->DrawTimeLine(figures.line);
}

}  // namespace ax
