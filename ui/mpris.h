// The desktop's player controls: what the panel widget, the lock screen, the media keys (when
// the desktop takes them) or a phone's remote may ask of the player over the session bus, and
// what they are told of it. This is the behaviour without the bus: each method is one of the
// main loop's commands (the key or button that does the same), so it is refused in exactly the
// states where the key or button is; each property is read from the playback flags and the track
// being heard. ui/desktop.h puts it on the bus. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session_bus.h"
#include "playback/playback_state.h"
#include "ui/main_loop.h"

namespace ax {

inline constexpr const char* kMprisBusName = "org.mpris.MediaPlayer2.ardentx";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kMprisRootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* kMprisPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Our own name, taken at start-up (the controls' name only once the main loop runs): a second
// copy of the program hands its paths over with OpenPaths(as), absolute paths in order.
inline constexpr const char* kHandOverBusName = "org.ardentx.ArdentX";
inline constexpr const char* kHandOverPath = "/org/ardentx/ArdentX";
inline constexpr const char* kHandOverInterface = "org.ardentx.ArdentX1";
inline constexpr const char* kHandOverMethod = "OpenPaths";

// The track being heard, as the controls show it.
struct HeardTrack {
  int64_t track_id = 0;
  std::string title;
  std::string path;        // empty when its entry has left the playlist
  std::string cover_path;  // as found when it was added ("" for none)
  int64_t length_us = 0;
  int64_t played_us = 0;
};

// What the controls read of the player and ask of it besides the main loop's commands.
class DesktopPlayer {
 public:
  virtual ~DesktopPlayer() = default;
  // The run's current track; nothing between runs.
  virtual std::optional<HeardTrack> Heard() const = 0;
  virtual int32_t PlaylistSize() const = 0;
  // Adds the files and folders in this order as JOIN and a dropped folder would (also during a
  // run); answers the playlist index of the first track added, -1 when none was.
  virtual int32_t AddPaths(const std::vector<std::string>& paths) = 0;
  // Makes entry `index` the current one, its page shown.
  virtual void SelectEntry(int32_t index) = 0;
};

// What the controls ask of the main window.
class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;
  // To the front, restored first when it is minimised.
  virtual void RaiseAndRestore() = 0;
};

// "file://" and the path with every byte but the unreserved ones and "/" written as %XX.
std::string FileUri(std::string_view path);
// The path of a "file:" URI on this machine ("file:///a%20b", "file://localhost/a"); nothing
// for another scheme or host, a relative or malformed one, or an escaped NUL.
std::optional<std::string> PathFromFileUri(std::string_view uri);

class MprisModel {
 public:
  MprisModel(MainLoopModel& loop, const PlaybackFlags& flags, DesktopPlayer& player,
             DesktopWindow& window, uint8_t cover_mode);

  // org.mpris.MediaPlayer2.
  void Raise() { window_.RaiseAndRestore(); }
  void Quit() { loop_.CloseByMark(); }
  // org.mpris.MediaPlayer2.Player. Previous, Seek and SetPosition do nothing (there is no
  // previous track and no seeking).
  void PlayPause();  // Space
  void Play();       // PLAY when idle; Space when paused (resumes); nothing while playing
  void Pause();      // Space while playing and not paused; nothing otherwise
  void Stop();       // S
  void Next();       // N
  // The start-up's and a second copy's paths, and OpenUri's file or folder: added in order as
  // JOIN would, and when idle a run from the first track added, as PLAY starts one.
  void OpenPaths(const std::vector<std::string>& paths);
  // A second copy's paths: the window comes to the front, then OpenPaths.
  void HandOver(const std::vector<std::string>& paths);

  // The value of a property of either interface, of its bus type.
  platform::BusValue Get(std::string_view interface, std::string_view property) const;
  // The Player interface's signalled properties whose values changed since the last call (the
  // first call only takes note of them), for PropertiesChanged. Position changes all the time
  // and is never signalled.
  std::vector<std::string> ChangedPlayerProperties();

  // The controls' interfaces as the bus describes them, and the hand-over's.
  static std::vector<platform::BusInterface> Interfaces();
  static platform::BusInterface HandOverInterface();

 private:
  bool Idle() const { return flags_.playing.load() == kIdle; }
  platform::BusDict Metadata() const;

  MainLoopModel& loop_;
  const PlaybackFlags& flags_;
  DesktopPlayer& player_;
  DesktopWindow& window_;
  uint8_t cover_mode_;
  std::vector<std::pair<std::string, platform::BusValue>> told_;  // the last values signalled
};

}  // namespace ax
