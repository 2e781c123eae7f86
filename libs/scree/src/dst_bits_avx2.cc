// The bit decoder of DST frames for x86 processors with AVX2, BMI2 and LZCNT (this file alone
// is compiled for them): blocks of sixteen bits, 256-bit vectors, half the table lookups per
// bit of the portable one. Chosen at run time, only where the processor has all three.
#include "libs/scree/src/dst_header.h"

namespace scree::dst {
namespace {

constexpr int kLanes = 16;
#include "libs/scree/src/dst_bits.inc"

}  // namespace

extern const BitDecoder kAvx2BitsTable = {NewScratch, DeleteScratch, DecodeBits};

}  // namespace scree::dst
