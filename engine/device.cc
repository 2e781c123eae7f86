/*
 * Reads device names and the name of whoever holds a device from the output library as UTF-16
 * text, converting the holder's name to UTF-8 for display. Also probes which DSD rates a device
 * accepts by opening it, switching DSD mode on around the rate checks and off after them, and
 * freeing it again.
 */
#include "engine/device.h"

#include "platform/text.h"

namespace ax {

std::u16string CopyUtf16(const void* text) {
  if (text == nullptr) return {};
  // Reads code units up to the first zero, so the library's text must be zero-terminated.
  return std::u16string(static_cast<const char16_t*>(text));
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size();) {
    const text::Decoded d = text::DecodeUtf16(utf16, i);
    text::AppendUtf8(out, d.code_point);  // U+FFFD for a lone surrogate
    // Advances by one unit for an ordinary character, or by two for a surrogate pair.
    i += d.length;
  }
  return out;
}

std::optional<std::u16string> QueryDeviceName(const EngineEntries& engine, uint32_t number) {
  if (engine.Fell_ASIO_GetDeviceInfo == nullptr) return std::nullopt;
  // Starts null, so a name the library leaves unset copies as empty text.
  FellDeviceInfo info{nullptr, nullptr};
  if (engine.Fell_ASIO_GetDeviceInfo(number, &info) == 0) return std::nullopt;
  return CopyUtf16(info.name);
}

std::string DeviceHolder(const EngineEntries& engine) {
  const void* name = nullptr;
  if (engine.Fell_ASIO_Future == nullptr ||
      engine.Fell_ASIO_Future(kFellDeviceHolderSelector, &name) == 0) {
    return {};
  }
  return Utf16ToUtf8(CopyUtf16(name));
}

RateProbe ProbeDeviceRates(const EngineEntries& engine, uint32_t number) {
  RateProbe probe;
  if (engine.Fell_ASIO_Init != nullptr && engine.Fell_ASIO_Init(static_cast<int>(number), 0) != 0) {
    probe.opened = true;
    if (engine.Fell_ASIO_SetDSD != nullptr && engine.Fell_ASIO_SetDSD(1) != 0) {
      // Stops at the first refusal, so the flags are cumulative: if 5644800 is refused, the rates
      // are {1,0,0,0} and 22579200 is never checked.
      for (size_t i = 0; i < kDsdRates.size(); ++i) {
        if (engine.Fell_ASIO_CheckRate == nullptr || engine.Fell_ASIO_CheckRate(kDsdRates[i]) == 0)
          break;
        probe.rates[i] = 1;
      }
      // Leaves DSD mode only when entering it succeeded.
      engine.Fell_ASIO_SetDSD(0);
    }
  }
  // Runs whether or not Init succeeded.
  if (engine.Fell_ASIO_Free != nullptr) engine.Fell_ASIO_Free();
  return probe;
}

}  // namespace ax
