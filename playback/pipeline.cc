// The pipeline keeps the device fed from memory: a whole pass (up to 81,607,680 bytes, some
// 58 s at DSD64) is read far ahead, and the device never waits on a file. The two output
// buffers hand over without a lock: each side writes only what the rules in the header give it,
// and the order of the stores (a load's length last; the callback's marker change after its
// last read of the buffer it leaves) is what makes a buffer safe to enter or to overwrite.
//
// The reading thread sleeps between passes until the callback's switch (or a stop) wakes it, so
// a run costs a few wake-ups a second beside the device's own, and a refill still begins as
// soon as the callback has left a buffer.
#include "playback/pipeline.h"

#include <algorithm>
#include <cstring>

namespace ax {
namespace {

bool DeviceStarted(const EngineEntries& engine) {
  // An output library without the query cannot say; count the device as running, so the run
  // still ends by itself.
  return engine.Fell_ASIO_IsStarted == nullptr || DeviceRunning(engine);
}

// The device that run control started has stopped on its own (it failed or vanished): no
// callback will come any more, so nothing the reading thread waits for will happen.
bool DeviceFailed(const Pipeline& p) {
  return p.device_started.load() && p.engine->Fell_ASIO_IsStarted != nullptr &&
         !DeviceRunning(*p.engine);
}

// Takes up a new order of the list: the loads from now on carry its generation, and the reading
// side goes on after the heard track in it. What was read beyond the heard track is the
// caller's to drop.
void TakeUpCut(Pipeline& p, const TakenCut& cut) {
  p.load_generation.store(cut.generation);
  p.cut_end.store(cut.heard_is_last ? INT64_MAX : cut.end);
  p.hooks->GoOnAfter(cut.track_id);
}

}  // namespace

void ReaderTicket::StepOut() {
  int inside = kInside;
  state_.compare_exchange_strong(inside, kOutside, std::memory_order_release,
                                 std::memory_order_relaxed);
}

bool ReaderTicket::StepIn() {
  int outside = kOutside;
  return state_.compare_exchange_strong(outside, kInside, std::memory_order_acquire,
                                        std::memory_order_relaxed);
}

void ReaderTicket::Abandon() {
  for (;;) {
    int outside = kOutside;
    if (state_.compare_exchange_strong(outside, kAbandoned, std::memory_order_acquire,
                                       std::memory_order_acquire) ||
        outside == kAbandoned) {
      return;
    }
    // Inside: every wait in there ends at the stop request, so this is a matter of a copy or
    // two at most.
    platform::SleepMs(1);
  }
}

void ReaderTicket::Finish() {
  StepOut();
  finished_.store(true, std::memory_order_release);
}

bool ReaderTicket::finished() const {
  return finished_.load(std::memory_order_acquire);
}

bool DeviceRunning(const EngineEntries& e) {
  return e.Fell_ASIO_IsStarted != nullptr && e.Fell_ASIO_IsStarted() != 0;
}

bool OutputDrained(const Pipeline& p) {
  // The dry flag alone says nothing here: after an underrun the last pass may still be loaded
  // and played.
  return p.reading_state.load() == kReadingEnded && p.a.Consumed() && p.b.Consumed();
}

bool OutputBuffer::Fresh() const {
  // Position first: a 0 stored by a load comes with that load's length 0 or a later length,
  // never with the length of the data it replaces.
  const int64_t pos = position.load(std::memory_order_acquire);
  const int64_t len = length.load(std::memory_order_acquire);
  return pos == 0 && len > 0;
}

bool OutputBuffer::Consumed() const {
  const int64_t pos = position.load(std::memory_order_acquire);
  return pos >= length.load(std::memory_order_acquire);
}

void CopyBytes(const uint8_t* source, uint8_t* destination, int64_t count) {
  if (count <= 0) return;
  std::memcpy(destination, source, static_cast<size_t>(count));
}

namespace {

// The active buffer and the other one, as the callback sees them.
struct Buffers {
  OutputBuffer& x;  // active
  OutputBuffer& y;
  int y_marker;
};

Buffers ActiveBuffers(Pipeline& p) {
  const bool a_active = p.active_marker.load(std::memory_order_acquire) == kMarkerA;
  return a_active ? Buffers{p.a, p.b, kMarkerB} : Buffers{p.b, p.a, kMarkerA};
}

// The marker store is release: the reading thread's acquire load of it (in AudioThread) sees
// every read of X made here before it overwrites X. The post comes after it, so the reading
// thread, once woken, finds the new marker.
void SwitchTo(Pipeline& p, OutputBuffer& y, int y_marker, int64_t y_bytes) {
  y.position.store(y_bytes, std::memory_order_release);
  p.active_marker.store(y_marker, std::memory_order_release);
  p.switch_flag.store(true);
  p.wake.Release();
}

void RunDry(Pipeline& p) {
  if (p.output_dry.load()) return;
  p.output_dry.store(true);
  p.wake.Release();  // the drain may be waiting for exactly this
}

// Writes up to `n` bytes from the active buffer, and from the other one when the active one runs
// out and the other is fresh; answers the bytes written. Sets the dry flag when it has fewer.
int64_t Feed(Pipeline& p, uint8_t* out, int64_t n) {
  const Buffers buffers = ActiveBuffers(p);
  OutputBuffer& x = buffers.x;
  OutputBuffer& y = buffers.y;
  int64_t result = 0;
  const int64_t x_len = x.length.load(std::memory_order_acquire);
  const int64_t x_pos = x.position.load(std::memory_order_relaxed);
  if (x_len - x_pos > n) {
    CopyBytes(x.data + x_pos, out, n);
    x.position.store(x_pos + n, std::memory_order_release);
    result = n;
  } else if (x_len > x_pos) {
    const int64_t rest = x_len - x_pos;
    CopyBytes(x.data + x_pos, out, rest);
    x.length.store(x_pos, std::memory_order_release);  // X is used up
    if (y.Fresh()) {
      // A last pass may hold less than the request: never play past its data into bytes left
      // from an earlier pass (the library plays silence for what is not written).
      const int64_t take = std::min(n - rest, y.length.load(std::memory_order_acquire));
      CopyBytes(y.data, out + rest, take);
      SwitchTo(p, y, buffers.y_marker, take);
      result = rest + take;
    } else {
      RunDry(p);
      result = rest;
    }
  } else if (x_len == x_pos && x_len > 0 && y.Fresh()) {
    const int64_t take = std::min(n, y.length.load(std::memory_order_acquire));
    CopyBytes(y.data, out, take);
    SwitchTo(p, y, buffers.y_marker, take);
    result = take;
  } else if (n > 0) {
    RunDry(p);
  }
  return result;
}

// Feeds a request while the heard track is cut (the list was put in a new order): its last
// bytes, wherever they were loaded, then the new order's first ones when they are loaded, never
// what the old order had loaded behind it. Until the new order's first load is in, the device
// gets nothing more (a gap, not an underrun: the ledger goes on counting).
int64_t FeedAcrossCut(Pipeline& p, uint8_t* out, int64_t n, const CutAhead& cut) {
  int64_t written = 0;
  if (cut.left > 0) {
    const int64_t before = std::min(n, cut.left);
    written = Feed(p, out, before);
    if (p.output_dry.load()) return written;
    p.tracks.CountPlayed(written);
    if (written < cut.left) return written;  // not at the cut yet, or short before it
  }
  const Buffers buffers = ActiveBuffers(p);
  if (buffers.x.generation.load(std::memory_order_relaxed) < cut.generation) {
    // The rest of X is the old order's: X is used up at the cut (so that a run whose data ends
    // with the heard track drains). The new order's first load is Y once it is fresh.
    const int64_t x_pos = buffers.x.position.load(std::memory_order_relaxed);
    if (buffers.x.length.load(std::memory_order_relaxed) > x_pos)
      buffers.x.length.store(x_pos, std::memory_order_release);
    OutputBuffer& y = buffers.y;
    if (!y.Fresh() || y.generation.load(std::memory_order_relaxed) < cut.generation) return written;
    if (!p.tracks.PassCut(cut.generation)) return written;
    SwitchTo(p, y, buffers.y_marker, 0);
  } else {
    // X was loaded for the new order: its bytes after the cut are the new order's first track.
    // Without one (the heard track is the last) the data ends here.
    p.tracks.PassCut(cut.generation);
  }
  const int64_t more = Feed(p, out + written, n - written);
  if (!p.output_dry.load()) p.tracks.CountPlayed(more);
  return written + more;
}

}  // namespace

uint32_t AsioProc(EngineBool /*input*/, uint32_t /*channel*/, void* buffer, uint32_t length,
                  void* user) {
  Pipeline& p = *static_cast<Pipeline*>(user);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const int64_t n = length;
  int64_t result = 0;
  if (const CutAhead cut = p.tracks.CurrentCut(); cut.generation != 0) {
    result = FeedAcrossCut(p, out, n, cut);
  } else {
    result = Feed(p, out, n);
    // Once the output has run dry the byte count no longer matches the tracks: stop counting.
    if (!p.output_dry.load()) p.tracks.CountPlayed(n);
  }
  if (p.pacing != nullptr) p.pacing->Release();
  return static_cast<uint32_t>(result);
}

void PauseUnlessStopped(Pipeline& p, uint32_t ms) {
  const uint64_t end = platform::MonotonicMs() + ms;
  while (!p.stop_request.load()) {
    const uint64_t now = platform::MonotonicMs();
    if (now >= end) return;
    p.wake.TryAcquireFor(static_cast<uint32_t>(end - now));
  }
}

bool ReleaseReadingStream(Pipeline& p, ReaderTicket* ticket) {
  const uint32_t stream = p.reading_stream.load();
  // The pause lets a released file go before the next one opens; with none open, there is
  // nothing to wait for.
  if (stream == 0) return true;
  auto stop = p.engine->Tarn_ChannelStop;
  auto free = p.engine->Tarn_StreamFree;
  // Closing a file may wait on its file system.
  if (!Outside(ticket, [&] {
        if (stop != nullptr) stop(stream);
        if (free != nullptr) free(stream);
      })) {
    return false;
  }
  PauseUnlessStopped(p, p.release_pause_ms);
  p.reading_stream.store(0);
  return true;
}

bool FillReaderBuffer(Pipeline& p, ReaderTicket& ticket, uint64_t due_ms) {
  auto get_data = p.engine->Tarn_ChannelGetData;
  int64_t read = 0;
  p.read_position.store(0);
  // A pass ends early once it is due, when it holds enough sound that the device is not left
  // with a sliver, and a stream to go on with.
  const int64_t least = std::max<int64_t>(1, p.bytes_per_second.load() * p.least_pass_ms / 1000);
  auto due = [&] { return read >= least && platform::MonotonicMs() >= due_ms; };
  for (;;) {
    if (p.tracks.CutPending()) {
      // The list was put in a new order: the pass keeps the heard track's bytes and goes on
      // with the track after it in the new order.
      const std::optional<TakenCut> cut = p.tracks.TakeCut();
      TakeUpCut(p, *cut);
      if (!cut->heard_is_last) {
        const int64_t pass_start = p.pass_start.load();
        if (cut->end >= pass_start) {
          read = std::min(read, cut->end - pass_start);
        } else {
          read = 0;  // the heard track ends in a buffer already loaded: all of this goes
          p.pass_start.store(cut->end);
        }
        p.read_position.store(read);
        if (!ReleaseReadingStream(p, &ticket)) return false;
      }
      if (p.reading_stream.load() == 0 && !p.hooks->OpenNextTrack(ticket)) return false;
    }
    const uint32_t stream = p.reading_stream.load();
    if (p.stop_request.load()) return stream == 0 || ReleaseReadingStream(p, &ticket);
    int64_t asked = 0;
    int64_t got = -1;
    if (stream != 0 && get_data != nullptr) {
      asked = std::min(p.read_piece, p.track_read_limit - read);
      uint8_t* into = p.reader_buffer + read;
      int32_t n = -1;
      // A read may take long (a slow or network disk); meanwhile the thread may be abandoned.
      if (!Outside(&ticket, [&] { n = get_data(stream, into, static_cast<uint32_t>(asked)); }))
        return false;
      got = n;
      if (got >= 0) {
        read += got;
        p.read_position.store(read);
        const int64_t left = p.reading_left.load() - got;
        p.reading_left.store(left);
        if (got < asked && left > 0) got = -1;  // cut short: the data ends with these bytes
      }
    }
    if (stream == 0 || got < 0) {
      // The run's data ends here, even when more entries follow a failed read.
      if (stream != 0 && !ReleaseReadingStream(p, &ticket)) return false;
      p.reading_state.store(kReadingEnded);
      if (read < p.track_area_size)
        platform::ZeroAndRelease(p.reader_buffer + read,
                                 static_cast<size_t>(p.track_area_size - read));
      return true;
    }
    if (read >= p.track_read_limit) return true;  // full; the stream goes on in the next pass
    if (got == asked) {
      if (due()) return true;  // the track goes on in the next pass
      continue;                // a whole piece: the track goes on
    }
    // The track ended inside the pass: go on with the next one at the same read position.
    if (!ReleaseReadingStream(p, &ticket)) return false;
    if (!p.hooks->OpenNextTrack(ticket)) return false;
    if (p.reading_stream.load() != 0 && due()) return true;  // the next pass begins with it
  }
}

uint64_t PassDue(const Pipeline& p, int pass) {
  const int64_t per_second = p.bytes_per_second.load();
  if (per_second <= 0) return UINT64_MAX;
  const uint64_t now = platform::MonotonicMs();
  if (pass <= 1) return now + p.first_pass_ms;
  // The buffer that is not being loaded is what the device has to play meanwhile.
  const OutputBuffer& ahead = p.next_fill.load() == 1 ? p.b : p.a;
  int64_t end = ahead.length.load(std::memory_order_acquire);
  // Loaded before a new order of the list: only its bytes up to the heard track's end play.
  if (ahead.generation.load(std::memory_order_relaxed) < p.load_generation.load())
    end = std::min(end, p.cut_end.load() - ahead.start.load());
  const int64_t bytes =
      std::max<int64_t>(0, end - ahead.position.load(std::memory_order_acquire));
  return now + static_cast<uint64_t>(bytes * 1000 / per_second / 2);
}

void LoadOutputBuffer(Pipeline& p, OutputBuffer& target) {
  const int64_t read = p.read_position.load();
  // Length 0 first: whatever its position, the buffer is neither fresh nor playable until the
  // new length is stored, after the bytes and position 0. (Storing the length before position 0
  // would let a buffer whose position was already 0 look fresh for a moment, be entered, and
  // then be rewound.)
  target.length.store(0, std::memory_order_relaxed);
  CopyBytes(p.reader_buffer, target.data, read);
  target.generation.store(p.load_generation.load(), std::memory_order_relaxed);
  const int64_t start = p.pass_start.load();
  target.start.store(start);
  p.pass_start.store(start + read);
  // Release: a callback that sees this 0 also sees the length 0 above, never an older length.
  target.position.store(0, std::memory_order_release);
  target.length.store(read, std::memory_order_release);
  p.loads_completed.fetch_add(1, std::memory_order_release);
}

void ClearBuffers(Pipeline& p, bool reader_buffer) {
  // Nothing past the track area is ever written.
  const size_t area = static_cast<size_t>(p.track_area_size);
  platform::ZeroAndRelease(p.b.data, area);
  platform::ZeroAndRelease(p.a.data, area);
  if (reader_buffer) platform::ZeroAndRelease(p.reader_buffer, area);
}

void AudioThread(Pipeline& p, ReaderTicket& ticket) {
  int passes = 0;   // 0, 1, then 2 for good: the first two passes fill A and B back to back
  int awaited = 0;  // the marker that shows the callback has left the buffer loaded last
  int pass_number = 0;

  auto fill_due = [&] {
    return (passes < 2 || p.active_marker.load(std::memory_order_acquire) != awaited) &&
           p.run_active_value.load() > 0 && p.reading_stream.load() != 0 &&
           p.reading_state.load() == kReadingOn;
  };

  // A new order of the list taken up between passes (waiting for the callback, or at the
  // drain): the next pass begins with the track after the heard one in the new order, and goes
  // where it is heard right after the heard track's end. That is the buffer loaded last when
  // the whole of it lies beyond that end and the callback has not entered it (it never will: it
  // holds the old order's tracks); otherwise the other one, once the callback has left it, as
  // always. False when the thread was abandoned.
  auto follow_new_order = [&]() -> bool {
    const std::optional<TakenCut> cut = p.tracks.TakeCut();
    if (!cut) return true;
    TakeUpCut(p, *cut);
    OutputBuffer& last = p.next_fill.load() == 1 ? p.a : p.b;
    const int last_marker = &last == &p.a ? kMarkerA : kMarkerB;
    bool reload_last = false;
    if (!cut->heard_is_last) {
      if (!ReleaseReadingStream(p, &ticket)) return false;
      reload_last = p.active_marker.load(std::memory_order_acquire) != last_marker &&
                    cut->end <= last.start.load();
      p.pass_start.store(cut->end);
    }
    if (p.reading_stream.load() == 0 && !p.hooks->OpenNextTrack(ticket)) return false;
    if (p.reading_stream.load() != 0) {
      p.reading_state.store(kReadingOn);
      if (reload_last) {
        // The next fill flips to `last`, and is due at once.
        p.next_fill.store(&last == &p.a ? 2 : 1);
        awaited = last_marker;
      }
      return true;
    }
    // Nothing follows the heard track: the data ends with it.
    p.reading_state.store(kReadingEnded);
    if (reload_last) {
      p.read_position.store(0);
      LoadOutputBuffer(p, last);  // empty: used up for the drain, and never played
    }
    return true;
  };

  for (;;) {
    for (;;) {
      if (fill_due()) {
        if (p.switch_flag.load()) {
          PauseUnlessStopped(p, p.switch_pause_ms);
          p.switch_flag.store(false);
        }
        const int passes_before = passes;
        const int fill_before = p.next_fill.load();
        if (passes > 0) p.next_fill.store(fill_before == 1 ? 2 : 1);
        ++pass_number;
        if (passes < 2) ++passes;
        // Abandoned: touch nothing more.
        if (!FillReaderBuffer(p, ticket, PassDue(p, pass_number))) return;
        if (p.stop_request.load()) return;
        if (passes_before > 0 && p.read_position.load() == 0) {
          // The data ended exactly with the last load: the callback is still to leave that
          // buffer, and the other one is the next to fill should entries be appended.
          passes = passes_before;
          p.next_fill.store(fill_before);
        } else if (p.next_fill.load() == 1) {
          LoadOutputBuffer(p, p.a);
          awaited = kMarkerB;
        } else {
          LoadOutputBuffer(p, p.b);
          awaited = kMarkerA;
        }
        if (passes == 1) continue;
      }
      // Wait for the callback to leave the buffer just loaded, for the end of the data, or for
      // a stop. The callback's post comes after its marker store, so a wake finds the new
      // marker.
      for (;;) {
        if (p.stop_request.load()) return;
        if (p.tracks.CutPending() && !follow_new_order()) return;
        if (p.reading_state.load() >= kReadingEnded || fill_due()) break;
        if (DeviceFailed(p)) {
          p.hooks->ArmEndOfPlayTimer();  // the end-of-play check ends the run
          return;
        }
        p.wake.TryAcquireFor(kReaderWaitSliceMs);
      }
      if (p.reading_state.load() >= kReadingEnded) break;
    }

    // The drain: wait until the last bytes have gone to the running device, reading on when
    // entries are appended to the list meanwhile. A stop request ends the wait too, so the
    // thread never outlives its run by waiting on a device that was stopped. Without a main
    // window nobody is left to end the run; the exit that closed the window ends this thread
    // and frees the engine.
    for (;;) {
      if (p.stop_request.load()) return;
      if (p.tracks.CutPending()) {
        if (!follow_new_order()) return;
        if (p.stop_request.load()) return;
        if (p.reading_state.load() == kReadingOn) break;
      }
      if (OutputDrained(p) && DeviceStarted(*p.engine)) {
        if (p.hooks->MainWindowExists()) p.hooks->ArmEndOfPlayTimer();
        return;
      }
      if (DeviceFailed(p)) {
        p.hooks->ArmEndOfPlayTimer();
        return;
      }
      if (!p.hooks->OpenAppendedTrack(ticket)) return;
      if (p.stop_request.load()) return;
      if (p.reading_stream.load() != 0) {
        p.reading_state.store(kReadingOn);
        break;
      }
      p.wake.TryAcquireFor(kReaderWaitSliceMs);
    }
  }
}

}  // namespace ax
