// The DSD-to-PCM converter, measured side by side with a baseline written from the usual
// design's description (a 96-tap FIR on the DSD bits decimating 8:1, then a plain windowed-sinc
// decimator to the same output rate), at each DSD rate, on DSD from the test generator's
// sigma-delta modulator: a 1 kHz tone at the SACD reference level (50 %), a 20 Hz - 20 kHz
// sweep, and silence. Output 88.2 kHz. For each it prints:
// - speed, as a multiple of real time for stereo on one core, from the thread's CPU time (goals:
// ours >= 100 x at DSD64,
//   >= 15 x at DSD512, and not slower than the baseline);
// - the frequency response over 20 Hz - 20 kHz from the sweep, as the largest deviation in
//   sixth-octave bands (goal: within +-0.05 dB);
// - what lies above 22.05 kHz with the tone, in dB below the tone (goals: >= 100 dB, and 20 dB
//   better than the baseline);
// - THD+N of the tone over 20 Hz - 20 kHz, against a reference: the same DSD bits through an
//   ideal 20 Hz - 20 kHz band-pass, that is one double-precision FFT over the whole stretch of
//   bits, the limit of an ever longer filter (goal: within 1 dB);
// - the idle noise over 20 Hz - 20 kHz for silence.
// Then the device tool's CPU seconds per hour of audio, playing a DSD512 file on a paced fake
// card at 8 x real time, natively and through a PCM entry (goal: below 111).
// BENCH_SECONDS (default 1) scales the signals' length.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/rill/src/converter.h"
#include "libs/rill/src/design.h"
#include "tools/dsdgen/dsdgen.h"

namespace {

constexpr double kOut = 88200;
constexpr double kAmplitude = 0.5;

// --- the baseline --------------------------------------------------------------------------

// 96 taps on the bits at the DSD rate (12 bytes, evaluated from byte tables), one output per
// byte; then a windowed-sinc decimator by D = rate / 8 / 88.2 kHz with 16 taps per output phase.
class Baseline {
 public:
  explicit Baseline(uint32_t dsd_rate) : d_(dsd_rate / 8 / static_cast<uint32_t>(kOut)) {
    // A Blackman-windowed sinc, cut-off 30 kHz, gain 1 at DC.
    const int n = 96;
    std::vector<double> h(n);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      const double x = i - (n - 1) / 2.0, fc = 30000.0 / dsd_rate;
      const double sinc = std::sin(2 * M_PI * fc * x) / (M_PI * x);
      h[i] = sinc * (0.42 - 0.5 * std::cos(2 * M_PI * i / (n - 1)) +
                     0.08 * std::cos(4 * M_PI * i / (n - 1)));
      sum += h[i];
    }
    tables_.assign(12 * 256, 0.0);
    for (int k = 0; k < 12; ++k)
      for (int v = 0; v < 256; ++v)
        for (int j = 0; j < 8; ++j)
          tables_[k * 256 + v] += h[8 * k + j] / sum * (((v >> (7 - j)) & 1) ? 1 : -1);
    // The decimator: Kaiser-windowed sinc cutting at 0.45 of the output rate.
    const int taps = 16 * static_cast<int>(d_);
    dec_ = rill::KaiserLowPass(taps, 0.45 / d_, rill::KaiserBeta(80));
  }

  // Interleaved stereo DSD in, interleaved stereo out.
  std::vector<double> Convert(const std::vector<uint8_t>& dsd) {
    const size_t pairs = dsd.size() / 2;
    std::vector<double> mid[2];
    for (int c = 0; c < 2; ++c) {
      mid[c].assign(pairs, 0.0);
      for (size_t i = 11; i < pairs; ++i) {
        double acc = 0;
        for (int k = 0; k < 12; ++k) acc += tables_[k * 256 + dsd[2 * (i - 11 + k) + c]];
        mid[c][i] = acc;
      }
    }
    const size_t taps = dec_.size();
    const size_t frames = pairs > taps ? (pairs - taps) / d_ + 1 : 0;
    std::vector<double> out(2 * frames);
    for (int c = 0; c < 2; ++c) {
      for (size_t f = 0; f < frames; ++f) {
        const double* x = mid[c].data() + f * d_;
        double acc = 0;
        for (size_t t = 0; t < taps; ++t) acc += dec_[t] * x[t];
        out[2 * f + c] = acc;
      }
    }
    return out;
  }

 private:
  const uint32_t d_;
  std::vector<double> tables_, dec_;
};

// --- signals ---------------------------------------------------------------------------------

// Interleaved stereo DSD bytes (MSB first) of `signal(t)` through the generator's modulator.
template <typename F>
std::vector<uint8_t> Modulate(uint32_t rate, double seconds, F signal) {
  const size_t bytes = static_cast<size_t>(rate * seconds / 8);
  std::vector<uint8_t> out(2 * bytes);
  for (int c = 0; c < 2; ++c) {
    dsdgen::SigmaDelta sdm;
    for (size_t i = 0; i < bytes; ++i) {
      uint8_t b = 0;
      for (int bit = 7; bit >= 0; --bit) {
        const double t = static_cast<double>(i * 8 + (7 - bit)) / rate;
        b |= static_cast<uint8_t>(sdm.Next(signal(t)) << bit);
      }
      out[2 * i + c] = b;
    }
  }
  return out;
}

double Tone(double t) {
  return kAmplitude * std::sin(2 * M_PI * 1000 * t);
}

// A logarithmic sweep from 20 Hz to 20 kHz over [lead, lead + len), silence around it.
struct Sweep {
  double lead, len;
  double operator()(double t) const {
    if (t < lead || t >= lead + len) return 0;
    const double k = std::log(20000.0 / 20.0);
    const double u = t - lead;
    return kAmplitude * std::sin(2 * M_PI * 20 * len / k * (std::exp(u * k / len) - 1));
  }
};

// --- analysis ---------------------------------------------------------------------------------

using Complex = std::complex<double>;

void Fft(std::vector<Complex>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  std::vector<Complex> w(n / 2);
  for (size_t i = 0; i < n / 2; ++i) w[i] = std::polar(1.0, -2 * M_PI * i / n);
  for (size_t len = 2; len <= n; len <<= 1) {
    const size_t stride = n / len;
    for (size_t i = 0; i < n; i += len) {
      for (size_t j = 0; j < len / 2; ++j) {
        const Complex u = a[i + j], v = a[i + j + len / 2] * w[j * stride];
        a[i + j] = u + v;
        a[i + j + len / 2] = u - v;
      }
    }
  }
}

// Power spectrum (one-sided, power of a full-scale sine = 0.5) of x[0..n) under a Kaiser
// window (beta 20: side lobes far below anything measured here).
struct Spectrum {
  std::vector<double> p;
  double df;
  double Band(double f0, double f1) const {
    double s = 0;
    for (size_t k = static_cast<size_t>(std::ceil(f0 / df)); k < p.size() && k * df <= f1; ++k)
      s += p[k];
    return s;
  }
};
template <typename Get>
Spectrum PowerSpectrum(size_t n, double rate, Get x) {
  std::vector<Complex> a(n);
  double wsum = 0;
  const std::vector<double> w = rill::KaiserWindow(static_cast<int>(n), 20);
  for (size_t i = 0; i < n; ++i) {
    wsum += w[i] * w[i];
    a[i] = x(i) * w[i];
  }
  Fft(a);
  Spectrum s;
  s.df = rate / n;
  s.p.resize(n / 2);
  for (size_t k = 0; k < n / 2; ++k) s.p[k] = std::norm(a[k]) * 2 / (wsum * n);
  return s;
}

struct ToneFigures {
  double tone_db, thdn_db, above_db;
};
ToneFigures ToneOf(const Spectrum& s) {
  const double guard = 12 * s.df;  // the window's main lobe
  const double tone = s.Band(1000 - guard, 1000 + guard);
  const double rest = s.Band(20, 1000 - guard) + s.Band(1000 + guard, 20000);
  const double above = s.Band(22050, s.p.size() * s.df);
  return {10 * std::log10(2 * tone), 10 * std::log10(rest / tone), 10 * std::log10(above / tone)};
}

// The largest deviation from the mean gain over 20 Hz - 20 kHz, in sixth-octave bands of the
// output's spectrum against the ideal sweep's (the same sweep sampled at the output rate).
double ResponseDeviation(const std::vector<double>& y, size_t from, size_t n, double lead_out,
                         const Sweep& sweep) {
  std::vector<Complex> a(n, 0.0), b(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    a[i] = y[2 * (from + i)];
    b[i] = sweep(static_cast<double>(i) / kOut + lead_out);
  }
  Fft(a);
  Fft(b);
  const double df = kOut / n;
  double worst = 0;
  for (double f0 = 20; f0 < 20000; f0 *= std::pow(2.0, 1.0 / 6)) {
    const double f1 = std::min(20000.0, f0 * std::pow(2.0, 1.0 / 6));
    double pa = 0, pb = 0;
    for (size_t k = static_cast<size_t>(std::ceil(f0 / df)); k * df <= f1; ++k) {
      pa += std::norm(a[k]);
      pb += std::norm(b[k]);
    }
    if (pb > 0) worst = std::max(worst, std::fabs(10 * std::log10(pa / pb)));
  }
  return worst;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The least CPU time of this thread over `rounds` runs of f: on a machine shared with other
// work, the time the converter itself takes on one core, not the time it waits for one.
template <typename F>
double BestSeconds(int rounds, F f) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = ThreadCpuSeconds();
    f();
    best = std::min(best, ThreadCpuSeconds() - t0);
  }
  return best;
}

std::vector<double> ConvertOurs(uint32_t rate, const std::vector<uint8_t>& dsd) {
  rill::Converter c(rate, static_cast<uint32_t>(kOut));
  std::vector<double> out(2 * c.MaxFrames(dsd.size()));
  out.resize(2 * c.Process(dsd, out.data()));
  return out;
}

const char* Verdict(bool ok) {
  return ok ? "met" : "MISSED";
}

// --- the device tool ---------------------------------------------------------------------------

#if defined(FELL_TOOL) && defined(FELL_FAKECARD_LIB)
// CPU seconds (user + system) the tool spends per hour of audio playing `file` on `device`.
double ToolCpuPerAudioHour(const std::string& home, const std::string& device_name,
                           const std::string& file, double audio_seconds) {
  // The device's number, from the tool's own list.
  const std::string list_cmd = "HOME='" + home + "' XDG_CONFIG_HOME= " FELL_TOOL " list";
  std::string listing;
  if (FILE* p = popen(list_cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) listing += buf;
    pclose(p);
  }
  const size_t at = listing.find("  " + device_name + "  ");
  if (at == std::string::npos) return -1;
  const size_t line = listing.rfind('\n', at);
  const std::string number = std::to_string(std::atoi(listing.c_str() + (line + 1)));
  std::fflush(stdout);  // else the child's stdout would repeat what is still buffered
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execl(FELL_TOOL, FELL_TOOL, "play", number.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
  return cpu / (audio_seconds / 3600);
}

void ToolCost(double seconds) {
  const auto dir = std::filesystem::temp_directory_path() / "ax-bench-converter";
  std::filesystem::create_directories(dir);
  const std::string home = dir.string();
  std::ofstream rc(home + "/.asoundrc");
  rc << "pcm_type.fakecard { lib \"" << FELL_FAKECARD_LIB << "\" }\n";
  rc << "pcm.bench_dsd { type fakecard formats \"DSD_U32_BE\" speed \"8\"\n"
        "  hint { show on description \"Bench DSD card\" } }\n";
  rc << "pcm.bench_pcm { type fakecard formats \"S32_LE\" rate_min 88200 rate_max 88200 "
        "speed \"8\"\n  hint { show on description \"Bench PCM card\" } }\n";
  rc.close();
  dsdgen::FileSpec desc;
  desc.rate = dsdgen::kDsd512;
  desc.samples = static_cast<uint64_t>(desc.rate * seconds);
  const std::string file = home + "/bench512.dsf";
  dsdgen::WriteFile(file, dsdgen::MakeFile(desc));
  std::printf("\nfell_tool play, DSD512 DSF of %.0f s on a fake card paced at 8 x real time:\n",
              seconds);
  for (const char* device : {"Bench DSD card", "Bench PCM card (PCM)"}) {
    const double cost = ToolCpuPerAudioHour(home, device, file, seconds);
    if (cost < 0) {
      std::printf("  %-22s could not be measured\n", device);
      continue;
    }
    std::printf("  %-22s %6.1f CPU seconds per audio hour (goal below 111) %s\n", device, cost,
                std::strcmp(device, "Bench DSD card") == 0 ? Verdict(cost < 111) : "");
  }
  std::filesystem::remove(file);
}
#endif

}  // namespace

int main() {
  double scale = 1;
  if (const char* s = std::getenv("BENCH_SECONDS")) scale = std::max(0.25, std::atof(s));
  std::printf(
      "DSD to PCM at 88.2 kHz: ours (boxcars, half-bands, steep half-band at 88.2 kHz, double) "
      "against the baseline (96-tap FIR at 8:1, then a windowed-sinc decimator)\n\n");
  std::printf("%-7s %-9s %10s %12s %12s %12s %12s %12s\n", "rate", "", "speed", "response",
              "above 22k", "THD+N", "reference", "idle noise");
  std::printf("%-7s %-9s %10s %12s %12s %12s %12s %12s\n", "", "", "x realtime", "+-dB", "dB", "dB",
              "dB", "dBFS");
  bool all = true;
  for (uint32_t rate : dsdgen::kRates) {
    const double ratio = rate / kOut;                                   // bits per output frame
    const size_t n = static_cast<size_t>(1) << (scale >= 2 ? 16 : 15);  // analysed frames
    const double analysed = n / kOut;
    const double skip = 0.05;  // past the filters' run-in
    const auto tone = Modulate(rate, skip + analysed + 0.05, Tone);
    const Sweep sweep{0.05, 0.5 * scale};
    const auto swept = Modulate(rate, sweep.lead + sweep.len + 0.1, sweep);
    const auto idle = Modulate(rate, skip + analysed + 0.05, [](double) { return 0.0; });

    // Speed: the tone, repeated to about 2 s of audio per measurement.
    std::vector<uint8_t> long_tone;
    while (long_tone.size() < rate / 4 * 2 * scale)
      long_tone.insert(long_tone.end(), tone.begin(), tone.end());
    const double audio = long_tone.size() / (rate / 4.0);
    const double ours_s = BestSeconds(5, [&] { ConvertOurs(rate, long_tone); });
    Baseline base(rate);
    const double base_s = BestSeconds(5, [&] { base.Convert(long_tone); });

    rill::Converter probe(rate, static_cast<uint32_t>(kOut));
    const size_t delay = probe.DelayFrames();
    const size_t from = static_cast<size_t>(skip * kOut);
    const auto ours_tone = ConvertOurs(rate, tone);
    const auto base_tone = base.Convert(tone);
    const auto ours_idle = ConvertOurs(rate, idle);
    const auto base_idle = base.Convert(idle);
    const auto ours_sweep = ConvertOurs(rate, swept);
    const auto base_sweep = base.Convert(swept);

    // Ours: frame j is centred on bit (j - delay) * ratio; the baseline's frame f on bit
    // f * ratio * ... + (its taps' centre), found the same way below.
    auto left = [](const std::vector<double>& y, size_t at) {
      return [&y, at](size_t i) { return y[2 * (at + i)]; };
    };
    const ToneFigures ot = ToneOf(PowerSpectrum(n, kOut, left(ours_tone, from + delay)));
    const ToneFigures bt = ToneOf(PowerSpectrum(n, kOut, left(base_tone, from)));
    // The reference: the bits of the same stretch of time as our analysed frames.
    const size_t bit0 = static_cast<size_t>(from * ratio);
    const auto bit = [&](size_t i) {
      const size_t k = bit0 + i;
      return ((tone[2 * (k / 8)] >> (7 - k % 8)) & 1) ? 1.0 : -1.0;
    };
    const ToneFigures rt = ToneOf(PowerSpectrum(n * static_cast<size_t>(ratio), rate, bit));
    const double ours_idle_db =
        10 * std::log10(2 * PowerSpectrum(n, kOut, left(ours_idle, from + delay)).Band(20, 20000));
    const double base_idle_db =
        10 * std::log10(2 * PowerSpectrum(n, kOut, left(base_idle, from)).Band(20, 20000));
    const size_t sweep_n = static_cast<size_t>(1)
                           << static_cast<int>(std::ceil(std::log2((sweep.len + 0.1) * kOut)));
    auto padded = [&](const std::vector<double>& y, size_t shift) {
      std::vector<double> v(2 * sweep_n, 0.0);
      for (size_t i = 0; i < sweep_n && 2 * (i + shift) < y.size(); ++i)
        v[2 * i] = y[2 * (i + shift)];
      return v;
    };
    const double ours_resp = ResponseDeviation(padded(ours_sweep, delay), 0, sweep_n, 0, sweep);
    const double base_resp = ResponseDeviation(padded(base_sweep, 0), 0, sweep_n, 0, sweep);

    const double ours_x = audio / ours_s, base_x = audio / base_s;
    std::printf("DSD%-4u %-9s %10.1f %12.4f %12.1f %12.2f %12.2f %12.1f\n", rate / 44100, "ours",
                ours_x, ours_resp, ot.above_db, ot.thdn_db, rt.thdn_db, ours_idle_db);
    std::printf("%-7s %-9s %10.1f %12.4f %12.1f %12.2f %12s %12.1f\n", "", "baseline", base_x,
                base_resp, bt.above_db, bt.thdn_db, "", base_idle_db);
    const double speed_goal = rate == dsdgen::kDsd64 ? 100 : rate == dsdgen::kDsd512 ? 15 : 0;
    const bool speed_ok = ours_x >= speed_goal && ours_x >= base_x;
    const bool resp_ok = ours_resp <= 0.05;
    const bool above_ok = ot.above_db <= -100 && ot.above_db <= bt.above_db - 20;
    const bool thdn_ok = std::fabs(ot.thdn_db - rt.thdn_db) <= 1;
    std::printf(
        "%-7s goals: speed %s (%.2f x the baseline), response %s, above 22.05 kHz %s "
        "(%.1f dB better), THD+N %s (%+.2f dB), tone level %.3f dBFS\n",
        "", Verdict(speed_ok), ours_x / base_x, Verdict(resp_ok), Verdict(above_ok),
        bt.above_db - ot.above_db, Verdict(thdn_ok), ot.thdn_db - rt.thdn_db, ot.tone_db);
    all = all && speed_ok && resp_ok && above_ok && thdn_ok;
  }
#if defined(FELL_TOOL) && defined(FELL_FAKECARD_LIB)
  ToolCost(20 * scale);
#endif
  std::printf("\nconverter goals: %s\n", all ? "all met" : "some MISSED");
  return 0;
}
