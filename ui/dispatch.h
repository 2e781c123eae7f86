// One small dispatcher for the player's windows. A window's behaviour lives in a model that knows
// nothing of the screen; a WindowBehaviour calls the model and redraws what the model says has
// changed. The dispatcher takes one event, drops it when it belongs to another window, and calls
// the one method the event's type names, with the press position for hit tests.
//
// The start-up windows (splash, audio device window, options window) run it as a modal loop; the
// main event loop calls Dispatch for every event it waits for. Main thread only.
#pragma once

#include <string>

#include "platform/display.h"

namespace ax {

// What a window does with its events. Positions are the press position in screen coordinates;
// each behaviour converts them to what its model hit-tests against. The defaults ignore the
// event.
class WindowBehaviour {
 public:
  virtual ~WindowBehaviour() = default;
  virtual void OnLeftPress(platform::Point at) {}
  // The second press of a double click; the first came as OnLeftPress.
  virtual void OnDoubleClick(platform::Point at) {}
  virtual void OnRightPress(platform::Point at) {}
  virtual void OnMouseMove(platform::Point at) {}
  virtual void OnMouseEnter(int element) {}
  virtual void OnMouseLeave(int element) {}
  // An accelerator or a popup-menu item.
  virtual void OnCommand(int command, platform::Point at) {}
  virtual void OnFilesDropped(const std::string& text) {}
  virtual void OnTimer(int timer) {}
  virtual void OnMinimised() {}
  virtual void OnRestored() {}
  virtual void OnCloseRequest() {}
  // True once the window has come to its end and its loop should stop.
  virtual bool Done() const = 0;
};

// Hands `event` to `behaviour` when it belongs to the window `window_id`, with `at` as the press
// position; answers false (and does nothing) for another window's event or an empty one.
bool Dispatch(const platform::Event& event, int window_id, platform::Point at,
              WindowBehaviour& behaviour);

// The modal loop of a start-up window: waits up to 20 ms at a time for the next event, takes the
// cursor as the press position after every event (a key such as Escape counts only while the
// cursor is over the window, so the position matters for commands too), and dispatches until
// the behaviour is done. The second press of a double click comes as a plain press.
void RunModalLoop(platform::Display& display, platform::Window& window, WindowBehaviour& behaviour);

}  // namespace ax
