// ALSA devices: the PCMs alsa-lib lists that can take DSD natively or as DoP.
#ifndef LIBS_FELL_SRC_ALSA_DEVICE_H_
#define LIBS_FELL_SRC_ALSA_DEVICE_H_

#include <memory>
#include <optional>
#include <vector>

#include "libs/fell/src/device.h"
#include "libs/fell/src/device_list.h"
#include "libs/fell/src/packing.h"
#include "libs/fell/src/proc_asound.h"

namespace fell {

// Lists hardware devices and user-defined PCMs with a hint, skipping those that cannot carry DSD
// unchanged (null, default, sysdefault, sound servers, converting plugins). Each PCM is opened
// once to probe it: it is listed as "NAME" when it takes a native DSD format, as "NAME (DoP)"
// when it takes 24- or 32-bit PCM at a DoP rate, and as "NAME (PCM)" when it takes no native
// DSD format but PCM at a rate the converter serves. The `default` PCM (which desktops route to
// their sound server) is listed once, as a PCM entry only. Order: native entries, DoP entries,
// then PCM entries with the default first. A card's hardware device that another program holds
// open (on a desktop, the sound server) is listed by what its stream description declares
// (USB cards have one; see proc_asound.h), as a native or DoP entry, never as a PCM one: the
// server's own entry plays PCM. Any other PCM that cannot be opened right now (busy, broken
// configuration) is left out. Cards the kernel lists that alsa-lib's hints do not name are
// looked at too. Hardware entries carry their card and device numbers. Blocks for as long as
// alsa-lib takes to open each PCM; main thread.
std::vector<DeviceEntry> ListAlsaDevices();

// The sample format a DSD run at `dsd_rate` would use on a device whose stream description
// says `declared`, in the same order of preference as a probed device; `kind` native or DoP.
std::optional<WireFormat> DeclaredWireFormat(const std::vector<StreamFormat>& declared,
                                             DeviceEntry::Kind kind, double dsd_rate);
// Whether `declared` takes stereo PCM at `rate` in one of the PCM mode's formats.
bool DeclaresPcmRate(const std::vector<StreamFormat>& declared, double rate);

// Opens the PCM of an ALSA entry for playback; on failure returns null with *error set.
std::unique_ptr<Device> OpenAlsaDevice(const DeviceEntry& entry, int* error);

}  // namespace fell

#endif  // LIBS_FELL_SRC_ALSA_DEVICE_H_
