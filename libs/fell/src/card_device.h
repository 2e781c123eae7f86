// A sound card's hardware device ("hw:"), which on a desktop the sound server usually holds.
//
// The device is asked for through the device reservation protocol (reservation.h) before it is
// opened, and the reservation is released when the device is freed, so the server takes the card
// back. A USB card (one with a stream description) is opened only when a run starts: until then
// its formats and rates are answered from the description, so listing the devices, checking the
// saved one at start-up and opening the player's main window take nothing from the desktop; the
// card changes hands when the listener presses play. Other cards are asked for and opened at
// once, since only the open device can say what it takes.
//
// Threads and blocking as for any device (device.h); opening may wait for the owner's answer
// (up to kAskSeconds).
#ifndef LIBS_FELL_SRC_CARD_DEVICE_H_
#define LIBS_FELL_SRC_CARD_DEVICE_H_

#include <memory>
#include <string>

#include "libs/fell/src/device.h"
#include "libs/fell/src/device_list.h"

namespace fell {

// Opens (or prepares to open) the card entry (entry.card >= 0). On failure returns null with
// *error set, and *holder naming who holds the device when that was the reason.
std::unique_ptr<Device> OpenCardDevice(const DeviceEntry& entry, int* error, std::string* holder);

}  // namespace fell

#endif  // LIBS_FELL_SRC_CARD_DEVICE_H_
