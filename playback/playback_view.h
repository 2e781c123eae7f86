// What playback shows and what it needs of the main window. playback/ never draws and knows no
// window: the main window (ui/) implements these two interfaces; tests use fakes.
#pragma once

#include <cstdint>
#include <string>

namespace ax {

// Timer ids on the main window.
inline constexpr int kProgressTimer = 117;   // 200 ms while a run plays: the progress display
inline constexpr int kEndOfPlayTimer = 119;  // 200 ms, armed by the reading thread at the drain
inline constexpr uint32_t kPlaybackTimerPeriodMs = 200;
// Ticks while a start waits for its first pass (run control's own period).
inline constexpr int kStartTimer = 125;
// Armed by the reading thread when it hands a box to the main thread; stopped when shown.
inline constexpr int kMessageTimer = 123;
inline constexpr uint32_t kMessageTimerPeriodMs = 10;

// The time line's dots: the count n runs from 0 to kDotSpan, and a dot stands at every
// k = 0, kDotStep, 2 x kDotStep, ... while k <= n, so 21 when a track has been played out.
inline constexpr int kDotSpan = 164;
inline constexpr int kDotStep = 8;

// The time line as the progress display decided it: texts already formatted.
struct TimeLineView {
  std::string total;    // the track's length, drawn at the left
  std::string elapsed;  // drawn after the last possible dot
  int dot_count = 0;    // n of 0 ... kDotSpan

  bool operator==(const TimeLineView&) const = default;
};

// The drawing playback asks for. Main thread only.
class PlaybackView {
 public:
  virtual ~PlaybackView() = default;
  // `blank the track display`: the title line, then the time line, back to their backgrounds.
  virtual void BlankTrackDisplay() = 0;
  // The title line: its background, then the title in the text colour.
  virtual void DrawTitle(const std::string& title) = 0;
  virtual void DrawTimeLine(const TimeLineView& line) = 0;
  // `show rate`: a text of 2 characters or fewer leaves the label blank.
  virtual void ShowRate(const std::string& text) = 0;
  // `show cover` and `remove cover` (each does nothing while cover mode is not 1).
  virtual void ShowCover(const std::string& path) = 0;
  virtual void RemoveCover() = 0;
  // PLAY and PAUSE redrawn without hover, in the colour their flags give.
  virtual void DrawPlayButton(bool playing_indicator) = 0;
  virtual void DrawPauseButton(bool paused) = 0;
};

// The main window as run control and the reading thread need it.
class MainWindowLink {
 public:
  virtual ~MainWindowLink() = default;
  // Any thread: whether the main window still exists.
  virtual bool Exists() const = 0;
  // Any thread (the reading thread arms the end-of-play timer): a timer on the main window,
  // ticking every `period_ms` until stopped; starting a running one restarts it.
  virtual void StartTimer(int timer, uint32_t period_ms) = 0;
  // Main thread: after this returns no tick of the timer is delivered any more.
  virtual void StopTimer(int timer) = 0;
  // Main thread: takes every pending window event without acting on it, until none is left;
  // the close request (and what else the event loop must see) is kept for the loop.
  virtual void TakePendingEvents() = 0;
  // Main thread: whether the next pending event is the main window's close request. Nothing is
  // taken: that event, and any other, stays pending for the event loop.
  virtual bool CloseRequested() = 0;
  // The native handle the stream engine is given (may be null).
  virtual void* NativeHandle() const = 0;
};

}  // namespace ax
