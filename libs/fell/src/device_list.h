// The devices the library offers: device 0 (virtual), the ALSA PCMs that can take DSD natively
// or by DoP, and the ALSA outputs that take PCM only, to which the library converts.
#ifndef LIBS_FELL_SRC_DEVICE_LIST_H_
#define LIBS_FELL_SRC_DEVICE_LIST_H_

#include <string>
#include <vector>

namespace fell {

struct DeviceEntry {
  enum class Kind { kVirtual, kAlsaNative, kAlsaDop, kAlsaPcm };
  Kind kind = Kind::kVirtual;
  std::string pcm;  // ALSA PCM name; empty for the virtual device
  // A sound card's hardware device ("hw:..."): the card's index and the PCM device on it, as
  // the kernel numbers them; -1 for every other output.
  int card = -1;
  int card_device = 0;
  std::string name, driver;
  std::u16string name16, driver16;
};

DeviceEntry MakeEntry(DeviceEntry::Kind kind, std::string pcm, std::string name,
                      std::string driver);
std::u16string Utf8ToUtf16(const std::string& s);

}  // namespace fell

#endif  // LIBS_FELL_SRC_DEVICE_LIST_H_
