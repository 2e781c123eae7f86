/*
 * Test doubles for the playlist, main window, drawing view and message boxes that run control
 * talks to, plus a rig that wires them into a pipeline and helpers that play the event loop's
 * timer ticks. The playlist and message sink guard their state with their own mutex, because the
 * reading thread and the test thread both call them; the window keeps one atomic flag per timer. A
 * test builds a PlaybackRig, starts a run, then calls FinishStart or DriveRunToItsEnd to tick the
 * armed timers until the run settles.
 */
#include "tests/playback/support/playback_fakes.h"

#include "platform/system.h"
#include "playback/progress.h"
#include "playback/transport.h"

namespace ax::testing {

int32_t FakePlaylist::Add(PlaylistRecord record) {
  std::lock_guard guard(lock_);
  // Ids grow by two from zero, so the first entry gets 2; the id is stamped over whatever the
  // caller put in the record.
  next_id_ += 2;
  record.track_id = next_id_;
  records_.push_back(std::move(record));
  return next_id_;
}

void FakePlaylist::SetCurrentIndex(int32_t index) {
  std::lock_guard guard(lock_);
  current_ = index;
}

void FakePlaylist::Reorder(const std::vector<int32_t>& order) {
  std::lock_guard guard(lock_);
  std::vector<PlaylistRecord> reordered;
  // at() throws on an index outside the old list; an order shorter than the list drops the entries
  // it leaves out.
  for (int32_t i : order) reordered.push_back(records_.at(static_cast<size_t>(i)));
  records_ = std::move(reordered);
}

std::vector<int64_t> FakePlaylist::followed() const {
  std::lock_guard guard(lock_);
  return followed_;
}

int32_t FakePlaylist::Size() const {
  std::lock_guard guard(lock_);
  return static_cast<int32_t>(records_.size());
}

bool FakePlaylist::CopyRecord(int32_t index, PlaylistRecord& out) const {
  {
    std::lock_guard guard(lock_);
    if (index < 0 || static_cast<size_t>(index) >= records_.size()) return false;
    out = records_[static_cast<size_t>(index)];
  }
  // Called after the lock is released, so the callback may call Reorder or any other locked member
  // without deadlocking on the non-recursive mutex.
  if (on_copy) on_copy(index);
  return true;
}

int32_t FakePlaylist::CurrentIndex() const {
  std::lock_guard guard(lock_);
  return current_;
}

int32_t FakePlaylist::IndexOfTrack(int64_t track_id) const {
  std::lock_guard guard(lock_);
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i].track_id == track_id) return static_cast<int32_t>(i);
  return -1;
}

void FakePlaylist::FollowTrack(int64_t track_id) {
  // Looked up before taking the lock, because IndexOfTrack locks the same std::mutex itself; an id
  // not in the list is still recorded but leaves the current index alone.
  const int32_t index = IndexOfTrack(track_id);
  std::lock_guard guard(lock_);
  followed_.push_back(track_id);
  if (index >= 0) current_ = index;
}

void RecordingView::DrawTimeLine(const TimeLineView& line) {
  calls.push_back("line:" + line.total + "|" + line.elapsed + "|" + std::to_string(line.dot_count));
}

bool RecordingView::Saw(const std::string& call) const {
  for (const std::string& c : calls)
    if (c == call) return true;
  return false;
}

std::atomic<bool>* FakeWindow::Flag(int timer) const {
  // Linear search over the four playback timers; armed_ is mutable, so a const lookup can still
  // hand out a writable flag.
  for (size_t i = 0; i < kTimers.size(); ++i)
    if (kTimers[i] == timer) return &armed_[i];
  return nullptr;
}

void FakeWindow::StartTimer(int timer, uint32_t /*period_ms*/) {
  // A timer outside kTimers is ignored here and in StopTimer, and TimerArmed reports it as not
  // armed.
  if (std::atomic<bool>* armed = Flag(timer)) armed->store(true);
}

void FakeWindow::StopTimer(int timer) {
  if (std::atomic<bool>* armed = Flag(timer)) armed->store(false);
}

bool FakeWindow::TimerArmed(int timer) const {
  const std::atomic<bool>* armed = Flag(timer);
  return armed != nullptr && armed->load();
}

void RecordingSink::Show(const Message& message) {
  std::unique_lock guard(lock_);
  // Stored before any hold, so shown() already lists a box whose Show is still blocked.
  shown_.push_back(message);
  if (!hold_) return;
  ++holding_;
  // Wakes WaitForHeldBox; the wait below releases the lock until Release sets released_, which is
  // never cleared, so every later Show returns at once.
  changed_.notify_all();
  changed_.wait(guard, [&] { return released_; });
  --holding_;
}

std::vector<Message> RecordingSink::shown() const {
  std::lock_guard guard(lock_);
  return shown_;
}

void RecordingSink::Clear() {
  std::lock_guard guard(lock_);
  shown_.clear();
}

void RecordingSink::Release() {
  std::lock_guard guard(lock_);
  released_ = true;
  changed_.notify_all();
}

bool RecordingSink::WaitForHeldBox(uint32_t timeout_ms) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                           [&] { return holding_ > 0; });
}

PlaybackRig::PlaybackRig(const EngineEntries& engine, int64_t pass_bytes, int64_t area_bytes,
                         int64_t size)
    : buffer_bytes(size) {
  // Each of the three blocks gets size zeroed bytes from calloc and is freed through Free.
  for (Block* block : {&reader, &a, &b})
    block->reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1)));
  pipeline.engine = &engine;
  pipeline.pacing = &pacing;
  pipeline.hooks = &rc;
  pipeline.reader_buffer = reader.get();
  pipeline.a.data = a.get();
  pipeline.b.data = b.get();
  pipeline.track_read_limit = pass_bytes;
  pipeline.track_area_size = area_bytes;
  RegisterPlaybackProcedures(procedures);
  rates.run_rate = 88'200;
  rc.device.Choose(engine, 0, kVirtualDeviceName);
  rc.links =
      RunLinks{&pipeline, &engine, &procedures, &rates, &playlist, &view, &window, &messages};
}

PlaybackRig::~PlaybackRig() {
  // Lets a thread blocked in a held box return before the run is ended.
  messages.Release();
  if (EndPlayback(rc)) return;
  // A reading thread abandoned inside a call the test still holds: the test must let the call
  // go; until the thread has finished, its reader buffer stays.
  for (int i = 0; i < 1000 && !rc.abandoned->finished(); ++i) platform::SleepMs(10);
  // Gives up ownership so the buffer is never freed while the abandoned thread may still write
  // into it.
  if (!rc.abandoned->finished()) (void)reader.release();
}

void PlaybackRig::ShortenPauses() {
  pipeline.release_pause_ms = 0;
  pipeline.switch_pause_ms = 0;
  rc.pauses = ShortPauses();
}

bool DriveRunToItsEnd(RunControl& rc, const FakeWindow& window, uint32_t timeout_ms,
                      uint32_t tick_ms, bool progress) {
  const uint64_t end = platform::MonotonicMs() + timeout_ms;
  while (rc.flags.playing.load() != kIdle) {
    // The deadline is checked before sleeping, so the loop can overrun by one tick plus its
    // handlers.
    if (platform::MonotonicMs() > end) return false;
    platform::SleepMs(tick_ms);
    // Handlers run in the order start, messages, end-of-run, progress on each tick; the progress
    // step checks the flag again because CheckEndOfRun may have ended the run in the same tick.
    if (window.TimerArmed(kStartTimer)) ContinueStart(rc);
    if (window.TimerArmed(kMessageTimer)) ShowHandedMessages(rc);
    if (window.TimerArmed(kEndOfPlayTimer)) CheckEndOfRun(rc);
    if (progress && rc.flags.playing.load() != kIdle && window.TimerArmed(kProgressTimer))
      UpdateProgress(rc);
  }
  return true;
}

bool FinishStart(RunControl& rc, const FakeWindow& window, uint32_t timeout_ms) {
  const uint64_t end = platform::MonotonicMs() + timeout_ms;
  while (window.TimerArmed(kStartTimer)) {
    if (platform::MonotonicMs() > end) return false;
    // Ticks are paced by the run's first_pass_step, 2 ms under ShortPauses.
    platform::SleepMs(rc.pauses.first_pass_step);
    ContinueStart(rc);
  }
  return true;
}

RunPauses ShortPauses() {
  RunPauses p;
  p.after_blank = 1;
  p.after_set_rate = 1;
  p.refused_rate = 1;
  p.first_pass_step = 2;
  p.rate_retry = 1;
  p.before_start = 1;
  p.between_attempts = 2;
  p.stop_settle = 1;
  p.device_stop_retry = 1;
  p.after_queue = 1;
  // Every wait is 1 or 2 ms except reclaim, which stays at 200 ms.
  p.reclaim = 200;
  p.end_check = 1;
  p.underrun_end = 1;
  return p;
}

}  // namespace ax::testing
