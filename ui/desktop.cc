/*
 * Puts the player on the session bus. ClaimDesktopName and HandOverPaths are the two ends of a
 * hand-over: the running copy holds the hand-over name, and a second copy connects, waits for that
 * name and sends its paths. DesktopSession is driven by the main loop. Started builds the
 * MprisModel, registers both objects and opens the start-up paths, and AfterEvent serves the bus
 * after each event. A bus call is never run inside Call: it is pushed onto queued_, RunQueued runs
 * the queue after the bus has been processed, and TellChanges then emits whatever the model
 * reports as changed.
 */
#include "ui/desktop.h"

#include <functional>

namespace ax {
namespace {

constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

}  // namespace

std::unique_ptr<platform::SessionBus> ClaimDesktopName() {
  std::unique_ptr<platform::SessionBus> bus = platform::SessionBus::Connect();
  // When another connection already owns the name, the connection object is destroyed here and the
  // caller gets nullptr.
  if (!bus || !bus->RequestName(kHandOverBusName)) return nullptr;
  return bus;
}

// `error` is written through on the wait and send failures without a check, so callers must pass a
// non-null pointer.
bool HandOverPaths(const std::vector<std::string>& paths, std::string* error) {
  std::unique_ptr<platform::SessionBus> bus = platform::SessionBus::Connect(error);
  if (!bus) return false;
  // The running copy may still be starting, so this waits up to kHandOverWaitMs (2000 ms) for the
  // name to get an owner before giving up.
  if (!bus->WaitForOwner(kHandOverBusName, kHandOverWaitMs)) {
    *error = "no running copy answers on the session bus";
    return false;
  }
  // The paths travel as one string-list argument; the receiving Call reads them back with
  // std::get<std::vector<std::string>> on args[0].
  if (!bus->Send(kHandOverBusName, kHandOverPath, kHandOverInterface, kHandOverMethod, {paths})) {
    *error = "the session bus did not take the message";
    return false;
  }
  return true;
}

DesktopSession::DesktopSession(platform::Display& display, platform::SessionBus* bus,
                               const PlaybackFlags& flags, DesktopPlayer& player,
                               DesktopWindow& window, uint8_t cover_mode,
                               std::vector<std::string> startup_paths)
    : display_(display),
      bus_(bus),
      flags_(flags),
      player_(player),
      window_(window),
      cover_mode_(cover_mode),
      startup_paths_(std::move(startup_paths)) {}

void DesktopSession::Started(MainLoopModel& loop) {
  model_ = std::make_unique<MprisModel>(loop, flags_, player_, window_, cover_mode_);
  // If either object cannot be added, bus_ is cleared and the session runs as if there were no
  // bus. AfterEvent and TellChanges then return early, but the start-up paths below are still
  // opened. The bus itself is not owned here, so clearing the pointer does not destroy it.
  if (bus_ != nullptr &&
      !(bus_->AddObject(kHandOverPath, {MprisModel::HandOverInterface()}, *this) &&
        bus_->AddObject(kMprisPath, MprisModel::Interfaces(), *this))) {
    bus_ = nullptr;
  }
  if (bus_ != nullptr) {
    // Another program with our controls' name (a copy of the player under another name) keeps
    // it; the hand-over still works.
    bus_->RequestName(kMprisBusName);
    model_->ChangedPlayerProperties();  // what the controls would read now: nothing to tell
    // The watcher wakes the display so the main loop leaves its wait, and AfterEvent then gets to
    // serve the bus.
    bus_->Watch([this] { display_.Wake(); });
    bus_->Process();  // what came during start-up is queued now, behind the start-up paths
  }
  // The start-up paths are opened before RunQueued, so commands that arrived during start-up run
  // after them.
  if (!startup_paths_.empty()) model_->OpenPaths(startup_paths_);
  RunQueued();
  TellChanges();
}

void DesktopSession::AfterEvent() {
  if (bus_ == nullptr) return;
  bus_->ProcessIfReady();
  RunQueued();
  TellChanges();
}

void DesktopSession::RunQueued() {
  // A command may wait for the next one's bus traffic (an add takes events): take them all first.
  std::vector<std::function<void(MprisModel&)>> commands;
  // Swapping empties queued_ before any command runs. Calls queued while a command runs then wait
  // for the next RunQueued instead of growing the vector being iterated.
  commands.swap(queued_);
  for (auto& command : commands) command(*model_);
}

void DesktopSession::TellChanges() {
  if (bus_ == nullptr) return;
  bus_->EmitPropertiesChanged(kMprisPath, kMprisPlayerInterface, model_->ChangedPlayerProperties());
}

// The returned string is the error name of the reply: empty means success, and kInvalidArgs is
// returned for a URI that gives no file path.
std::string DesktopSession::Call(const std::string& interface, const std::string& method,
                                 const std::vector<platform::BusValue>& args) {
  using Command = void (MprisModel::*)();
  // These commands are matched by method name alone, whatever the interface. Each is queued as a
  // member pointer that is called on the model later.
  static const std::pair<const char*, Command> kCommands[] = {
      {"Raise", &MprisModel::Raise},         {"Quit", &MprisModel::Quit},
      {"PlayPause", &MprisModel::PlayPause}, {"Play", &MprisModel::Play},
      {"Pause", &MprisModel::Pause},         {"Stop", &MprisModel::Stop},
      {"Next", &MprisModel::Next},
  };
  for (const auto& [name, command] : kCommands) {
    if (method == name) {
      queued_.push_back([command](MprisModel& m) { (m.*command)(); });
      return {};
    }
  }
  if (method == "OpenUri") {
    const std::optional<std::string> path =
        PathFromFileUri(std::get<std::string>(args.at(0)));
    // A URI that PathFromFileUri rejects is answered with InvalidArgs, and nothing is queued.
    if (!path) return kInvalidArgs;
    queued_.push_back([path = *path](MprisModel& m) { m.OpenPaths({path}); });
    return {};
  }
  // Unlike the player commands, the hand-over must match the interface as well as the method name.
  if (interface == kHandOverInterface && method == kHandOverMethod) {
    queued_.push_back([paths = std::get<std::vector<std::string>>(args.at(0))](MprisModel& m) {
      m.HandOver(paths);
    });
  }
  // Previous, Seek and SetPosition: there is no previous track and no seeking.
  return {};
}

// Property reads are not queued, so they answer from the model's state as of the last RunQueued.
platform::BusValue DesktopSession::Get(const std::string& interface, const std::string& property) {
  return model_->Get(interface, property);
}

}  // namespace ax
