/*
 * Implements the scripted output library by binding static functions into an EngineEntries table;
 * since those functions carry no state, they reach the one live fake through a file-level pointer
 * the constructor sets and the destructor clears. Each call sets an error code through Result that
 * ErrorGetCode then reports, and every call but ErrorGetCode is logged. A device must be opened
 * with Init before the DSD, rate and start calls succeed, and Unplug turns the open handle into a
 * dead one that answers with code 3.
 */
#include "tests/engine/fake_engine.h"

#include <cassert>

#include "engine/device.h"

namespace ax::testing {
namespace {
// The only live fake; FakeCalls reads and changes its private state through this.
FakeOutputLibrary* current = nullptr;
}

struct FakeCalls {
  // An out-of-range number answers 0 and leaves info untouched; the name points into devices_, so
  // it stays valid only until Unplug replaces the list.
  static EngineBool GetDeviceInfo(uint32_t device, FellDeviceInfo* info) {
    current->log_.push_back("GetDeviceInfo(" + std::to_string(device) + ")");
    if (device >= current->devices_.size()) return 0;
    info->name = current->devices_[device].name.c_str();
    info->driver = u"fake";
    return 1;
  }
  // Sets the call's error code and answers whether it is 0.
  static EngineBool Result(int32_t code) {
    current->code_ = code;
    return code == 0 ? 1 : 0;
  }
  // A negative or out-of-range number, or a device with opens false, fails with code 3; a
  // successful open also clears any dead-handle mark.
  static EngineBool Init(int device, uint32_t flags) {
    current->log_.push_back("Init(" + std::to_string(device) + ")");
    if (device < 0 || static_cast<size_t>(device) >= current->devices_.size() ||
        !current->devices_[device].opens)
      return Result(3);
    current->open_ = device;
    current->gone_ = false;
    return Result(0);
  }
  // Free resets the open device, the dead mark and DSD mode, but leaves started_ as it was.
  static EngineBool Free() {
    current->log_.push_back("Free");
    current->open_ = -1;
    current->gone_ = false;
    current->dsd_ = false;
    return Result(0);
  }
  // Checks run in order: no device open gives 8, a dead handle gives 3, a device that cannot enter
  // DSD gives 6; turning DSD off always succeeds on a live handle.
  static EngineBool SetDSD(EngineBool on) {
    current->log_.push_back("SetDSD(" + std::to_string(on) + ")");
    if (current->open_ < 0) return Result(8);
    if (current->gone_) return Result(3);
    if (on && !current->devices_[current->open_].enters_dsd) return Result(6);
    current->dsd_ = on != 0;
    return Result(0);
  }
  // Needs an open device in DSD mode; a rate passes only if it is among the first rates_accepted
  // entries of kDsdRates, so with 3 the fourth rate gives 25 and with 0 every rate does.
  static EngineBool CheckRate(double rate) {
    current->log_.push_back("CheckRate(" + std::to_string(static_cast<long>(rate)) + ")");
    if (current->open_ < 0 || !current->dsd_) return Result(8);
    if (current->gone_) return Result(3);
    int accepted = current->devices_[current->open_].rates_accepted;
    for (int i = 0; i < accepted; ++i) {
      if (kDsdRates[i] == rate) return Result(0);
    }
    return Result(25);
  }
  // The arguments are ignored; only an open, live device can start.
  static EngineBool Start(uint32_t, uint32_t) {
    current->log_.push_back("Start");
    if (current->open_ < 0) return Result(8);
    if (current->gone_) return Result(3);
    current->started_ = true;
    return Result(0);
  }
  // Reports the code of the last call that went through Result; IsStarted, Stop and the Tarn calls
  // leave it unchanged.
  static int32_t ErrorGetCode() { return current->code_; }
  static EngineBool IsStarted() {
    current->log_.push_back("IsStarted");
    return current->started_ ? 1 : 0;
  }
  // Always answers success, but clears started_ only when stops_ is set, so a test can script a
  // device that keeps running.
  static EngineBool Stop() {
    current->log_.push_back("Stop");
    if (current->stops_) current->started_ = false;
    return 1;
  }
  // The Tarn calls only log their arguments and succeed; Tarn_Init also keeps the window handle
  // for init_window().
  static EngineBool TarnInit(int device, uint32_t freq, uint32_t flags, void* window, const void*) {
    current->log_.push_back("Tarn_Init(" + std::to_string(device) + ", " + std::to_string(freq) +
                            ", " + std::to_string(flags) + ")");
    current->init_window_ = window;
    return 1;
  }
  static EngineBool TarnSetDevice(uint32_t device) {
    current->log_.push_back("Tarn_SetDevice(" + std::to_string(device) + ")");
    return 1;
  }
  static EngineBool TarnSetConfig(uint32_t option, uint32_t value) {
    current->log_.push_back("Tarn_SetConfig(" + std::to_string(option) + ", " +
                            std::to_string(value) + ")");
    return 1;
  }
  static EngineBool TarnFree() {
    current->log_.push_back("Tarn_Free");
    return 1;
  }
};

// Binds only the listed entries; every other entry keeps its default value.
FakeOutputLibrary::FakeOutputLibrary(std::vector<FakeDevice> devices)
    : devices_(std::move(devices)) {
  // A second live fake would take over the pointer from the first.
  assert(current == nullptr);
  current = this;
  entries_.Fell_ASIO_GetDeviceInfo = &FakeCalls::GetDeviceInfo;
  entries_.Fell_ASIO_Init = &FakeCalls::Init;
  entries_.Fell_ASIO_Free = &FakeCalls::Free;
  entries_.Fell_ASIO_SetDSD = &FakeCalls::SetDSD;
  entries_.Fell_ASIO_CheckRate = &FakeCalls::CheckRate;
  entries_.Fell_ASIO_IsStarted = &FakeCalls::IsStarted;
  entries_.Fell_ASIO_Stop = &FakeCalls::Stop;
  entries_.Fell_ASIO_Start = &FakeCalls::Start;
  entries_.Fell_ASIO_ErrorGetCode = &FakeCalls::ErrorGetCode;
  entries_.Tarn_Init = &FakeCalls::TarnInit;
  entries_.Tarn_SetDevice = &FakeCalls::TarnSetDevice;
  entries_.Tarn_SetConfig = &FakeCalls::TarnSetConfig;
  entries_.Tarn_Free = &FakeCalls::TarnFree;
}

// Clears the pointer so that the next fake can be constructed.
FakeOutputLibrary::~FakeOutputLibrary() {
  current = nullptr;
}

}  // namespace ax::testing
