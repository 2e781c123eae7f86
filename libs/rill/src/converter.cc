// The converter is a cascade of linear-phase FIR filters, each as short as its job allows:
//
// 1. On the one-bit stream, down to 352.8 kHz at once: seven boxcars of the decimation's length
//    in a row (a cascaded integrator-comb response). Its zeros sit on every multiple of
//    352.8 kHz, where the bands lie that would fold onto 0 - 24.1 kHz, and it holds them 158 dB
//    down. It is evaluated from tables, one per byte position of the filter, holding the sum of
//    that byte's eight taps for every byte value: seven look-ups per input byte at any DSD rate.
// 2. Two half-band decimators, to 176.4 and to 88.2 kHz, keeping 0 - 24.1 kHz free of aliases.
// 3. At 88.2 kHz, a short equaliser that undoes the first stage's droop (0.3 dB at 20 kHz),
//    then the steep filter: flat to 20 kHz, 110 dB down from 24.1 kHz. Its cut-off falls on a
//    quarter of its rate, so it is a half-band filter too and half its taps are zero.
// 4. Half-band interpolators by 2 for 176.4 and 352.8 kHz.
//
// Everything after the tables is double precision, one plane per channel: the generated test
// signals at DSD256 and above carry less than -160 dB of noise in the audio band, and the
// converter must not add its own. Each filter sums its taps from the smallest to the largest.
// The inner loop computes a block of outputs in registers, one tap at a time, which the
// compiler vectorises; on CPUs with AVX2 and FMA a second build of it is chosen once, when the
// converter is made.
#include "libs/rill/src/converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "libs/rill/src/design.h"

namespace rill {
namespace {

constexpr double kPassHz = 20000;  // flat to here
constexpr double kStopHz = 24100;  // 88.2 kHz - 64.1 kHz: the steep filter's stop-band edge
constexpr uint32_t kFirstRate = 4 * kBaseRate;  // 352.8 kHz
constexpr int kBoxcars = 7;
constexpr int kEqualiserHalf = 4;
constexpr double kHalfBandAtten = 160;
constexpr double kSteepAtten = 110;
constexpr size_t kChunk = 4096;  // input byte pairs converted at a time
constexpr size_t kBlock = 16;    // outputs a filter computes at once, in registers

struct Tap {
  double coef;
  uint32_t phase;
  int32_t offset;
};

// out[m] = sum over taps of coef * src[phase][m + offset], for m < count.
template <int kVariant>
void RunTapsImpl(const Tap* taps, size_t ntaps, const double* const* src, double* out,
                 size_t count) {
  size_t m0 = 0;
  for (; m0 + kBlock <= count; m0 += kBlock) {
    double acc[kBlock] = {};
    for (size_t t = 0; t < ntaps; ++t) {
      const double c = taps[t].coef;
      const double* s = src[taps[t].phase] + taps[t].offset + m0;
      for (size_t u = 0; u < kBlock; ++u) acc[u] += c * s[u];
    }
    for (size_t u = 0; u < kBlock; ++u) out[m0 + u] = acc[u];
  }
  for (; m0 < count; ++m0) {
    double acc = 0;
    for (size_t t = 0; t < ntaps; ++t)
      acc += taps[t].coef * src[taps[t].phase][taps[t].offset + m0];
    out[m0] = acc;
  }
}

using RunTapsFn = void (*)(const Tap*, size_t, const double* const*, double*, size_t);

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void RunTapsAvx2(const Tap* taps, size_t ntaps,
                                                     const double* const* src, double* out,
                                                     size_t count) {
  RunTapsImpl<1>(taps, ntaps, src, out, count);
}
#endif

RunTapsFn ChooseRunTaps() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return RunTapsAvx2;
#endif
  return RunTapsImpl<0>;
}

// Taps ordered from the smallest magnitude to the largest; zero taps left out.
std::vector<Tap> SortedTaps(const std::vector<double>& h, bool phases) {
  std::vector<Tap> taps;
  for (size_t i = 0; i < h.size(); ++i) {
    if (h[i] == 0) continue;
    const int32_t o = static_cast<int32_t>(i);
    taps.push_back(phases ? Tap{h[i], static_cast<uint32_t>(o & 1), o >> 1} : Tap{h[i], 0, o});
  }
  std::stable_sort(taps.begin(), taps.end(), [](const Tap& a, const Tap& b) {
    return std::fabs(a.coef) < std::fabs(b.coef);
  });
  return taps;
}

// Index maps of a stage: output m depends on inputs [Lo(m), Hi(m)] and is centred on Centre(m).
struct Reach {
  int64_t lo, hi;
  double centre;
};

}  // namespace

struct Converter::Stage {
  enum class Kind { kDecimate, kPlain, kInterpolate };

  Stage(Kind k, const std::vector<double>& h, RunTapsFn fn) : kind(k), run(fn) {
    span = static_cast<int>(h.size());
    if (kind == Kind::kInterpolate) {
      // Zero-stuffed input filtered with 2h: even outputs take the even taps over the input,
      // odd outputs only the centre tap. See Run.
      const int k4 = (span - 3) / 4;  // span = 4K + 3
      std::vector<double> even;
      for (int i = 0; i < span; i += 2) even.push_back(2 * h[i]);
      taps = SortedTaps(even, false);
      odd_gain = 2 * h[span / 2];
      odd_offset = k4 + 1;
      history = static_cast<int>(even.size()) - 1;
    } else {
      taps = SortedTaps(h, kind == Kind::kDecimate);
      history = span - 1;
    }
  }

  void Reset() {
    for (auto& b : buf) std::fill(b.begin(), b.begin() + history, 0.0f);
    fill = static_cast<size_t>(history);
  }

  void Allocate(size_t max_in) {
    for (auto& b : buf) b.assign(static_cast<size_t>(history) + max_in + 4, 0.0f);
    // Only a decimator splits its input into phases, and only an interpolator keeps its even
    // outputs apart.
    if (kind == Kind::kDecimate) {
      for (auto& p : phase) p.assign(max_in + static_cast<size_t>(span) + 4, 0.0f);
    }
    if (kind == Kind::kInterpolate) scratch.assign(max_in + 4, 0.0f);
    Reset();
  }

  Reach Map(int64_t lo, int64_t hi, double centre) const {
    switch (kind) {
      case Kind::kDecimate:
        return {2 * lo - (span - 1), 2 * hi, 2 * centre - (span - 1) / 2.0};
      case Kind::kPlain:
        return {lo - (span - 1), hi, centre - (span - 1) / 2.0};
      case Kind::kInterpolate: {
        auto half = [](int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
        return {half(lo) - history, half(hi), centre / 2 - (span - 1) / 4.0};
      }
    }
    return {lo, hi, centre};
  }

  // Appends n samples per channel and writes the outputs they complete; returns their count.
  size_t Run(const std::array<double*, 2>& in, size_t n, const std::array<double*, 2>& out) {
    const size_t total = fill + n;
    size_t produced = 0, used = 0;
    if (kind == Kind::kDecimate) {
      produced = total >= static_cast<size_t>(span) ? (total - span) / 2 + 1 : 0;
      used = 2 * produced;
    } else {
      produced = total >= static_cast<size_t>(history) + 1 ? total - history : 0;
      used = produced;
    }
    for (int ch = 0; ch < 2; ++ch) {
      double* b = buf[ch].data();
      std::memcpy(b + fill, in[ch], n * sizeof(double));
      if (produced > 0) {
        if (kind == Kind::kDecimate) {
          const size_t len = produced + static_cast<size_t>(span) / 2;
          double* e = phase[0].data();
          double* o = phase[1].data();
          for (size_t i = 0; i < len; ++i) {
            e[i] = b[2 * i];
            o[i] = 2 * i + 1 < total ? b[2 * i + 1] : 0.0f;
          }
          const double* src[2] = {e, o};
          run(taps.data(), taps.size(), src, out[ch], produced);
        } else if (kind == Kind::kPlain) {
          const double* src[1] = {b};
          run(taps.data(), taps.size(), src, out[ch], produced);
        } else {
          const double* src[1] = {b};
          double* even = scratch.data();
          run(taps.data(), taps.size(), src, even, produced);
          double* o = out[ch];
          for (size_t s = 0; s < produced; ++s) {
            o[2 * s] = even[s];
            o[2 * s + 1] = odd_gain * b[s + odd_offset];
          }
        }
      }
      std::memmove(b, b + used, (total - used) * sizeof(double));
    }
    fill = total - used;
    return kind == Kind::kInterpolate ? 2 * produced : produced;
  }

  Kind kind;
  RunTapsFn run;
  int span = 0;     // taps of the filter at its input rate (interpolator: at its output rate)
  int history = 0;  // input samples kept from one call to the next
  std::vector<Tap> taps;
  double odd_gain = 1;
  size_t odd_offset = 0;
  std::array<std::vector<double>, 2> buf, phase;
  std::vector<double> scratch;
  size_t fill = 0;
};

bool Converter::Supports(uint32_t dsd_rate, uint32_t out_rate) {
  bool dsd_ok = false;
  for (uint32_t r = kDsd64Rate; r <= 16 * kDsd64Rate; r *= 2) dsd_ok = dsd_ok || r == dsd_rate;
  return dsd_ok && SupportsOutRate(out_rate);
}

bool Converter::SupportsOutRate(uint32_t out_rate) {
  return out_rate == kBaseRate || out_rate == 2 * kBaseRate || out_rate == 4 * kBaseRate;
}

Converter::Converter(uint32_t dsd_rate, uint32_t out_rate)
    : dsd_rate_(dsd_rate), out_rate_(out_rate), step_(dsd_rate / out_rate / 8) {
  const RunTapsFn run = ChooseRunTaps();
  const int decimation = static_cast<int>(dsd_rate / kFirstRate);  // bits per first-stage output
  step1_ = static_cast<size_t>(decimation / 8);

  // Stage 1. Tap 0 meets the newest bit; the taps past the boxcars' length are zero padding up
  // to whole bytes. Table k holds the taps that meet the byte k positions before the newest; bit
  // 7 of a byte is its earliest sample, a 1 bit is +1 and a 0 bit -1. Tables are stored from the
  // oldest byte position to the newest.
  const std::vector<double> h = Boxcars(decimation, kBoxcars);
  bytes_ = static_cast<int>((h.size() + 7) / 8);
  tables_.assign(static_cast<size_t>(bytes_) * 256, 0.0);
  for (int k = 0; k < bytes_; ++k) {
    for (int v = 0; v < 256; ++v) {
      double acc = 0;
      for (int j = 0; j < 8; ++j) {
        const size_t tap = static_cast<size_t>(8 * k + 7 - j);
        if (tap < h.size()) acc += h[tap] * (((v >> (7 - j)) & 1) ? 1.0 : -1.0);
      }
      tables_[static_cast<size_t>(bytes_ - 1 - k) * 256 + static_cast<size_t>(v)] = acc;
    }
  }

  for (uint32_t r = kFirstRate; r > kBaseRate; r /= 2) {
    stages_.push_back(std::make_unique<Stage>(Stage::Kind::kDecimate,
                                              HalfBand(kStopHz / r, kHalfBandAtten), run));
  }
  // The boxcars' droop, seen at 88.2 kHz (f a fraction of it); the half-band stages are flat to
  // far beyond 20 kHz.
  const auto boxcar_gain = [&](double f) {
    const double x = M_PI * f * kBaseRate / dsd_rate;
    if (x == 0) return 1.0;
    return std::pow(std::fabs(std::sin(x * decimation) / (decimation * std::sin(x))), kBoxcars);
  };
  std::vector<double> eq = Equaliser(kEqualiserHalf, kPassHz / kBaseRate, boxcar_gain);
  double eq_sum = 0;
  for (double v : eq) eq_sum += v;
  for (double& v : eq) v /= eq_sum;  // exactly 1 at DC: full scale stays full scale
  stages_.push_back(std::make_unique<Stage>(Stage::Kind::kPlain, eq, run));
  stages_.push_back(std::make_unique<Stage>(Stage::Kind::kPlain,
                                            HalfBand(kPassHz / kBaseRate, kSteepAtten), run));
  for (uint32_t r = 2 * kBaseRate; r <= out_rate; r *= 2) {
    stages_.push_back(std::make_unique<Stage>(Stage::Kind::kInterpolate,
                                              HalfBand(kStopHz / r, kHalfBandAtten), run));
  }

  for (auto& b : bytes_buf_) b.assign(static_cast<size_t>(bytes_) + kChunk, 0);
  for (auto& v : a_) v.assign(2 * kChunk + 8, 0.0);
  for (auto& v : b_) v.assign(2 * kChunk + 8, 0.0);
  for (auto& s : stages_) s->Allocate(2 * kChunk);
  Reset();

  // Where output j reaches in the input, through every stage back to the bytes. Stage 1's
  // output m reads buffer bytes [m * step1, m * step1 + bytes_) after a history of
  // bytes_ - step1 bytes; its centre lies (length - 1) / 2 bits before its newest bit.
  const int64_t s1 = static_cast<int64_t>(step1_);
  const int64_t hist = bytes_ - s1;
  const double centre_back_bits = (static_cast<double>(h.size()) - 1) / 2;
  double centre_at_0 = 0;
  for (int64_t j = 0; j < 64; ++j) {
    Reach r{j, j, static_cast<double>(j)};
    for (auto it = stages_.rbegin(); it != stages_.rend(); ++it)
      r = (*it)->Map(r.lo, r.hi, r.centre);
    const int64_t lo = r.lo * s1 - hist;
    const int64_t hi = r.hi * s1 + s1 - 1;
    const double centre = ((r.centre + 1) * 8 * s1 - 1 - centre_back_bits) / 8;  // in bytes
    reach_back_ = std::max<int64_t>(reach_back_, j * step_ - lo);
    reach_ahead_ = std::max<int64_t>(reach_ahead_, hi - j * static_cast<int64_t>(step_));
    if (j == 0) centre_at_0 = centre;
  }
  delay_frames_ = static_cast<uint32_t>(std::lround(-centre_at_0 / step_));
}

Converter::~Converter() = default;

void Converter::Reset() {
  const size_t hist = static_cast<size_t>(bytes_) - step1_;
  for (auto& b : bytes_buf_) std::fill(b.begin(), b.begin() + static_cast<long>(hist), kDsdSilence);
  bytes_fill_ = hist;
  for (auto& s : stages_) s->Reset();
}

size_t Converter::Process(std::span<const uint8_t> dsd, double* out) {
  size_t frames = 0;
  size_t pairs = dsd.size() / 2;
  const uint8_t* p = dsd.data();
  while (pairs > 0) {
    const size_t n = std::min(pairs, kChunk);
    frames += RunChunk(p, n, out + 2 * frames);
    p += 2 * n;
    pairs -= n;
  }
  return frames;
}

size_t Converter::RunChunk(const uint8_t* dsd, size_t pairs, double* out) {
  uint8_t* bl = bytes_buf_[0].data();
  uint8_t* br = bytes_buf_[1].data();
  for (size_t i = 0; i < pairs; ++i) {
    bl[bytes_fill_ + i] = dsd[2 * i];
    br[bytes_fill_ + i] = dsd[2 * i + 1];
  }
  const size_t total = bytes_fill_ + pairs;
  const size_t nb = static_cast<size_t>(bytes_);
  const size_t produced = total >= nb ? (total - nb) / step1_ + 1 : 0;
  double* ol = a_[0].data();
  double* orr = a_[1].data();
  const double* t = tables_.data();
  for (size_t i = 0; i < produced; ++i) {
    // Four partial sums per channel, so that the additions do not wait on each other.
    double l[4] = {0, 0, 0, 0}, r[4] = {0, 0, 0, 0};
    const uint8_t* pl = bl + i * step1_;
    const uint8_t* pr = br + i * step1_;
    size_t k = 0;
    for (; k + 4 <= nb; k += 4) {
      for (size_t u = 0; u < 4; ++u) {
        l[u] += t[(k + u) * 256 + pl[k + u]];
        r[u] += t[(k + u) * 256 + pr[k + u]];
      }
    }
    for (size_t u = 0; k < nb; ++k, ++u) {
      l[u] += t[k * 256 + pl[k]];
      r[u] += t[k * 256 + pr[k]];
    }
    ol[i] = (l[0] + l[1]) + (l[2] + l[3]);
    orr[i] = (r[0] + r[1]) + (r[2] + r[3]);
  }
  const size_t used = produced * step1_;
  std::memmove(bl, bl + used, total - used);
  std::memmove(br, br + used, total - used);
  bytes_fill_ = total - used;

  std::array<double*, 2> in = {a_[0].data(), a_[1].data()};
  std::array<double*, 2> next = {b_[0].data(), b_[1].data()};
  size_t n = produced;
  for (auto& s : stages_) {
    n = s->Run(in, n, next);
    std::swap(in, next);
  }
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = in[0][i];
    out[2 * i + 1] = in[1][i];
  }
  return n;
}

}  // namespace rill
