// The player's commands as the main event loop calls them: the playlist, adding tracks and run
// control behind one PlayerCommands.
//
// A Player owns the playlist, the rates it shares with probing and run control, and the track
// adder, and wires them to the main window: the window draws the playlist and adds through its
// open-files dialog, and run control reaches the playlist, the window and the message sink
// through the links the Player sets. One per main window, made once the window is built and
// before the first event; it must not outlive the window or run control. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "playback/playback_state.h"
#include "playback/probe.h"
#include "playback/run_control.h"
#include "playlist/adding.h"
#include "playlist/playlist.h"
#include "ui/main_loop.h"
#include "ui/main_window.h"
#include "ui/mpris.h"

namespace ax {

class Player final : public PlayerCommands, public DesktopPlayer {
 public:
  // Sets run control's links, whole: the pipeline, `setup`'s engine entries and the procedure
  // registry, with this player's playlist and rates and the window. `setup` is what tracks are
  // probed against; its hooks are left to the track adder, and its message sink is run
  // control's too (any thread: errors come from the reading thread).
  Player(RunControl& run_control, Pipeline& pipeline, const ProcedureRegistry& procedures,
         MainWindow& window, const ProbeSetup& setup);
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const Playlist& playlist() const { return playlist_; }
  const RateState& rates() const { return rates_; }

  void StartRun() override;
  void ContinueStart() override;
  void StopRun() override;
  void TogglePause() override;
  void NextTrack() override;
  void StopCommand() override;
  void CheckEndOfRun() override;
  void UpdateProgress() override;
  void ShowHandedMessages() override;
  void WaitForReadingThread() override;

  int32_t PlaylistSize() const override { return playlist_.size(); }
  // DesktopPlayer (PlaylistSize is shared).
  std::optional<HeardTrack> Heard() const override;
  int32_t AddPaths(const std::vector<std::string>& paths) override { return adder_.AddPaths(paths); }
  void SelectEntry(int32_t index) override;
  int32_t PageIndex() const override { return playlist_.page_index(); }
  std::string FirstEntryCoverPath() const override;

  void DeleteCurrentEntry() override { playlist_.DeleteCurrentEntry(); }
  void MoveCurrentEntryUp() override { playlist_.MoveCurrentEntry(MoveDirection::kUp); }
  void MoveCurrentEntryDown() override { playlist_.MoveCurrentEntry(MoveDirection::kDown); }
  // The new order is the order of play for the rest of a run.
  void SortByName() override {
    playlist_.SortPlaylistByName();
    FollowNewOrder(rc_);
  }
  void Shuffle() override {
    playlist_.ShufflePlaylist();
    FollowNewOrder(rc_);
  }
  void EmptyPlaylist() override { playlist_.EmptyPlaylist(); }
  void OpenFilesDialog() override { adder_.OpenAudioFiles(); }
  void DropFiles(const std::string& text) override { adder_.AddDroppedItems(text); }
  void SelectRowAt(int32_t y_offset) override { playlist_.SelectRowAt(y_offset); }
  void SelectPreviousEntry() override { playlist_.SelectPreviousEntry(); }
  void SelectNextEntry() override { playlist_.SelectNextEntry(); }
  void PreviousPage() override { playlist_.PreviousPage(); }
  void NextPage() override { playlist_.NextPage(); }
  void ShowFirstPage() override { playlist_.ShowFirstPage(); }

 private:
  RunControl& rc_;
  RateState rates_;
  Playlist playlist_;
  TrackAdder adder_;
};

}  // namespace ax
