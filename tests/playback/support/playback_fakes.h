// Stand-ins for what run control reaches above playback/: the playlist, the main window's
// drawing and timers, and the message boxes. They record what they were asked, so tests can
// check what a user would have seen. The playlist and the window may be called from the reading
// thread as well as the main thread, like the real ones; the view only from the main thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/message.h"
#include "platform/system.h"
#include "playback/playback_view.h"
#include "playback/playlist_record.h"
#include "playback/run_control.h"

namespace ax::testing {

// The name of the output library's device 0, its virtual device.
inline constexpr char16_t kVirtualDeviceName[] = u"Virtual DSD output";

class FakePlaylist : public PlaylistAccess {
 public:
  // Appends an entry with the next track id (2, 4, 6, ...) and answers its id.
  int32_t Add(PlaylistRecord record);
  void SetCurrentIndex(int32_t index);
  // Puts the entries in a new order, as a sort or a shuffle does: entry i of the new list is
  // entry order[i] of the old one. The current index stays.
  void Reorder(const std::vector<int32_t>& order);
  std::vector<int64_t> followed() const;  // FollowTrack's ids, in order
  // Called with the index of every record copied, on the copying thread (set before a run).
  std::function<void(int32_t)> on_copy;

  int32_t Size() const override;
  bool CopyRecord(int32_t index, PlaylistRecord& out) const override;
  int32_t CurrentIndex() const override;
  int32_t IndexOfTrack(int64_t track_id) const override;
  void FollowTrack(int64_t track_id) override;

 private:
  mutable std::mutex lock_;  // the playlist lock
  std::vector<PlaylistRecord> records_;
  int32_t current_ = 0;
  int32_t next_id_ = 0;
  std::vector<int64_t> followed_;
};

// Records every drawing call as a line: "blank", "title:T", "line:TOTAL|ELAPSED|N", "rate:R",
// "cover:P", "nocover", "play:0/1", "pause:0/1".
class RecordingView : public PlaybackView {
 public:
  std::vector<std::string> calls;

  void BlankTrackDisplay() override { calls.push_back("blank"); }
  void DrawTitle(const std::string& title) override { calls.push_back("title:" + title); }
  void DrawTimeLine(const TimeLineView& line) override;
  void ShowRate(const std::string& text) override { calls.push_back("rate:" + text); }
  void ShowCover(const std::string& path) override { calls.push_back("cover:" + path); }
  void RemoveCover() override { calls.push_back("nocover"); }
  void DrawPlayButton(bool on) override { calls.push_back(on ? "play:1" : "play:0"); }
  void DrawPauseButton(bool on) override { calls.push_back(on ? "pause:1" : "pause:0"); }
  // Whether `call` was recorded.
  bool Saw(const std::string& call) const;
};

// The main window: timers as flags, a close request the test can place.
class FakeWindow : public MainWindowLink {
 public:
  bool Exists() const override { return exists.load(); }
  void StartTimer(int timer, uint32_t period_ms) override;
  void StopTimer(int timer) override;
  void TakePendingEvents() override { takes.fetch_add(1); }
  bool CloseRequested() override { return close_request.load(); }
  void* NativeHandle() const override { return nullptr; }

  bool TimerArmed(int timer) const;

  std::atomic<bool> exists{true};
  std::atomic<bool> close_request{false};
  std::atomic<int> takes{0};

 private:
  static constexpr std::array<int, 4> kTimers = {kProgressTimer, kEndOfPlayTimer, kMessageTimer,
                                                 kStartTimer};
  // The flag of `timer`, or null for a timer playback does not use.
  std::atomic<bool>* Flag(int timer) const;
  mutable std::array<std::atomic<bool>, kTimers.size()> armed_{};
};

// Records the boxes; optionally holds the showing thread until Release() (a box the user leaves
// open).
class RecordingSink : public MessageSink {
 public:
  void Show(const Message& message) override;
  std::vector<Message> shown() const;
  void Clear();  // forgets the boxes shown so far
  void HoldBoxes() { hold_ = true; }
  void Release();
  // Waits (bounded) until a box is being held open.
  bool WaitForHeldBox(uint32_t timeout_ms);

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Message> shown_;
  bool hold_ = false;
  bool released_ = false;
  int holding_ = 0;
};

// Run control wired as start-up and the main window wire it, around `engine`, with the fakes
// above and buffers of `buffer_bytes` (zero pages from the system, touched only where written).
// Passes of `pass_bytes`; nothing past `area_bytes` is written. Ends any run when destroyed.
struct PlaybackRig {
  PlaybackRig(const EngineEntries& engine, int64_t pass_bytes, int64_t area_bytes,
              int64_t buffer_bytes);
  ~PlaybackRig();
  PlaybackRig(const PlaybackRig&) = delete;
  PlaybackRig& operator=(const PlaybackRig&) = delete;

  // No pause after a stream's release or a buffer switch, and ShortPauses for the run.
  void ShortenPauses();

  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  using Block = std::unique_ptr<uint8_t, Free>;

  int64_t buffer_bytes;
  Block reader, a, b;
  platform::Semaphore pacing{0};
  Pipeline pipeline;
  ProcedureRegistry procedures;
  RateState rates;
  FakePlaylist playlist;
  RecordingView view;
  FakeWindow window;
  RecordingSink messages;
  RunControl rc;
};

// Plays the main event loop's part for a run: every `tick_ms`, the start timer runs
// ContinueStart, timer 119 CheckEndOfRun, timer 117 UpdateProgress (unless `progress` is false:
// a minimised window) and the message timer ShowHandedMessages, until the run has ended
// (playing flag 0) or `timeout_ms` passed.
// True when the run ended.
bool DriveRunToItsEnd(RunControl& rc, const FakeWindow& window, uint32_t timeout_ms,
                      uint32_t tick_ms = 20, bool progress = true);

// Plays the main event loop's part for a start (StartRun, or NextTrack): the start timer's
// ticks, its own period apart, until the start has ended: the device started, or the start
// undone. False when it had not after `timeout_ms`.
bool FinishStart(RunControl& rc, const FakeWindow& window, uint32_t timeout_ms = 30'000);

// Waits, looking every millisecond, until `done` holds or `timeout_ms` have passed; answers
// whether it holds.
template <typename Condition>
bool WaitFor(Condition done, uint32_t timeout_ms = 10'000) {
  for (uint64_t end = platform::MonotonicMs() + timeout_ms; !done();) {
    if (platform::MonotonicMs() > end) return false;
    platform::SleepMs(1);
  }
  return true;
}

// Run pauses short enough for tests (the sequences stay the same, their waits shrink), and a
// 4000 ms grace still long enough for a loaded machine.
RunPauses ShortPauses();

}  // namespace ax::testing
