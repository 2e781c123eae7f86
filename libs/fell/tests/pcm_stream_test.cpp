// The PCM stream without a device: limiting without wrap-around in every sample format, dither
// only where the format is 24 bits or fewer, and fades per channel.
#include "libs/fell/src/pcm_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tools/dsdgen/dsdgen.h"

namespace fell {
namespace {

constexpr uint32_t kPeriod = 4096;  // DSD64 bytes per channel

// Runs `dsd` through a stream in periods, every byte written by the callbacks unless
// `right_silent_from` says from which byte on the right channel is the library's silence.
std::vector<uint8_t> ConvertAll(PcmStream& s, const std::vector<uint8_t>& dsd,
                                size_t right_silent_from = ~size_t{0}) {
  std::vector<uint8_t> out;
  for (size_t at = 0; at + 2 * kPeriod <= dsd.size(); at += 2 * kPeriod) {
    PeriodFill fill;
    fill.written[0] = kPeriod;
    const size_t byte = at / 2;
    fill.written[1] = right_silent_from <= byte ? 0
                      : right_silent_from < byte + kPeriod
                          ? static_cast<uint32_t>(right_silent_from - byte)
                          : kPeriod;
    const auto part = s.Convert({dsd.data() + at, 2 * kPeriod}, fill);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

std::unique_ptr<PcmStream> Make(PcmFormat f) {
  std::string error;
  auto s = PcmStream::Make(dsdgen::kDsd64, 88200, f, kPeriod, &error);
  EXPECT_TRUE(s) << error;
  return s;
}

// Sample i of the packed output as a signed integer of the format (float: scaled to 2^31).
int64_t SampleAt(PcmFormat f, const std::vector<uint8_t>& v, size_t i) {
  switch (f) {
    case PcmFormat::kS16Le: {
      int16_t x;
      std::memcpy(&x, &v[2 * i], 2);
      return x;
    }
    case PcmFormat::kS24_3Le: {
      const int32_t x = v[3 * i] | (v[3 * i + 1] << 8) | (v[3 * i + 2] << 16);
      return (x ^ 0x800000) - 0x800000;
    }
    case PcmFormat::kFloatLe: {
      float x;
      std::memcpy(&x, &v[4 * i], 4);
      return std::llround(x * 2147483648.0);
    }
    default: {
      int32_t x;
      std::memcpy(&x, &v[4 * i], 4);
      return x;
    }
  }
}

int64_t FullScale(PcmFormat f) {
  switch (f) {
    case PcmFormat::kS16Le:
      return 32767;
    case PcmFormat::kS24Le:
    case PcmFormat::kS24_3Le:
      return 8388607;
    case PcmFormat::kFloatLe:
      return 2147483648;
    default:
      return 2147483647;
  }
}

const PcmFormat kFormats[] = {PcmFormat::kS32Le, PcmFormat::kFloatLe, PcmFormat::kS24Le,
                              PcmFormat::kS24_3Le, PcmFormat::kS16Le};

// A full-scale square wave overshoots once filtered: the peaks are held at full scale, never
// wrapped round to the other sign, and counted.
TEST(PcmStream, LimitsOvershootWithoutWrappingAndCountsIt) {
  std::vector<uint8_t> dsd(2 * kPeriod * 40);
  for (size_t i = 0; i < dsd.size() / 2; ++i)
    dsd[2 * i] = dsd[2 * i + 1] = (i / 200) % 2 ? 0x00 : 0xFF;
  for (PcmFormat f : kFormats) {
    SCOPED_TRACE(PcmFormatName(f));
    auto s = Make(f);
    const std::vector<uint8_t> out = ConvertAll(*s, dsd);
    const size_t n = out.size() / PcmBytesPerSample(f);
    ASSERT_GT(n, 10000u);
    EXPECT_GT(s->limited(), 0u);
    int64_t top = 0, bottom = 0;
    for (size_t i = 1; i < n; ++i) {
      const int64_t v = SampleAt(f, out, i), prev = SampleAt(f, out, i - 1);
      top = std::max(top, v);
      bottom = std::min(bottom, v);
      // A wrap would jump from one end of the range to the other in one sample.
      EXPECT_LT(std::llabs(v - prev), FullScale(f)) << i;
    }
    EXPECT_EQ(top, FullScale(f));
    EXPECT_EQ(bottom, f == PcmFormat::kFloatLe ? -FullScale(f) : -FullScale(f) - 1);
  }
}

// Silence stays exact at 32 bits and in float; at 24 and 16 bits it carries TPDF dither of at
// most one step either way, centred on zero.
TEST(PcmStream, DithersOnlyAtTwentyFourBitsOrFewer) {
  const std::vector<uint8_t> dsd(2 * kPeriod * 20, 0x69);
  for (PcmFormat f : kFormats) {
    SCOPED_TRACE(PcmFormatName(f));
    auto s = Make(f);
    const std::vector<uint8_t> out = ConvertAll(*s, dsd);
    const bool dithered =
        f == PcmFormat::kS24Le || f == PcmFormat::kS24_3Le || f == PcmFormat::kS16Le;
    const size_t n = out.size() / PcmBytesPerSample(f);
    ASSERT_GT(n, 10000u);
    int64_t nonzero = 0, sum = 0;
    for (size_t i = 0; i < n; ++i) {
      const int64_t v = SampleAt(f, out, i);
      EXPECT_LE(std::llabs(v), dithered ? 1 : 0) << i;
      nonzero += v != 0;
      sum += v;
    }
    if (dithered) {
      EXPECT_GT(nonzero, static_cast<int64_t>(n / 4));
      EXPECT_LT(std::llabs(sum), static_cast<int64_t>(n / 20));
    }
    EXPECT_EQ(s->limited(), 0u);
  }
}

// The right channel's callback stops in the middle of a tone: that channel fades out and stays
// silent, the left one plays on unchanged.
TEST(PcmStream, FadesEachChannelOnItsOwn) {
  dsdgen::FileSpec desc;
  desc.payload = dsdgen::Payload::kSine;
  desc.samples = uint64_t{kPeriod} * 8 * 60;
  const std::vector<uint8_t> dsd = dsdgen::ExpectedPlayback(desc, dsdgen::ChannelData(desc));
  auto whole = Make(PcmFormat::kS32Le);
  auto cut = Make(PcmFormat::kS32Le);
  const std::vector<uint8_t> a = ConvertAll(*whole, dsd);
  const std::vector<uint8_t> b = ConvertAll(*cut, dsd, kPeriod * 30 + 1234);
  ASSERT_EQ(a.size(), b.size());
  const size_t frames = a.size() / 8;
  double worst = 0;
  size_t silent_from = frames;
  for (size_t i = 0; i < frames; ++i) {
    EXPECT_EQ(SampleAt(PcmFormat::kS32Le, a, 2 * i), SampleAt(PcmFormat::kS32Le, b, 2 * i)) << i;
    const double r = SampleAt(PcmFormat::kS32Le, b, 2 * i + 1) / 2147483648.0;
    if (i > 0) {
      const double prev = SampleAt(PcmFormat::kS32Le, b, 2 * i - 1) / 2147483648.0;
      worst = std::max(worst, std::fabs(r - prev));
    }
    if (r != 0)
      silent_from = frames;
    else if (silent_from == frames)
      silent_from = i;
  }
  // The tone's own steepest step at 88.2 kHz plus a 5 ms fade's.
  EXPECT_LT(worst, 1.05 * (0.5 * 2 * M_PI * 1000 / 88200 + 0.5 * M_PI / (2 * 441)));
  const size_t cut_frame = (kPeriod * 30 + 1234) / 4;
  EXPECT_LT(silent_from, cut_frame + 200) << "silent from the cut on, allowing for the delay";
  EXPECT_GT(silent_from, cut_frame - 800);
}

}  // namespace
}  // namespace fell
