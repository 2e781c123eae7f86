#include "ui/player.h"

#include "playback/progress.h"
#include "playback/transport.h"

namespace ax {

Player::Player(RunControl& run_control, Pipeline& pipeline, const ProcedureRegistry& procedures,
               MainWindow& window, const ProbeSetup& setup)
    : rc_(run_control),
      playlist_(window, run_control.flags, rates_, setup.cover_mode),
      adder_(playlist_, window, window, setup, rates_, run_control.flags) {
  window.ConnectPlaylist(playlist_, rates_);
  rc_.links = RunLinks{&pipeline,  setup.engine, &procedures, &rates_,
                       &playlist_, &window,      &window,     setup.messages};
}

void Player::StartRun() {
  ax::StartRun(rc_, 0);
}

void Player::StopRun() {
  ax::StopRun(rc_, 0);
}

void Player::TogglePause() {
  ax::TogglePause(rc_);
}

void Player::NextTrack() {
  ax::NextTrack(rc_);
}

void Player::StopCommand() {
  ax::StopCommand(rc_);
}

void Player::CheckEndOfRun() {
  ax::CheckEndOfRun(rc_);
}

void Player::UpdateProgress() {
  ax::UpdateProgress(rc_);
}

void Player::WaitForReadingThread() {
  // Without a window the reading thread ends by itself at its next look; the common exit's own
  // end of playback waits for that (or abandons it after its grace) and stops the device.
  EndPlayback(rc_);
}

std::string Player::FirstEntryCoverPath() const {
  return playlist_.size() > 0 ? playlist_.at(0).cover_path : std::string();
}

}  // namespace ax
