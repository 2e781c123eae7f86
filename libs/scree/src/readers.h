// The two streams the decoder delivers, over a parsed container:
// - PlaybackReader: the file's DSD bytes in the playback layout (left byte, right byte, MSB
//   first), read straight from the file in large blocks and converted a block at a time, or
//   decoded from DST frames (DstPairs).
// - PcmConverter: 16-bit stereo PCM at 88.2 kHz (or 176.4 or 352.8 kHz) through the converter
//   the output library plays PCM devices with, so that what is measured is what is heard.
// Neither is thread-safe: the stream engine calls one stream from one thread at a time.
#ifndef LIBS_SCREE_SRC_READERS_H_
#define LIBS_SCREE_SRC_READERS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/rill/src/converter.h"

#include "libs/scree/src/container.h"
#include "libs/scree/src/dst_reader.h"
#include "libs/scree/src/source.h"

namespace scree {

class PlaybackReader {
 public:
  PlaybackReader(const ByteSource& source, const DsdLayout& layout)
      : source_(source),
        layout_(layout),
        dst_(layout.dst ? std::make_unique<DstPairs>(source, layout) : nullptr) {}

  // Byte pairs (one byte per side) the stream holds.
  uint64_t Pairs() const { return layout_.bytes_per_channel; }
  // Writes pairs [first, first + count) (all inside the stream) as 2 * count bytes. False when
  // the file can no longer be read (it shrank or failed under us). DST: see DstPairs.
  bool ReadPairs(uint64_t first, uint64_t count, uint8_t* out);
  // The same for any range: pairs outside the stream are DSD silence (0x69).
  bool ReadPairsPadded(int64_t first, uint64_t count, uint8_t* out);
  // Offset in the file of the left byte of pair `i` (DST: of the frame that holds it).
  uint64_t FileOffsetOfPair(uint64_t i) const;
  // DST frames delivered as silence so far (0 for other streams).
  uint64_t SilencedFrames() const { return dst_ ? dst_->SilencedFrames() : 0; }

 private:
  bool ReadDsf(uint64_t first, uint64_t count, uint8_t* out);
  bool ReadDff(uint64_t first, uint64_t count, uint8_t* out);
  uint8_t* Scratch(uint64_t bytes);

  const ByteSource& source_;
  const DsdLayout layout_;
  std::vector<uint8_t> scratch_;
  std::unique_ptr<DstPairs> dst_;
};

class PcmConverter {
 public:
  // Allocates the converter; `out_rate` must fit (RatesFit).
  PcmConverter(PlaybackReader& reader, uint32_t dsd_rate, uint32_t out_rate);

  static bool RatesFit(uint32_t dsd_rate, uint32_t out_rate);
  // Frames of PCM for `samples` DSD samples per channel.
  static uint64_t FramesFor(uint64_t samples, uint32_t dsd_rate, uint32_t out_rate);

  // Writes `count` stereo frames from frame `first` as interleaved 16-bit samples. Frame f is
  // centred on DSD byte pair f * (bytes per frame); bytes outside the stream count as DSD
  // silence. Reading on from where the last read ended continues the conversion; any other
  // position starts it afresh from a little before that frame.
  bool ReadFrames(uint64_t first, uint64_t count, int16_t* out);

 private:
  bool Produce(uint64_t count);

  PlaybackReader& reader_;
  rill::Converter converter_;
  const uint64_t step_;                 // DSD byte pairs per output frame
  uint64_t warm_up_ = 0;                // frames to discard after a fresh start
  int64_t next_pair_ = 0;               // the next byte pair to convert
  uint64_t next_frame_ = ~uint64_t{0};  // the frame ready_[ready_at_] is, if any
  std::vector<uint8_t> window_;
  std::vector<double> ready_;            // converted frames not yet read, interleaved
  size_t ready_at_ = 0, ready_end_ = 0;  // in frames
};

}  // namespace scree

#endif  // LIBS_SCREE_SRC_READERS_H_
