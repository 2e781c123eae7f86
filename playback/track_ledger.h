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
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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
  // as its played count. At most one step per call. Never blocks, allocates or frees.
  void CountPlayed(int64_t bytes);

  // Any thread: a copy of the current-track info (allocates for the texts).
  CurrentTrack Current() const;
  // Any thread, without allocating.
  int64_t CurrentTrackId() const;
  int64_t CurrentPlayed() const;
  // Any thread: how many records wait behind the current track.
  size_t QueuedCount() const;

 private:
  struct Node {
    explicit Node(TrackRecord r) : record(std::move(r)) {}
    const TrackRecord record;
    std::atomic<int64_t> played{0};  // written by the callback while this is the current node
    // Release store by Append, acquire load by CountPlayed and QueuedCount: the record is
    // complete before the node can be seen.
    std::atomic<Node*> next{nullptr};
  };

  Node* Adopt(TrackRecord record);

  // Every node of the run, oldest first, owned here until Clear. Touched only by the producer
  // (and by Clear and SetCurrent, when nobody else runs).
  std::vector<std::unique_ptr<Node>> nodes_;
  Node* tail_ = nullptr;  // producer only
  // The current track. Release store by CountPlayed, acquire loads by the readers: a node seen
  // here is complete.
  std::atomic<Node*> current_{nullptr};
};

}  // namespace ax
