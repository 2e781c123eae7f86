// The player's entry. Start-up and then the main event loop run here on the main thread; every
// way out returns to main, which releases everything in the order of the common exit (the
// playback buffers and the engine libraries with the shell state, then the session bus, then
// the windows and the display) and ends with code 0.
//
// The arguments are files and folders to open (the desktop's Open With). The first copy adds
// them once its main loop runs; a second copy hands them to the running one over the session
// bus and ends, as a second copy always does.
#include <cstdint>
#include <cstdio>
#include <span>

#include "app/carried_libraries.h"
#include "app/command_line.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/startup_windows.h"
#include "assets/pictures.h"
#include "platform/display.h"
#include "platform/system.h"
#include "ui/desktop.h"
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

int main(int argc, char** argv) {
  const std::vector<std::string> paths = ax::CommandLinePaths(
      std::span<const char* const>(argv + 1, argc > 1 ? argc - 1 : 0), platform::WorkingFolder());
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
  // Declared after the display: its watcher wakes the display, so it goes first.
  std::unique_ptr<platform::SessionBus> bus;
  env.after_guard = [&bus] { bus = ax::ClaimDesktopName(); };

  {
    ax::ShellState state;
    const ax::StartupOutcome outcome = ax::RunStartup(state, env);
    if (outcome == ax::StartupOutcome::kNotSoleCopy && !paths.empty()) {
      // The running copy gets the paths; without a session bus there is no way to it.
      std::string why;
      if (!ax::HandOverPaths(paths, &why)) {
        std::fprintf(stderr, "Ardent X: the paths were not handed over to the running copy: %s\n",
                     why.c_str());
      }
    }
    if (outcome == ax::StartupOutcome::kReady && ui.main_window() != nullptr) {
      ax::MainWindow& window = *ui.main_window();
      ax::ProbeSetup setup;
      setup.engine = &state.engine;
      setup.messages = &messages;
      setup.rate_flags = state.saved_device.rates;
      setup.cover_mode = state.cover_mode;
      ax::Player player(state.run_control, state.pipeline, state.procedures, window, setup);
      ax::DesktopSession desktop(*display, bus.get(), state.run_control.flags, player, window,
                                 state.cover_mode, paths);
      // Every way out of the loop has ended the run and freed the device and the stream engine;
      // the shell state then unloads the libraries, and the windows and the display go last.
      ax::RunMainLoop(*display, window, state.run_control.device, state.run_control.flags,
                      state.cover_mode, player, &desktop);
    }
  }
  return 0;
}
