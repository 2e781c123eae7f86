// What the header of a coded DST frame says, as the frame decoder hands it to the bit decoder:
// the segments of each channel, which filter and probability table each segment uses, the
// filters' coefficients and the tables' entries, all checked against their ranges already.
//
// The bit decoder exists twice, built from one source (dst_bits.inc): a portable one, and one
// for x86 processors with AVX2 that works on twice as many bits at a time. Each keeps its
// working tables in a scratch block of its own.
#ifndef LIBS_SCREE_SRC_DST_HEADER_H_
#define LIBS_SCREE_SRC_DST_HEADER_H_

#include <cstddef>
#include <cstdint>

namespace scree::dst {

inline constexpr int kMaxChannels = 6;
inline constexpr int kMaxOrder = 128;
inline constexpr int kMaxTableLength = 64;
inline constexpr int kMaxFilterSegments = 4;
inline constexpr int kMaxTableSegments = 8;
inline constexpr int kMaxFilters = kMaxChannels * kMaxFilterSegments;
inline constexpr int kMaxTables = kMaxChannels * kMaxTableSegments;

struct Segmentation {
  uint32_t count[kMaxChannels];                   // segments of each channel
  uint32_t end[kMaxChannels][kMaxTableSegments];  // byte after each segment
};

struct Mapping {
  uint32_t count;                                  // filters (or tables) in use
  uint8_t index[kMaxChannels][kMaxTableSegments];  // of each segment
};

struct Filter {
  int order;  // 1 to 128
  int coef[kMaxOrder];
};

struct Table {
  int last;                    // length - 1
  uint8_t p[kMaxTableLength];  // 1 to 128: the chance, in 256ths, that a prediction is wrong
};

struct Header {
  uint32_t channels;
  uint32_t frame_bytes;  // per channel
  Segmentation filter_segments, table_segments;
  Mapping filter_map, table_map;
  bool half_prob[kMaxChannels];
  Filter filters[kMaxFilters];
  Table tables[kMaxTables];
};

// One frame for a bit decoder: its header, the frame with the bit where its arithmetic code
// starts, the decoder's scratch for it and the planes to write (channel c at
// out + c * frame_bytes). `ok` comes back false when the code cannot start (its first value
// lies outside the interval).
struct BitJob {
  const Header* header;
  const uint8_t* frame;
  size_t size;
  uint64_t bit_position;
  void* scratch;
  uint8_t* out;
  bool ok;
};

// A bit decoder: decodes one job, or two of the same layout at once (their arithmetic codes
// interleaved, which keeps the processor busier than one code can). It reads only the frames'
// bytes (zeros after them) and writes only the planes.
struct BitDecoder {
  void* (*new_scratch)();  // throws std::bad_alloc
  void (*delete_scratch)(void*);
  void (*decode)(BitJob* jobs, int count);
};

extern const BitDecoder kPortableBits;
// Null on other processors, or when the processor lacks AVX2, BMI2 or LZCNT.
const BitDecoder* Avx2Bits();

}  // namespace scree::dst

#endif  // LIBS_SCREE_SRC_DST_HEADER_H_
