// One DST frame (1/75 s of a DFF file's `DST ` sound data) back to the DSD bits it was made of.
//
// A frame is either plain (the DSD bytes as they are) or coded: segments of each channel use
// one of several prediction filters and probability tables, and an arithmetic-coded residual
// says, bit by bit, whether the filter's prediction was right. Frames are independent of each
// other, so any number of decoders may work on different frames at once.
//
// Threads: a decoder is used by one thread at a time. Making one allocates (and may throw
// std::bad_alloc); Decode neither allocates nor blocks, reads only `size` bytes of the frame and
// writes only the channels' planes.
#ifndef LIBS_SCREE_SRC_DST_FRAME_H_
#define LIBS_SCREE_SRC_DST_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace scree {

inline constexpr uint32_t kDstFramesPerSecond = 75;
inline constexpr uint32_t kDstMaxChannels = 6;

// Bytes of one channel in a frame at `rate` (4,704 at 64 x 44.1 kHz).
constexpr uint32_t DstFrameBytes(uint32_t rate) {
  return rate / kDstFramesPerSecond / 8;
}

namespace dst {
struct BitDecoder;
struct Header;
}  // namespace dst

// Which bit decoder to use: the fastest the processor runs, or the portable one (for tests).
enum class DstBits { kFastest, kPortable };

// What the last frame held (for the info tool and tests of the encoder).
struct DstFrameShape {
  bool plain = false;
  uint32_t filters = 0, tables = 0;  // in use
  uint32_t filter_segments[kDstMaxChannels] = {}, table_segments[kDstMaxChannels] = {};
};

class DstFrameDecoder {
 public:
  // `channels` 1 to 6; `frame_bytes` per channel, at least 16 (DstFrameBytes for a real
  // stream; tests and fuzzing use shorter frames).
  DstFrameDecoder(uint32_t channels, uint32_t frame_bytes, DstBits bits = DstBits::kFastest);
  ~DstFrameDecoder();
  DstFrameDecoder(const DstFrameDecoder&) = delete;
  DstFrameDecoder& operator=(const DstFrameDecoder&) = delete;

  // Decodes the frame in [frame, frame + size) into one plane per channel: channel c's bytes,
  // MSB first, at out + c * frame_bytes. Returns false when the frame cannot be decoded (a field
  // out of range, a frame too short for what it announces); `reason` then says which check
  // failed and the planes hold no meaning.
  bool Decode(const uint8_t* frame, size_t size, uint8_t* out);
  // Two frames at once, as Decode each (their results in ok[0] and ok[1], their reasons in
  // reason(0) and reason(1)). Faster than one after the other: the bits of both are decoded in
  // turn, so the processor works on one while the other waits.
  void DecodeTwo(const uint8_t* const frame[2], const size_t size[2], uint8_t* const out[2],
                 bool ok[2]);

  const char* reason(int i = 0) const { return reason_[i]; }
  // As far as the last frame (or each of the last two) was read.
  const DstFrameShape& shape(int i = 0) const { return shape_[i]; }

  uint32_t channels() const { return channels_; }
  uint32_t frame_bytes() const { return frame_bytes_; }

 private:
  void DecodeFrames(int count, const uint8_t* const* frame, const size_t* size, uint8_t* const* out,
                    bool* ok);
  // Reads frame i's coded header into headers_[i]; the bit where its code starts.
  bool ReadHeader(int i, const uint8_t* frame, size_t size, uint64_t* code_position);

  const uint32_t channels_;
  const uint32_t frame_bytes_;
  const dst::BitDecoder* const bits_;
  std::unique_ptr<dst::Header> headers_[2];
  void* scratch_[2] = {};  // the bit decoder's, one per frame
  const char* reason_[2] = {"", ""};
  DstFrameShape shape_[2];
};

}  // namespace scree

#endif  // LIBS_SCREE_SRC_DST_FRAME_H_
