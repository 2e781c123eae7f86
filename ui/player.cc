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

void Player::ContinueStart() {
  ax::ContinueStart(rc_);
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

void Player::ShowHandedMessages() {
  ax::ShowHandedMessages(rc_);
}

void Player::WaitForReadingThread() {
  // Without a window the reading thread ends by itself at its next look; the common exit's own
  // end of playback waits for that (or abandons it after its grace) and stops the device.
  EndPlayback(rc_);
}

std::optional<HeardTrack> Player::Heard() const {
  const double rate = rc_.device_rate.load();
  if (rc_.flags.playing.load() == kIdle || rate <= 0 || rc_.links.pipeline == nullptr) {
    return std::nullopt;
  }
  const CurrentTrack current = rc_.links.pipeline->tracks.Current();
  if (current.record.track_id == 0) return std::nullopt;
  // The playback stream carries both channels' bytes: a quarter of the one-bit rate per second.
  auto microseconds = [rate](int64_t bytes) {
    return static_cast<int64_t>(static_cast<double>(bytes) * 4e6 / rate);
  };
  HeardTrack heard;
  heard.track_id = current.record.track_id;
  heard.title = current.record.title;
  heard.cover_path = current.record.cover_path;
  heard.length_us = microseconds(current.record.length);
  heard.played_us = microseconds(current.played);
  if (const int32_t index = playlist_.IndexOfTrack(heard.track_id); index >= 0) {
    heard.path = playlist_.at(index).path;
  }
  return heard;
}

void Player::SelectEntry(int32_t index) {
  if (index >= 0 && index < playlist_.size()) playlist_.FollowTrack(playlist_.at(index).track_id);
}

std::string Player::FirstEntryCoverPath() const {
  return playlist_.size() > 0 ? playlist_.at(0).cover_path : std::string();
}

}  // namespace ax
