// Start-up's windows on the screen: the splash window, then (on a first run) the audio device
// window and the options window, then the main window. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/startup.h"
#include "platform/canvas/canvas.h"
#include "platform/display.h"
#include "ui/fonts.h"
#include "ui/main_window.h"

namespace ax {

inline constexpr int kSplashWindowId = 19;
inline constexpr int kSplashSurfaceId = 18;
inline constexpr int kSplashTimer = 121;
inline constexpr uint32_t kSplashPeriodMs = 800;
inline constexpr int kSplashEnterCommand = 444;
inline constexpr int kSplashSpaceCommand = 445;

class ScreenStartupUi : public StartupUi {
 public:
  // `skin_png` and `overlay_png` are the main window's pictures as PNG bytes; the splash decodes
  // the skin, shows a region of it and lets it go. A picture that does not decode leaves the
  // splash in its background colour.
  ScreenStartupUi(platform::Display& display, std::span<const uint8_t> skin_png,
                  std::span<const uint8_t> overlay_png)
      : display_(display), skin_png_(skin_png), overlay_png_(overlay_png) {}

  void LoadFonts() override;
  void OpenSplash() override;
  SplashEnd WaitSplashAndClose() override;
  std::optional<DeviceEntry> ChooseAudioDevice(const EngineEntries& engine) override;
  std::optional<uint8_t> EditOptions(uint8_t cover_mode) override;
  void OpenMainWindow(uint8_t cover_mode, const PlaybackFlags& flags) override;
  void TakePendingEvents() override;

  const Fonts& fonts() const { return fonts_; }
  // The main window once OpenMainWindow has built it; nullptr before, or when it could not be
  // opened.
  MainWindow* main_window() { return main_.get(); }

 private:
  platform::Display& display_;
  std::span<const uint8_t> skin_png_;
  std::span<const uint8_t> overlay_png_;
  Fonts fonts_;
  std::unique_ptr<platform::Window> splash_;
  std::unique_ptr<MainWindow> main_;
};

}  // namespace ax
