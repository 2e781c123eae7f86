#include "tests/playback/support/scripted_engine.h"

#include <algorithm>
#include <chrono>

#include "tests/playback/support/playback_fakes.h"

namespace ax::testing {
namespace {

// The entry functions carry no context, so they reach the instance here; each constructor saves
// the previous value and its destructor puts it back.
ScriptedEngine* engine = nullptr;
// Per thread, so a code set by the reading thread is never seen by the main thread's next error
// query.
thread_local int32_t tarn_code = 0;
thread_local int32_t fell_code = 0;

std::string Narrow(const char16_t* text) {
  std::string out;
  // Keeps only the low byte of each code unit, which gives the original text for ASCII paths.
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

}  // namespace

struct ScriptedEngine::Calls {
  static int32_t GetData(uint32_t handle, void* buffer, uint32_t length) {
    ScriptedEngine& e = *engine;
    std::unique_lock guard(e.lock_);
    auto it = e.streams_.find(handle);
    if (it == e.streams_.end()) {
      tarn_code = 5;
      return -1;
    }
    const uint32_t key = it->second.key;
    int64_t offset = it->second.offset;
    const ScriptedTrack* track = &e.tracks_[it->second.path];
    // Holds when the requested range [offset, offset + length) covers hold_read_at: with
    // hold_read_at 100, a read at offset 0 of 4096 bytes blocks here.
    if (track->hold_read_at >= 0 && offset <= track->hold_read_at &&
        offset + static_cast<int64_t>(length) > track->hold_read_at) {
      e.held_ = true;
      e.changed_.notify_all();
      // The wait drops the lock, so other entries (even StreamFree) run meanwhile.
      e.changed_.wait(guard, [&] { return e.release_; });
      e.held_ = false;
    }
    int64_t end = std::min<int64_t>(offset + length, track->length);
    // A read that reaches fail_read_at is cut there: with fail_read_at 1000, offset 512, length
    // 1024 on a 4000-byte track, end becomes 1000 and 488 bytes are returned; the next read,
    // starting at 1000, returns -1 with code 37.
    const bool fails = track->fail_read_at >= 0 && end >= track->fail_read_at &&
                       offset + static_cast<int64_t>(length) > track->fail_read_at;
    if (fails) end = track->fail_read_at;
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t at = offset; at < end; ++at) out[at - offset] = ByteOf(key, at);
    // Zero once the offset reaches the track's length, which ends the stream without an error.
    const int32_t count = static_cast<int32_t>(std::max<int64_t>(0, end - offset));
    ++e.reads_returned_;
    e.Log("read returned");
    // Looked up again because the lock was released during a hold and the stream may have been
    // erased.
    auto again = e.streams_.find(handle);  // it may have been freed while held
    if (again != e.streams_.end()) again->second.offset = offset + count;
    if (fails && offset >= track->fail_read_at) {
      tarn_code = 37;
      return -1;
    }
    tarn_code = 0;
    return count;
  }
  static uint64_t GetLength(uint32_t handle, uint32_t) {
    ScriptedEngine& e = *engine;
    std::lock_guard guard(e.lock_);
    auto it = e.streams_.find(handle);
    // An unknown handle gives all ones.
    if (it == e.streams_.end()) return static_cast<uint64_t>(-1);
    return static_cast<uint64_t>(e.tracks_[it->second.path].length);
  }
  static int32_t TarnCode() { return tarn_code; }
  static EngineBool Init(int, uint32_t, uint32_t, void*, const void*) { return 1; }
  static EngineBool Free() {
    std::lock_guard guard(engine->lock_);
    engine->streams_.clear();
    return 1;
  }
  static EngineBool StreamFree(uint32_t handle) {
    ScriptedEngine& e = *engine;
    std::unique_lock guard(e.lock_);
    auto it = e.streams_.find(handle);
    // The hold comes before the erase, so the stream stays findable while the free is blocked; the
    // answer is whether a stream was removed.
    if (it != e.streams_.end() && e.tracks_[it->second.path].hold_free) {
      e.held_ = true;
      e.changed_.notify_all();
      e.changed_.wait(guard, [&] { return e.release_; });
      e.held_ = false;
    }
    return e.streams_.erase(handle) > 0;
  }
  static EngineBool SetConfig(uint32_t, uint32_t) { return 1; }
  static EngineBool GetAttribute(uint32_t handle, uint32_t attrib, float* value) {
    ScriptedEngine& e = *engine;
    std::lock_guard guard(e.lock_);
    auto it = e.streams_.find(handle);
    if (it == e.streams_.end() || attrib != kAttribDsdRate) return 0;
    *value = static_cast<float>(e.tracks_[it->second.path].dsd_rate);
    return 1;
  }
  static EngineBool Accept(uint32_t, uint32_t) { return 1; }
  static EngineBool Stop(uint32_t) { return 1; }

  static uint32_t Create(EngineBool, const void* file, uint64_t, uint64_t, uint32_t, uint32_t) {
    ScriptedEngine& e = *engine;
    const std::string path = Narrow(static_cast<const char16_t*>(file));
    std::unique_lock guard(e.lock_);
    auto it = e.tracks_.find(path);
    if (it == e.tracks_.end()) {
      tarn_code = 2;
      return 0;
    }
    // Counted before any check, so failed attempts count too and open_attempts reports every try.
    const int attempt = ++e.attempts_[path];
    ScriptedTrack& track = it->second;
    // A negative failed_opens fails every open; otherwise the first failed_opens attempts fail, so
    // with 2, the third open succeeds.
    if (track.failed_opens < 0 || attempt <= track.failed_opens) {
      tarn_code = track.open_error;
      // With stream_on_failure the call returns a live handle even though the error code is set.
      if (!track.stream_on_failure) return 0;
      const uint32_t handle = ++e.next_handle_;
      e.streams_[handle] = Stream{e.keys_[path], path};
      return handle;
    }
    if (track.hold_open) {
      e.held_ = true;
      e.changed_.notify_all();
      e.changed_.wait(guard, [&] { return e.release_; });
      e.held_ = false;
    }
    const uint32_t handle = ++e.next_handle_;
    e.streams_[handle] = Stream{e.keys_[path], path};
    tarn_code = 0;
    return handle;
  }

  static int32_t FellCode() { return fell_code; }
  // One device, listed whatever its state: a device that refuses to start is still there.
  static EngineBool DeviceInfo(uint32_t number, FellDeviceInfo* info) {
    if (number != 0) return 0;
    info->name = kVirtualDeviceName;
    info->driver = kVirtualDeviceName;
    return 1;
  }
  static EngineBool DeviceInit(int number, uint32_t) { return number == 0 ? 1 : 0; }
  static EngineBool SetDsd(EngineBool) { return 1; }
  static EngineBool CheckRate(double rate) {
    std::lock_guard guard(engine->lock_);
    engine->Log("CheckRate " + std::to_string(static_cast<int64_t>(rate)));
    // Refusing sets code 25; every check is logged with the rate cut to an integer.
    fell_code = engine->refuse_rates_ ? 25 : 0;
    return engine->refuse_rates_ ? 0 : 1;
  }
  static EngineBool SetRate(double rate) {
    std::lock_guard guard(engine->lock_);
    engine->Log("SetRate " + std::to_string(static_cast<int64_t>(rate)));
    engine->rate_ = rate;
    return 1;
  }
  static double GetRate() {
    std::lock_guard guard(engine->lock_);
    return engine->rate_;
  }
  static EngineBool Enable(EngineBool, uint32_t, FellAsioProc proc, void* user) {
    std::lock_guard guard(engine->lock_);
    engine->Log("Enable");
    engine->proc_ = proc;
    engine->user_ = user;
    engine->paused_ = false;
    return 1;
  }
  static EngineBool Join(EngineBool, uint32_t, int) {
    std::lock_guard guard(engine->lock_);
    engine->Log("Join");
    return 1;
  }
  static EngineBool Format(EngineBool, uint32_t, uint32_t format) {
    std::lock_guard guard(engine->lock_);
    engine->Log("Format " + std::to_string(format));
    return 1;
  }
  static EngineBool Pause(EngineBool, uint32_t) {
    std::lock_guard guard(engine->lock_);
    engine->Log("Pause");
    engine->paused_ = true;
    return 1;
  }
  static EngineBool Reset(EngineBool, int, uint32_t flags) {
    std::lock_guard guard(engine->lock_);
    engine->Log("Reset " + std::to_string(flags));
    // Bit 4 lifts a pause; bit 1 drops the callback, after which Start fails with code 3 until
    // Enable runs again.
    if (flags & 4) engine->paused_ = false;
    if (flags & 1) engine->proc_ = nullptr;
    return 1;
  }
  static EngineBool Start(uint32_t, uint32_t) {
    ScriptedEngine& e = *engine;
    std::lock_guard guard(e.lock_);
    e.Log("Start");
    // Code 9 when already started, code 3 when refused or no callback is set.
    if (e.refuse_start_ || e.started_ || e.proc_ == nullptr) {
      fell_code = e.started_ ? 9 : 3;
      return 0;
    }
    e.started_ = true;
    // Cleared before the thread starts, because DeviceThread returns as soon as stopping_ is set.
    e.failed_ = false;
    e.stopping_ = false;
    if (e.auto_pump_ > 0) e.device_ = std::thread([&e] { e.DeviceThread(); });
    fell_code = 0;
    return 1;
  }
  static EngineBool Future(uint32_t selector, void* param) {
    ScriptedEngine& e = *engine;
    std::lock_guard guard(e.lock_);
    // Answers only while start is being refused and a holder name is set; the pointer refers to
    // holder_'s own storage.
    if (selector != kFellDeviceHolderSelector || e.holder_.empty() || !e.refuse_start_) {
      fell_code = 37;
      return 0;
    }
    *static_cast<const void**>(param) = e.holder_.c_str();
    fell_code = 0;
    return 1;
  }
  static EngineBool DeviceStop() {
    ScriptedEngine& e = *engine;
    std::thread device;
    {
      std::lock_guard guard(e.lock_);
      e.Log("Stop");
      e.stopping_ = true;
      device = std::move(e.device_);
    }
    // Joined outside the lock, since the device thread's Pump takes the same lock and would
    // otherwise never let the join end.
    if (device.joinable()) device.join();  // no callback runs once Stop has returned
    std::lock_guard guard(e.lock_);
    const bool was = e.started_;
    e.started_ = false;
    fell_code = was ? 0 : 9;
    return was;
  }
  static EngineBool IsStarted() {
    std::lock_guard guard(engine->lock_);
    ++engine->is_started_calls_;
    // Code 3 only when not started after FailDevice; otherwise 0.
    fell_code = engine->started_ ? 0 : (engine->failed_ ? 3 : 0);
    return engine->started_;
  }
};

ScriptedEngine::ScriptedEngine() : previous_(engine) {
  engine = this;
  EngineEntries& t = entries_;
  t.Tarn_ChannelGetData = &Calls::GetData;
  t.Tarn_ChannelGetLength = &Calls::GetLength;
  t.Tarn_ErrorGetCode = &Calls::TarnCode;
  t.Tarn_Init = &Calls::Init;
  t.Tarn_Free = &Calls::Free;
  t.Tarn_StreamFree = &Calls::StreamFree;
  t.Tarn_SetConfig = &Calls::SetConfig;
  t.Tarn_ChannelGetAttribute = &Calls::GetAttribute;
  t.Tarn_ChannelSetDevice = &Calls::Accept;
  t.Tarn_ChannelStop = &Calls::Stop;
  t.Scree_DSD_StreamCreateFile = &Calls::Create;
  t.Fell_ASIO_ErrorGetCode = &Calls::FellCode;
  t.Fell_ASIO_GetDeviceInfo = &Calls::DeviceInfo;
  t.Fell_ASIO_Init = &Calls::DeviceInit;
  t.Fell_ASIO_SetDSD = &Calls::SetDsd;
  t.Fell_ASIO_CheckRate = &Calls::CheckRate;
  t.Fell_ASIO_SetRate = &Calls::SetRate;
  t.Fell_ASIO_GetRate = &Calls::GetRate;
  t.Fell_ASIO_ChannelEnable = &Calls::Enable;
  t.Fell_ASIO_ChannelJoin = &Calls::Join;
  t.Fell_ASIO_ChannelSetFormat = &Calls::Format;
  t.Fell_ASIO_ChannelPause = &Calls::Pause;
  t.Fell_ASIO_ChannelReset = &Calls::Reset;
  t.Fell_ASIO_Start = &Calls::Start;
  t.Fell_ASIO_Future = &Calls::Future;
  t.Fell_ASIO_Stop = &Calls::DeviceStop;
  t.Fell_ASIO_IsStarted = &Calls::IsStarted;
}

ScriptedEngine::~ScriptedEngine() {
  // Releases any call still blocked in a hold before the device thread is stopped and the global
  // pointer restored.
  ReleaseHeld();
  Calls::DeviceStop();
  engine = previous_;
}

uint8_t ScriptedEngine::ByteOf(uint32_t key, int64_t offset) {
  // Bytes 0x00 to 0xFE: never the 0x69 of silence twice in a row, different per track.
  const uint64_t x = static_cast<uint64_t>(offset) * 2654435761u + key * 40503u;
  const uint8_t b = static_cast<uint8_t>((x >> 7) ^ x);
  // The fallback byte is the key's low byte.
  return b == 0x69 ? static_cast<uint8_t>(key) : b;
}

std::vector<uint8_t> ScriptedEngine::StreamOf(const std::string& path) const {
  std::lock_guard guard(lock_);
  // at() throws for a path never added.
  const uint32_t key = keys_.at(path);
  const int64_t length = tracks_.at(path).length;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  for (int64_t i = 0; i < length; ++i) bytes[static_cast<size_t>(i)] = ByteOf(key, i);
  return bytes;
}

void ScriptedEngine::AddTrack(const std::string& path, ScriptedTrack track) {
  std::lock_guard guard(lock_);
  tracks_[path] = track;
  // The right side is evaluated first, so the first track gets key 1 and the second 2; adding a
  // path again replaces its script and gives it a key one past the current count.
  keys_[path] = static_cast<uint32_t>(keys_.size() + 1);
}

void ScriptedEngine::ReleaseHeld() {
  std::lock_guard guard(lock_);
  release_ = true;
  changed_.notify_all();
}

bool ScriptedEngine::holding() const {
  std::lock_guard guard(lock_);
  return held_;
}

int ScriptedEngine::open_attempts(const std::string& path) const {
  std::lock_guard guard(lock_);
  auto it = attempts_.find(path);
  return it == attempts_.end() ? 0 : it->second;
}

int ScriptedEngine::reads_returned() const {
  std::lock_guard guard(lock_);
  return reads_returned_;
}

uint32_t ScriptedEngine::Pump(uint32_t n) {
  FellAsioProc proc;
  void* user;
  {
    std::lock_guard guard(lock_);
    // Returns 0 without calling back while the device is stopped, paused or has no callback.
    if (!started_ || paused_ || proc_ == nullptr) return 0;
    proc = proc_;
    user = user_;
  }
  // Prefilled with the silence byte; the callback runs without the lock so it may call back into
  // the engine, and its answer is clamped to n.
  std::vector<uint8_t> buffer(n, 0x69);
  const uint32_t wrote = std::min(proc(0, 0, buffer.data(), n, user), n);
  std::lock_guard guard(lock_);
  played_.insert(played_.end(), buffer.begin(), buffer.begin() + wrote);
  return wrote;
}

void ScriptedEngine::DeviceThread() {
  for (;;) {
    {
      std::lock_guard guard(lock_);
      // Checked once per loop, so the thread ends within one pump and a 1 ms sleep of DeviceStop
      // or FailDevice.
      if (stopping_ || !started_) return;
    }
    Pump(auto_pump_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<uint8_t> ScriptedEngine::played() const {
  std::lock_guard guard(lock_);
  return played_;
}

bool ScriptedEngine::started() const {
  std::lock_guard guard(lock_);
  return started_;
}

int ScriptedEngine::is_started_calls() const {
  std::lock_guard guard(lock_);
  return is_started_calls_;
}

bool ScriptedEngine::paused() const {
  std::lock_guard guard(lock_);
  return paused_;
}

void ScriptedEngine::FailDevice() {
  // Stops the pump thread as DeviceStop does, but sets no code and logs nothing, and marks failed_
  // so IsStarted reports code 3.
  std::thread device;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    device = std::move(device_);
  }
  if (device.joinable()) device.join();
  std::lock_guard guard(lock_);
  started_ = false;
  failed_ = true;
}

std::vector<std::string> ScriptedEngine::log() const {
  std::lock_guard guard(lock_);
  return log_;
}

void ScriptedEngine::Log(std::string entry) {
  // Callers hold lock_ when they log.
  log_.push_back(std::move(entry));
}

}  // namespace ax::testing
