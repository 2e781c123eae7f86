// Every call of the output library on the device goes through here, so the one thing that can
// happen to any of them (the device has gone) is handled in one place: a start that meets it
// frees the dead handle and opens the chosen entry again, once, by its name.
#include "playback/output_device.h"

#include "engine/device.h"
#include "platform/system.h"
#include "playback/pipeline.h"

namespace ax {
namespace {

// The code of a device that has gone: "Can't find a free/valid driver".
constexpr int32_t kDeviceGone = 3;
// The stream engine's frequency between runs (each run sets its own).
constexpr uint32_t kIdleStreamFrequency = 44100;
// How many times a start sets the rate again while the device reports another.
constexpr int kRateRetries = 9;

}  // namespace

void OutputDevice::Choose(const EngineEntries& engine, uint8_t number, std::u16string name) {
  engine_ = &engine;
  number_ = number;
  name_ = std::move(name);
}

bool OutputDevice::Open(void* native_window) {
  const EngineEntries& e = *engine_;
  if (e.Tarn_Init)
    e.Tarn_Init(0, kIdleStreamFrequency, kStreamEngineInitFlags, native_window, nullptr);
  if (e.Tarn_SetDevice) e.Tarn_SetDevice(0);
  if (e.Tarn_SetConfig) e.Tarn_SetConfig(kConfigBuffer, 0);
  if (!e.Fell_ASIO_Init || !e.Fell_ASIO_Init(number_, kOutputInitThread)) return false;
  return e.Fell_ASIO_SetDSD && e.Fell_ASIO_SetDSD(1);
}

void OutputDevice::Release(uint32_t stop_retry_ms) {
  Stop(stop_retry_ms);
  Free();
  FreeStreamEngine();
}

void OutputDevice::Free() {
  if (engine_ != nullptr && engine_->Fell_ASIO_Free) engine_->Fell_ASIO_Free();
}

void OutputDevice::FreeStreamEngine() {
  if (engine_ != nullptr && engine_->Tarn_Free) engine_->Tarn_Free();
}

bool OutputDevice::Running() const {
  return engine_ != nullptr && DeviceRunning(*engine_);
}

int32_t OutputDevice::ErrorCode() const {
  return engine_->Fell_ASIO_ErrorGetCode != nullptr ? engine_->Fell_ASIO_ErrorGetCode() : 0;
}

void OutputDevice::BeginStart() {
  reopen_left_ = true;
}

bool OutputDevice::CheckRate(double rate, int32_t* code) {
  const EngineEntries& e = *engine_;
  *code = 0;
  if (e.Fell_ASIO_CheckRate == nullptr) return false;
  if (away_ && !ReopenOnce()) {
    *code = kDeviceGone;
    return false;
  }
  for (;;) {
    if (e.Fell_ASIO_CheckRate(rate) != 0) return true;
    *code = ErrorCode();
    if (*code != kDeviceGone || !ReopenOnce()) return false;
  }
}

void OutputDevice::SetRate(double rate) {
  if (engine_->Fell_ASIO_SetRate != nullptr) engine_->Fell_ASIO_SetRate(rate);
}

void OutputDevice::Prepare(const OutputChannels& channels, double rate, bool paused,
                           uint32_t rate_retry_ms) {
  const EngineEntries& e = *engine_;
  const uint32_t first = channels.first;
  if (e.Fell_ASIO_ChannelEnable)
    e.Fell_ASIO_ChannelEnable(0, first, channels.callback, channels.user);
  if (e.Fell_ASIO_ChannelJoin) e.Fell_ASIO_ChannelJoin(0, first + 1, static_cast<int>(first));
  if (e.Fell_ASIO_ChannelSetFormat) e.Fell_ASIO_ChannelSetFormat(0, first, kDsdChannelFormat);
  // A pause given before the device started holds from its first period.
  if (paused && e.Fell_ASIO_ChannelPause) e.Fell_ASIO_ChannelPause(0, first);
  for (int i = 0; i < kRateRetries; ++i) {
    if (e.Fell_ASIO_GetRate == nullptr || e.Fell_ASIO_GetRate() == rate) continue;
    SetRate(rate);
    platform::SleepMs(rate_retry_ms);
  }
}

bool OutputDevice::Start(const OutputChannels& channels, double rate, bool paused,
                         uint32_t rate_retry_ms, int32_t* code) {
  const EngineEntries& e = *engine_;
  *code = 0;
  if (e.Fell_ASIO_Start == nullptr) return false;
  for (;;) {
    if (e.Fell_ASIO_Start(0, 0) != 0) return true;
    *code = ErrorCode();
    if (*code != kDeviceGone || !ReopenOnce()) return false;
    // A fresh handle: the rate and the channels are set up again on it.
    SetRate(rate);
    Prepare(channels, rate, paused, rate_retry_ms);
  }
}

void OutputDevice::Pause(uint32_t first_channel) {
  if (Running() && engine_->Fell_ASIO_ChannelPause)
    engine_->Fell_ASIO_ChannelPause(0, first_channel);
}

void OutputDevice::Resume() {
  if (Running() && engine_->Fell_ASIO_ChannelReset)
    engine_->Fell_ASIO_ChannelReset(0, kAllOutputChannels, kResetOnResume);
}

void OutputDevice::Halt(uint32_t retry_ms) {
  if (engine_->Fell_ASIO_ChannelReset)
    engine_->Fell_ASIO_ChannelReset(0, kAllOutputChannels, kResetOnStop);
  Stop(retry_ms);
}

void OutputDevice::Stop(uint32_t retry_ms) {
  if (engine_ == nullptr) return;
  for (int i = 0; i < kDeviceStopAttempts && Running(); ++i) {
    if (engine_->Fell_ASIO_Stop) engine_->Fell_ASIO_Stop();
    if (Running()) platform::SleepMs(retry_ms);
  }
}

bool OutputDevice::Reopen() {
  const EngineEntries& e = *engine_;
  Free();
  away_ = true;
  for (uint32_t number = 0; number < kMaxDevices; ++number) {
    const std::optional<std::u16string> name = QueryDeviceName(e, number);
    if (!name) break;
    if (*name != name_) continue;
    if (!e.Fell_ASIO_Init || !e.Fell_ASIO_Init(static_cast<int>(number), kOutputInitThread))
      return false;
    away_ = false;
    number_ = static_cast<uint8_t>(number);
    return e.Fell_ASIO_SetDSD && e.Fell_ASIO_SetDSD(1);
  }
  return false;
}

bool OutputDevice::ReopenOnce() {
  if (!reopen_left_) return false;
  reopen_left_ = false;
  return Reopen();
}

}  // namespace ax
