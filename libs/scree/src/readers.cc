#include "libs/scree/src/readers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "libs/scree/src/dsd_bits.h"

namespace scree {
namespace {

// Large enough that file reads are few and big, small enough to stay in the cache while the
// block is converted.
constexpr uint64_t kScratchBytes = 128 * 1024;

}  // namespace

uint8_t* PlaybackReader::Scratch(uint64_t bytes) {
  if (scratch_.size() < bytes) scratch_.resize(bytes);
  return scratch_.data();
}

bool PlaybackReader::ReadPairs(uint64_t first, uint64_t count, uint8_t* out) {
  if (count == 0) return true;
  if (first > Pairs() || count > Pairs() - first) return false;
  if (dst_) return dst_->ReadPairs(first, count, out);
  return layout_.container == Container::kDsf ? ReadDsf(first, count, out)
                                              : ReadDff(first, count, out);
}

bool PlaybackReader::ReadPairsPadded(int64_t first, uint64_t count, uint8_t* out) {
  const int64_t pairs = static_cast<int64_t>(Pairs());
  const int64_t end = first + static_cast<int64_t>(count);
  const int64_t lo = std::clamp<int64_t>(first, 0, pairs);
  const int64_t hi = std::clamp<int64_t>(end, 0, pairs);
  if (lo >= hi) {
    std::memset(out, rill::kDsdSilence, 2 * count);
    return true;
  }
  std::memset(out, rill::kDsdSilence, 2 * static_cast<uint64_t>(lo - first));
  std::memset(out + 2 * (hi - first), rill::kDsdSilence, 2 * static_cast<uint64_t>(end - hi));
  return ReadPairs(static_cast<uint64_t>(lo), static_cast<uint64_t>(hi - lo),
                   out + 2 * (lo - first));
}

uint64_t PlaybackReader::FileOffsetOfPair(uint64_t i) const {
  if (dst_) return dst_->FileOffsetOfPair(i);
  if (layout_.container == Container::kDff) {
    return source_.FileOffset(layout_.data_offset + i * layout_.channels);
  }
  const uint64_t b = layout_.block_size;
  return source_.FileOffset(layout_.data_offset + (i / b) * b * layout_.channels + i % b);
}

bool PlaybackReader::ReadDsf(uint64_t first, uint64_t count, uint8_t* out) {
  // Block groups hold `block` bytes of each channel in turn. Whole groups are read at once,
  // then each group's left and right blocks are interleaved (and bit-reversed) into `out`.
  const uint64_t block = layout_.block_size;
  const uint64_t group = block * layout_.channels;
  const uint64_t groups_per_read = std::max<uint64_t>(1, kScratchBytes / group);
  const bool stereo = layout_.channels > 1;
  uint8_t* scratch = Scratch(groups_per_read * group);
  while (count > 0) {
    const uint64_t g0 = first / block;
    const uint64_t end = std::min(first + count, (g0 + groups_per_read) * block);
    const uint64_t g_last = (end - 1) / block;
    const uint64_t last_end = (end - 1) % block + 1;
    const uint64_t need = (g_last - g0) * group + (stereo ? block : 0) + last_end;
    const uint64_t want = std::min((g_last - g0 + 1) * group, layout_.data_size - g0 * group);
    const int64_t got = source_.ReadAt(layout_.data_offset + g0 * group, scratch, want);
    if (got < 0 || static_cast<uint64_t>(got) < need) return false;
    for (uint64_t g = g0; g <= g_last; ++g) {
      const uint64_t from = g == g0 ? first % block : 0;
      const uint64_t to = g == g_last ? last_end : block;
      const uint8_t* left = scratch + (g - g0) * group + from;
      const uint8_t* right = stereo ? left + block : left;
      InterleavePair(left, right, to - from, out, layout_.lsb_first);
      out += 2 * (to - from);
    }
    count -= end - first;
    first = end;
  }
  return true;
}

bool PlaybackReader::ReadDff(uint64_t first, uint64_t count, uint8_t* out) {
  const uint32_t ch = layout_.channels;
  if (ch == 2) {
    // Already the playback layout: straight from the file into the caller's buffer.
    const int64_t got = source_.ReadAt(layout_.data_offset + 2 * first, out, 2 * count);
    return got == static_cast<int64_t>(2 * count);
  }
  const uint64_t per_read = std::max<uint64_t>(1, kScratchBytes / ch);
  uint8_t* scratch = Scratch(per_read * ch);
  while (count > 0) {
    const uint64_t n = std::min(count, per_read);
    const int64_t got = source_.ReadAt(layout_.data_offset + first * ch, scratch, n * ch);
    if (got != static_cast<int64_t>(n * ch)) return false;
    if (ch == 1) {
      InterleavePair(scratch, scratch, n, out, false);
    } else {
      for (uint64_t i = 0; i < n; ++i) {
        out[2 * i] = scratch[i * ch];
        out[2 * i + 1] = scratch[i * ch + 1];
      }
    }
    out += 2 * n;
    first += n;
    count -= n;
  }
  return true;
}

// --- PCM ------------------------------------------------------------------------------------

namespace {
constexpr uint64_t kFramesPerBlock = 2048;
}  // namespace

bool PcmConverter::RatesFit(uint32_t dsd_rate, uint32_t out_rate) {
  return rill::Converter::Supports(dsd_rate, out_rate);
}

uint64_t PcmConverter::FramesFor(uint64_t samples, uint32_t dsd_rate, uint32_t out_rate) {
  // samples * out_rate / dsd_rate without overflow: the ratio is a whole number.
  return samples / (dsd_rate / out_rate);
}

PcmConverter::PcmConverter(PlaybackReader& reader, uint32_t dsd_rate, uint32_t out_rate)
    : reader_(reader), converter_(dsd_rate, out_rate), step_(converter_.BytesPerFrame()) {
  // The first frame after a fresh start whose reach lies wholly in the bytes fed.
  warm_up_ = static_cast<uint64_t>((converter_.ReachBack() + static_cast<int64_t>(step_) - 1) /
                                   static_cast<int64_t>(step_));
  window_.resize(2 * kFramesPerBlock * step_);
  ready_.resize(2 * converter_.MaxFrames(window_.size()));
}

// Converts at least `count` (at most kFramesPerBlock) frames into ready_, from next_pair_ on.
bool PcmConverter::Produce(uint64_t count) {
  ready_at_ = ready_end_ = 0;
  while (ready_end_ < count) {
    const uint64_t frames = std::min<uint64_t>(kFramesPerBlock, count - ready_end_);
    if (!reader_.ReadPairsPadded(next_pair_, frames * step_, window_.data())) return false;
    next_pair_ += static_cast<int64_t>(frames * step_);
    ready_end_ +=
        converter_.Process({window_.data(), 2 * frames * step_}, ready_.data() + 2 * ready_end_);
  }
  return true;
}

bool PcmConverter::ReadFrames(uint64_t first, uint64_t count, int16_t* out) {
  if (first != next_frame_) {
    // Start afresh: output j is centred on the bytes fed from `start` plus (j - delay) frames,
    // so feeding from (first + delay - warm_up) frames makes output warm_up frame `first`.
    converter_.Reset();
    const int64_t delay = converter_.DelayFrames();
    next_pair_ = (static_cast<int64_t>(first) + delay - static_cast<int64_t>(warm_up_)) *
                 static_cast<int64_t>(step_);
    if (!Produce(warm_up_)) return false;
    ready_at_ = static_cast<size_t>(warm_up_);
    next_frame_ = first;
  }
  while (count > 0) {
    if (ready_at_ == ready_end_) {
      if (!Produce(std::min(count, kFramesPerBlock))) return false;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, ready_end_ - ready_at_));
    for (size_t i = 0; i < 2 * n; ++i) {
      const double v = std::clamp(ready_[2 * ready_at_ + i] * 32767.0, -32768.0, 32767.0);
      out[i] = static_cast<int16_t>(std::lround(v));
    }
    ready_at_ += n;
    next_frame_ += n;
    out += 2 * n;
    count -= n;
  }
  return true;
}

}  // namespace scree
