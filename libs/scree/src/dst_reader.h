// The byte pairs of a DST-compressed DFF stream (left byte, right byte, MSB first; mono on both
// sides; more channels: the first two), decoded frame by frame.
//
// Frames are independent, so they are decoded ahead of the reads, in the order they will be
// delivered, by worker threads (one per processor the process may run on; none on a single
// processor, where the reading thread decodes itself). A window of frames is held queued or
// decoded ahead: some milliseconds of decoding per decoder (4 to 32 frames, fewer the longer they
// are). A frame the file lacks, or one that cannot be decoded, is delivered as DSD
// silence (0x69) for its length and counted.
//
// Threads: one thread at a time calls the public methods (the stream engine's lock sees to
// that). Making one allocates nothing large and starts no thread: the decoders, buffers and
// workers come with the first read (a stream opened only to be measured never reads), and may
// throw std::bad_alloc then. The destructor stops the workers and waits for them (each finishes
// the frame in hand, a few milliseconds at most).
#ifndef LIBS_SCREE_SRC_DST_READER_H_
#define LIBS_SCREE_SRC_DST_READER_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/scree/src/container.h"
#include "libs/scree/src/dst_frame.h"
#include "libs/scree/src/source.h"

namespace scree {

class DstPairs {
 public:
  // `workers` < 0: one per processor the process may run on (none on one processor).
  DstPairs(const ByteSource& source, const DsdLayout& layout, int workers = -1);
  ~DstPairs();
  DstPairs(const DstPairs&) = delete;
  DstPairs& operator=(const DstPairs&) = delete;

  uint64_t Pairs() const { return layout_.bytes_per_channel; }
  // Writes pairs [first, first + count) (all inside the stream) as 2 * count bytes. Blocks
  // while the frames are decoded. False when the file fails to read (an I/O error).
  bool ReadPairs(uint64_t first, uint64_t count, uint8_t* out);
  // Offset in the file of the frame that holds pair `i`, as far as the frames have been found.
  uint64_t FileOffsetOfPair(uint64_t i) const;
  // Frames delivered as silence so far (missing or undecodable; one decoded twice counts twice).
  uint64_t SilencedFrames() const;

 private:
  static constexpr uint64_t kNoFrame = ~uint64_t{0};
  enum class SlotState { kQueued, kWorking, kDone };
  struct Slot {
    uint64_t frame = kNoFrame;
    uint64_t generation = 0;
    SlotState state = SlotState::kQueued;
    DstFrameRef where;    // size 0: the file lacks the frame
    bool failed = false;  // the file could not be read
    std::vector<uint8_t> pairs;
  };
  // One decoder with its buffers for two frames (decoded at once when both are queued), for a
  // worker or the reading thread.
  struct Decoder {
    Decoder(uint32_t channels, uint32_t frame_bytes);
    DstFrameDecoder frame;
    std::vector<uint8_t> input[2], planes[2], pairs[2];
  };
  // A frame a decoder took, and what became of it.
  struct Claim {
    uint64_t frame = 0, generation = 0;
    DstFrameRef where;
    bool failed = false, silenced = false;
  };

  void Start();
  // Where frame `f` lies, found by walking the chunks on from the last frame found.
  DstFrameRef Locate(uint64_t f);
  // Decodes the claimed frames (one or two) into d.pairs[i], setting each claim's `failed` (the
  // file failed to read) and `silenced` (the frame is missing or cannot be decoded, and its
  // pairs are silence).
  void DecodeClaims(Decoder& d, Claim* claims, int count) const;
  // With the lock held: takes the next queued frame (and the one after it, if queued too),
  // decodes them without the lock, and stores them where their slots still want them.
  void DecodeNext(Decoder& d, std::unique_lock<std::mutex>& lock);
  int TakeClaims(Claim* claims);
  // True when it stored the frame the reading thread waits for.
  bool StoreClaims(Decoder& d, Claim* claims, int count);
  // The slot of frame f, once decoded (by a worker or right here); null when the file failed.
  const Slot* Await(uint64_t f);
  // Moves the window of queued frames to begin at `f`, queueing as many as it holds.
  void Fill(uint64_t f, std::unique_lock<std::mutex>& lock);
  void Work();

  const ByteSource& source_;
  const DsdLayout layout_;
  const uint32_t frame_bytes_;
  int worker_count_;

  // The reading thread's own.
  bool started_ = false;
  std::unique_ptr<Decoder> own_;
  std::vector<uint64_t> found_;  // data offset of each frame found so far
  std::vector<uint64_t> sizes_;
  uint64_t scan_ = 0;        // where the search for the next frame goes on
  bool scan_ended_ = false;  // no more frames in the file

  mutable std::mutex lock_;
  std::condition_variable work_ready_, frame_done_;
  std::vector<Slot> slots_;    // frame f in slots_[f % size]; guarded by lock_
  uint64_t window_begin_ = 0;  // frames [begin, end) are in the slots
  uint64_t window_end_ = 0;
  uint64_t next_claim_ = 0;  // the next queued frame a decoder takes
  uint64_t generation_ = 0;  // bumped when the window moves elsewhere
  uint64_t silenced_ = 0;
  uint64_t awaited_ = kNoFrame;  // the frame the reading thread sleeps on
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace scree

#endif  // LIBS_SCREE_SRC_DST_READER_H_
