// The player's entry. Start-up and then the main event loop run here on the main thread; every
// way out returns to main, which releases everything in the order of the common exit (the
// playback buffers and the engine libraries with the shell state, then the windows and the
// display) and ends with code 0.
#include <cstdint>
#include <cstdio>
#include <span>

#include "app/carried_libraries.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/startup_windows.h"
#include "assets/pictures.h"
#include "platform/display.h"
#include "platform/system.h"
#include "ui/main_loop.h"
#include "ui/message_box.h"
#include "ui/player.h"

namespace {

class PlatformFacts : public ax::SystemFactsSource {
 public:
  ax::SystemFacts Query() override {
    const platform::ProcessorCounts cpus = platform::QueryProcessorCounts();
    const platform::MemoryStatus memory = platform::QueryMemoryStatus();
    return {cpus.system, cpus.process, static_cast<int64_t>(memory.total),
            static_cast<int64_t>(memory.available)};
  }
};

}  // namespace

int main() {
  std::string error;
  std::unique_ptr<platform::Display> display = platform::Display::Open(&error);
  if (!display) {
    // Without a display there is no message box to say so; this is the one text on stderr.
    std::fprintf(stderr, "Ardent X needs a graphical display: %s\n", error.c_str());
    return 1;
  }

  PlatformFacts facts;
  ax::DisplayMessageSink messages(display.get());
  ax::ScreenStartupUi ui(*display, assets::SkinPng(), assets::OverlayPng());
  const std::array<ax::CarriedLibrary, 3> carried = ax::CarriedEngineLibraries();

  ax::StartupEnvironment env;
  env.facts = &facts;
  env.process_names = [] { return platform::ProcessImageNames(); };
  env.messages = &messages;
  env.ui = &ui;
  env.app_data_folder = platform::LocalAppDataFolder();
  env.settings_folder = ax::SettingsFolder(platform::FolderOf(platform::OwnProgramPath()));
  env.carried_libraries = carried;
  env.allocate_buffer = ax::AllocateZeroedBlock;

  {
    ax::ShellState state;
    if (ax::RunStartup(state, env) == ax::StartupOutcome::kReady && ui.main_window() != nullptr) {
      ax::MainWindow& window = *ui.main_window();
      ax::ProbeSetup setup;
      setup.engine = &state.engine;
      setup.messages = &messages;
      setup.rate_flags = state.saved_device.rates;
      setup.cover_mode = state.cover_mode;
      ax::Player player(state.run_control, state.pipeline, state.procedures, window, setup);
      // Every way out of the loop has ended the run and freed the device and the stream engine;
      // the shell state then unloads the libraries, and the windows and the display go last.
      ax::RunMainLoop(*display, window, state.engine, state.device_index, state.run_control.flags,
                      state.cover_mode, player);
    }
  }
  return 0;
}
