// The fades: a converter frame "hears" the library's silence when any byte it depends on (its
// reach, which the converter states) is silence the library filled in. Such frames are muted,
// and the frames within a fade's length of them are scaled by a raised cosine of the distance,
// so the sound fades out before a gap and in after it, whatever caused the gap: the lead-in,
// the tail, a pause or a callback that ran short. The output is held back by one fade's length
// so that a gap is known before the fade-out towards it is played.
//
// The sample formats are the rows of one constexpr table, packed by one template loop, as the
// DSD wire formats are in packing.cpp.
#include "libs/fell/src/pcm_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <soxr.h>

namespace fell {
namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t CeilDiv(int64_t a, int64_t b) {
  return -FloorDiv(-a, b);
}

// Each sample format as one row: how a sample becomes its bytes. An integer format holds a
// signed integer of `bits` bits (TPDF-dithered at 24 bits or fewer), limited to its range, in
// the low `bytes` bytes of its two's complement, little-endian; `bits` 0 is a 32-bit float,
// limited to +-1.
struct PcmLayout {
  PcmFormat format;
  const char* name;
  uint8_t bytes;
  uint8_t bits;
  bool dithered;
};
constexpr std::array<PcmLayout, 5> kPcmLayouts = {{
    {PcmFormat::kS32Le, "S32_LE", 4, 32, false},
    {PcmFormat::kFloatLe, "FLOAT_LE", 4, 0, false},
    {PcmFormat::kS24Le, "S24_LE", 4, 24, true},
    {PcmFormat::kS24_3Le, "S24_3LE", 3, 24, true},
    {PcmFormat::kS16Le, "S16_LE", 2, 16, true},
}};
static_assert(std::all_of(kPcmLayouts.begin(), kPcmLayouts.end(),
                          [](const PcmLayout& l) {
                            return &l == &kPcmLayouts[static_cast<size_t>(l.format)];
                          }),
              "a format's row stands at the format's value");

constexpr const PcmLayout& LayoutOf(PcmFormat f) {
  return kPcmLayouts[static_cast<size_t>(f)];
}

// One draw of TPDF dither, +-1 LSB: two uniform variables from one xorshift step, summed.
double TpdfDither(uint64_t& state) {
  uint64_t s = state;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  state = s;
  const uint64_t r = s * 0x2545F4914F6CDD1Dull;
  return (static_cast<double>(r >> 32) + static_cast<double>(r & 0xFFFFFFFFu)) / 4294967296.0 - 1.0;
}

// Writes `n` samples in format F from its row; returns how many were limited.
template <PcmFormat F>
uint64_t PackAs(const double* x, size_t n, uint8_t* out, uint64_t& dither_state) {
  constexpr PcmLayout kRow = LayoutOf(F);
  uint64_t limited = 0;
  for (size_t i = 0; i < n; ++i, out += kRow.bytes) {
    if constexpr (kRow.bits == 0) {
      double v = x[i];
      if (v > 1.0 || v < -1.0) {
        v = v > 1.0 ? 1.0 : -1.0;
        ++limited;
      }
      const float f = static_cast<float>(v);
      std::memcpy(out, &f, sizeof f);
    } else {
      constexpr double kScale = static_cast<double>(uint64_t{1} << (kRow.bits - 1));
      double q = std::nearbyint(x[i] * kScale + (kRow.dithered ? TpdfDither(dither_state) : 0.0));
      if (q > kScale - 1) {
        q = kScale - 1;
        ++limited;
      } else if (q < -kScale) {
        q = -kScale;
        ++limited;
      }
      const auto v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int64_t>(q)));
      for (size_t b = 0; b < kRow.bytes; ++b) out[b] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
  return limited;
}

// PackAs for each row, at the row's place.
using Packer = uint64_t (*)(const double* x, size_t n, uint8_t* out, uint64_t& dither_state);
template <size_t... I>
constexpr std::array<Packer, sizeof...(I)> MakePackers(std::index_sequence<I...>) {
  return {&PackAs<kPcmLayouts[I].format>...};
}
constexpr auto kPackers = MakePackers(std::make_index_sequence<kPcmLayouts.size()>());

}  // namespace

const char* PcmFormatName(PcmFormat f) {
  return LayoutOf(f).name;
}

size_t PcmBytesPerSample(PcmFormat f) {
  return LayoutOf(f).bytes;
}

PcmStream::PcmStream(double dsd_rate, uint32_t device_rate, PcmFormat format)
    : format_(format),
      converter_(static_cast<uint32_t>(dsd_rate),
                 rill::Converter::SupportsOutRate(device_rate) ? device_rate : rill::kBaseRate),
      fade_frames_(std::max<int64_t>(
          1, std::llround(kFadeSeconds * static_cast<double>(converter_.out_rate())))) {}

std::unique_ptr<PcmStream> PcmStream::Make(double dsd_rate, uint32_t device_rate, PcmFormat format,
                                           uint32_t max_period_bytes, std::string* error) {
  if (!rill::Converter::Supports(static_cast<uint32_t>(dsd_rate), rill::kBaseRate)) {
    *error = "no converter for this DSD rate";
    return nullptr;
  }
  std::unique_ptr<PcmStream> s(new PcmStream(dsd_rate, device_rate, format));
  const size_t max_frames = s->converter_.MaxFrames(2 * size_t{max_period_bytes});
  const size_t held = static_cast<size_t>(s->fade_frames_) + max_frames;
  s->pending_.assign(2 * held, 0.0);
  size_t out_frames = held;
  if (!rill::Converter::SupportsOutRate(device_rate)) {
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
    s->resampler_ = soxr_create(s->converter_.out_rate(), device_rate, 2, &err, &io, &q, nullptr);
    if (!s->resampler_ || err) {
      *error = std::string("soxr_create: ") + (err ? err : "failed");
      return nullptr;
    }
    out_frames = held * device_rate / s->converter_.out_rate() + 1024;
    s->resampled_.assign(2 * out_frames, 0.0);
  }
  s->packed_.assign(out_frames * s->frame_bytes(), 0);
  // Before the run everything is silence.
  for (int c = 0; c < 2; ++c) {
    s->MarkFill(c, std::numeric_limits<int64_t>::min() / 4, 0);
  }
  return s;
}

PcmStream::~PcmStream() {
  if (resampler_) soxr_delete(resampler_);
}

void PcmStream::MarkFill(int channel, int64_t first_byte, int64_t end_byte) {
  const int64_t step = converter_.BytesPerFrame();
  const Range r{CeilDiv(first_byte - converter_.ReachAhead(), step),
                FloorDiv(end_byte - 1 + converter_.ReachBack(), step)};
  Ranges& rs = blocked_[channel];
  if (rs.count > 0 && r.first <= rs.r[rs.count - 1].last + 1) {
    rs.r[rs.count - 1].last = std::max(rs.r[rs.count - 1].last, r.last);
  } else if (rs.count == Ranges::kMax) {
    rs.r[rs.count - 1].last = r.last;  // cannot happen in practice; mute rather than click
  } else {
    rs.r[rs.count++] = r;
  }
}

void PcmStream::Prune(int channel, int64_t frame) {
  // Ranges that ended more than a fade before `frame` matter neither to it nor to a later frame.
  Ranges& rs = blocked_[channel];
  size_t drop = 0;
  while (drop + 1 < rs.count && rs.r[drop].last < frame - fade_frames_) ++drop;
  if (drop > 0) {
    std::copy(rs.r + drop, rs.r + rs.count, rs.r);
    rs.count -= drop;
  }
}

bool PcmStream::Unfaded(int channel, int64_t first, int64_t last) const {
  const Ranges& rs = blocked_[channel];
  for (size_t i = 0; i < rs.count; ++i) {
    const Range& r = rs.r[i];
    if (r.last > first - fade_frames_ && r.first < last + fade_frames_) return false;
  }
  return true;
}

double PcmStream::Gain(int channel, int64_t frame) const {
  const Ranges& rs = blocked_[channel];
  int64_t distance = fade_frames_;
  for (size_t i = 0; i < rs.count; ++i) {
    const Range& r = rs.r[i];
    if (frame >= r.first && frame <= r.last) return 0.0;
    if (r.last < frame) distance = std::min(distance, frame - r.last);
    if (r.first > frame) {
      distance = std::min(distance, r.first - frame);
      break;
    }
  }
  if (distance >= fade_frames_) return 1.0;
  return 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(distance) / fade_frames_);
}

std::span<const uint8_t> PcmStream::Convert(std::span<const uint8_t> dsd, const PeriodFill& fill) {
  const int64_t n = static_cast<int64_t>(dsd.size() / 2);
  for (int c = 0; c < 2; ++c) {
    const int64_t w = std::min<int64_t>(fill.written[c], n);
    if (w < n) MarkFill(c, bytes_in_ + w, bytes_in_ + n);
  }
  bytes_in_ += n;
  pending_frames_ += converter_.Process(dsd, pending_.data() + 2 * pending_frames_);

  const size_t ready = pending_frames_ > static_cast<size_t>(fade_frames_)
                           ? pending_frames_ - static_cast<size_t>(fade_frames_)
                           : 0;
  double* p = pending_.data();
  if (ready > 0) {
    const int64_t last = frames_out_ + static_cast<int64_t>(ready) - 1;
    for (int c = 0; c < 2; ++c) {
      // Most periods lie far from any gap: their gain is 1 throughout.
      if (!Unfaded(c, frames_out_, last)) {
        for (size_t i = 0; i < ready; ++i) {
          const double g = Gain(c, frames_out_ + static_cast<int64_t>(i));
          if (g != 1.0) p[2 * i + c] *= g;
        }
      }
      Prune(c, last);
    }
    frames_out_ += static_cast<int64_t>(ready);
  }
  size_t packed = ready;
  if (resampler_) {
    size_t done_in = 0;
    const size_t cap = resampled_.size() / 2;
    soxr_process(resampler_, p, ready, &done_in, resampled_.data(), cap, &packed);
    Pack(resampled_.data(), packed, packed_.data());
  } else {
    Pack(p, ready, packed_.data());
  }
  std::memmove(p, p + 2 * ready, 2 * (pending_frames_ - ready) * sizeof(double));
  pending_frames_ -= ready;
  return {packed_.data(), packed * frame_bytes()};
}

void PcmStream::Pack(const double* x, size_t count, uint8_t* out) {
  const uint64_t limited = kPackers[static_cast<size_t>(format_)](x, 2 * count, out, dither_state_);
  if (limited) limited_.fetch_add(limited, std::memory_order_relaxed);
}

}  // namespace fell
