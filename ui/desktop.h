// The player on the desktop's session bus: the player controls (MPRIS, ui/mpris.h) and a second
// copy's hand-over of its paths, served between the main loop's events; and the paths the
// program was started with, opened once the loop runs.
//
// The hand-over's bus name is taken early, right after the single-instance guard, so that a
// second copy started at any moment from then on finds this one; what it sends (a call that
// asks for no answer) waits in the connection until the main loop serves it, after the first-run
// windows on a first run. The controls' name is taken only when the main loop starts, so a
// desktop asking the controls meanwhile finds no player rather than one that does not answer.
// Calls are answered at once and their commands run right after the bus has been served, in
// the order they came: a start of a run or an add may take a while, and a client should not
// wait for it.
//
// Without a session bus (no address, no daemon) none of this exists and the player runs as it
// always did; the start-up paths are still opened. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/session_bus.h"
#include "ui/main_loop.h"
#include "ui/mpris.h"

namespace ax {

// Connects to the session bus and takes the hand-over's name. nullptr without a session bus or
// when another connection has the name.
std::unique_ptr<platform::SessionBus> ClaimDesktopName();

// How long a second copy waits for the running copy's name to appear (it may be starting too).
inline constexpr int kHandOverWaitMs = 2000;

// A second copy's hand-over of `paths` (absolute, in order) to the running copy, which adds them
// and comes to the front. On its way when this returns true; false with the reason in `error`
// when there is no session bus or no running copy on it.
bool HandOverPaths(const std::vector<std::string>& paths, std::string* error);

class DesktopSession final : public LoopCompanion, private platform::BusObject {
 public:
  // `bus` may be null (then only `startup_paths` are opened). `display` is woken by the bus's
  // watcher; everything must outlive the session.
  DesktopSession(platform::Display& display, platform::SessionBus* bus, const PlaybackFlags& flags,
                 DesktopPlayer& player, DesktopWindow& window, uint8_t cover_mode,
                 std::vector<std::string> startup_paths);

  // Puts the controls on the bus, opens the start-up paths, then serves what came meanwhile.
  void Started(MainLoopModel& loop) override;
  // Serves the bus when the watcher says so, runs the commands it brought, and tells the
  // controls what changed.
  void AfterEvent() override;

 private:
  std::string Call(const std::string& interface, const std::string& method,
                   const std::vector<platform::BusValue>& args) override;
  platform::BusValue Get(const std::string& interface, const std::string& property) override;
  void RunQueued();
  void TellChanges();

  platform::Display& display_;
  platform::SessionBus* bus_;
  const PlaybackFlags& flags_;
  DesktopPlayer& player_;
  DesktopWindow& window_;
  uint8_t cover_mode_;
  std::vector<std::string> startup_paths_;
  std::unique_ptr<MprisModel> model_;
  // Commands from the bus, in the order they came, run after the bus was served.
  std::vector<std::function<void(MprisModel&)>> queued_;
};

}  // namespace ax
