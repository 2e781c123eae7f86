// Decoding a DST frame: a plain frame is copied apart into its channels; a coded frame's
// header is read field by field (how each channel is cut into segments, for the filters and,
// possibly differently, for the probability tables; which filter and table each segment uses;
// the filters' coefficients and the tables' entries), every field checked against its range
// before it is used, and the bit decoder (dst_bits.inc) then turns its arithmetic code back
// into bits.
#include "libs/scree/src/dst_frame.h"

#include <algorithm>

#include "libs/scree/src/dst_header.h"

#if defined(SCREE_DST_AVX2)
#include <cpuid.h>
#endif

namespace scree {

using dst::Filter;
using dst::Header;
using dst::Mapping;
using dst::Segmentation;
using dst::Table;

namespace dst {

#if defined(SCREE_DST_AVX2)
extern const BitDecoder kAvx2BitsTable;
const BitDecoder* Avx2Bits() {
  static const bool usable = [] {
    // LZCNT is bit 5 of ECX in the extended features leaf.
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool lzcnt = __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & (1u << 5)) != 0;
    return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  }();
  return usable ? &kAvx2BitsTable : nullptr;
}
#else
const BitDecoder* Avx2Bits() {
  return nullptr;
}
#endif

}  // namespace dst

namespace {

constexpr int kFilterMinSegmentBits = 1024;
constexpr int kTableMinSegmentBits = 32;

// Residual predictors for coded coefficients and table entries: the estimate of value c is
// -(sum of row[t] * value[c - 1 - t]) / 8, rounded.
constexpr int kFilterPredictors[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-9, -5, 6}};
constexpr int kTablePredictors[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-24, 24, -8}};

// The smallest number of bits that can hold 0..x.
int BitsFor(uint32_t x) {
  int n = 0;
  while (n < 32 && (x >> n) != 0) ++n;
  return n;
}

// Header fields, MSB first. Reading past the end yields zeros and marks the reader overrun:
// loops that read until a marker bit are bounded by their own limits, and the caller checks
// `overrun` before trusting what it read.
class FieldReader {
 public:
  FieldReader(const uint8_t* data, size_t size) : data_(data), bits_(uint64_t{size} * 8) {}

  uint32_t Get(int n) {
    if (n == 0) return 0;
    if (pos_ + n > bits_) {
      overrun = true;
      pos_ = bits_;
      return 0;
    }
    const uint64_t byte = pos_ >> 3;
    const int skip = static_cast<int>(pos_ & 7);
    const int count = (skip + n + 7) >> 3;
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) v = v << 8 | data_[byte + i];
    pos_ += n;
    return static_cast<uint32_t>((v >> (count * 8 - skip - n)) & ((uint64_t{1} << n) - 1));
  }
  int Signed9() {
    const int v = static_cast<int>(Get(9));
    return v >= 256 ? v - 512 : v;
  }
  // A Rice-coded residual with parameter m: unary high part, m low bits, a sign unless zero.
  bool Rice(int m, int* out) {
    uint32_t high = 0;
    while (Get(1) == 0) {
      // No residual of a valid frame comes near this: the values it corrects are 9 bits.
      if (overrun || ++high > 1024) return false;
    }
    const uint32_t n = (high << m) | Get(m);
    *out = static_cast<int>(n);
    if (n != 0 && Get(1)) *out = -*out;
    return !overrun;
  }
  uint64_t position() const { return pos_; }

  bool overrun = false;

 private:
  const uint8_t* data_;
  uint64_t bits_;
  uint64_t pos_ = 0;
};

// Reads how each channel is cut into segments. Segment lengths are whole multiples of a
// resolution (in bytes) read once, before the first explicit segment; each channel's last
// segment runs to the frame's end.
bool ReadSegmentation(FieldReader& in, uint32_t channels, uint32_t frame_bytes, int min_bits,
                      int max_segments, Segmentation& seg, const char** reason) {
  const bool same_for_all = in.Get(1);
  const int64_t room = int64_t{frame_bytes} - min_bits / 8;  // the most one segment may take
  uint32_t resolution = 0;
  for (uint32_t ch = 0; ch < (same_for_all ? 1 : channels); ++ch) {
    uint32_t n = 0;
    int64_t defined = 0;  // bytes of this channel in explicit segments
    int64_t max_size = room;
    while (in.Get(1) == 0) {
      if (in.overrun) return *reason = "frame ends inside the segmentation", false;
      if (n + 1 >= static_cast<uint32_t>(max_segments) || room <= 0) {
        return *reason = "too many segments in a channel", false;
      }
      if (resolution == 0) {
        resolution = in.Get(BitsFor(static_cast<uint32_t>(room)));
        if (in.overrun) return *reason = "frame ends inside the segmentation", false;
        if (resolution == 0 || resolution > room) {
          return *reason = "segment resolution out of range", false;
        }
      }
      const int64_t bytes =
          int64_t{in.Get(BitsFor(static_cast<uint32_t>(max_size / resolution)))} * resolution;
      if (in.overrun) return *reason = "frame ends inside the segmentation", false;
      if (bytes * 8 < min_bits || bytes * 8 > (int64_t{frame_bytes} - defined) * 8 - min_bits) {
        return *reason = "segment length out of range", false;
      }
      defined += bytes;
      max_size -= bytes;
      seg.end[ch][n++] = static_cast<uint32_t>(defined);
    }
    seg.end[ch][n++] = frame_bytes;
    seg.count[ch] = n;
  }
  if (same_for_all) {
    for (uint32_t ch = 1; ch < channels; ++ch) {
      seg.count[ch] = seg.count[0];
      std::copy(seg.end[0], seg.end[0] + seg.count[0], seg.end[ch]);
    }
  }
  return true;
}

// Reads which filter (or table) each segment uses: an index below the count so far reuses
// one, the index equal to it brings in a new one.
bool ReadMapping(FieldReader& in, uint32_t channels, const Segmentation& seg, Mapping& map,
                 const char** reason) {
  map.count = 1;
  map.index[0][0] = 0;
  auto read_index = [&](uint8_t* out) {
    const uint32_t i = in.Get(BitsFor(map.count));
    if (i > map.count) return false;
    if (i == map.count) ++map.count;
    *out = static_cast<uint8_t>(i);
    return true;
  };
  if (in.Get(1)) {  // the same for all channels
    for (uint32_t s = 1; s < seg.count[0]; ++s) {
      if (!read_index(&map.index[0][s])) return *reason = "mapping index out of range", false;
    }
    for (uint32_t ch = 1; ch < channels; ++ch) {
      if (seg.count[ch] != seg.count[0]) {
        return *reason = "one mapping for channels of different segment counts", false;
      }
      std::copy(map.index[0], map.index[0] + seg.count[0], map.index[ch]);
    }
  } else {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      for (uint32_t s = ch == 0 ? 1 : 0; s < seg.count[ch]; ++s) {
        if (!read_index(&map.index[ch][s])) return *reason = "mapping index out of range", false;
      }
    }
  }
  return !in.overrun || (*reason = "frame ends inside the mapping", false);
}

bool ReadFilter(FieldReader& in, Filter& f, const char** reason) {
  f.order = static_cast<int>(in.Get(7)) + 1;
  if (!in.Get(1)) {
    for (int i = 0; i < f.order; ++i) f.coef[i] = in.Signed9();
  } else {
    const uint32_t method = in.Get(2);
    if (method == 3) return *reason = "filter coding method out of range", false;
    // The predictor's plain coefficients come first, even those past a shorter filter's end.
    const int plain = static_cast<int>(method) + 1;
    for (int i = 0; i < plain; ++i) f.coef[i] = in.Signed9();
    const int m = static_cast<int>(in.Get(3));
    for (int c = plain; c < f.order; ++c) {
      int x = 0;
      for (uint32_t t = 0; t <= method; ++t) x += kFilterPredictors[method][t] * f.coef[c - t - 1];
      int r;
      if (!in.Rice(m, &r)) return *reason = "frame ends inside a filter", false;
      const int v = r - ((x + 4) >> 3);
      if (v < -256 || v > 255) return *reason = "filter coefficient out of range", false;
      f.coef[c] = v;
    }
  }
  return !in.overrun || (*reason = "frame ends inside a filter", false);
}

bool ReadTable(FieldReader& in, Table& t, const char** reason) {
  const int length = static_cast<int>(in.Get(6)) + 1;
  t.last = length - 1;
  if (!in.Get(1)) {
    for (int i = 0; i < length; ++i) t.p[i] = static_cast<uint8_t>(in.Get(7) + 1);
  } else {
    const uint32_t method = in.Get(2);
    if (method == 3) return *reason = "table coding method out of range", false;
    const int plain = static_cast<int>(method) + 1;
    for (int i = 0; i < plain; ++i) t.p[i] = static_cast<uint8_t>(in.Get(7) + 1);
    const int m = static_cast<int>(in.Get(3));
    for (int c = plain; c < length; ++c) {
      int x = 0;
      for (uint32_t k = 0; k <= method; ++k) x += kTablePredictors[method][k] * t.p[c - k - 1];
      int r;
      if (!in.Rice(m, &r)) return *reason = "frame ends inside a table", false;
      const int v = r - ((x + 4) >> 3);
      if (v < 1 || v > 128) return *reason = "table entry out of range", false;
      t.p[c] = static_cast<uint8_t>(v);
    }
  }
  return !in.overrun || (*reason = "frame ends inside a table", false);
}

}  // namespace

DstFrameDecoder::DstFrameDecoder(uint32_t channels, uint32_t frame_bytes, DstBits bits)
    : channels_(std::clamp<uint32_t>(channels, 1, kDstMaxChannels)),
      frame_bytes_(std::max<uint32_t>(frame_bytes, 16)),
      bits_(bits == DstBits::kPortable || !dst::Avx2Bits() ? &dst::kPortableBits
                                                           : dst::Avx2Bits()) {
  for (int i = 0; i < 2; ++i) {
    headers_[i] = std::make_unique<Header>();
    headers_[i]->channels = channels_;
    headers_[i]->frame_bytes = frame_bytes_;
  }
  scratch_[0] = bits_->new_scratch();
  try {
    scratch_[1] = bits_->new_scratch();
  } catch (...) {
    bits_->delete_scratch(scratch_[0]);
    throw;
  }
}

DstFrameDecoder::~DstFrameDecoder() {
  for (void* s : scratch_) bits_->delete_scratch(s);
}

bool DstFrameDecoder::Decode(const uint8_t* frame, size_t size, uint8_t* out) {
  bool ok = false;
  DecodeFrames(1, &frame, &size, &out, &ok);
  return ok;
}

void DstFrameDecoder::DecodeTwo(const uint8_t* const frame[2], const size_t size[2],
                                uint8_t* const out[2], bool ok[2]) {
  DecodeFrames(2, frame, size, out, ok);
}

void DstFrameDecoder::DecodeFrames(int count, const uint8_t* const* frame, const size_t* size,
                                   uint8_t* const* out, bool* ok) {
  dst::BitJob jobs[2];
  int coded[2];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    reason_[i] = "";
    shape_[i] = DstFrameShape{};
    ok[i] = false;
    if (size[i] == 0) {
      reason_[i] = "empty frame";
    } else if ((frame[i][0] & 0x80) == 0) {
      // A plain frame: the header byte, then the channels' bytes interleaved.
      shape_[i].plain = true;
      if ((frame[i][0] & 0x3F) != 0) {
        reason_[i] = "plain frame with a bad header";
      } else if ((size[i] - 1) / channels_ < frame_bytes_) {
        reason_[i] = "plain frame too short";
      } else {
        const uint8_t* in = frame[i] + 1;
        for (uint32_t b = 0; b < frame_bytes_; ++b) {
          for (uint32_t ch = 0; ch < channels_; ++ch) out[i][ch * frame_bytes_ + b] = *in++;
        }
        ok[i] = true;
      }
    } else {
      uint64_t position = 0;
      if (ReadHeader(i, frame[i], size[i], &position)) {
        jobs[n] = {headers_[i].get(), frame[i], size[i], position, scratch_[i], out[i], false};
        coded[n++] = i;
      }
    }
  }
  if (n == 0) return;
  bits_->decode(jobs, n);
  for (int j = 0; j < n; ++j) {
    ok[coded[j]] = jobs[j].ok;
    if (!jobs[j].ok) reason_[coded[j]] = "arithmetic code out of range";
  }
}

bool DstFrameDecoder::ReadHeader(int i, const uint8_t* frame, size_t size,
                                 uint64_t* code_position) {
  Header& h = *headers_[i];
  const char*& reason = reason_[i];
  FieldReader in(frame, size);
  in.Get(1);  // the coded-frame flag
  const bool tables_follow_filter_segments = in.Get(1);
  if (!ReadSegmentation(in, channels_, frame_bytes_, kFilterMinSegmentBits, dst::kMaxFilterSegments,
                        h.filter_segments, &reason)) {
    return false;
  }
  if (tables_follow_filter_segments) {
    h.table_segments = h.filter_segments;
  } else if (!ReadSegmentation(in, channels_, frame_bytes_, kTableMinSegmentBits,
                               dst::kMaxTableSegments, h.table_segments, &reason)) {
    return false;
  }
  const bool tables_follow_filter_map = in.Get(1);
  if (!ReadMapping(in, channels_, h.filter_segments, h.filter_map, &reason)) return false;
  if (tables_follow_filter_map) {
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      if (h.table_segments.count[ch] != h.filter_segments.count[ch]) {
        return reason = "tables mapped as filters over other segments", false;
      }
    }
    h.table_map = h.filter_map;
  } else if (!ReadMapping(in, channels_, h.table_segments, h.table_map, &reason)) {
    return false;
  }
  for (uint32_t ch = 0; ch < channels_; ++ch) h.half_prob[ch] = in.Get(1);
  for (uint32_t f = 0; f < h.filter_map.count; ++f) {
    if (!ReadFilter(in, h.filters[f], &reason)) return false;
  }
  for (uint32_t t = 0; t < h.table_map.count; ++t) {
    if (!ReadTable(in, h.tables[t], &reason)) return false;
  }
  if (in.Get(1) != 0) return reason = "arithmetic code not preceded by a 0 bit", false;
  if (in.overrun) return reason = "frame ends inside the header", false;
  DstFrameShape& shape = shape_[i];
  shape.filters = h.filter_map.count;
  shape.tables = h.table_map.count;
  for (uint32_t ch = 0; ch < channels_; ++ch) {
    shape.filter_segments[ch] = h.filter_segments.count[ch];
    shape.table_segments[ch] = h.table_segments.count[ch];
  }
  *code_position = in.position();
  return true;
}

}  // namespace scree
