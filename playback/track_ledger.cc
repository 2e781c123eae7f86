// The ledger is a singly linked list that only grows during a run: the producer links new nodes
// at the tail, the consumer moves a pointer along it, and nothing is freed until the run is over.
// That keeps the callback's part to a few atomic loads and stores, and lets any reader follow the
// current pointer without a lock.
#include "playback/track_ledger.h"

namespace ax {

TrackLedger::TrackLedger() {
  Clear();
}

TrackLedger::~TrackLedger() = default;

TrackLedger::Node* TrackLedger::Adopt(TrackRecord record) {
  nodes_.push_back(std::make_unique<Node>(std::move(record)));
  return nodes_.back().get();
}

void TrackLedger::Clear() {
  SetCurrent(TrackRecord{});
}

void TrackLedger::KeepOnlyCurrent() {
  const CurrentTrack current = Current();
  SetCurrent(current.record);
  tail_->played.store(current.played, std::memory_order_relaxed);
}

void TrackLedger::SetCurrent(TrackRecord record) {
  nodes_.clear();
  tail_ = Adopt(std::move(record));
  current_.store(tail_, std::memory_order_release);
}

void TrackLedger::Append(TrackRecord record) {
  Node* node = Adopt(std::move(record));
  tail_->next.store(node, std::memory_order_release);
  tail_ = node;
}

void TrackLedger::CountPlayed(int64_t bytes) {
  // Only the callback moves `current_` during a run, so its own load needs no ordering.
  Node* current = current_.load(std::memory_order_relaxed);
  const int64_t played = current->played.load(std::memory_order_relaxed) + bytes;
  current->played.store(played, std::memory_order_relaxed);
  if (played < current->record.length) return;
  Node* next = current->next.load(std::memory_order_acquire);
  if (next == nullptr) return;  // the last track known: its count keeps growing
  next->played.store(played - current->record.length, std::memory_order_relaxed);
  current_.store(next, std::memory_order_release);
}

CurrentTrack TrackLedger::Current() const {
  const Node* current = current_.load(std::memory_order_acquire);
  return CurrentTrack{current->record, current->played.load(std::memory_order_relaxed)};
}

int64_t TrackLedger::CurrentTrackId() const {
  return current_.load(std::memory_order_acquire)->record.track_id;
}

int64_t TrackLedger::CurrentPlayed() const {
  return current_.load(std::memory_order_acquire)->played.load(std::memory_order_relaxed);
}

size_t TrackLedger::QueuedCount() const {
  size_t count = 0;
  for (const Node* node =
           current_.load(std::memory_order_acquire)->next.load(std::memory_order_acquire);
       node != nullptr; node = node->next.load(std::memory_order_acquire))
    ++count;
  return count;
}

}  // namespace ax
