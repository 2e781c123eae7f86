// Frames are decoded into a ring of slots that holds a window of the frames about to be read:
// frame f lives in slot f % size. The reading thread locates the frames (walking the sound
// chunk's chunks once, in order) and queues them; workers take queued frames in order, decode
// them into a buffer of their own and swap it into the slot when the slot still wants that
// frame. Reading a frame outside the window moves the window there (a new generation: frames
// decoded for the old one are dropped on arrival). The reading thread decodes a frame itself
// when nobody has taken it yet, so a single processor needs no worker at all.
#include "libs/scree/src/dst_reader.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "libs/rill/src/converter.h"
#include "libs/scree/src/dsd_bits.h"

namespace scree {
namespace {

constexpr int kMaxWorkers = 8;
// Frames queued ahead per decoder, counted in the channel bytes they decode (16 frames of
// 64 x 44.1 kHz stereo, some 6 ms of one processor's work): workers keep busy on the frames
// queued while the reading thread, woken for a decoded frame, waits its turn for a processor
// (a few milliseconds when the workers hold them all). A smaller window starved the workers on
// short frames.
constexpr uint64_t kQueuedBytesPerDecoder = 16 * 2 * DstFrameBytes(rill::kDsd64Rate);
constexpr uint64_t kMinSlotsPerDecoder = 4, kMaxSlotsPerDecoder = 32;
constexpr uint64_t kMinSlots = 8;

int ProcessorsAvailable() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace

DstPairs::Decoder::Decoder(uint32_t channels, uint32_t frame_bytes) : frame(channels, frame_bytes) {
  for (int i = 0; i < 2; ++i) {
    // A coded frame is never larger than twice a plain one; a larger one is damaged.
    input[i].resize(2 * (1 + uint64_t{channels} * frame_bytes));
    planes[i].resize(uint64_t{channels} * frame_bytes);
    pairs[i].resize(2 * uint64_t{frame_bytes});
  }
}

DstPairs::DstPairs(const ByteSource& source, const DsdLayout& layout, int workers)
    : source_(source),
      layout_(layout),
      frame_bytes_(DstFrameBytes(layout.rate)),
      worker_count_(workers),
      scan_(layout.data_offset) {}

DstPairs::~DstPairs() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void DstPairs::Start() {
  if (worker_count_ < 0) {
    const int cpus = ProcessorsAvailable();
    worker_count_ = cpus > 1 ? std::min(cpus, kMaxWorkers) : 0;
  }
  own_ = std::make_unique<Decoder>(layout_.channels, frame_bytes_);
  const uint64_t per_decoder =
      std::clamp<uint64_t>(kQueuedBytesPerDecoder / (uint64_t{layout_.channels} * frame_bytes_),
                           kMinSlotsPerDecoder, kMaxSlotsPerDecoder);
  slots_.resize(std::max<uint64_t>(kMinSlots, per_decoder * (worker_count_ + 1)));
  for (Slot& s : slots_) s.pairs.resize(2 * uint64_t{frame_bytes_});
  started_ = true;
  for (int i = 0; i < worker_count_; ++i) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers; the reading thread decodes what they leave
    }
  }
}

DstFrameRef DstPairs::Locate(uint64_t f) {
  const uint64_t end = layout_.data_offset + layout_.data_size;
  while (found_.size() <= f && !scan_ended_) {
    DstFrameRef frame;
    if (FindDstFrame(source_, scan_, end, &frame)) {
      found_.push_back(frame.offset);
      sizes_.push_back(frame.size);
      scan_ = frame.next;
    } else {
      scan_ended_ = true;
    }
  }
  if (f < found_.size()) return {found_[f], sizes_[f], 0};
  return {};
}

void DstPairs::DecodeClaims(Decoder& d, Claim* claims, int count) const {
  const uint8_t* frame[2];
  size_t size[2];
  uint8_t* planes[2];
  int read[2];  // claims whose data was read whole, in decoding order
  int n = 0;
  for (int i = 0; i < count; ++i) {
    Claim& c = claims[i];
    c.failed = false;
    c.silenced = true;
    if (c.where.size == 0 || c.where.size > d.input[i].size()) continue;
    const int64_t got = source_.ReadAt(c.where.offset, d.input[i].data(), c.where.size);
    if (got < 0) {
      c.failed = true;
    } else if (static_cast<uint64_t>(got) == c.where.size) {
      frame[n] = d.input[i].data();
      size[n] = c.where.size;
      planes[n] = d.planes[i].data();
      read[n++] = i;
    }
  }
  bool ok[2] = {false, false};
  if (n == 2) {
    d.frame.DecodeTwo(frame, size, planes, ok);
  } else if (n == 1) {
    ok[0] = d.frame.Decode(frame[0], size[0], planes[0]);
  }
  for (int j = 0; j < n; ++j) claims[read[j]].silenced = !ok[j];
  for (int i = 0; i < count; ++i) {
    if (claims[i].silenced) {
      std::memset(d.pairs[i].data(), rill::kDsdSilence, d.pairs[i].size());
    } else {
      const uint8_t* left = d.planes[i].data();
      const uint8_t* right = layout_.channels > 1 ? left + frame_bytes_ : left;
      InterleavePair(left, right, frame_bytes_, d.pairs[i].data(), false);
    }
  }
}

void DstPairs::DecodeNext(Decoder& d, std::unique_lock<std::mutex>& lock) {
  Claim claims[2];
  const int n = TakeClaims(claims);
  lock.unlock();
  DecodeClaims(d, claims, n);
  lock.lock();
  // Only the frame the reading thread waits for wakes it: a wake-up takes a worker's processor.
  if (StoreClaims(d, claims, n)) frame_done_.notify_one();
}

int DstPairs::TakeClaims(Claim* claims) {
  int n = 0;
  while (n < 2 && next_claim_ < window_end_) {
    const uint64_t f = next_claim_++;
    Slot& s = slots_[f % slots_.size()];
    s.state = SlotState::kWorking;
    claims[n++] = {f, s.generation, s.where};
  }
  return n;
}

bool DstPairs::StoreClaims(Decoder& d, Claim* claims, int count) {
  bool awaited = false;
  for (int i = 0; i < count; ++i) {
    const Claim& c = claims[i];
    Slot& s = slots_[c.frame % slots_.size()];
    // The window may have moved on meanwhile; then the slot wants another frame.
    if (s.frame != c.frame || s.generation != c.generation || s.state != SlotState::kWorking) {
      continue;
    }
    s.pairs.swap(d.pairs[i]);
    s.failed = c.failed;
    s.state = SlotState::kDone;
    silenced_ += c.silenced;
    awaited = awaited || c.frame == awaited_;
  }
  return awaited;
}

void DstPairs::Fill(uint64_t f, std::unique_lock<std::mutex>& lock) {
  const uint64_t size = slots_.size();
  if (f < window_begin_ || f >= window_end_) {
    ++generation_;
    window_begin_ = window_end_ = next_claim_ = f;
  }
  // Frames before f are read: their slots take the next frames.
  window_begin_ = f;
  next_claim_ = std::max(next_claim_, f);
  const uint64_t end = std::min(f + size, layout_.dst_frames);
  bool queued = false;
  while (window_end_ < end) {
    Slot& s = slots_[window_end_ % size];
    s.frame = window_end_;
    s.generation = generation_;
    s.state = SlotState::kQueued;
    s.failed = false;
    // Located by the reading thread before it took the lock.
    s.where = window_end_ < found_.size() ? DstFrameRef{found_[window_end_], sizes_[window_end_], 0}
                                          : DstFrameRef{};
    ++window_end_;
    queued = true;
  }
  if (queued) work_ready_.notify_all();
}

const DstPairs::Slot* DstPairs::Await(uint64_t f) {
  // Locating reads the file: done before taking the lock, so workers never wait on it.
  const uint64_t end = std::min<uint64_t>(f + slots_.size(), layout_.dst_frames);
  if (end > 0) Locate(end - 1);
  std::unique_lock<std::mutex> lock(lock_);
  Fill(f, lock);
  Slot& s = slots_[f % slots_.size()];
  while (s.state != SlotState::kDone) {
    if (s.state == SlotState::kQueued && next_claim_ == f) {
      DecodeNext(*own_, lock);  // nobody has taken it yet: decode it here rather than wait
    } else {
      awaited_ = f;
      frame_done_.wait(lock);
      awaited_ = kNoFrame;
    }
  }
  return s.failed ? nullptr : &s;
}

void DstPairs::Work() {
  std::unique_ptr<Decoder> d;
  try {
    d = std::make_unique<Decoder>(layout_.channels, frame_bytes_);
  } catch (const std::bad_alloc&) {
    return;  // the reading thread decodes what this worker would have
  }
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stop_ || next_claim_ < window_end_; });
    if (stop_) return;
    DecodeNext(*d, lock);
  }
}

bool DstPairs::ReadPairs(uint64_t first, uint64_t count, uint8_t* out) {
  if (count == 0) return true;
  if (first > Pairs() || count > Pairs() - first) return false;
  if (!started_) Start();
  while (count > 0) {
    const uint64_t f = first / frame_bytes_;
    const uint64_t within = first % frame_bytes_;
    const uint64_t n = std::min<uint64_t>(count, frame_bytes_ - within);
    const Slot* s = Await(f);
    if (!s) return false;
    // The slot stays this frame's until the next Await: only this thread moves the window.
    std::memcpy(out, s->pairs.data() + 2 * within, 2 * n);
    out += 2 * n;
    first += n;
    count -= n;
  }
  return true;
}

uint64_t DstPairs::FileOffsetOfPair(uint64_t i) const {
  const uint64_t f = i / frame_bytes_;
  if (f < found_.size()) return source_.FileOffset(found_[f] - 12);
  return source_.FileOffset(found_.empty() ? layout_.data_offset : scan_);
}

uint64_t DstPairs::SilencedFrames() const {
  std::lock_guard<std::mutex> guard(lock_);
  return silenced_;
}

}  // namespace scree
