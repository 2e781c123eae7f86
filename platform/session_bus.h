// The session bus (the desktop's message bus) through sd-bus: one connection, objects with
// methods, properties and signals described by plain structs, and the few calls a short-lived
// client makes.
//
// The player's main thread waits in the display's event wait, and the bus must not add a second
// loop beside it. So the bus is served on the main thread alone, and a small watcher thread only
// tells it when to look: after every Process the main thread hands the watcher the connection's
// descriptor, the events it waits for and its time-out; the watcher polls them and, when one is
// due, sets a flag and calls `wake` (the display's Wake, which ends the event wait). The main
// loop calls ProcessIfReady after every event it handles, so a wake that some inner loop took
// from the event queue (an add, a message box) still leads to a Process once that inner loop has
// returned. The watcher never touches the connection itself, only polls its descriptor: sd-bus
// connections are not for several threads.
//
// Threads: everything is for the thread that connected, except that `wake` runs on the watcher.
// Calls into BusObject happen inside Process only. Nothing here blocks for long but Connect and
// the client calls (WaitForOwner waits up to its time-out; each call up to a few seconds).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

struct BusObjectPath {
  std::string path;
  bool operator==(const BusObjectPath&) const = default;
};

// The values the bus carries here, by their signature: b, i, x, d, s, o, as; a{sv} as BusDict.
using BusScalar =
    std::variant<bool, int32_t, int64_t, double, std::string, BusObjectPath, std::vector<std::string>>;
using BusDict = std::vector<std::pair<std::string, BusScalar>>;
using BusValue = std::variant<bool, int32_t, int64_t, double, std::string, BusObjectPath,
                              std::vector<std::string>, BusDict>;

struct BusMethod {
  std::string name;
  std::string in;  // the arguments' signature, of the types above ("", "s", "x", "ox", "as")
  std::string in_names;  // their names for the introspection, NUL-separated as sd-bus takes them
};

// How a property's changes are told: never (it does not change), by PropertiesChanged with the
// new value (only when the owner calls EmitPropertiesChanged), or not at all (a client asks).
enum class PropertyChange : uint8_t { kConstant, kSignalled, kSilent };

struct BusProperty {
  std::string name;
  std::string signature;
  PropertyChange change = PropertyChange::kConstant;
  bool writable = false;  // a write is taken and handed to BusObject::Set
};

struct BusSignal {
  std::string name;
  std::string signature;
};

struct BusInterface {
  std::string name;
  std::vector<BusMethod> methods;
  std::vector<BusProperty> properties;
  std::vector<BusSignal> signals;
};

// What an object on the bus does. Called on the main thread, inside SessionBus::Process.
class BusObject {
 public:
  virtual ~BusObject() = default;
  // A method call with its arguments in the method's order. Answers an error name
  // ("org.freedesktop.DBus.Error.NotSupported", ...) or empty: the reply then carries nothing.
  virtual std::string Call(const std::string& interface, const std::string& method,
                           const std::vector<BusValue>& args) = 0;
  // A property's value, of the property's signature.
  virtual BusValue Get(const std::string& interface, const std::string& property) = 0;
  // A write of a writable property.
  virtual void Set(const std::string& interface, const std::string& property,
                   const BusValue& value) {}
};

class SessionBus {
 public:
  // The user's session bus; nullptr (with the reason in `error`) when there is none.
  static std::unique_ptr<SessionBus> Connect(std::string* error = nullptr);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Owns the well-known `name` alone: not queued for it, not replaceable. False when another
  // connection owns it.
  bool RequestName(const std::string& name);
  // Serves `object` at `path` with `interfaces` (with the standard Properties, Introspectable
  // and Peer interfaces besides). `object` must outlive the bus.
  bool AddObject(const std::string& path, std::vector<BusInterface> interfaces, BusObject& object);
  // PropertiesChanged for `names` (signalled properties of `interface`), with their values now.
  void EmitPropertiesChanged(const std::string& path, const std::string& interface,
                             const std::vector<std::string>& names);

  // Handles every message that has come and sends what waits to be sent.
  void Process();
  // Starts the watcher (see above); `wake` runs on its thread.
  void Watch(std::function<void()> wake);
  // Process, when the watcher has said there is something to do since the last time.
  void ProcessIfReady();

  // A client's calls. Whether `name` has an owner, waiting up to `timeout_ms` for one.
  bool WaitForOwner(const std::string& name, int timeout_ms);
  // A method call that asks for no reply, on its way to the bus when this returns. False when it
  // could not be sent.
  bool Send(const std::string& destination, const std::string& path, const std::string& interface,
            const std::string& method, const std::vector<BusValue>& args);

  struct Impl;

 private:
  explicit SessionBus(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
