// The output device's whole life, in one place: opened in DSD mode when the main loop begins
// and kept open for the rest of the program, given each run's rate and channels and started,
// stopped at the end of each run (asked again while it still runs, a bounded number of times),
// freed on the way out, and opened again when a start finds that it has gone (a DAC unplugged,
// and perhaps plugged back since).
//
// Also the stream engine's part of the main loop's entry and exit, which the device's open and
// free frame.
//
// Main thread only, except Running, which any thread may ask. The output library's own calls
// never wait long: a stop waits for the device thread's end, bounded by the library.
#pragma once

#include <cstdint>
#include <string>

#include "engine/entries.h"

namespace ax {

// A stop asks a device that still runs again this often, at most this many times, before it
// gives up on it. The output library's stop ends its device thread, so a working library never
// needs the second ask.
inline constexpr uint32_t kDeviceStopRetryMs = 20;
inline constexpr int kDeviceStopAttempts = 100;

// What a run plays through: the output channel pair and its callback.
struct OutputChannels {
  uint32_t first = 0;  // the next channel is joined to it
  FellAsioProc callback = nullptr;
  void* user = nullptr;
};

class OutputDevice {
 public:
  // The device entry the player chose: its number in the output library's list at start-up, and
  // its name, by which it is found again when it is opened again. `engine` must outlive this.
  void Choose(const EngineEntries& engine, uint8_t number, std::u16string name);
  const EngineEntries* engine() const { return engine_; }

  // The main loop's entry: the stream engine at 44,100 Hz with the window's handle, then the
  // chosen device opened with callbacks on the library's own thread, in DSD mode. False when
  // the device cannot be opened or cannot enter DSD mode (the stream engine's results are not
  // looked at).
  bool Open(void* native_window);
  // The way out after a failed set-up or with the window gone: the device stopped, freed, and
  // the stream engine freed.
  void Release(uint32_t stop_retry_ms = kDeviceStopRetryMs);
  // The close path's two steps, with the window's close between them: the device freed, then
  // the stream engine.
  void Free();
  void FreeStreamEngine();

  // Whether the device runs (false when the library cannot say). Any thread.
  bool Running() const;
  // The output library's code for the calling thread's last call.
  int32_t ErrorCode() const;

  // A run's start, in this order: BeginStart, CheckRate, SetRate, then (once the run has its
  // first sound) Prepare and Start. A device that has gone is opened again by its name, at most
  // once between BeginStart and the next BeginStart, when CheckRate or Start finds it gone (code
  // 3) or CheckRate finds it still away since an earlier reopen; with the device back, the start
  // goes on as if nothing had happened.
  void BeginStart();
  // Whether the device takes `rate`; when not, *code is the library's code (0 when it gave none).
  bool CheckRate(double rate, int32_t* code);
  void SetRate(double rate);
  // Enables the channel pair with its callback, joins it, sets the DSD format and pauses it when
  // `paused`; then sets the rate again while the device reports another, up to nine times,
  // `rate_retry_ms` apart.
  void Prepare(const OutputChannels& channels, double rate, bool paused, uint32_t rate_retry_ms);
  // Starts the device; when it does not start, *code is the library's code (0 when it gave none).
  bool Start(const OutputChannels& channels, double rate, bool paused, uint32_t rate_retry_ms,
             int32_t* code);

  // Pause and resume of a running run's channel pair (nothing while the device does not run).
  void Pause(uint32_t first_channel);
  void Resume();
  // A run's end: every channel reset (callbacks off, pairs unjoined), then the device stopped,
  // asked again `retry_ms` apart while it still runs, at most kDeviceStopAttempts times.
  void Halt(uint32_t retry_ms);
  // The same stop, without the reset.
  void Stop(uint32_t retry_ms);

 private:
  // Frees the device and opens the chosen entry again: the entry of that name in the library's
  // list as it is now, in DSD mode. False when none has the name or it cannot be opened.
  bool Reopen();
  // The start's one reopen; false when it had it already, or when the device is still away.
  bool ReopenOnce();

  const EngineEntries* engine_ = nullptr;
  uint8_t number_ = 0;
  std::u16string name_;
  bool away_ = false;  // a reopen found the device away: no handle is open
  bool reopen_left_ = false;
};

}  // namespace ax
