// The audio device window: its model first, then the window on the screen, which turns events
// into model calls and draws what the model says.
#include "ui/device_window.h"

#include "platform/system.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/palette.h"

namespace ax {

bool InsideDialog(int x, int y) {
  return canvas::Rect{0, 0, kDialogWidth, kDialogHeight}.Contains(x, y);
}

// Only the two dialog colours swap. An unsupported device's colour matches neither branch, so its
// label never lights up. A true result tells the caller to redraw that label.
bool UpdateDialogHover(uint32_t& colour, bool over) {
  if (over && colour == kPalette.dialog_text) {
    colour = kPalette.dialog_hover;
    return true;
  }
  if (!over && colour == kPalette.dialog_hover) {
    colour = kPalette.dialog_text;
    return true;
  }
  return false;
}

std::u16string DeviceLabelText(const DeviceEntry& device) {
  // Example: a 70-unit name is cut to 60. If unit 59 is a high surrogate, the cut drops to 59 so
  // that no lone half is kept.
  size_t cut = std::min<size_t>(device.name.size(), 60);
  // Keep a character whole rather than leave half of a surrogate pair at the end.
  if (cut == 60 && cut < device.name.size() && device.name[cut - 1] >= 0xD800 &&
      device.name[cut - 1] <= 0xDBFF)
    --cut;
  std::u16string text = device.name.substr(0, cut);
  // The higher rates are checked only when rates[0] is set. With rates {set, set, 0} the suffix
  // reads "  dsd 2.8/5.6 MHz".
  if (device.rates[0] != 0) {
    text += u"  dsd 2.8";
    if (device.rates[1] != 0) text += u"/5.6";
    if (device.rates[2] != 0) text += u"/11.2";
    text += u" MHz";
  }
  return text;
}

// The list stops at the first number that has no name, so a gap ends it. It holds at most
// kMaxDevices entries.
std::vector<DeviceEntry> ListDevices(const EngineEntries& engine) {
  std::vector<DeviceEntry> devices;
  for (uint32_t number = 0; number < kMaxDevices; ++number) {
    std::optional<std::u16string> name = QueryDeviceName(engine, number);
    if (!name) break;
    RateProbe probe = ProbeDeviceRates(engine, number);
    devices.push_back(DeviceEntry{static_cast<uint8_t>(number), *name, probe.rates});
  }
  return devices;
}

// Devices past kMaxDevices are dropped. Label i sits at DeviceLabelRect(i); for example, i = 2
// gives y = 60 + 64 = 124.
DeviceWindowModel::DeviceWindowModel(std::vector<DeviceEntry> devices) {
  for (size_t i = 0; i < devices.size() && i < kMaxDevices; ++i) {
    const bool dsd = devices[i].SupportsDsd();
    labels_.push_back(Label{devices[i], DeviceLabelText(devices[i]),
                            DeviceLabelRect(static_cast<int>(i)),
                            dsd ? kPalette.dialog_text : kPalette.unsupported_device});
  }
}

// A press on an unsupported device's label matches no label and falls through to the close-mark
// test. Once the outcome has left kOpen, every event is ignored. A press changes no colours, so
// the answer is always empty.
std::vector<size_t> DeviceWindowModel::OnLeftPress(int x, int y) {
  if (outcome_ != Outcome::kOpen || !InsideDialog(x, y)) return {};
  for (const Label& label : labels_) {
    if (label.rect.Contains(x, y) && label.device.SupportsDsd()) {
      chosen_ = label.device;
      outcome_ = Outcome::kChosen;
      return {};
    }
  }
  if (kDeviceCloseRect.Contains(x, y)) outcome_ = Outcome::kClosed;
  return {};
}

std::vector<size_t> DeviceWindowModel::OnMouseMove(int x, int y) {
  std::vector<size_t> changed;
  if (outcome_ != Outcome::kOpen || !InsideDialog(x, y)) return changed;
  // Every label is checked on each move, so a label the cursor has left returns to the text colour
  // when the next move is inside the window.
  for (size_t i = 0; i < labels_.size(); ++i) {
    if (UpdateDialogHover(labels_[i].colour, labels_[i].rect.Contains(x, y))) changed.push_back(i);
  }
  return changed;
}

void DeviceWindowModel::OnEscape(int x, int y) {
  if (outcome_ == Outcome::kOpen && InsideDialog(x, y)) outcome_ = Outcome::kClosed;
}

// Unlike Escape, a close request needs no cursor position.
void DeviceWindowModel::OnCloseRequest() {
  if (outcome_ == Outcome::kOpen) outcome_ = Outcome::kClosed;
}

namespace {

void DrawDeviceLabel(platform::Window& window, const Fonts& fonts,
                     const DeviceWindowModel::Label& label, size_t index) {
  // Each label has its own surface, id kDeviceLabelIdBase + index. DrawDialogLabel creates it on
  // the first draw and reuses it on hover redraws.
  DrawDialogLabel(window, kDeviceLabelIdBase + static_cast<int>(index), label.rect,
                  Utf16ToUtf8(label.text), fonts.get(FontId::kDialog), label.colour);
}

// The audio device window's events as calls of its model; labels whose colour changed are
// redrawn.
class DeviceWindowBehaviour : public DialogBehaviour<DeviceWindowModel> {
 public:
  using DialogBehaviour::DialogBehaviour;

  void OnLeftPress(platform::Point at) override {
    const platform::Point p = Client(at);
    // The result is ignored because a press never changes a label's colour.
    model_.OnLeftPress(p.x, p.y);
  }
  void OnMouseMove(platform::Point at) override {
    const platform::Point p = Client(at);
    for (size_t i : model_.OnMouseMove(p.x, p.y))
      DrawDeviceLabel(window_, fonts_, model_.labels()[i], i);
  }
};

}  // namespace

std::optional<DeviceEntry> ChooseAudioDevice(platform::Display& display, const Fonts& fonts,
                                             const EngineEntries& engine) {
  std::unique_ptr<platform::Window> window = OpenDialog(display, kDeviceWindowId, "audio device");
  // If the window cannot be opened, the caller gets the same answer as when the user leaves the
  // window.
  if (!window) return std::nullopt;

  window->AddSurface(kDeviceCloseId, kDeviceCloseRect);
  {
    // The close mark is two crossing lines drawn once on its own surface; hover never redraws it.
    canvas::Canvas close = window->BeginDraw(kDeviceCloseId);
    close.FillRect({0, 0, close.width(), close.height()}, canvas::Rgb(kPalette.dialog_background));
    close.Line(20, 11, 34, 25, canvas::Rgb(kPalette.dialog_text));
    close.Line(20, 25, 34, 11, canvas::Rgb(kPalette.dialog_text));
    window->EndDraw(kDeviceCloseId);
  }
  DrawDialogLabel(*window, kDeviceTitleId, kDeviceTitleRect, "Select ASIO driver",
                  fonts.get(FontId::kDialog), kPalette.dialog_text, Align::kCentre);

  // The devices are listed only after the window is open, and each one is opened and freed while
  // its rates are probed.
  DeviceWindowModel model(ListDevices(engine));
  for (size_t i = 0; i < model.labels().size(); ++i)
    DrawDeviceLabel(*window, fonts, model.labels()[i], i);

  DeviceWindowBehaviour behaviour(*window, fonts, model);
  RunDialog(display, window, behaviour);
  if (model.outcome() != DeviceWindowModel::Outcome::kChosen) return std::nullopt;
  platform::SleepMs(20);
  return model.chosen();
}

}  // namespace ax
