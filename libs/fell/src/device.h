// A device the library can open: the virtual device or an ALSA PCM. The engine drives a run
// through BeginRun, one Write per period and EndRun, all but BeginRun on the device thread.
#ifndef LIBS_FELL_SRC_DEVICE_H_
#define LIBS_FELL_SRC_DEVICE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "libs/fell/fell.h"

namespace fell {

// The error codes of fell.h, by the names the library's code uses.
inline constexpr int kOk = FELL_OK;
inline constexpr int kErrMemory = FELL_ERROR_MEM;
inline constexpr int kErrDriver = FELL_ERROR_DRIVER;
inline constexpr int kErrFormat = FELL_ERROR_FORMAT;
inline constexpr int kErrInit = FELL_ERROR_INIT;
inline constexpr int kErrStart = FELL_ERROR_START;
inline constexpr int kErrAlready = FELL_ERROR_ALREADY;
inline constexpr int kErrIllegalParam = FELL_ERROR_ILLPARAM;
inline constexpr int kErrDevice = FELL_ERROR_DEVICE;
inline constexpr int kErrRate = FELL_ERROR_FREQ;
inline constexpr int kErrNotAvailable = FELL_ERROR_NOTAVAIL;
inline constexpr int kErrTimeout = FELL_ERROR_TIMEOUT;
inline constexpr int kErrUnknown = FELL_ERROR_UNKNOWN;

inline constexpr double kDsdRates[4] = {2822400.0, 5644800.0, 11289600.0, 22579200.0};

inline bool IsDsdRate(double rate) {
  for (double r : kDsdRates)
    if (r == rate) return true;
  return false;
}

// What a run was given by the device: the period the callbacks fill, in DSD bytes per channel.
struct RunShape {
  uint32_t period_bytes_per_channel = 0;
  uint32_t buffer_bytes_per_channel = 0;
};

// How many leading bytes of each channel of a period the callbacks wrote; the rest is silence
// the library filled in (the lead-in, the tail, a paused channel, a callback that ran short).
struct PeriodFill {
  uint32_t written[2] = {0, 0};

  // The first `bytes` bytes of an interleaved two-channel period (left, right, left, ...).
  static PeriodFill Interleaved(uint32_t bytes) {
    PeriodFill fill;
    fill.written[0] = (bytes + 1) / 2;
    fill.written[1] = bytes / 2;
    return fill;
  }
};

class Device {
 public:
  virtual ~Device() = default;
  virtual bool TakesDsd() = 0;
  // Whether the device takes `rate` (one-bit rate in DSD mode, frame rate in PCM mode).
  virtual bool CheckRate(bool dsd, double rate) = 0;
  // The sample format a DSD run at `rate` would use, or nullptr when the rate does not work.
  virtual const char* FormatFor(double dsd_rate) = 0;
  // Sets the device up for a DSD run at `rate` (caller's thread). `period_bytes_per_channel` 0
  // asks for the preferred period. Returns an error code.
  virtual int BeginRun(double rate, uint32_t period_bytes_per_channel, RunShape* shape) = 0;
  // One period of the interleaved two-channel DSD stream; blocks until the device took it, or
  // keeps it to send with the next ones (Flush sends the rest).
  // `fill` says which bytes are the callbacks' own; a device that converts to PCM fades around
  // the rest. Returns 0, or the code of a lasting failure (the run then ends without a tail).
  // Device thread.
  virtual int Write(std::span<const uint8_t> dsd, const PeriodFill& fill) = 0;
  // Writes whatever Write has kept back to send with later periods; blocks until the device
  // took it. Returns 0 or the code of a lasting failure. Device thread, before EndRun.
  virtual int Flush() { return kOk; }
  // Bytes the callbacks wrote in the last period (the virtual device's capture); device thread.
  virtual void OnCallbackBytes(std::span<const uint8_t> bytes) {}
  // Lets what was written play out, bounded in time, and leaves the device idle but open.
  virtual void EndRun(bool failed) = 0;
  // PCM devices: samples limited to full scale since the device was opened. Any thread.
  virtual uint64_t LimitedSamples() const { return 0; }
  // Whether the device has gone for good (unplugged): its handle will never work again, and
  // whatever a call of it failed with, the reason is that. Asked after a call failed; control
  // calls' thread.
  virtual bool Vanished() { return false; }
  // After BeginRun failed because another program holds the device: that program's name as
  // it announces itself (else its process name); empty otherwise. Caller's thread.
  virtual std::string Holder() const { return {}; }
};

// The preferred period: 4096 bytes per channel at DSD64 (11.6 ms), the same duration at every
// rate, so the callback's deadline and the buffer's latency do not shrink as the rate grows.
inline uint32_t PreferredPeriodBytes(double dsd_rate) {
  return static_cast<uint32_t>(4096.0 * dsd_rate / kDsdRates[0]);
}

}  // namespace fell

#endif  // LIBS_FELL_SRC_DEVICE_H_
