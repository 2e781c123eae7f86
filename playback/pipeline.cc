// The pipeline keeps the device fed from memory: a whole pass (up to 81,607,680 bytes, some
// 58 s at DSD64) is read far ahead, and the device never waits on a file. The two output
// buffers hand over without a lock: each side writes only what the rules in the header give it,
// and the order of the stores (data, length, position; the callback's marker change) is what
// makes a buffer safe to enter or to overwrite.
#include "playback/pipeline.h"

#include <algorithm>
#include <cstring>

#include "platform/system.h"

namespace ax {
namespace {

bool Quitting(const Pipeline& p, const std::atomic<bool>& abandoned) {
  return p.stop_request.load() || abandoned.load();
}

// Whether the run's output has nothing more to play: all data read and both buffers used up,
// or the callback already ran dry.
bool Drained(const Pipeline& p) {
  return (p.reading_state.load() == kReadingEnded && p.a.Consumed() && p.b.Consumed()) ||
         p.output_dry.load();
}

bool DeviceStarted(const EngineEntries& engine) {
  // An output library without the query cannot say; count the device as running, so the run
  // still ends by itself.
  return engine.Fell_ASIO_IsStarted == nullptr || engine.Fell_ASIO_IsStarted() != 0;
}

}  // namespace

bool OutputBuffer::Fresh() const {
  // Position first: a 0 from the load's last store comes with its length and its bytes.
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

uint32_t AsioProc(EngineBool /*input*/, uint32_t /*channel*/, void* buffer, uint32_t length,
                  void* user) {
  Pipeline& p = *static_cast<Pipeline*>(user);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const int64_t n = length;

  const bool a_active = p.active_marker.load(std::memory_order_acquire) == kMarkerA;
  OutputBuffer& x = a_active ? p.a : p.b;
  OutputBuffer& y = a_active ? p.b : p.a;
  const int y_marker = a_active ? kMarkerB : kMarkerA;

  // The marker store is release: the reading thread's acquire load of it (in AudioThread) sees
  // every read of X made here before it overwrites X.
  auto switch_to_y = [&](int64_t y_bytes) {
    y.position.store(y_bytes, std::memory_order_release);
    p.active_marker.store(y_marker, std::memory_order_release);
    p.switch_flag.store(true);
  };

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
      switch_to_y(take);
      result = rest + take;
    } else {
      p.output_dry.store(true);
      result = rest;
    }
  } else if (x_len == x_pos && x_len > 0 && y.Fresh()) {
    const int64_t take = std::min(n, y.length.load(std::memory_order_acquire));
    CopyBytes(y.data, out, take);
    switch_to_y(take);
    result = take;
  } else {
    p.output_dry.store(true);
  }

  // Once the output has run dry the byte count no longer matches the tracks: stop counting.
  if (!p.output_dry.load()) p.tracks.CountPlayed(n);
  if (p.pacing != nullptr) p.pacing->Release();
  return static_cast<uint32_t>(result);
}

void ReleaseReadingStream(Pipeline& p) {
  const uint32_t stream = p.reading_stream.load();
  if (p.engine->Tarn_ChannelStop != nullptr) p.engine->Tarn_ChannelStop(stream);
  if (p.engine->Tarn_StreamFree != nullptr) p.engine->Tarn_StreamFree(stream);
  platform::SleepMs(200);
  p.reading_stream.store(0);
}

void FillReaderBuffer(Pipeline& p, const std::atomic<bool>& abandoned) {
  int64_t read = 0;
  p.read_position.store(0);
  for (;;) {
    if (p.stop_request.load()) {
      if (p.reading_stream.load() != 0) ReleaseReadingStream(p);
      return;
    }
    const uint32_t stream = p.reading_stream.load();
    int32_t got = -1;
    if (stream != 0 && p.engine->Tarn_ChannelGetData != nullptr) {
      got = p.engine->Tarn_ChannelGetData(stream, p.reader_buffer + read,
                                          static_cast<uint32_t>(p.track_read_limit - read));
      // A forced end may come during a long read; after it nothing shared may be touched.
      if (abandoned.load()) return;
      if (got >= 0) {
        read += got;
        p.read_position.store(read);
      }
    }
    if (stream == 0 || got < 0) {
      // The run's data ends here, even when more entries follow a failed read.
      if (stream != 0) ReleaseReadingStream(p);
      p.reading_state.store(kReadingEnded);
      if (read < p.track_area_size)
        std::memset(p.reader_buffer + read, 0, static_cast<size_t>(p.track_area_size - read));
      return;
    }
    if (read >= p.track_read_limit) return;  // full; the stream goes on in the next pass
    // The track ended inside the pass: go on with the next one at the same read position.
    ReleaseReadingStream(p);
    if (abandoned.load()) return;
    p.run->OpenNextTrack();
    if (abandoned.load()) return;
  }
}

void LoadOutputBuffer(Pipeline& p, OutputBuffer& target) {
  const int64_t read = p.read_position.load();
  CopyBytes(p.reader_buffer, target.data, read);
  target.length.store(read, std::memory_order_release);
  target.position.store(0, std::memory_order_release);
  p.last_fill_size.store(read);
}

void AudioThread(Pipeline& p, const std::atomic<bool>& abandoned) {
  int passes = 0;   // 0, 1, then 2 for good: the first two passes fill A and B back to back
  int awaited = 0;  // the marker that shows the callback has left the buffer loaded last
  p.stop_request.store(false);
  p.output_dry.store(false);

  auto fill_due = [&] {
    return (passes < 2 || p.active_marker.load(std::memory_order_acquire) != awaited) &&
           p.run_active_value.load() > 0 && p.reading_stream.load() != 0 &&
           p.reading_state.load() == kReadingOn;
  };

  for (;;) {
    if (fill_due()) {
      if (p.switch_flag.load()) {
        // Give a callback that is still copying out of the buffer just left time to finish.
        platform::SleepMs(60);
        p.switch_flag.store(false);
      }
      if (passes > 0) p.next_fill.store(p.next_fill.load() == 1 ? 2 : 1);
      if (passes < 2) ++passes;
      FillReaderBuffer(p, abandoned);
      if (Quitting(p, abandoned)) return;
      if (p.next_fill.load() == 1) {
        LoadOutputBuffer(p, p.a);
        awaited = kMarkerB;
      } else {
        LoadOutputBuffer(p, p.b);
        awaited = kMarkerA;
      }
      if (passes == 1) continue;
    }
    // Wait for the callback to leave the buffer just loaded, or for the end of the data.
    for (;;) {
      if (Quitting(p, abandoned)) return;
      if (p.reading_state.load() >= kReadingEnded || fill_due()) break;
      platform::SleepMs(1);
    }
    if (p.reading_state.load() >= kReadingEnded) break;
  }

  // The drain: wait until the last bytes have gone to the running device. A stop request or a
  // forced end is honoured here too, so the thread never outlives its run by waiting on a device
  // that was stopped.
  for (;;) {
    if (Quitting(p, abandoned)) return;
    const bool window = p.run->MainWindowExists();
    if (Drained(p) && p.reading_state.load() == kReadingEnded && DeviceStarted(*p.engine)) {
      if (window) {
        p.run->ArmEndOfPlayTimer();
      } else {
        // Nobody is left to end the run: let the device play out, then close the engine.
        platform::SleepMs(100);
        if (p.engine->Fell_ASIO_Free != nullptr) p.engine->Fell_ASIO_Free();
        if (p.engine->Tarn_Free != nullptr) p.engine->Tarn_Free();
      }
      return;
    }
    platform::SleepMs(1);
  }
}

}  // namespace ax
