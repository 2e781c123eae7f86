#include "app/startup_windows.h"

#include "platform/picture.h"
#include "platform/system.h"
#include "ui/device_window.h"
#include "ui/dispatch.h"
#include "ui/layout.h"
#include "ui/options_window.h"
#include "ui/palette.h"

namespace ax {

void ScreenStartupUi::LoadFonts() {
  // libpng and libjpeg need no set-up of their own; the fonts are loaded once for all windows.
  fonts_ = ax::LoadFonts();
}

void ScreenStartupUi::OpenSplash() {
  platform::WindowOptions options;
  options.id = kSplashWindowId;
  options.title = "Ardent X";
  options.width = layout::kSplashWidth;
  options.height = layout::kSplashHeight;
  options.background = canvas::Rgb(kPalette.window);
  options.always_on_top = true;
  splash_ = display_.OpenWindow(options);
  if (!splash_) return;
  splash_->AddSurface(kSplashSurfaceId, layout::kSplashSurface);
  canvas::Canvas surface = splash_->BeginDraw(kSplashSurfaceId);
  surface.FillRect({0, 0, surface.width(), surface.height()}, canvas::Rgb(kPalette.window));
  // Decoded for this one drawing and released with it: the main window decodes its own copy.
  if (std::optional<canvas::Bitmap> skin = platform::DecodePng(skin_png_)) {
    surface.Blit(layout::kSplashSkinX, layout::kSplashSkinY, *skin);
  }
  splash_->EndDraw(kSplashSurfaceId);
  splash_->Present();
}

namespace {

// The splash wait: a press anywhere on the splash or Enter forces the configuration windows,
// Space skips them, the timer leaves the choice to the device re-detection.
class SplashBehaviour : public WindowBehaviour {
 public:
  void OnLeftPress(platform::Point) override { End(SplashEnd::kForce); }
  void OnCommand(int command, platform::Point) override {
    End(command == kSplashEnterCommand ? SplashEnd::kForce : SplashEnd::kSkip);
  }
  void OnTimer(int timer) override {
    if (timer == kSplashTimer) End(SplashEnd::kTimer);
  }
  bool Done() const override { return end_.has_value(); }
  SplashEnd end() const { return end_.value_or(SplashEnd::kTimer); }

 private:
  void End(SplashEnd end) {
    if (!end_) end_ = end;
  }
  std::optional<SplashEnd> end_;
};

}  // namespace

SplashEnd ScreenStartupUi::WaitSplashAndClose() {
  if (!splash_) return SplashEnd::kTimer;
  // The timer starts only now, after the device re-detection, so the splash stays at least its
  // full period; input given meanwhile waits in the queue.
  display_.StartTimer(kSplashWindowId, kSplashTimer, kSplashPeriodMs);
  splash_->SetAccelerators({{platform::keys::kEnter, false, kSplashEnterCommand},
                            {platform::keys::kSpace, false, kSplashSpaceCommand}});
  SplashBehaviour behaviour;
  RunModalLoop(display_, *splash_, behaviour);
  display_.StopTimer(kSplashWindowId, kSplashTimer);
  splash_->SetAccelerators({});
  splash_.reset();
  return behaviour.end();
}

std::optional<DeviceEntry> ScreenStartupUi::ChooseAudioDevice(const EngineEntries& engine) {
  return ax::ChooseAudioDevice(display_, fonts_, engine);
}

std::optional<uint8_t> ScreenStartupUi::EditOptions(uint8_t cover_mode) {
  return ax::EditOptions(display_, fonts_, cover_mode);
}

void ScreenStartupUi::OpenMainWindow(uint8_t cover_mode, const PlaybackFlags& flags) {
  main_ = MainWindow::Build(display_, fonts_, flags, {skin_png_, overlay_png_, cover_mode});
  if (main_) main_->ActivateAndFadeIn();
}

void ScreenStartupUi::TakePendingEvents() {
  for (int empty_polls = 0; empty_polls < 2;) {
    const platform::Event event = display_.WaitEvent(0);
    empty_polls = event.type == platform::EventType::kNone ? empty_polls + 1 : 0;
    platform::SleepMs(1);
  }
  platform::SleepMs(200);
}

}  // namespace ax
