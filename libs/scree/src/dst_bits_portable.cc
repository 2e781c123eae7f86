// The portable bit decoder of DST frames: blocks of eight bits, 128-bit vectors (SSE2 on x86,
// whatever the compiler makes of them elsewhere).
#include "libs/scree/src/dst_header.h"

namespace scree::dst {
namespace {

constexpr int kLanes = 8;
#include "libs/scree/src/dst_bits.inc"

}  // namespace

const BitDecoder kPortableBits = {NewScratch, DeleteScratch, DecodeBits};

}  // namespace scree::dst
