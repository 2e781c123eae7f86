// What the audio device window and the options window share on the screen: the window itself,
// a label (a surface filled with the dialog background and its text drawn at the top, left
// aligned or centred), the events both handle alike, and running one until it is done. Each
// window's own code is beside its model (device_window.cc, options_window.cc). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/font.h"
#include "ui/device_window.h"
#include "ui/dispatch.h"

namespace ax {

struct Fonts;

enum class Align : uint8_t { kLeft, kCentre };

// Adds surface `element` at `rect` (if not there yet) and draws `text` on it in `colour`
// (0xRRGGBB) over the dialog background colour. A missing font draws the background only.
void DrawDialogLabel(platform::Window& window, int element, const canvas::Rect& rect,
                     std::string_view utf8, const platform::Font* font, uint32_t colour,
                     Align align = Align::kLeft);

// A first-run window: borderless, on top, in the dialog background colour; nullptr when it
// cannot be opened.
std::unique_ptr<platform::Window> OpenDialog(platform::Display& display, int id, const char* title);

// Shows `window` with Escape as its one shortcut and runs its events through `behaviour` until
// the behaviour is done; then the window is closed (`window` is null on return).
void RunDialog(platform::Display& display, std::unique_ptr<platform::Window>& window,
               WindowBehaviour& behaviour);

// What both first-run windows do alike: Escape (while the cursor is over the window) and the
// close request go to the model, and the window is done once the model's outcome is no longer
// kOpen. Subclasses turn presses and moves into model calls and redraw what changed.
template <typename Model>
class DialogBehaviour : public WindowBehaviour {
 public:
  DialogBehaviour(platform::Window& window, const Fonts& fonts, Model& model)
      : window_(window), fonts_(fonts), model_(model) {}

  void OnCommand(int command, platform::Point at) override {
    const platform::Point p = Client(at);
    if (command == kDialogEscapeCommand) model_.OnEscape(p.x, p.y);
  }
  void OnCloseRequest() override { model_.OnCloseRequest(); }
  bool Done() const override { return model_.outcome() != Model::Outcome::kOpen; }

 protected:
  // A screen position in the window's own coordinates, as the model hit-tests.
  platform::Point Client(platform::Point screen) const {
    const platform::Point origin = window_.Position();
    return {screen.x - origin.x, screen.y - origin.y};
  }

  platform::Window& window_;
  const Fonts& fonts_;
  Model& model_;
};

}  // namespace ax
