/*
 * Loads libsoxr on the first call and resolves its five entry points into one static table; when
 * the library or any symbol is missing the result is null, and that answer holds for the rest of
 * the process.
 */
#include "libs/fell/src/soxr_library.h"

#include <dlfcn.h>

namespace fell {

const SoxrLibrary* Soxr() {
  // The language runs this initializer once, even under concurrent first calls, so a failed load
  // is never retried.
  static const SoxrLibrary* const library = []() -> const SoxrLibrary* {
    void* h = dlopen("libsoxr.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    static SoxrLibrary s;
    s.create = reinterpret_cast<decltype(s.create)>(dlsym(h, "soxr_create"));
    s.process = reinterpret_cast<decltype(s.process)>(dlsym(h, "soxr_process"));
    s.destroy = reinterpret_cast<decltype(s.destroy)>(dlsym(h, "soxr_delete"));
    s.io_spec = reinterpret_cast<decltype(s.io_spec)>(dlsym(h, "soxr_io_spec"));
    s.quality_spec = reinterpret_cast<decltype(s.quality_spec)>(dlsym(h, "soxr_quality_spec"));
    // A partly filled table is never handed out.
    if (!s.create || !s.process || !s.destroy || !s.io_spec || !s.quality_spec) return nullptr;
    return &s;
  }();
  return library;
}

}  // namespace fell
