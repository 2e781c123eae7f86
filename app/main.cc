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

// The player's commands until run control and the playlist are wired to the main window: the
// playlist stays empty and no run starts, so every command finds nothing to do.
class UnwiredPlayer : public ax::PlayerCommands {
 public:
  void StartRun() override {}
  void StopRun() override {}
  void TogglePause() override {}
  void NextTrack() override {}
  void StopCommand() override {}
  void CheckEndOfRun() override {}
  void UpdateProgress() override {}
  void WaitForReadingThread() override {}
  int32_t PlaylistSize() const override { return 0; }
  int32_t PageIndex() const override { return 0; }
  void SetPageIndex(int32_t) override {}
  std::string FirstEntryCoverPath() const override { return {}; }
  void DeleteCurrentEntry() override {}
  void MoveCurrentEntryUp() override {}
  void MoveCurrentEntryDown() override {}
  void SortByName() override {}
  void Shuffle() override {}
  void EmptyPlaylist() override {}
  void OpenFilesDialog() override {}
  void DropFiles(const std::string&) override {}
  void SelectRowAt(int32_t) override {}
  void SelectPreviousEntry() override {}
  void SelectNextEntry() override {}
  void PreviousPage() override {}
  void NextPage() override {}
  void DrawPlaylist() override {}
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
      UnwiredPlayer player;
      ax::RunMainLoop(*display, *ui.main_window(), state.engine, state.device_index,
                      state.run_control.flags, state.cover_mode, player);
    }
  }
  return 0;
}
