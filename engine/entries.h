// The engine libraries' entry points as the player holds them: one function pointer per
// operation, bound by name once at start-up and only read afterwards (by the main thread, the
// reading thread and the output library's callback thread), so they need no lock.
//
// An operation that its library does not export stays nullptr. Nothing here calls an entry;
// callers check the pointer before calling an operation that might be missing.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ax {

using EngineBool = int;

// The output library's device information record.
struct FellDeviceInfo {
  const void* name;    // UTF-16 once Fell_ASIO_SetUnicode(1) was called
  const void* driver;  // likewise
};

// The output callback: called on the output library's thread with the device buffer; returns
// the bytes it wrote.
using FellAsioProc = uint32_t (*)(EngineBool input, uint32_t channel, void* buffer, uint32_t length,
                                  void* user);

struct EngineEntries {
  // Stream engine ("tarn.dll").
  int32_t (*Tarn_ChannelGetData)(uint32_t handle, void* buffer, uint32_t length) = nullptr;
  uint32_t (*Tarn_StreamCreateFile)(EngineBool mem, const void* file, uint64_t offset,
                                    uint64_t length, uint32_t flags) = nullptr;
  uint64_t (*Tarn_ChannelGetLength)(uint32_t handle, uint32_t mode) = nullptr;
  uint64_t (*Tarn_ChannelGetPosition)(uint32_t handle, uint32_t mode) = nullptr;
  int32_t (*Tarn_ErrorGetCode)() = nullptr;
  EngineBool (*Tarn_Init)(int device, uint32_t freq, uint32_t flags, void* window,
                          const void* reserved) = nullptr;
  EngineBool (*Tarn_Free)() = nullptr;
  EngineBool (*Tarn_StreamFree)(uint32_t handle) = nullptr;
  uint64_t (*Tarn_StreamGetFilePosition)(uint32_t handle, uint32_t mode) = nullptr;
  EngineBool (*Tarn_SetDevice)(uint32_t device) = nullptr;
  EngineBool (*Tarn_SetConfig)(uint32_t option, uint32_t value) = nullptr;
  double (*Tarn_ChannelBytes2Seconds)(uint32_t handle, uint64_t bytes) = nullptr;
  EngineBool (*Tarn_ChannelGetAttribute)(uint32_t handle, uint32_t attrib, float* value) = nullptr;
  EngineBool (*Tarn_ChannelSetPosition)(uint32_t handle, uint64_t pos, uint32_t mode) = nullptr;
  EngineBool (*Tarn_ChannelSetDevice)(uint32_t handle, uint32_t device) = nullptr;
  EngineBool (*Tarn_ChannelStop)(uint32_t handle) = nullptr;
  EngineBool (*Tarn_ChannelUpdate)(uint32_t handle, uint32_t length) = nullptr;

  // Output library ("fell.dll").
  uint32_t (*Fell_ASIO_GetVersion)() = nullptr;
  EngineBool (*Fell_ASIO_GetDeviceInfo)(uint32_t device, FellDeviceInfo* info) = nullptr;
  EngineBool (*Fell_ASIO_Init)(int device, uint32_t flags) = nullptr;
  EngineBool (*Fell_ASIO_Free)() = nullptr;
  int32_t (*Fell_ASIO_ErrorGetCode)() = nullptr;
  EngineBool (*Fell_ASIO_CheckRate)(double rate) = nullptr;
  EngineBool (*Fell_ASIO_SetRate)(double rate) = nullptr;
  double (*Fell_ASIO_GetRate)() = nullptr;
  EngineBool (*Fell_ASIO_Start)(uint32_t buflen, uint32_t threads) = nullptr;
  EngineBool (*Fell_ASIO_Stop)() = nullptr;
  EngineBool (*Fell_ASIO_SetUnicode)(EngineBool utf16) = nullptr;
  EngineBool (*Fell_ASIO_IsStarted)() = nullptr;
  EngineBool (*Fell_ASIO_ChannelReset)(EngineBool input, int channel, uint32_t flags) = nullptr;
  EngineBool (*Fell_ASIO_ChannelEnable)(EngineBool input, uint32_t channel, FellAsioProc proc,
                                        void* user) = nullptr;
  EngineBool (*Fell_ASIO_ChannelJoin)(EngineBool input, uint32_t channel, int channel2) = nullptr;
  EngineBool (*Fell_ASIO_ChannelPause)(EngineBool input, uint32_t channel) = nullptr;
  EngineBool (*Fell_ASIO_ChannelSetFormat)(EngineBool input, uint32_t channel,
                                           uint32_t format) = nullptr;
  EngineBool (*Fell_ASIO_SetDSD)(EngineBool dsd) = nullptr;
  EngineBool (*Fell_ASIO_Future)(uint32_t selector, void* param) = nullptr;

  // DSD decoder ("scree.dll").
  uint32_t (*Scree_DSD_StreamCreateFile)(EngineBool mem, const void* file, uint64_t offset,
                                         uint64_t length, uint32_t flags, uint32_t freq) = nullptr;
};

// The numbers the player passes to the engine, each named once here. Where a library's header
// defines the number, the value is the header's: tests/engine/engine_abi_test.cc includes the
// three headers and checks every name below against them at compile time (the player itself
// includes none of them, so that it cannot call an engine function except through an entry).

// Flags of Scree_DSD_StreamCreateFile. Both streams the player makes take a UTF-16 path and are
// pulled by the caller, never played by the engine itself. The measuring stream (the probe's)
// gives 16-bit PCM at the nominal frequency; the playback stream adds raw DSD, delivered in the
// byte layout that the joined output pair takes.
inline constexpr uint32_t kProbeStreamFlags = 0x80200000;
inline constexpr uint32_t kRawDsdStreamFlags = 0x00000210;
inline constexpr uint32_t kPlaybackStreamFlags = kProbeStreamFlags | kRawDsdStreamFlags;

// Attributes of Tarn_ChannelGetAttribute.
inline constexpr uint32_t kAttribNominalFrequency = 1;  // the stream's frequency in Hz
inline constexpr uint32_t kAttribDsdRate = 81921;       // the file's DSD rate in Hz

// Options of Tarn_SetConfig, with the value the player gives each.
inline constexpr uint32_t kConfigBuffer = 1;            // 0, after every Tarn_Init
inline constexpr uint32_t kConfigUnicode = 42;          // 1 (UTF-16 file names), once at start-up
inline constexpr uint32_t kConfigDsdFrequency = 67584;  // 0 (the default), at each run start

// Tarn_Init's flags as the player gives them; the stream engine asks nothing of them.
inline constexpr uint32_t kStreamEngineInitFlags = 4096;

// Fell_ASIO_Init's flag for the device the main loop opens: callbacks on the library's own
// thread. Probing a device's rates passes no flags.
inline constexpr uint32_t kOutputInitThread = 1;

// Fell_ASIO_ChannelReset: the channel number that means every output channel, and the flags of
// every stop (callbacks disabled, pairs unjoined) and of a resume (unpaused).
inline constexpr int kAllOutputChannels = -1;
inline constexpr uint32_t kResetDisable = 1;
inline constexpr uint32_t kResetUnjoin = 2;
inline constexpr uint32_t kResetUnpause = 4;
inline constexpr uint32_t kResetOnStop = kResetDisable | kResetUnjoin;
inline constexpr uint32_t kResetOnResume = kResetUnpause;

// Channel format of the joined output pair (Fell_ASIO_ChannelSetFormat): DSD, one byte per
// channel, earliest sample in the top bit.
inline constexpr uint32_t kDsdChannelFormat = 33;

// The output library's channels: one stereo pair, a first channel and the next one joined to it.
inline constexpr int kOutputChannels = 2;

// Fell_ASIO_Future's selector for the name of whoever keeps the device after an open or a start
// failed because another program holds it; `param` is a `const void**` that receives the name
// (UTF-16 once Fell_ASIO_SetUnicode(1) was called).
inline constexpr uint32_t kFellDeviceHolderSelector = 1;

// The three engine libraries, in the order they are loaded.
enum class EngineLibrary : uint8_t { kStream, kOutput, kDecoder };

// One row of the binding table: the exported name and where its address goes.
struct EngineOperation {
  EngineLibrary library;
  const char* name;
  void (*store)(EngineEntries& entries, void* address);
};

// Every operation the player binds, X(library, name) for each, in binding order: the stream
// engine's, then the output library's, then the decoder's.
//
// To add an operation: its entry in EngineEntries (the type as the library's header declares
// it) and its line here. The binding table is made from this list, and the engine ABI test
// checks each line's entry against the header's declaration when it compiles.
#define AX_ENGINE_OPERATIONS(X)          \
  X(kStream, Tarn_ChannelGetData)        \
  X(kStream, Tarn_StreamCreateFile)      \
  X(kStream, Tarn_ChannelGetLength)      \
  X(kStream, Tarn_ChannelGetPosition)    \
  X(kStream, Tarn_ErrorGetCode)          \
  X(kStream, Tarn_Init)                  \
  X(kStream, Tarn_Free)                  \
  X(kStream, Tarn_StreamFree)            \
  X(kStream, Tarn_StreamGetFilePosition) \
  X(kStream, Tarn_SetDevice)             \
  X(kStream, Tarn_SetConfig)             \
  X(kStream, Tarn_ChannelBytes2Seconds)  \
  X(kStream, Tarn_ChannelGetAttribute)   \
  X(kStream, Tarn_ChannelSetPosition)    \
  X(kStream, Tarn_ChannelSetDevice)      \
  X(kStream, Tarn_ChannelStop)           \
  X(kStream, Tarn_ChannelUpdate)         \
  X(kOutput, Fell_ASIO_GetVersion)       \
  X(kOutput, Fell_ASIO_GetDeviceInfo)    \
  X(kOutput, Fell_ASIO_Init)             \
  X(kOutput, Fell_ASIO_Free)             \
  X(kOutput, Fell_ASIO_ErrorGetCode)     \
  X(kOutput, Fell_ASIO_CheckRate)        \
  X(kOutput, Fell_ASIO_SetRate)          \
  X(kOutput, Fell_ASIO_GetRate)          \
  X(kOutput, Fell_ASIO_Start)            \
  X(kOutput, Fell_ASIO_Stop)             \
  X(kOutput, Fell_ASIO_SetUnicode)       \
  X(kOutput, Fell_ASIO_IsStarted)        \
  X(kOutput, Fell_ASIO_ChannelReset)     \
  X(kOutput, Fell_ASIO_ChannelEnable)    \
  X(kOutput, Fell_ASIO_ChannelJoin)      \
  X(kOutput, Fell_ASIO_ChannelPause)     \
  X(kOutput, Fell_ASIO_ChannelSetFormat) \
  X(kOutput, Fell_ASIO_SetDSD)           \
  X(kOutput, Fell_ASIO_Future)           \
  X(kDecoder, Scree_DSD_StreamCreateFile)

#define AX_ENGINE_OPERATION_COUNT_ONE(library, name) +1
inline constexpr size_t kEngineOperationCount =
    0 AX_ENGINE_OPERATIONS(AX_ENGINE_OPERATION_COUNT_ONE);
#undef AX_ENGINE_OPERATION_COUNT_ONE

// The binding table: AX_ENGINE_OPERATIONS as rows.
extern const std::array<EngineOperation, kEngineOperationCount> kEngineOperations;

// Binds the operations of `library` in table order, asking `lookup` for each exported name.
// A name it answers nullptr for leaves that entry unbound. `Lookup` is any callable
// void*(const char* name).
template <typename Lookup>
void BindEngineOperations(EngineLibrary library, Lookup&& lookup, EngineEntries& entries) {
  for (const EngineOperation& op : kEngineOperations) {
    if (op.library == library) op.store(entries, lookup(op.name));
  }
}

}  // namespace ax
