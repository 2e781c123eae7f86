// The converter against what a listener would hear: a tone at its frequency and level, full
// scale at full scale, silence as silence, the same output however the input is cut into
// pieces, and a change in the input reaching exactly the frames the converter says it does.
#include "libs/rill/src/converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "libs/rill/src/design.h"
#include "libs/rill/tests/tone_fit.h"
#include "tools/dsdgen/dsdgen.h"

namespace rill {
namespace {

constexpr uint32_t kDsd64 = dsdgen::kDsd64, kDsd512 = dsdgen::kDsd512;

std::vector<double> Convert(Converter& c, const std::vector<uint8_t>& dsd) {
  std::vector<double> out(2 * c.MaxFrames(dsd.size()));
  out.resize(2 * c.Process(dsd, out.data()));
  return out;
}

TEST(Design, FiltersPassAndStopWhereTheyShould) {
  struct Case {
    const char* what;
    std::vector<double> h;
    double pass, stop, stop_db;
  };
  const Case cases[] = {
      {"steep half-band at 88.2 kHz", HalfBand(20000.0 / 88200, 110), 20000.0 / 88200,
       24100.0 / 88200, -109},
      {"half-band 176.4 to 88.2 kHz", HalfBand(24100.0 / 176400, 160), 24100.0 / 176400,
       (88200.0 - 24100) / 176400, -155},  // the Kaiser estimate falls a few dB short
      {"Kaiser low-pass", KaiserLowPass(KaiserTaps(100, 0.05), 0.25, KaiserBeta(100)), 0.225, 0.275,
       -99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (double f = 0; f <= c.pass; f += c.pass / 50) EXPECT_NEAR(Gain(c.h, f), 1.0, 1e-5) << f;
    for (double f = c.stop; f <= 0.5; f += (0.5 - c.stop) / 50)
      EXPECT_LT(20 * std::log10(Gain(c.h, f)), c.stop_db) << f;
  }
  // Seven boxcars of 8: zero at every multiple of an eighth of the rate, 158 dB down within
  // 24.1 kHz of them at DSD64.
  const std::vector<double> b = Boxcars(8, 7);
  EXPECT_EQ(b.size(), 50u);
  for (int m = 1; m <= 4; ++m) {
    for (double d : {-24100.0, 24100.0}) {
      const double f = (m * 352800.0 + d) / kDsd64;
      if (f < 0.5) {
        EXPECT_LT(20 * std::log10(Gain(b, f)), -157.9) << m << " " << d;
      }
    }
  }
}

TEST(Converter, ATonePassesAtItsLevelAtEveryRate) {
  // The decoder opens DSD1024 files too.
  for (uint32_t rate : {kDsd64, dsdgen::kDsd128, dsdgen::kDsd256, kDsd512, 2 * kDsd512}) {
    dsdgen::FileSpec desc;
    desc.rate = rate;
    desc.payload = dsdgen::Payload::kSine;
    desc.frequency = 1000;
    desc.amplitude = 0.5;  // the SACD reference level
    desc.samples = rate / 10;
    const auto data = dsdgen::ChannelData(desc);
    const auto dsd = dsdgen::ExpectedPlayback(desc, data);
    for (uint32_t out_rate : {88200u, 176400u, 352800u}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz to " + std::to_string(out_rate) + " Hz");
      ASSERT_TRUE(Converter::Supports(rate, out_rate));
      Converter c(rate, out_rate);
      const std::vector<double> y = Convert(c, dsd);
      ASSERT_EQ(y.size() / 2, dsd.size() / 2 / c.BytesPerFrame());
      // 80 whole periods from 10 ms on, past the run-in.
      const size_t from = out_rate / 100, n = out_rate * 8 / 100;
      for (int ch = 0; ch < 2; ++ch) {
        const rill_test::ToneFit fit =
            rill_test::FitTone(&y[2 * from + ch], n, 1000, out_rate, /*stride=*/2);
        EXPECT_NEAR(20 * std::log10(fit.amplitude), -6.0206, 0.001) << "channel " << ch;
        EXPECT_LT(20 * std::log10(fit.residual / fit.amplitude), -95) << "channel " << ch;
      }
    }
  }
}

TEST(Converter, FullScaleIsFullScaleAndSilenceIsSilent) {
  struct Case {
    uint8_t byte;
    double level;
  };
  for (const Case& c : {Case{0xFF, 1.0}, Case{0x00, -1.0}, Case{0x69, 0.0}, Case{0x96, 0.0}}) {
    Converter conv(kDsd512, 176400);
    const std::vector<double> y = Convert(conv, std::vector<uint8_t>(2 * 64 * 1000, c.byte));
    ASSERT_GT(y.size(), 1000u);
    for (size_t i = y.size() - 200; i < y.size(); ++i)
      EXPECT_NEAR(y[i], c.level, 1e-9) << int(c.byte) << " at " << i;
  }
}

TEST(Converter, PiecesOfAnySizeGiveTheSameOutputAndResetStartsAfresh) {
  const uint32_t seed = 20240611;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::vector<uint8_t> dsd(2 * 20000);
  for (auto& b : dsd) b = static_cast<uint8_t>(rng());
  Converter c(dsdgen::kDsd128, 176400);
  const std::vector<double> whole = Convert(c, dsd);
  c.Reset();
  std::vector<double> pieces;
  for (size_t at = 0; at < dsd.size();) {
    const size_t n = std::min(dsd.size() - at, 2 * static_cast<size_t>(rng() % 3000));
    const auto part = Convert(c, std::vector<uint8_t>(dsd.begin() + at, dsd.begin() + at + n));
    pieces.insert(pieces.end(), part.begin(), part.end());
    at += n;
  }
  EXPECT_EQ(pieces, whole);
}

// One byte changed in the middle of silence: only the frames whose reach covers it change, and
// the change is centred where the delay says.
TEST(Converter, AChangeReachesExactlyTheFramesItShould) {
  for (uint32_t rate : {kDsd64, kDsd512}) {
    for (uint32_t out_rate : {88200u, 352800u}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz to " + std::to_string(out_rate) + " Hz");
      Converter c(rate, out_rate);
      const int64_t step = c.BytesPerFrame();
      const int64_t at = 100 * step + step / 2;
      const int64_t frames = 100 + c.DelayFrames() + c.ReachBack() / step + 100;
      std::vector<uint8_t> dsd(static_cast<size_t>(2 * frames * step), 0x69);
      const std::vector<double> quiet = Convert(c, dsd);
      c.Reset();
      dsd[2 * at] = 0xFF;
      const std::vector<double> click = Convert(c, dsd);
      ASSERT_EQ(click.size(), quiet.size());
      int64_t peak = 0;
      for (int64_t j = 0; j < static_cast<int64_t>(quiet.size() / 2); ++j) {
        const bool reached = at >= j * step - c.ReachBack() && at <= j * step + c.ReachAhead();
        const double d = std::fabs(click[2 * j] - quiet[2 * j]);
        if (!reached) {
          EXPECT_EQ(d, 0.0) << "frame " << j;
        }
        if (d > std::fabs(click[2 * peak] - quiet[2 * peak])) peak = j;
        EXPECT_EQ(click[2 * j + 1], quiet[2 * j + 1]) << "the other channel, frame " << j;
      }
      EXPECT_NEAR(static_cast<double>(peak), static_cast<double>(at / step + c.DelayFrames()), 1);
    }
  }
}

}  // namespace
}  // namespace rill
