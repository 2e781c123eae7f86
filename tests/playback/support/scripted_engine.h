// A scripted engine for run control's timing: streams of known bytes whose opens and reads can
// fail or stop at a chosen point until the test lets them go, and an output device whose
// callbacks the test makes one at a time (or a device thread makes, every millisecond). Every
// device call is logged, in order, so tests can check what happened before what.
//
// The entries are plain functions that find the engine through a static: the newest instance
// answers them, and the one before answers again once it is gone.
// Thread-safe: run control calls it from the main and the reading thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/entries.h"

namespace ax::testing {

struct ScriptedTrack {
  uint32_t dsd_rate = 2822400;
  int64_t length = 0;       // bytes its playback stream delivers
  int failed_opens = 0;     // attempts that fail with open_error before one succeeds; -1: all
  int32_t open_error = 41;  // the stream engine's code for a failed attempt
  bool hold_open = false;   // the (successful) open waits until ReleaseHeld()
  bool stream_on_failure = false;  // a failed open still hands out a stream (with its code)
  bool hold_free = false;          // freeing one of its streams waits until ReleaseHeld()
  int64_t fail_read_at = -1;  // a read that reaches this offset fails (after the bytes before it)
  int64_t hold_read_at = -1;  // a read that would reach this offset waits until ReleaseHeld()
};

class ScriptedEngine {
 public:
  ScriptedEngine();
  ~ScriptedEngine();
  ScriptedEngine(const ScriptedEngine&) = delete;
  ScriptedEngine& operator=(const ScriptedEngine&) = delete;

  const EngineEntries& entries() const { return entries_; }

  // Byte `offset` of the stream of the track added `key`-th (from 1): a pattern that differs by
  // track and never repeats within one.
  static uint8_t ByteOf(uint32_t key, int64_t offset);
  // The whole stream of that track.
  std::vector<uint8_t> StreamOf(const std::string& path) const;
  void AddTrack(const std::string& path, ScriptedTrack track);

  // Held opens and reads.
  void ReleaseHeld();
  bool holding() const;
  int open_attempts(const std::string& path) const;
  int reads_returned() const;

  // The device. Pump makes one callback of `n` bytes when the device runs and is not paused;
  // what the callback wrote is appended to played(). Answers its result (0 when none was made).
  uint32_t Pump(uint32_t n);
  std::vector<uint8_t> played() const;
  // A device thread pumping `n` bytes every millisecond from each start to its stop.
  void PumpOnItsOwn(uint32_t n) { auto_pump_ = n; }
  bool started() const;
  bool paused() const;
  int is_started_calls() const;
  void FailDevice();  // the device stops by itself, with code 3 (the device is gone)
  void RefuseRates() { refuse_rates_ = true; }
  // Starts fail with code 3; `holder` (UTF-16, when not empty) is who the library then says
  // keeps the device.
  void RefuseStart(std::u16string holder = {}) {
    refuse_start_ = true;
    holder_ = std::move(holder);
  }
  // "Init", "Free", "CheckRate R", "SetRate R", "Enable", "Join", "Format F", "Start", "Stop",
  // "Reset F", "Pause", and "read returned" for every stream read that came back.
  std::vector<std::string> log() const;

 private:
  struct Stream {
    uint32_t key;
    std::string path;  // of its track
    int64_t offset = 0;
  };
  struct Calls;
  friend struct Calls;

  void Log(std::string entry);  // with lock_ held
  void DeviceThread();

  ScriptedEngine* previous_;
  EngineEntries entries_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, ScriptedTrack> tracks_;
  std::map<std::string, uint32_t> keys_;
  std::map<std::string, int> attempts_;
  std::map<uint32_t, Stream> streams_;
  uint32_t next_handle_ = 0;
  bool held_ = false;     // a call waits
  bool release_ = false;  // let held calls go
  int reads_returned_ = 0;

  double rate_ = 0;
  FellAsioProc proc_ = nullptr;
  void* user_ = nullptr;
  bool started_ = false;
  int is_started_calls_ = 0;
  bool paused_ = false;
  bool failed_ = false;
  bool refuse_rates_ = false;
  bool refuse_start_ = false;
  std::u16string holder_;
  bool stopping_ = false;
  uint32_t auto_pump_ = 0;
  std::thread device_;
  std::vector<uint8_t> played_;
  std::vector<std::string> log_;
};

}  // namespace ax::testing
