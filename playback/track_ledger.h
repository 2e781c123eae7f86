// The track queue and the current-track info: what the reading side tells the output side about
// every further track it opens, and the record of the track being heard.
//
// The bytes of all tracks of a run flow to the device as one stream, so the output callback
// tells where one track ends by counting: when the bytes it has handed out reach the current
// track's length, the front of the queue becomes the current track, and the bytes beyond the end
// count as already played of it.
//
// Threads: the reading thread appends (the one producer); the output callback counts and moves
// through the queue (the one consumer: it never blocks, allocates or frees); any thread may read
// the current track. Records are immutable once appended and are all kept until the ledger is
// emptied, which happens only between runs, so a reader never sees a record half written or
// freed under it.
//
// A new order of the list during a run (a sort, a shuffle) cuts the queue behind the heard
// track: the main thread marks that track (ClaimCut), the reading thread drops what it had
// queued behind it and queues the tracks of the new order there instead (TakeCut, then Append),
// and the output callback, at the heard track's end, goes on with those (PassCut) instead of
// the old order's. Whoever comes first at the heard track's end decides: the mark and the
// callback's step off the track are one atomic word, so a track is either left in the old order
// or cut, never both.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ax {

// One queued-track record: a track of the run as the output side needs it.
struct TrackRecord {
  int64_t length = 0;  // bytes of the track's playback stream
  std::string title;
  int64_t track_id = 0;
  std::string cover_path;

  bool operator==(const TrackRecord&) const = default;
};

// A copy of the current-track info.
struct CurrentTrack {
  TrackRecord record;
  int64_t played = 0;  // bytes of it handed to the device; may pass `length` at the run's end
};

// A cut as the reading thread takes it up.
struct TakenCut {
  int64_t track_id = 0;  // the heard track's
  // Where the heard track ends in the run's stream (the sum of the lengths before it and its
  // own): the bytes from here on are the new order's.
  int64_t end = 0;
  // The heard track is the last one queued: nothing was read beyond it, and its stream may
  // still be being read.
  bool heard_is_last = false;
  int generation = 0;  // the cut's number: the loads made for the new order carry it
};

// The current track's cut as the callback sees it; generation 0 when it has none.
struct CutAhead {
  int generation = 0;
  int64_t left = 0;  // bytes of the heard track still to play before the cut (0 or less: at it)
};

class TrackLedger {
 public:
  TrackLedger();
  ~TrackLedger();
  TrackLedger(const TrackLedger&) = delete;
  TrackLedger& operator=(const TrackLedger&) = delete;

  // Empties the queue and the current-track info. Only while neither the reading thread nor
  // the output callback runs (between runs). Allocates.
  void Clear();
  // Drops the queue and keeps the current-track info as it is (played count included). Same
  // rule as Clear.
  void KeepOnlyCurrent();
  // Writes the current-track info directly (the first track of a run, opened before the reading
  // thread exists), with nothing played. Same rule as Clear.
  void SetCurrent(TrackRecord record);

  // Reading thread: appends a record at the end of the queue. Allocates.
  void Append(TrackRecord record);

  // Output callback: counts `bytes` more as played of the current track; when that reaches its
  // length and a record is queued, the front record becomes the current track with the excess
  // as its played count. At most one step per call, and none off a cut track (PassCut leaves
  // it). Never blocks, allocates or frees.
  void CountPlayed(int64_t bytes);

  // Any thread: a copy of the current-track info (allocates for the texts).
  CurrentTrack Current() const;
  // Any thread, without allocating.
  int64_t CurrentTrackId() const;
  int64_t CurrentPlayed() const;
  // Any thread: how many records wait behind the current track.
  size_t QueuedCount() const;

  // Main thread, after the list was put in a new order during a run: marks the current track so
  // that the old order's tracks behind it are not played, and answers the cut's generation (1,
  // 2, ...). A later call marks the then current track with a newer generation. Never blocks for
  // long: at most until the callback has finished stepping off a track.
  int ClaimCut();
  // Reading thread: whether a cut waits to be taken up.
  bool CutPending() const;
  // Reading thread: takes up the latest cut. The records queued behind the heard track are
  // dropped, and the next Append queues its record there. Nothing when no cut waits.
  std::optional<TakenCut> TakeCut();

  // Output callback: the current track's cut.
  CutAhead CurrentCut() const;
  // Output callback, at the cut of `generation`: the first track queued after it becomes the
  // current one, with nothing played. False (nothing changes) when no record was queued there
  // yet, or the track was cut again meanwhile. Never blocks, allocates or frees.
  bool PassCut(int generation);

 private:
  // A node's step state: open, left by the callback, or cut (the cut's generation, above 0).
  static constexpr int kOpen = 0;
  static constexpr int kLeft = -1;

  struct Node {
    Node(TrackRecord r, int64_t at) : record(std::move(r)), begin(at) {}
    const TrackRecord record;
    const int64_t begin;             // where the track begins in the run's stream
    std::atomic<int64_t> played{0};  // written by the callback while this is the current node
    // Release store by Append, acquire load by CountPlayed and QueuedCount: the record is
    // complete before the node can be seen.
    std::atomic<Node*> next{nullptr};
    // The first record of the new order, when the track was cut (release by Append, acquire by
    // PassCut and QueuedCount).
    std::atomic<Node*> resume{nullptr};
    // kOpen, kLeft or a cut's generation. CAS by the callback (open or cut -> left) and the
    // main thread (open or cut -> cut): the one that comes first decides.
    std::atomic<int> state{kOpen};

    // The node that follows in the order being played.
    Node* Following() const;
  };

  Node* Adopt(TrackRecord record, int64_t begin);

  // Every node of the run, oldest first, owned here until Clear. Touched only by the producer
  // (and by Clear and SetCurrent, when nobody else runs).
  std::vector<std::unique_ptr<Node>> nodes_;
  Node* tail_ = nullptr;  // producer only
  bool resume_at_tail_ = false;  // producer only: the next Append goes to tail_->resume
  // The track marked by the latest ClaimCut until the producer takes it up (exchange by both).
  std::atomic<Node*> pending_cut_{nullptr};
  std::atomic<int> last_generation_{0};  // the latest cut's generation (ClaimCut)
  // The current track. Release store by CountPlayed, acquire loads by the readers: a node seen
  // here is complete.
  std::atomic<Node*> current_{nullptr};
};

}  // namespace ax
