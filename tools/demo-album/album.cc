// The music is written at 44.1 kHz (a melody of plucked notes on a pentatonic scale over a slow
// bass, with an echo on the right channel) and raised to the DSD rate by linear interpolation
// before the generator's one-bit modulator: the sound only needs to be music-like, and this
// keeps the album quick to make in the sanitizer builds too.
#include "tools/demo-album/album.h"

#include <algorithm>
#include <cmath>

namespace demo {
namespace {

constexpr uint32_t kControlRate = 44'100;  // the DSD64 rate / 64
constexpr uint32_t kUpsample = dsdgen::kDsd64 / kControlRate;
constexpr double kTwoPi = 2 * M_PI;

struct Tune {
  const char* file_name;
  dsdgen::Container container;
  double seconds;
  double root_hz;
  double beat;              // seconds per melody note
  std::vector<int> melody;  // degrees of the pentatonic scale; -1 rests
  std::vector<int> bass;    // one degree per four beats
};

const std::vector<Tune>& Tunes() {
  using dsdgen::Container;
  static const std::vector<Tune> tunes = {
      {"01 Harbour Lights.dsf",
       Container::kDsf,
       5.5,
       220.0,
       0.25,
       {0, 2, 4, 5, 4, 2, 3, 1, 0, 2, 4, 7, 6, 4, 5, -1},
       {0, -2, -1, 0}},
      {"02 Copper Rain.dff",
       Container::kDff,
       4.5,
       293.66,
       0.18,
       {7, 5, 4, 5, 2, 4, 0, 2, 3, 4, 5, 7, 9, 7, 5, 4, 2, 4, 0, -1},
       {0, -3, -1, -2}},
      {"03 Slow Machine.dsf",
       Container::kDsf,
       6.0,
       174.61,
       0.4,
       {0, -1, 4, 2, 5, -1, 4, 3, 2, 0, 1, 2, -1, 0},
       {0, -1, -3, -2}},
      {"04 Weathervane.dff",
       Container::kDff,
       4.0,
       261.63,
       0.22,
       {4, 5, 7, 5, 4, 2, 4, 0, 2, 4, 5, 4, 2, 1, 0, -1, 0, 0},
       {0, -2, 0, -3}},
  };
  return tunes;
}

double Frequency(double root, int degree) {
  static constexpr int kPentatonic[] = {0, 2, 4, 7, 9};
  const int octave = degree >= 0 ? degree / 5 : -((-degree + 4) / 5);
  const int step = degree - octave * 5;
  return root * std::pow(2.0, (kPentatonic[step] + 12 * octave) / 12.0);
}

// A plucked note `u` seconds after its start.
double Note(double f, double u, double decay) {
  if (u < 0) return 0;
  const double envelope = std::min(1.0, u / 0.006) * std::exp(-u * decay);
  const double p = kTwoPi * f * u;
  return envelope * (std::sin(p) + 0.35 * std::sin(2 * p) + 0.12 * std::sin(3 * p));
}

double Melody(const Tune& tune, double t) {
  if (t < 0) return 0;
  const auto now = static_cast<long>(t / tune.beat);
  double sum = 0;
  for (long j = std::max(0L, now - 4); j <= now; ++j) {
    const int degree = tune.melody[static_cast<size_t>(j) % tune.melody.size()];
    if (degree >= 0) sum += Note(Frequency(tune.root_hz, degree), t - j * tune.beat, 5.0);
  }
  return sum;
}

double Bass(const Tune& tune, double t) {
  const double bar = 4 * tune.beat;
  const auto now = static_cast<long>(t / bar);
  double sum = 0;
  for (long j = std::max(0L, now - 1); j <= now; ++j) {
    const int degree = tune.bass[static_cast<size_t>(j) % tune.bass.size()];
    sum += Note(Frequency(tune.root_hz / 2, degree), t - j * bar, 1.6);
  }
  return sum;
}

// Both channels at the control rate, faded in and out so that a track starts and ends quietly,
// and kept well inside the modulator's stable range.
std::vector<std::vector<double>> Score(const Tune& tune, size_t frames) {
  std::vector<std::vector<double>> out(2, std::vector<double>(frames + 1));
  const double length = static_cast<double>(frames) / kControlRate;
  for (size_t i = 0; i <= frames; ++i) {
    const double t = static_cast<double>(i) / kControlRate;
    const double fade = std::min({1.0, t / 0.01, std::max(0.0, length - t) / 0.06});
    const double bass = Bass(tune, t);
    const double left = 0.22 * Melody(tune, t) + 0.18 * bass;
    const double right = 0.16 * Melody(tune, t) + 0.18 * bass + 0.12 * Melody(tune, t - 0.11);
    out[0][i] = 0.5 * std::tanh(2 * left) * fade;
    out[1][i] = 0.5 * std::tanh(2 * right) * fade;
  }
  return out;
}

// The modulator's bits, MSB first, from the score raised to the DSD rate.
dsdgen::Bytes Modulate(const std::vector<double>& score, uint64_t samples) {
  dsdgen::SigmaDelta modulator;
  dsdgen::Bytes bytes(samples / 8);
  for (uint64_t i = 0; i < samples; ++i) {
    const uint64_t frame = i / kUpsample;
    const double k = static_cast<double>(i % kUpsample) / kUpsample;
    const double x = score[frame] + (score[frame + 1] - score[frame]) * k;
    bytes[i / 8] |= static_cast<uint8_t>(modulator.Next(x) << (7 - i % 8));
  }
  return bytes;
}

// Pixel helpers of the cover.
canvas::Color Mix(canvas::Color a, canvas::Color b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto channel = [&](int shift) {
    const double v = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
    return static_cast<uint32_t>(std::lround(v)) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

void Put(canvas::Bitmap& b, int x, int y, canvas::Color c, double coverage) {
  if (coverage <= 0) return;
  b.Set(x, y, Mix(b.Get(x, y), c, coverage));
}

}  // namespace

std::vector<Track> MakeTracks(double seconds_scale) {
  std::vector<Track> tracks;
  for (const Tune& tune : Tunes()) {
    Track track;
    track.file_name = tune.file_name;
    track.desc.container = tune.container;
    track.desc.rate = dsdgen::kDsd64;
    track.desc.channels = 2;
    // Whole control frames, which are whole bytes: every sample of the file is heard.
    const auto frames =
        static_cast<size_t>(std::max(1.0, tune.seconds * seconds_scale * kControlRate));
    track.desc.samples = static_cast<uint64_t>(frames) * kUpsample;
    const std::vector<std::vector<double>> score = Score(tune, frames);
    for (const std::vector<double>& channel : score) {
      track.channels.push_back(Modulate(channel, track.desc.samples));
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

canvas::Bitmap DrawCover(int size) {
  const double s = size;
  canvas::Bitmap cover(size, size);
  const canvas::Color sky_top = canvas::Rgb(0x1D2B3A), sky_low = canvas::Rgb(0x3A3A4E);
  const canvas::Color sea_top = canvas::Rgb(0x14202E), sea_low = canvas::Rgb(0x0A121C);
  const canvas::Color sun_inner = canvas::Rgb(0xF6C46A), sun_outer = canvas::Rgb(0xE0703C);
  const double horizon = 0.6 * s;
  const double sun_x = 0.6 * s, sun_y = 0.42 * s, sun_r = 0.19 * s;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double py = y + 0.5, px = x + 0.5;
      cover.Set(x, y,
                py < horizon ? Mix(sky_top, sky_low, py / horizon)
                             : Mix(sea_top, sea_low, (py - horizon) / (s - horizon)));
      if (py < horizon) {
        // The sun, cut by the horizon, anti-aliased at its rim.
        const double d = std::hypot(px - sun_x, py - sun_y);
        Put(cover, x, y, Mix(sun_inner, sun_outer, d / sun_r),
            std::clamp(sun_r - d + 0.5, 0.0, 1.0));
      } else {
        // Its reflection: short strokes on the water that thin out with the distance.
        const double depth = (py - horizon) / (s - horizon);
        const double wave = std::sin(py * 0.9) * 0.5 + 0.5;
        const double half_width = sun_r * (1.0 - 0.55 * depth) * (0.6 + 0.4 * wave);
        const double dx = std::abs(px - sun_x);
        const bool stroke = static_cast<int>(py / (2 + 5 * depth)) % 2 == 0;
        if (stroke)
          Put(cover, x, y, sun_outer, std::clamp(half_width - dx, 0.0, 1.0) * (1 - depth));
      }
    }
  }
  // A one-bit pulse pattern along the bottom, the look of the signal the album holds.
  dsdgen::SigmaDelta modulator;
  const int bar = std::max(1, size / 120);
  const int top = size - size / 12, bottom = size - size / 24;
  for (int x = size / 12, k = 0; x + bar <= size - size / 12; x += bar, ++k) {
    const double v = 0.45 * std::sin(k * 0.11) * std::sin(k * 0.023);
    if (!modulator.Next(v)) continue;
    for (int y = top; y < bottom; ++y) {
      for (int i = 0; i < bar; ++i) Put(cover, x + i, y, sun_inner, 0.8);
    }
  }
  return cover;
}

}  // namespace demo
