// DSD to PCM: a stereo one-bit stream (64 to 1024 times 44.1 kHz) becomes PCM (double precision)
// at 88.2, 176.4 or 352.8 kHz, flat from DC to 20 kHz and free of the modulator's shaped noise
// above 22.05 kHz. Both the output library (its PCM devices) and the decoder (its measuring stream)
// use it, so a listener hears what the player measures.
//
// Level: a DSD stream of all ones is +1.0, all zeros -1.0 (full-scale DSD is full-scale PCM), so
// the SACD reference level, a sine at 50 % modulation, comes out at -6 dBFS. The filtered signal
// may overshoot full scale a little; the caller limits it.
//
// Threads: a converter is used by one thread at a time. Making one allocates (and throws
// std::bad_alloc when memory is short); Process and Reset neither allocate nor block, so they
// may run on a device thread.
#ifndef LIBS_RILL_SRC_CONVERTER_H_
#define LIBS_RILL_SRC_CONVERTER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rill {

// The rate at which the steep low-pass runs; faster outputs are interpolated from it.
inline constexpr uint32_t kBaseRate = 88200;
inline constexpr uint32_t kDsd64Rate = 64 * 44100;
// A DSD byte of silence: as many ones as zeros, no tone.
inline constexpr uint8_t kDsdSilence = 0x69;

class Converter {
 public:
  // DSD rates 64, 128, 256, 512 and 1024 x 44.1 kHz; outputs 88.2, 176.4 and 352.8 kHz.
  static bool Supports(uint32_t dsd_rate, uint32_t out_rate);
  static bool SupportsOutRate(uint32_t out_rate);

  Converter(uint32_t dsd_rate, uint32_t out_rate);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  uint32_t dsd_rate() const { return dsd_rate_; }
  uint32_t out_rate() const { return out_rate_; }
  // DSD bytes per channel for one output frame (1 to 64).
  uint32_t BytesPerFrame() const { return step_; }
  // The most frames one call can return for `bytes` of input (a decimator produces its first
  // output with its first input, so a call may complete up to three frames begun before it).
  size_t MaxFrames(size_t bytes) const { return bytes / 2 / step_ + 4; }

  // Converts interleaved two-channel DSD bytes (left, right, left, ...; the earliest sample in
  // bit 7; an odd last byte is ignored) into interleaved stereo frames at `out`, which must hold
  // MaxFrames(dsd.size()) frames. Input may come in pieces of any size: a part of a frame is kept
  // for the next call. Returns the frames written.
  size_t Process(std::span<const uint8_t> dsd, double* out);

  // Forgets everything: the filters' history becomes DSD silence (0x69), as after making.
  void Reset();

  // Counting input bytes per channel from 0 since the last Reset, and output frames likewise:
  // frame j is centred within half a frame on byte (j - DelayFrames()) * BytesPerFrame(), and it
  // depends on no byte outside [j * BytesPerFrame() - ReachBack(), j * BytesPerFrame() +
  // ReachAhead()].
  uint32_t DelayFrames() const { return delay_frames_; }
  int64_t ReachBack() const { return reach_back_; }
  int64_t ReachAhead() const { return reach_ahead_; }

 private:
  struct Stage;

  size_t RunChunk(const uint8_t* dsd, size_t pairs, double* out);

  const uint32_t dsd_rate_, out_rate_, step_;
  // First stage: for each of its `bytes_` byte positions, the sum of that byte's taps for each
  // byte value; one output per `step1_` input bytes.
  int bytes_ = 0;
  size_t step1_ = 1;
  std::vector<double> tables_;
  std::array<std::vector<uint8_t>, 2> bytes_buf_;  // per channel: history, then input
  size_t bytes_fill_ = 0;
  std::vector<std::unique_ptr<Stage>> stages_;
  std::array<std::vector<double>, 2> a_, b_;  // per channel: stage outputs, ping-pong
  uint32_t delay_frames_ = 0;
  int64_t reach_back_ = 0, reach_ahead_ = 0;
};

}  // namespace rill

#endif  // LIBS_RILL_SRC_CONVERTER_H_
