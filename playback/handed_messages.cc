/*
 * Queues messages under one lock; Take swaps out the whole list in arrival order and leaves it
 * empty.
 */
#include "playback/handed_messages.h"

#include <utility>

namespace ax {

void HandedMessages::Hand(Message message) {
  std::lock_guard guard(lock_);
  messages_.push_back(std::move(message));
}

std::vector<Message> HandedMessages::Take() {
  std::lock_guard guard(lock_);
  return std::exchange(messages_, {});
}

}  // namespace ax
