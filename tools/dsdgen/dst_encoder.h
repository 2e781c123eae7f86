// The DST encoder of the test-file generator: turns DSD frames (1/75 s each) into coded frames
// that a DST decoder must turn back into exactly the same bits. It needs no speed, only every
// shape of frame the format allows, so that the decoder can be checked against all of them:
// several segments per channel (for filters and, separately, for probability tables), shared or
// separate mapping of filters and tables to segments, plain or Rice-coded coefficients and
// table entries, the half-probability start, and plain frames.
//
// Its prediction filters are fitted to each frame (least squares over the segments that share a
// filter) and its probability tables are counted from the prediction errors, so music-like
// payloads compress as they would with a real encoder. Pure computation over memory.
#ifndef TOOLS_DSDGEN_DST_ENCODER_H_
#define TOOLS_DSDGEN_DST_ENCODER_H_

#include <cstdint>
#include <vector>

namespace dsdgen {

using Bytes = std::vector<uint8_t>;

enum class DstFrameKind {
  kBest,   // coded, or plain when coding would not make it smaller
  kCoded,  // always coded, even when larger than plain
  kPlain,  // always plain
};

struct DstShape {
  DstFrameKind kind = DstFrameKind::kBest;
  int filter_segments = 1;           // per channel, 1 to 4 (fewer when the frame is too short)
  int table_segments = 1;            // per channel, 1 to 8, when the tables have their own segments
  bool tables_own_segments = false;  // else the tables use the filters' segments
  bool tables_own_map = false;       // else each table belongs to a filter (same mapping)
  bool channels_differ = false;      // channels get different segment counts (else all alike)
  bool one_map = false;              // one mapping written for all channels
  bool share = false;                // segments and channels reuse filters and tables
  bool half_prob = false;            // each channel's first bits coded at probability 1/2
  int order = 128;                   // filter length, 1 to 128
  int coef_method = -1;     // coefficients: -1 the smallest coding, 0 plain, 1 to 3 Rice coded
  int table_method = -1;    // table entries: the same choices
  uint32_t resolution = 1;  // segment lengths are multiples of this many bytes
};

// Encodes one frame: `planes` holds `channels` planes of `frame_bytes` bytes each (channel c at
// c * frame_bytes, MSB first).
Bytes EncodeDstFrame(const uint8_t* planes, uint32_t channels, uint32_t frame_bytes,
                     const DstShape& shape);

}  // namespace dsdgen

#endif  // TOOLS_DSDGEN_DST_ENCODER_H_
