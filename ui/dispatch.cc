/*
 * Turns platform events into WindowBehaviour calls. Dispatch filters an event by window id and
 * calls the one method its type names. RunModalLoop is the start-up windows' loop: it asks Done
 * before each wait, so an event that ends the window stops the loop on the next turn.
 */
#include "ui/dispatch.h"

namespace ax {

bool Dispatch(const platform::Event& event, int window_id, platform::Point at,
              WindowBehaviour& behaviour) {
  using platform::EventType;
  // Empty events and other windows' events answer false, so the caller can tell that nothing was
  // handled.
  if (event.type == EventType::kNone || event.window != window_id) return false;
  switch (event.type) {
    case EventType::kLeftPress:
      behaviour.OnLeftPress(at);
      break;
    case EventType::kLeftDoubleClick:
      behaviour.OnDoubleClick(at);
      break;
    case EventType::kRightPress:
      behaviour.OnRightPress(at);
      break;
    case EventType::kMouseMove:
      behaviour.OnMouseMove(at);
      break;
    case EventType::kMouseEnter:
      behaviour.OnMouseEnter(event.element);
      break;
    case EventType::kMouseLeave:
      behaviour.OnMouseLeave(event.element);
      break;
    case EventType::kCommand:
      behaviour.OnCommand(event.command, at);
      break;
    case EventType::kFilesDropped:
      behaviour.OnFilesDropped(event.text);
      break;
    case EventType::kTimer:
      behaviour.OnTimer(event.timer);
      break;
    case EventType::kMinimised:
      behaviour.OnMinimised();
      break;
    case EventType::kRestored:
      behaviour.OnRestored();
      break;
    case EventType::kCloseRequest:
      behaviour.OnCloseRequest();
      break;
    case EventType::kNone:
    case EventType::kWake:  // for whoever woke the loop (it belongs to no window)
      break;
  }
  // True for every event of this window, even a wake event that reaches no method.
  return true;
}

void RunModalLoop(platform::Display& display, platform::Window& window,
                  WindowBehaviour& behaviour) {
  while (!behaviour.Done()) {
    // The press position is the cursor as read after the wait returns, not where it was when the
    // event happened.
    platform::Event event = display.WaitEvent(20);
    // A quick second press counts as a press of its own in these windows.
    if (event.type == platform::EventType::kLeftDoubleClick) {
      event.type = platform::EventType::kLeftPress;
    }
    Dispatch(event, window.id(), display.CursorPosition(), behaviour);
  }
}

}  // namespace ax
