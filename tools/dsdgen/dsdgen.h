// The DSD test-file generator: writes valid DSF and DFF files (and named malformed variants)
// whose audio is known exactly, so decoders and players can be checked byte for byte.
//
// Channel data is kept in time order, one byte per 8 samples, earliest sample in bit 7 (MSB
// first). A final partial byte holds its valid samples in the high bits and zeros below.
// Everything here is pure computation over memory; WriteFile is the only I/O.
#ifndef TOOLS_DSDGEN_DSDGEN_H_
#define TOOLS_DSDGEN_DSDGEN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/dsdgen/dst_encoder.h"

namespace dsdgen {

enum class Container { kDsf, kDff };

enum class Payload {
  kPattern,  // a deterministic, non-repeating byte stream per channel (bit-exact checks)
  kSine,     // a sine through a 5th-order sigma-delta modulator
  kPhrase,   // a short musical phrase through the same modulator
  kChord,    // a swelling chord with overtones through the same modulator: music-like, and
             // quick to make (oscillators by rotation, no trigonometry per sample)
};

constexpr uint32_t kDsd64 = 2822400;
constexpr uint32_t kDsd128 = 5644800;
constexpr uint32_t kDsd256 = 11289600;
constexpr uint32_t kDsd512 = 22579200;
constexpr uint32_t kRates[] = {kDsd64, kDsd128, kDsd256, kDsd512};

// DFF only: the sound data DST-compressed, in frames of 1/75 s. The channels' data is padded
// to whole frames with DSD silence (0x69), and a stream of the file delivers the padding too.
struct DstSpec {
  bool enabled = false;
  DstShape shape;
  bool crc = false;    // a DSTC chunk after each frame
  bool index = false;  // a DSTI chunk after the sound data
};

// What the encoder made of a file's frames.
struct DstStats {
  uint64_t frames = 0;
  uint64_t plain_frames = 0;
  uint64_t dsd_bytes = 0;    // of all channels
  uint64_t frame_bytes = 0;  // the frames' data, as stored
};

struct FileSpec {
  Container container = Container::kDsf;
  uint32_t rate = kDsd64;
  uint32_t channels = 2;          // 1 to 6
  uint64_t samples = 0;           // per channel; need not be a multiple of 8
  int dsf_bits = 1;               // DSF only: 1 = LSB first, 8 = MSB first
  bool id3 = false;               // DSF: ID3v2 tag at the metadata pointer; DFF: an "ID3 " chunk
  bool dff_extra_chunks = false;  // DFF: ABSS, LSCO, COMT, DIIN, MANF and an unknown chunk
  Payload payload = Payload::kPattern;
  uint32_t seed = 1;          // pattern: which stream; differs per channel as well
  double frequency = 1000.0;  // sine: Hz
  double amplitude = 0.5;     // sine and phrase: peak, full scale = 1
  DstSpec dst;
};

// Bytes per channel of one DST frame at `rate`, and the frames holding `samples`.
constexpr uint32_t DstFrameBytes(uint32_t rate) {
  return rate / 75 / 8;
}
uint64_t DstFrames(const FileSpec& desc);

// The audio of each channel, MSB first in time order: ceil(samples / 8) bytes per channel.
std::vector<Bytes> ChannelData(const FileSpec& desc);

// The whole file.
Bytes MakeFile(const FileSpec& desc);
Bytes MakeFile(const FileSpec& desc, const std::vector<Bytes>& channel_data,
               DstStats* stats = nullptr);

// What a raw playback stream of the file delivers: one byte of the left channel, then one of
// the right, MSB first; mono on both sides; more channels: the first two. Whole bytes only:
// floor(samples / 8) bytes per channel (a final partial byte is not delivered); DST: whole
// frames.
Bytes ExpectedPlayback(const FileSpec& desc, const std::vector<Bytes>& channel_data);

// Files that are wrong in one named way each, for parser tests and fuzzing seeds.
struct Variant {
  std::string name;  // says what is wrong, e.g. "dsf-zero-channels"
  Bytes bytes;
};
std::vector<Variant> MalformedVariants();

// Inputs of the DST frame fuzz target: a layout byte, then one frame. The byte picks the
// channels (1 + b % 6), the bytes per channel (kDstFuzzFrameBytes[b / 6 % 4]: mostly short
// frames, which decode quickly, so the fuzzer tries many; the last is a real one of 1/75 s at
// 64 x 44.1 kHz) and the bit decoder (b / 24 % 2: 1 = portable).
inline constexpr uint32_t kDstFuzzFrameBytes[4] = {20, 160, 600, 4704};
std::vector<Variant> DstFuzzInputs();

// A 5th-order one-bit sigma-delta modulator; `Next` takes one sample of the input signal
// (full scale = 1) and returns the output bit. Stable for inputs up to about 0.6 of full scale.
class SigmaDelta {
 public:
  SigmaDelta();
  int Next(double input);

 private:
  static constexpr int kOrder = 5;
  double b_[kOrder + 1];  // noise transfer function numerator, b_[0] = 1
  double a_[kOrder + 1];  // denominator, a_[0] = 1
  double e_hist_[kOrder] = {};
  double y_hist_[kOrder] = {};
};

bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace dsdgen

#endif  // TOOLS_DSDGEN_DSDGEN_H_
