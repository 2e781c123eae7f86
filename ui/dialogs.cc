// The two first-run windows on the screen. Their behaviour is in DeviceWindowModel and
// OptionsWindowModel; here events are turned into model calls and the model is drawn.
#include "ui/dialogs.h"

#include "platform/system.h"
#include "ui/dispatch.h"
#include "ui/fonts.h"
#include "ui/options_window.h"
#include "ui/palette.h"

namespace ax {

void DrawDialogLabel(platform::Window& window, int element, const canvas::Rect& rect,
                     std::string_view utf8, const platform::Font* font, uint32_t colour,
                     Align align) {
  if (!window.SurfaceRect(element)) window.AddSurface(element, rect);
  canvas::Canvas canvas = window.BeginDraw(element);
  canvas.FillRect({0, 0, canvas.width(), canvas.height()}, canvas::Rgb(kPalette.dialog_background));
  if (font != nullptr) {
    int x = 0;
    if (align == Align::kCentre) x = (canvas.width() - font->TextWidth(utf8)) / 2;
    canvas.Text(x, 0, utf8, *font, canvas::Rgb(colour));
  }
  window.EndDraw(element);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {

void DrawDeviceLabel(platform::Window& window, const Fonts& fonts,
                     const DeviceWindowModel::Label& label, size_t index) {
  DrawDialogLabel(window, kDeviceLabelIdBase + static_cast<int>(index), label.rect,
                  Utf16ToUtf8(label.text), fonts.get(FontId::kDialog), label.colour);
}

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

// The audio device window's events as calls of its model; labels whose colour changed are
// redrawn.
class DeviceWindowBehaviour : public DialogBehaviour<DeviceWindowModel> {
 public:
  using DialogBehaviour::DialogBehaviour;

  void OnLeftPress(platform::Point at) override {
    const platform::Point p = Client(at);
    model_.OnLeftPress(p.x, p.y);
  }
  void OnMouseMove(platform::Point at) override {
    const platform::Point p = Client(at);
    for (size_t i : model_.OnMouseMove(p.x, p.y))
      DrawDeviceLabel(window_, fonts_, model_.labels()[i], i);
  }
};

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

// A first-run window: borderless, on top, in the dialog background colour.
std::unique_ptr<platform::Window> OpenDialog(platform::Display& display, int id,
                                             const char* title) {
  platform::WindowOptions options;
  options.id = id;
  options.title = title;
  options.width = kDialogWidth;
  options.height = kDialogHeight;
  options.background = canvas::Rgb(kPalette.dialog_background);
  options.always_on_top = true;
  return display.OpenWindow(options);
}

}  // namespace

std::optional<DeviceEntry> ChooseAudioDevice(platform::Display& display, const Fonts& fonts,
                                             const EngineEntries& engine) {
  std::unique_ptr<platform::Window> window = OpenDialog(display, kDeviceWindowId, "audio device");
  if (!window) return std::nullopt;

  window->AddSurface(kDeviceCloseId, kDeviceCloseRect);
  {
    canvas::Canvas close = window->BeginDraw(kDeviceCloseId);
    close.FillRect({0, 0, close.width(), close.height()}, canvas::Rgb(kPalette.dialog_background));
    close.Line(20, 11, 34, 25, canvas::Rgb(kPalette.dialog_text));
    close.Line(20, 25, 34, 11, canvas::Rgb(kPalette.dialog_text));
    window->EndDraw(kDeviceCloseId);
  }
  DrawDialogLabel(*window, kDeviceTitleId, kDeviceTitleRect, "Select ASIO driver",
                  fonts.get(FontId::kDialog), kPalette.dialog_text, Align::kCentre);
  window->SetAccelerators({{platform::keys::kEscape, false, kDialogEscapeCommand}});

  DeviceWindowModel model(ListDevices(engine));
  for (size_t i = 0; i < model.labels().size(); ++i)
    DrawDeviceLabel(*window, fonts, model.labels()[i], i);
  window->Present();

  DeviceWindowBehaviour behaviour(*window, fonts, model);
  RunModalLoop(display, *window, behaviour);
  window->SetAccelerators({});
  window.reset();
  if (model.outcome() != DeviceWindowModel::Outcome::kChosen) return std::nullopt;
  platform::SleepMs(20);
  return model.chosen();
}

std::optional<uint8_t> EditOptions(platform::Display& display, const Fonts& fonts,
                                   uint8_t cover_mode) {
  std::unique_ptr<platform::Window> window = OpenDialog(display, kOptionsWindowId, "options");
  if (!window) return std::nullopt;

  OptionsWindowModel model(cover_mode);
  OptionsWindowBehaviour behaviour(*window, fonts, model);
  behaviour.DrawStart();
  behaviour.DrawToggle();
  window->SetAccelerators({{platform::keys::kEscape, false, kDialogEscapeCommand}});
  window->Present();

  RunModalLoop(display, *window, behaviour);
  window->SetAccelerators({});
  window.reset();
  if (model.outcome() != OptionsWindowModel::Outcome::kStarted) return std::nullopt;
  platform::SleepMs(20);
  return model.cover_mode();
}

}  // namespace ax
