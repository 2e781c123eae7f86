#include "engine/entries.h"

namespace ax {
namespace {

// Entries come from a dynamic loader as object addresses; on the platforms we build for a
// function pointer has the same representation.
#define AX_OP(lib, field)                                                     \
  EngineOperation{EngineLibrary::lib, #field, [](EngineEntries& e, void* p) { \
                    e.field = reinterpret_cast<decltype(e.field)>(p);         \
                  }},

}  // namespace

const std::array<EngineOperation, kEngineOperationCount> kEngineOperations = {
    AX_ENGINE_OPERATIONS(AX_OP)};

#undef AX_OP

}  // namespace ax
