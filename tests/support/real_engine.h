// The real engine libraries for tests and benchmarks: the copies carried inside the program,
// installed into a private folder and bound exactly as start-up binds them. Loaded once per
// process (two copies of the stream engine must never be loaded side by side) and kept until
// the process ends. Any thread may use the entries once they are bound.
#pragma once

#include <string>

#include "engine/entries.h"

namespace ax::testing {

// The bound entries; on failure every entry is null and `error` (when given) says why.
const EngineEntries& RealEngine(std::string* error = nullptr);

}  // namespace ax::testing
