// The ledger is a singly linked list that only grows during a run: the producer links new nodes
// at the tail, the consumer moves a pointer along it, and nothing is freed until the run is over.
// That keeps the callback's part to a few atomic loads and stores, and lets any reader follow the
// current pointer without a lock.
#include "playback/track_ledger.h"

#include <thread>

namespace ax {

TrackLedger::TrackLedger() {
  Clear();
}

TrackLedger::~TrackLedger() = default;

TrackLedger::Node* TrackLedger::Adopt(TrackRecord record, int64_t begin) {
  nodes_.push_back(std::make_unique<Node>(std::move(record), begin));
  return nodes_.back().get();
}

TrackLedger::Node* TrackLedger::Node::Following() const {
  // A cut track is followed by the new order's first record, not by what the old order had
  // queued behind it.
  return state.load(std::memory_order_acquire) > 0 ? resume.load(std::memory_order_acquire)
                                                    : next.load(std::memory_order_acquire);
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
  pending_cut_.store(nullptr);
  resume_at_tail_ = false;
  nodes_.clear();
  tail_ = Adopt(std::move(record), 0);
  current_.store(tail_, std::memory_order_release);
}

void TrackLedger::Append(TrackRecord record) {
  Node* node = Adopt(std::move(record), tail_->begin + tail_->record.length);
  if (resume_at_tail_) {
    tail_->resume.store(node, std::memory_order_release);
    resume_at_tail_ = false;
  } else {
    tail_->next.store(node, std::memory_order_release);
  }
  tail_ = node;
}

void TrackLedger::CountPlayed(int64_t bytes) {
  // Only the callback moves `current_` during a run, so its own load needs no ordering.
  Node* current = current_.load(std::memory_order_relaxed);
  const int64_t played = current->played.load(std::memory_order_relaxed) + bytes;
  current->played.store(played, std::memory_order_relaxed);
  if (played < current->record.length) return;
  // A cut track is left only through PassCut.
  int state = current->state.load(std::memory_order_acquire);
  if (state != kOpen) return;
  Node* next = current->next.load(std::memory_order_acquire);
  if (next == nullptr) return;  // the last track known: its count keeps growing
  // A cut marked just now wins: the track stays current, and the cut is passed later.
  if (!current->state.compare_exchange_strong(state, kLeft, std::memory_order_acq_rel))
    return;
  next->played.store(played - current->record.length, std::memory_order_relaxed);
  current_.store(next, std::memory_order_release);
}

int TrackLedger::ClaimCut() {
  const int generation = last_generation_.fetch_add(1) + 1;
  for (;;) {
    Node* current = current_.load(std::memory_order_acquire);
    int state = current->state.load(std::memory_order_acquire);
    // Left: the callback is about to make the next node current (its very next store).
    if (state != kLeft &&
        current->state.compare_exchange_strong(state, generation, std::memory_order_acq_rel)) {
      pending_cut_.store(current, std::memory_order_release);
      return generation;
    }
    if (state == kLeft) std::this_thread::yield();
  }
}

bool TrackLedger::CutPending() const {
  return pending_cut_.load(std::memory_order_acquire) != nullptr;
}

std::optional<TakenCut> TrackLedger::TakeCut() {
  Node* heard = pending_cut_.exchange(nullptr, std::memory_order_acq_rel);
  if (heard == nullptr) return std::nullopt;
  // The callback leaves a cut track only for the resume record, which is not there yet: the
  // state is still the latest generation.
  const TakenCut cut{heard->record.track_id, heard->begin + heard->record.length,
                     heard == tail_, heard->state.load(std::memory_order_acquire)};
  tail_ = heard;
  resume_at_tail_ = true;
  return cut;
}

CutAhead TrackLedger::CurrentCut() const {
  const Node* current = current_.load(std::memory_order_relaxed);
  const int state = current->state.load(std::memory_order_acquire);
  if (state <= 0) return {};
  return {state, current->record.length - current->played.load(std::memory_order_relaxed)};
}

bool TrackLedger::PassCut(int generation) {
  Node* current = current_.load(std::memory_order_relaxed);
  Node* resume = current->resume.load(std::memory_order_acquire);
  if (resume == nullptr) return false;
  int state = generation;
  if (!current->state.compare_exchange_strong(state, kLeft, std::memory_order_acq_rel))
    return false;
  resume->played.store(0, std::memory_order_relaxed);
  current_.store(resume, std::memory_order_release);
  return true;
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
  for (const Node* node = current_.load(std::memory_order_acquire)->Following(); node != nullptr;
       node = node->Following())
    ++count;
  return count;
}

}  // namespace ax
