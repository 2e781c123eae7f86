// Boxes the reading thread hands to the main thread.
//
// A box shown on the reading thread would hold that thread until it is closed, and it would not
// be modal to the main window: the window goes on taking clicks, and every stop or start then
// waits for a reading thread that cannot end. So the reading thread only hands the box over and
// goes on; the main thread shows it, modal like every other box, at the next tick of the
// message timer that the reading thread arms.
//
// Threads: Hand from any thread, Take on the main thread. Both take a short lock.
#pragma once

#include <mutex>
#include <vector>

#include "engine/message.h"

namespace ax {

class HandedMessages {
 public:
  // Keeps `message` for the main thread.
  void Hand(Message message);
  // The messages handed so far, in the order they came; none is kept.
  std::vector<Message> Take();

 private:
  std::mutex lock_;
  std::vector<Message> messages_;
};

}  // namespace ax
