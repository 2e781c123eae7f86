// What a PCM device plays: the run's two-channel DSD periods through the shared converter, with
// short fades wherever the library filled in silence, then (for a device of another rate
// family) the resampler, then the device's sample format with a limiter and, at 24 bits or
// fewer, TPDF dither. The device thread owns a stream; nothing here blocks or does I/O, and
// nothing but Make allocates (the resampler may on its first use).
#ifndef LIBS_FELL_SRC_PCM_STREAM_H_
#define LIBS_FELL_SRC_PCM_STREAM_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "libs/fell/src/device.h"
#include "libs/rill/src/converter.h"

struct soxr;

namespace fell {

enum class PcmFormat : uint8_t { kS32Le, kFloatLe, kS24Le, kS24_3Le, kS16Le };

const char* PcmFormatName(PcmFormat f);
size_t PcmBytesPerSample(PcmFormat f);

// Fades in and out this long wherever the sound starts or stops.
inline constexpr double kFadeSeconds = 0.005;

class PcmStream {
 public:
  // Allocates the converter (and the resampler) for periods of up to `max_period_bytes` DSD
  // bytes per channel. Returns null with *error set when the resampler cannot be made.
  static std::unique_ptr<PcmStream> Make(double dsd_rate, uint32_t device_rate, PcmFormat format,
                                         uint32_t max_period_bytes, std::string* error);
  ~PcmStream();

  // One period of interleaved two-channel DSD bytes, of which the callbacks wrote the first
  // fill.written[c] bytes of channel c (the rest is the library's silence). Returns the packed
  // frames it completes (they stay valid until the next call); the output lags the input by
  // the converter's delay and the fade.
  std::span<const uint8_t> Convert(std::span<const uint8_t> dsd, const PeriodFill& fill);

  size_t frame_bytes() const { return 2 * PcmBytesPerSample(format_); }
  // The most frames one Convert gives.
  size_t max_frames() const { return packed_.size() / frame_bytes(); }
  // Samples (of either channel) that lay beyond full scale and were limited to it. Any thread.
  uint64_t limited() const { return limited_.load(std::memory_order_relaxed); }

 private:
  PcmStream(double dsd_rate, uint32_t device_rate, PcmFormat format);
  void MarkFill(int channel, int64_t first_byte, int64_t end_byte);
  // Drops the ranges no frame from `frame` on can hear.
  void Prune(int channel, int64_t frame);
  // Whether every frame from `first` to `last` has gain 1: none lies within a fade of a range.
  bool Unfaded(int channel, int64_t first, int64_t last) const;
  double Gain(int channel, int64_t frame) const;
  // Writes `count` frames in the device's format at `out`.
  void Pack(const double* frames, size_t count, uint8_t* out);

  const PcmFormat format_;
  rill::Converter converter_;
  const int64_t fade_frames_;
  int64_t bytes_in_ = 0;    // DSD bytes per channel converted so far
  int64_t frames_out_ = 0;  // converter frames whose gain has been applied
  // Per channel, the converter frames that hear the library's silence, as inclusive ranges in
  // order; ranges more than a fade behind the output are dropped.
  struct Range {
    int64_t first, last;
  };
  struct Ranges {
    static constexpr size_t kMax = 16;
    Range r[kMax];
    size_t count = 0;
  };
  Ranges blocked_[2];
  std::vector<double> pending_;  // converter frames not yet faded, interleaved
  size_t pending_frames_ = 0;
  std::vector<double> resampled_;
  soxr* resampler_ = nullptr;
  std::vector<uint8_t> packed_;
  uint64_t dither_state_ = 0x9E3779B97F4A7C15ull;
  // A statistic for the device tool; nothing is ordered by it.
  std::atomic<uint64_t> limited_{0};
};

}  // namespace fell

#endif  // LIBS_FELL_SRC_PCM_STREAM_H_
