// The encoder mirrors the decoding order: cut the channels into segments, give each segment a
// filter and a table (through keys that say which segments share one), fit the filters, run
// them over the frame to learn how often each size of prediction is wrong, write the header,
// then code every bit's "prediction right?" with the arithmetic coder. Predictions are summed
// from byte-wide lookup tables here, deliberately unlike the decoder's method, and the format's
// numbers below are written again rather than taken from the decoder, so that the two cannot
// share a mistake.
#include "tools/dsdgen/dst_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace dsdgen {
namespace {

constexpr int kMaxChannels = 6;
constexpr int kMaxOrder = 128;
constexpr int kMaxTableLength = 64;
constexpr int kFilterMinBits = 1024;
constexpr int kTableMinBits = 32;
constexpr int kMaxFilterSegments = 4;
constexpr int kMaxTableSegments = 8;
constexpr int kFilterPredictors[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-9, -5, 6}};
constexpr int kTablePredictors[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-24, 24, -8}};

int BitsFor(uint32_t x) {
  int n = 0;
  while (n < 32 && (x >> n) != 0) ++n;
  return n;
}

class BitWriter {
 public:
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(static_cast<uint8_t>((v >> i) & 1));
  }
  Bytes Pack() const {
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
      out[i / 8] |= static_cast<uint8_t>(bits[i] << (7 - i % 8));
    return out;
  }
  std::vector<uint8_t> bits;  // one per bit
};

// Interval width and low end in 12 bits; a carry out of the low end runs back into the bits
// already written.
class ArithmeticEncoder {
 public:
  explicit ArithmeticEncoder(std::vector<uint8_t>& bits) : out_(bits), start_(bits.size()) {}
  // `residual` 1 takes the lower part of the interval; `p` / 256 is the chance of a 0.
  void Encode(int residual, uint32_t p) {
    const uint32_t k = (width_ >> 8) | ((width_ >> 7) & 1);
    const uint32_t q = k * p, h = width_ - q;
    if (residual) {
      width_ = h;
    } else {
      low_ += h;
      width_ = q;
    }
    if (low_ >= 4096) {
      size_t i = out_.size();
      while (i > start_ && out_[i - 1] == 1) out_[--i] = 0;
      if (i == start_) std::abort();  // cannot happen: the code stays below 1
      out_[i - 1] = 1;
      low_ -= 4096;
    }
    while (width_ < 2048) {
      out_.push_back(static_cast<uint8_t>((low_ >> 11) & 1));
      low_ = (low_ << 1) & 4095;
      width_ <<= 1;
    }
  }
  // The low end identifies the final interval; the decoder reads zeros after it.
  void Finish() {
    for (int i = 11; i >= 0; --i) out_.push_back(static_cast<uint8_t>((low_ >> i) & 1));
    while (out_.size() > start_ && out_.back() == 0) out_.pop_back();
  }

 private:
  std::vector<uint8_t>& out_;
  size_t start_;
  uint32_t width_ = 4095;
  uint32_t low_ = 0;
};

struct Segmentation {
  std::vector<uint32_t> ends[kMaxChannels];  // byte after each segment
  uint32_t resolution = 1;
};

// `counts[ch]` segments per channel (reduced until they fit): explicit segments of equal
// length (a multiple of the resolution), `halve` makes them half as long, the last takes the
// rest.
Segmentation MakeSegments(const int* counts, uint32_t channels, uint32_t frame_bytes, int min_bits,
                          uint32_t resolution, bool halve) {
  Segmentation s;
  const int64_t room = int64_t{frame_bytes} - min_bits / 8;
  s.resolution =
      static_cast<uint32_t>(std::clamp<int64_t>(resolution, 1, std::max<int64_t>(room, 1)));
  for (uint32_t ch = 0; ch < channels; ++ch) {
    int n = counts[ch];
    uint32_t length = 0;
    while (n > 1) {
      length = frame_bytes / n / s.resolution * s.resolution;
      if (halve) length = length / 2 / s.resolution * s.resolution;
      if (length * 8 >= static_cast<uint32_t>(min_bits)) break;
      --n;
    }
    for (int i = 1; i < n; ++i) s.ends[ch].push_back(i * length);
    s.ends[ch].push_back(frame_bytes);
  }
  return s;
}

void WriteSegments(BitWriter& w, const Segmentation& s, uint32_t channels, uint32_t frame_bytes,
                   int min_bits, bool same_for_all) {
  w.Put(same_for_all, 1);
  const uint32_t room = frame_bytes - min_bits / 8;
  bool resolution_written = false;
  for (uint32_t ch = 0; ch < (same_for_all ? 1 : channels); ++ch) {
    uint32_t max_size = room, begin = 0;
    for (size_t i = 0; i + 1 < s.ends[ch].size(); ++i) {
      w.Put(0, 1);
      if (!resolution_written) {
        w.Put(s.resolution, BitsFor(room));
        resolution_written = true;
      }
      const uint32_t length = s.ends[ch][i] - begin;
      w.Put(length / s.resolution, BitsFor(max_size / s.resolution));
      max_size -= length;
      begin = s.ends[ch][i];
    }
    w.Put(1, 1);
  }
}

// Which filter (or table) each segment uses, numbered in the order the decoder meets them.
struct Mapping {
  std::vector<int> index[kMaxChannels];
  int count = 0;
};

template <typename KeyOf>
Mapping MakeMapping(const Segmentation& s, uint32_t channels, bool one_map, KeyOf key_of) {
  Mapping m;
  std::map<int, int> numbers;
  for (uint32_t ch = 0; ch < channels; ++ch) {
    for (size_t i = 0; i < s.ends[ch].size(); ++i) {
      const int key = key_of(one_map ? 0 : ch, static_cast<int>(i));
      auto it = numbers.find(key);
      if (it == numbers.end()) it = numbers.emplace(key, m.count++).first;
      m.index[ch].push_back(it->second);
    }
  }
  return m;
}

void WriteMapping(BitWriter& w, const Mapping& m, uint32_t channels, bool one_map) {
  w.Put(one_map, 1);
  int count = 1;
  for (uint32_t ch = 0; ch < (one_map ? 1 : channels); ++ch) {
    for (size_t i = ch == 0 ? 1 : 0; i < m.index[ch].size(); ++i) {
      w.Put(m.index[ch][i], BitsFor(count));
      if (m.index[ch][i] == count) ++count;
    }
  }
}

// Bit `i` of a plane, MSB first.
int BitAt(const uint8_t* plane, uint64_t i) {
  return (plane[i >> 3] >> (7 - (i & 7))) & 1;
}

// The 64 bits from bit `i` on, the first in the top bit (zeros past bit `bits`).
uint64_t WordAt(const uint8_t* plane, uint64_t bits, uint64_t i) {
  const uint64_t bytes = (bits + 7) / 8, first = i >> 3;
  auto byte = [&](uint64_t b) { return b < bytes ? uint64_t{plane[b]} : 0; };
  uint64_t v = 0;
  for (int b = 0; b < 8; ++b) v = v << 8 | byte(first + b);
  const int shift = static_cast<int>(i & 7);
  if (shift) v = v << shift | byte(first + 8) >> (8 - shift);
  return v;
}

struct Region {
  const uint8_t* plane;
  uint64_t begin, end;  // bits
};

// Least-squares predictor of x[i] (as +-1) from x[i-1] .. x[i-order], scaled to 9-bit
// coefficients.
std::vector<int> FitFilter(const std::vector<Region>& regions, int order) {
  std::vector<double> r(order + 1, 0.0);
  for (const Region& g : regions) {
    const uint64_t n = g.end - g.begin;
    for (int k = 0; k <= order && static_cast<uint64_t>(k) < n; ++k) {
      uint64_t differ = 0, count = n - k;
      for (uint64_t i = g.begin + k; i < g.end; i += 64) {
        uint64_t x = WordAt(g.plane, g.end, i) ^ WordAt(g.plane, g.end, i - k);
        const uint64_t left = g.end - i;
        if (left < 64) x &= ~uint64_t{0} << (64 - left);
        differ += static_cast<uint64_t>(__builtin_popcountll(x));
      }
      r[k] += static_cast<double>(count) - 2.0 * static_cast<double>(differ);
    }
  }
  std::vector<int> coef(order, 0);
  if (r[0] <= 0) return coef;
  // Levinson-Durbin with a little white noise added for stability.
  r[0] *= 1.0 + 1e-6;
  std::vector<double> a(order + 1, 0.0), prev(order + 1, 0.0);
  double err = r[0];
  for (int i = 1; i <= order; ++i) {
    double acc = r[i];
    for (int j = 1; j < i; ++j) acc -= a[j] * r[i - j];
    const double k = err > 0 ? acc / err : 0;
    prev = a;
    a[i] = k;
    for (int j = 1; j < i; ++j) a[j] = prev[j] - k * prev[i - j];
    err *= 1 - k * k;
    if (err <= 0) break;
  }
  double largest = 0;
  for (int j = 1; j <= order; ++j) largest = std::max(largest, std::fabs(a[j]));
  if (largest == 0) return coef;
  const double scale = 255.0 / largest;
  for (int j = 0; j < order; ++j) {
    coef[j] = std::clamp(static_cast<int>(std::lround(a[j + 1] * scale)), -256, 255);
  }
  return coef;
}

// Bits to write `values` with Rice parameter m after the predictor of `method` (values from
// `plain` on), and the residuals.
int RiceCost(const std::vector<int>& values, int method, const int (*rows)[3], int m,
             std::vector<int>* residuals) {
  int bits = 0;
  const int plain = std::min<int>(method + 1, static_cast<int>(values.size()));
  for (size_t c = plain; c < values.size(); ++c) {
    int x = 0;
    for (int t = 0; t <= method; ++t) x += rows[method][t] * values[c - t - 1];
    const int r = values[c] + ((x + 4) >> 3);
    if (residuals) residuals->push_back(r);
    const int n = std::abs(r);
    bits += (n >> m) + 1 + m + (n != 0);
  }
  return bits;
}

void PutRice(BitWriter& w, int r, int m) {
  const uint32_t n = static_cast<uint32_t>(std::abs(r));
  for (uint32_t q = n >> m; q > 0; --q) w.Put(0, 1);
  w.Put(1, 1);
  w.Put(n & ((1u << m) - 1), m);
  if (n != 0) w.Put(r < 0, 1);
}

// Writes a list of coefficients or entries: plain (`plain_bits` each, after `offset`), or
// predicted with Rice residuals; `method` -1 chooses the smallest.
void WriteValues(BitWriter& w, const std::vector<int>& values, int plain_bits, int offset,
                 const int (*rows)[3], int method) {
  const int count = static_cast<int>(values.size());
  int best = -1, best_m = 0, best_cost = count * plain_bits;  // -1: plain
  for (int mth = 0; mth < 3; ++mth) {
    if (method >= 0 && method != mth + 1) continue;
    for (int m = 0; m < 8; ++m) {
      const int cost = 5 + (mth + 1) * plain_bits + RiceCost(values, mth, rows, m, nullptr);
      if (cost < best_cost || (method > 0 && best < 0)) {
        best = mth;
        best_m = m;
        best_cost = cost;
      }
    }
  }
  if (best < 0) {
    w.Put(0, 1);
    for (int v : values)
      w.Put(static_cast<uint32_t>(v - offset) & ((1u << plain_bits) - 1), plain_bits);
    return;
  }
  w.Put(1, 1);
  w.Put(best, 2);
  // As many plain values as the predictor needs, even past a short list's end (those are
  // written as zeros and ignored).
  for (int i = 0; i <= best; ++i) {
    const int v = i < count ? values[i] - offset : 0;
    w.Put(static_cast<uint32_t>(v) & ((1u << plain_bits) - 1), plain_bits);
  }
  w.Put(best_m, 3);
  std::vector<int> residuals;
  RiceCost(values, best, rows, best_m, &residuals);
  for (int r : residuals) PutRice(w, r, best_m);
}

// Byte-wide lookup tables of one filter: sum[g][b] is the share of history byte g (bit k: the
// bit 8g+k+1 back) when it is b.
struct ByteTables {
  int groups = 0;
  std::vector<int> sum;  // groups * 256
  explicit ByteTables(const std::vector<int>& coef) {
    groups = (static_cast<int>(coef.size()) + 7) / 8;
    sum.assign(groups * 256, 0);
    for (int g = 0; g < groups; ++g) {
      for (int b = 0; b < 256; ++b) {
        int s = 0;
        for (int k = 0; k < 8; ++k) {
          const size_t j = 8 * g + k;
          if (j < coef.size()) s += ((b >> k) & 1) ? coef[j] : -coef[j];
        }
        sum[g * 256 + b] = s;
      }
    }
  }
};

Bytes PlainFrame(const uint8_t* planes, uint32_t channels, uint32_t frame_bytes) {
  Bytes out(1 + channels * frame_bytes);
  out[0] = 0;
  for (uint32_t i = 0; i < frame_bytes; ++i) {
    for (uint32_t ch = 0; ch < channels; ++ch)
      out[1 + i * channels + ch] = planes[ch * frame_bytes + i];
  }
  return out;
}

}  // namespace

Bytes EncodeDstFrame(const uint8_t* planes, uint32_t channels, uint32_t frame_bytes,
                     const DstShape& shape) {
  if (shape.kind == DstFrameKind::kPlain) return PlainFrame(planes, channels, frame_bytes);
  const uint64_t frame_bits = uint64_t{frame_bytes} * 8;

  // Segments: channels alike unless asked otherwise; one mapping for all needs equal counts.
  int filter_counts[kMaxChannels], table_counts[kMaxChannels];
  for (uint32_t ch = 0; ch < channels; ++ch) {
    const bool vary = shape.channels_differ && !shape.one_map;
    const int fs = std::clamp(shape.filter_segments, 1, kMaxFilterSegments);
    const int ts = std::clamp(shape.table_segments, 1, kMaxTableSegments);
    filter_counts[ch] = vary ? fs - static_cast<int>(ch) % fs : fs;
    table_counts[ch] = vary ? ts - static_cast<int>(ch) % ts : ts;
  }
  const Segmentation fseg =
      MakeSegments(filter_counts, channels, frame_bytes, kFilterMinBits, shape.resolution, false);
  Segmentation tseg = fseg;
  if (shape.tables_own_segments) {
    if (!shape.tables_own_map) {
      // Tables mapped as the filters need as many segments: the same count, other lengths.
      for (uint32_t ch = 0; ch < channels; ++ch)
        table_counts[ch] = static_cast<int>(fseg.ends[ch].size());
      tseg =
          MakeSegments(table_counts, channels, frame_bytes, kTableMinBits, shape.resolution, true);
    } else {
      tseg =
          MakeSegments(table_counts, channels, frame_bytes, kTableMinBits, shape.resolution, false);
    }
  }
  const bool same_fseg = !shape.channels_differ || shape.one_map;
  const bool same_tseg = same_fseg;

  auto filter_key = [&](uint32_t ch, int s) {
    return shape.share ? static_cast<int>(ch / 2) * 2 + s % 2 : static_cast<int>(ch) * 8 + s;
  };
  auto table_key = [&](uint32_t ch, int s) {
    return shape.share ? static_cast<int>(ch % 2) * 3 + s % 3 : static_cast<int>(ch) * 8 + s;
  };
  const Mapping fmap = MakeMapping(fseg, channels, shape.one_map, filter_key);
  const Mapping tmap =
      shape.tables_own_map ? MakeMapping(tseg, channels, shape.one_map, table_key) : fmap;

  // Filters, fitted over the segments that share each; later filters a little shorter so that
  // one frame holds several lengths.
  std::vector<std::vector<int>> filters(fmap.count);
  for (int f = 0; f < fmap.count; ++f) {
    std::vector<Region> regions;
    for (uint32_t ch = 0; ch < channels; ++ch) {
      uint64_t begin = 0;
      for (size_t s = 0; s < fseg.ends[ch].size(); ++s) {
        if (fmap.index[ch][s] == f)
          regions.push_back({planes + ch * frame_bytes, begin, fseg.ends[ch][s] * 8ull});
        begin = fseg.ends[ch][s] * 8ull;
      }
    }
    const int order = std::clamp(shape.order - 3 * f, 1, kMaxOrder);
    filters[f] = FitFilter(regions, order);
  }

  // Each bit's prediction and whether it is right.
  std::vector<ByteTables> lookup;
  for (const auto& c : filters) lookup.emplace_back(c);
  std::vector<std::vector<int16_t>> pred(channels, std::vector<int16_t>(frame_bits));
  bool half_prob[kMaxChannels];
  uint32_t half_prob_bits[kMaxChannels];
  for (uint32_t ch = 0; ch < channels; ++ch) {
    half_prob[ch] = shape.half_prob && ch % 2 == 0;
    half_prob_bits[ch] =
        half_prob[ch] ? static_cast<uint32_t>(filters[fmap.index[ch][0]].size()) : 0;
    const uint8_t* plane = planes + ch * frame_bytes;
    uint64_t lo = 0xAAAAAAAAAAAAAAAAull, hi = lo;  // bit q: the bit q+1 back
    size_t s = 0;
    for (uint64_t i = 0; i < frame_bits; ++i) {
      while (fseg.ends[ch][s] * 8ull <= i) ++s;
      const ByteTables& t = lookup[fmap.index[ch][s]];
      int sum = 0;
      for (int g = 0; g < t.groups; ++g) {
        const int byte = static_cast<int>(((g < 8 ? lo >> (8 * g) : hi >> (8 * (g - 8)))) & 255);
        sum += t.sum[g * 256 + byte];
      }
      pred[ch][i] = static_cast<int16_t>(static_cast<uint16_t>(sum));
      hi = hi << 1 | lo >> 63;
      lo = lo << 1 | static_cast<uint64_t>(BitAt(plane, i));
    }
  }

  // Tables: the error rate of each prediction size, over the segments that share each.
  std::vector<std::vector<int>> tables(tmap.count);
  for (int t = 0; t < tmap.count; ++t) {
    uint64_t total[kMaxTableLength] = {}, wrong[kMaxTableLength] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) {
      const uint8_t* plane = planes + ch * frame_bytes;
      uint64_t begin = 0;
      for (size_t s = 0; s < tseg.ends[ch].size(); ++s) {
        const uint64_t end = tseg.ends[ch][s] * 8ull;
        if (tmap.index[ch][s] == t) {
          for (uint64_t i = std::max<uint64_t>(begin, half_prob_bits[ch]); i < end; ++i) {
            const int p = pred[ch][i];
            const int bin = std::min((p < 0 ? -p : p) >> 3, kMaxTableLength - 1);
            ++total[bin];
            wrong[bin] += BitAt(plane, i) != (p >= 0);
          }
        }
        begin = end;
      }
    }
    int length = 1;
    for (int b = 0; b < kMaxTableLength; ++b) {
      if (total[b]) length = b + 1;
    }
    for (int b = 0; b < length; ++b) {
      const double chance = (wrong[b] + 0.5) / (total[b] + 1.0);
      tables[t].push_back(std::clamp(static_cast<int>(std::lround(256 * chance)), 1, 128));
    }
  }

  BitWriter w;
  w.Put(1, 1);
  w.Put(!shape.tables_own_segments, 1);
  WriteSegments(w, fseg, channels, frame_bytes, kFilterMinBits, same_fseg);
  if (shape.tables_own_segments)
    WriteSegments(w, tseg, channels, frame_bytes, kTableMinBits, same_tseg);
  w.Put(!shape.tables_own_map, 1);
  WriteMapping(w, fmap, channels, shape.one_map);
  if (shape.tables_own_map) WriteMapping(w, tmap, channels, shape.one_map);
  for (uint32_t ch = 0; ch < channels; ++ch) w.Put(half_prob[ch], 1);
  for (const auto& c : filters) {
    w.Put(static_cast<uint32_t>(c.size() - 1), 7);
    WriteValues(w, c, 9, 0, kFilterPredictors, shape.coef_method);
  }
  for (const auto& t : tables) {
    w.Put(static_cast<uint32_t>(t.size() - 1), 6);
    WriteValues(w, t, 7, 1, kTablePredictors, shape.table_method);
  }
  w.Put(0, 1);

  ArithmeticEncoder ac(w.bits);
  uint32_t first = static_cast<uint32_t>(filters[0][0]) & 127, reversed = 0;
  for (int b = 0; b < 7; ++b) reversed |= ((first >> b) & 1) << (6 - b);
  ac.Encode(0, reversed + 1);
  std::vector<size_t> tsegment(channels, 0);
  for (uint64_t i = 0; i < frame_bits; ++i) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      while (tseg.ends[ch][tsegment[ch]] * 8ull <= i) ++tsegment[ch];
      const std::vector<int>& table = tables[tmap.index[ch][tsegment[ch]]];
      const int p = pred[ch][i];
      const int bin = std::min<int>((p < 0 ? -p : p) >> 3, static_cast<int>(table.size()) - 1);
      const uint32_t chance = i < half_prob_bits[ch] ? 128 : static_cast<uint32_t>(table[bin]);
      const int bit = BitAt(planes + ch * frame_bytes, i);
      ac.Encode(bit ^ (p < 0), chance);
    }
  }
  ac.Finish();
  Bytes coded = w.Pack();
  if (shape.kind == DstFrameKind::kBest && coded.size() >= 1 + channels * frame_bytes) {
    return PlainFrame(planes, channels, frame_bytes);
  }
  return coded;
}

}  // namespace dsdgen
