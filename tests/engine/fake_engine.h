// A scripted output library for unit tests of the logic around devices: a list of devices, each
// with whether it opens, whether it enters DSD mode and how many rates (lowest first) it
// accepts; beside it the stream engine's set-up calls. Every call is logged. One fake at a time,
// used from the test's own thread.
#pragma once

#include <string>
#include <vector>

#include "engine/entries.h"

namespace ax::testing {

struct FakeDevice {
  std::u16string name;
  bool opens = true;
  bool enters_dsd = true;
  int rates_accepted = 3;  // 0 to 4, lowest first
};

class FakeOutputLibrary {
 public:
  explicit FakeOutputLibrary(std::vector<FakeDevice> devices);
  ~FakeOutputLibrary();
  FakeOutputLibrary(const FakeOutputLibrary&) = delete;
  FakeOutputLibrary& operator=(const FakeOutputLibrary&) = delete;

  // Entries with the output library's device operations bound to this fake.
  const EngineEntries& entries() const { return entries_; }
  // "GetDeviceInfo(0)", "Init(0)", "SetDSD(1)", "CheckRate(2822400)", "SetDSD(0)", "Free" ...
  const std::vector<std::string>& log() const { return log_; }
  // True while a device is open (between a successful Init and Free).
  bool device_open() const { return open_ >= 0; }
  // Whether the device reports itself started, and whether Stop stops it.
  void SetStarted(bool started, bool stops = true) {
    started_ = started;
    stops_ = stops;
  }
  // The window handle the last Tarn_Init was given.
  void* init_window() const { return init_window_; }
  // The open device goes away: from now on its handle answers every call with code 3 (no valid
  // driver), and the list becomes `devices` (empty: the device is not back yet).
  void Unplug(std::vector<FakeDevice> devices) {
    gone_ = open_ >= 0;
    devices_ = std::move(devices);
  }

 private:
  friend struct FakeCalls;
  std::vector<FakeDevice> devices_;
  std::vector<std::string> log_;
  EngineEntries entries_;
  int open_ = -1;
  bool gone_ = false;  // the open handle is a dead one
  int32_t code_ = 0;   // the last call's error code
  bool dsd_ = false;
  bool started_ = false;
  bool stops_ = true;
  void* init_window_ = nullptr;
};

}  // namespace ax::testing
