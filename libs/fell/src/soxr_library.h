// libsoxr, loaded when the first PCM run needs a resampler rather than linked: it brings in the
// OpenMP runtime, which a program that loads and unloads the output library (as the player's
// tests do) would otherwise find leaked on every unload, and the library stays usable on a
// machine without it (a device of the 48 kHz family is then refused).
#ifndef LIBS_FELL_SRC_SOXR_LIBRARY_H_
#define LIBS_FELL_SRC_SOXR_LIBRARY_H_

#include <soxr.h>

namespace fell {

struct SoxrLibrary {
  decltype(&::soxr_create) create = nullptr;
  decltype(&::soxr_process) process = nullptr;
  decltype(&::soxr_delete) destroy = nullptr;
  decltype(&::soxr_io_spec) io_spec = nullptr;
  decltype(&::soxr_quality_spec) quality_spec = nullptr;
};

// The library's entry points, or null when it cannot be loaded. Loaded once, on the first
// call, and never unloaded; any thread.
const SoxrLibrary* Soxr();

}  // namespace fell

#endif  // LIBS_FELL_SRC_SOXR_LIBRARY_H_
