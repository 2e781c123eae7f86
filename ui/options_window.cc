// The options window: its model first, then the window on the screen, which turns events into
// model calls and draws what the model says.
#include "ui/options_window.h"

#include "platform/system.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/palette.h"

namespace ax {

const char* CoverToggleText(uint8_t cover_mode) {
  return cover_mode == 1 ? "View cover:  On" : "View cover:  Off";
}

OptionsWindowModel::OptionsWindowModel(uint8_t cover_mode)
    : cover_mode_(cover_mode),
      toggle_colour_(kPalette.dialog_text),
      start_colour_(kPalette.dialog_text) {}

bool OptionsWindowModel::OnLeftPress(int x, int y) {
  if (outcome_ != Outcome::kOpen || !InsideDialog(x, y)) return false;
  bool toggled = false;
  // A damaged settings file can leave a mode other than 0 or 1: it shows "Off" and stays.
  if (kCoverToggleRect.Contains(x, y) && cover_mode_ <= 1) {
    cover_mode_ = cover_mode_ == 0 ? 1 : 0;
    toggled = true;
  }
  if (kStartRect.Contains(x, y)) outcome_ = Outcome::kStarted;
  return toggled;
}

bool OptionsWindowModel::OnMouseMove(int x, int y) {
  if (outcome_ != Outcome::kOpen || !InsideDialog(x, y)) return false;
  bool changed = UpdateDialogHover(toggle_colour_, kCoverToggleRect.Contains(x, y));
  changed |= UpdateDialogHover(start_colour_, kStartRect.Contains(x, y));
  return changed;
}

void OptionsWindowModel::OnEscape(int x, int y) {
  if (outcome_ == Outcome::kOpen && InsideDialog(x, y)) outcome_ = Outcome::kClosed;
}

void OptionsWindowModel::OnCloseRequest() {
  if (outcome_ == Outcome::kOpen) outcome_ = Outcome::kClosed;
}

namespace {

// The options window's events as calls of its model; the labels are redrawn when their text or
// colour changed.
class OptionsWindowBehaviour : public DialogBehaviour<OptionsWindowModel> {
 public:
  using DialogBehaviour::DialogBehaviour;

  void DrawStart() {
    DrawDialogLabel(window_, kStartId, kStartRect, "Start", fonts_.get(FontId::kDialogLarge),
                    model_.start_colour());
  }
  void DrawToggle() {
    DrawDialogLabel(window_, kCoverToggleId, kCoverToggleRect, model_.toggle_text(),
                    fonts_.get(FontId::kDialog), model_.toggle_colour());
  }

  void OnLeftPress(platform::Point at) override {
    const platform::Point p = Client(at);
    if (model_.OnLeftPress(p.x, p.y)) DrawToggle();
  }
  void OnMouseMove(platform::Point at) override {
    const platform::Point p = Client(at);
    if (model_.OnMouseMove(p.x, p.y)) {
      DrawToggle();
      DrawStart();
    }
  }
};

}  // namespace

std::optional<uint8_t> EditOptions(platform::Display& display, const Fonts& fonts,
                                   uint8_t cover_mode) {
  std::unique_ptr<platform::Window> window = OpenDialog(display, kOptionsWindowId, "options");
  if (!window) return std::nullopt;

  OptionsWindowModel model(cover_mode);
  OptionsWindowBehaviour behaviour(*window, fonts, model);
  behaviour.DrawStart();
  behaviour.DrawToggle();

  RunDialog(display, window, behaviour);
  if (model.outcome() != OptionsWindowModel::Outcome::kStarted) return std::nullopt;
  platform::SleepMs(20);
  return model.cover_mode();
}

}  // namespace ax
