// sd-bus behind the plain descriptions of session_bus.h. Objects are served through vtables
// built at run time from the descriptions; every method, getter and setter lands in one handler
// that finds the member by name and hands it to the BusObject, so the descriptions are the one
// place a member is named. The strings the vtables point into live in the registration, which
// lives as long as the bus.
#include "platform/session_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "platform/system.h"

namespace platform {
namespace {

// Owns one sd_bus_error and frees it on leaving scope.
class Error {
 public:
  ~Error() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// Indexes by the active alternative, so this table and AppendScalar both rely on BusScalar's
// alternatives being bool, int32, int64, double, string, object path and string array, in that
// order.
const char* SignatureOf(const BusScalar& v) {
  static constexpr const char* kSignatures[] = {"b", "i", "x", "d", "s", "o", "as"};
  return kSignatures[v.index()];
}

// Returns the first negative errno from sd-bus, or a non-negative value when everything was
// appended.
int AppendScalar(sd_bus_message* m, const BusScalar& value) {
  return std::visit(
      [m](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return sd_bus_message_append(m, "b", v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, int32_t>) {
          return sd_bus_message_append(m, "i", v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return sd_bus_message_append(m, "x", v);
        } else if constexpr (std::is_same_v<T, double>) {
          return sd_bus_message_append(m, "d", v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return sd_bus_message_append(m, "s", v.c_str());
        } else if constexpr (std::is_same_v<T, BusObjectPath>) {
          return sd_bus_message_append(m, "o", v.path.c_str());
        } else {
          // Each string is appended only while r is still non-negative, and the container is
          // closed only when every append succeeded.
          int r = sd_bus_message_open_container(m, 'a', "s");
          for (const std::string& s : v) {
            if (r >= 0) r = sd_bus_message_append(m, "s", s.c_str());
          }
          return r < 0 ? r : sd_bus_message_close_container(m);
        }
      },
      value);
}

// A dictionary is written as a{sv}: each entry holds the key and a variant typed by SignatureOf,
// so {"Volume": 0.5} becomes the entry "Volume" holding a variant of "d".
int AppendValue(sd_bus_message* m, const BusValue& value) {
  if (const BusDict* dict = std::get_if<BusDict>(&value)) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    for (const auto& [key, v] : *dict) {
      if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
      if (r >= 0) r = sd_bus_message_append(m, "s", key.c_str());
      if (r >= 0) r = sd_bus_message_open_container(m, 'v', SignatureOf(v));
      if (r >= 0) r = AppendScalar(m, v);
      if (r >= 0) r = sd_bus_message_close_container(m);
      if (r >= 0) r = sd_bus_message_close_container(m);
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
  }
  // Every other value is converted to a BusScalar; the BusDict branch cannot be reached once the
  // check above has returned.
  return std::visit(
      [m](const auto& v) -> int {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, BusDict>) {
          return -EINVAL;  // handled above
        } else {
          return AppendScalar(m, BusScalar(v));
        }
      },
      value);
}

// Reads one complete value of `type` ("b", "i", "x", "d", "s", "o" or "as").
int ReadValue(sd_bus_message* m, const std::string& type, BusValue* out) {
  // A type not in the list leaves out unchanged and gives -EINVAL.
  int r = -EINVAL;
  if (type == "b") {
    int v = 0;
    r = sd_bus_message_read(m, "b", &v);
    *out = v != 0;
  } else if (type == "i") {
    int32_t v = 0;
    r = sd_bus_message_read(m, "i", &v);
    *out = v;
  } else if (type == "x") {
    int64_t v = 0;
    r = sd_bus_message_read(m, "x", &v);
    *out = v;
  } else if (type == "d") {
    double v = 0;
    r = sd_bus_message_read(m, "d", &v);
    *out = v;
  } else if (type == "s" || type == "o") {
    const char* v = nullptr;
    // The pointer points into the message and is copied into a std::string at once; a null becomes
    // the empty string.
    r = sd_bus_message_read_basic(m, type[0], &v);
    if (type == "s") {
      *out = std::string(v ? v : "");
    } else {
      *out = BusObjectPath{v ? v : ""};
    }
  } else if (type == "as") {
    char** strv = nullptr;
    // The vector and each of its strings belong to the caller, hence the frees.
    r = sd_bus_message_read_strv(m, &strv);
    std::vector<std::string> v;
    for (char** s = strv; s && *s; ++s) {
      v.emplace_back(*s);
      free(*s);
    }
    free(strv);
    *out = std::move(v);
  }
  return r;
}

// The complete types of a signature made of the types above.
std::vector<std::string> SplitSignature(const std::string& signature) {
  // "sas" splits into "s" and "as": an 'a' takes the next character with it, and an 'a' at the
  // very end stands alone.
  std::vector<std::string> out;
  for (size_t i = 0; i < signature.size(); ++i) {
    out.push_back(signature[i] == 'a' && i + 1 < signature.size() ? signature.substr(i++, 2)
                                                                   : signature.substr(i, 1));
  }
  return out;
}

// Monotonic microseconds, the clock that sd_bus_get_timeout's absolute deadline is given in.
uint64_t NowUsec() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

// One object's interface as sd-bus serves it.
struct Registration {
  // The strings the vtable entries point at live in interface, so a Registration must not be moved
  // or changed after BuildVtable.
  BusInterface interface;
  BusObject* object = nullptr;
  std::vector<sd_bus_vtable> vtable;
};

// Finds the called member by name among the interface's methods, reads the arguments one complete
// type at a time from its in signature, and calls the object. A non-empty return is sent as the
// D-Bus error name; otherwise an empty reply. An unknown member gets UnknownMethod.
int OnMethod(sd_bus_message* m, void* userdata, sd_bus_error* ret_error) {
  auto* reg = static_cast<Registration*>(userdata);
  const char* member = sd_bus_message_get_member(m);
  for (const BusMethod& method : reg->interface.methods) {
    if (member == nullptr || method.name != member) continue;
    std::vector<BusValue> args;
    for (const std::string& type : SplitSignature(method.in)) {
      BusValue v;
      // A negative errno from a read goes back to sd-bus, which answers the call with an error.
      if (int r = ReadValue(m, type, &v); r < 0) return r;
      args.push_back(std::move(v));
    }
    const std::string error = reg->object->Call(reg->interface.name, method.name, args);
    if (!error.empty()) return sd_bus_error_set(ret_error, error.c_str(), nullptr);
    return sd_bus_reply_method_return(m, nullptr);
  }
  return sd_bus_error_set(ret_error, SD_BUS_ERROR_UNKNOWN_METHOD, member);
}

int OnGet(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
          void* userdata, sd_bus_error*) {
  auto* reg = static_cast<Registration*>(userdata);
  return AppendValue(reply, reg->object->Get(reg->interface.name, property));
}

// Reads the new value by the property's declared signature and returns 1 once Set is called; a
// property name not described gives -ENOENT.
int OnSet(sd_bus*, const char*, const char*, const char* property, sd_bus_message* value,
          void* userdata, sd_bus_error*) {
  auto* reg = static_cast<Registration*>(userdata);
  for (const BusProperty& p : reg->interface.properties) {
    if (p.name != property) continue;
    BusValue v;
    if (int r = ReadValue(value, p.signature, &v); r < 0) return r;
    reg->object->Set(reg->interface.name, p.name, v);
    return 1;
  }
  return -ENOENT;
}

// The sd-bus macros leave the names and signatures empty; they are patched to point into
// reg.interface's strings. Methods declare no result signature, matching OnMethod's empty reply.
void BuildVtable(Registration& reg) {
  std::vector<sd_bus_vtable>& v = reg.vtable;
  v.push_back(SD_BUS_VTABLE_START(0));
  for (const BusMethod& method : reg.interface.methods) {
    sd_bus_vtable entry = SD_BUS_METHOD(nullptr, nullptr, "", OnMethod, SD_BUS_VTABLE_UNPRIVILEGED);
    entry.x.method.member = method.name.c_str();
    entry.x.method.signature = method.in.c_str();
    entry.x.method.names = method.in_names.c_str();
    v.push_back(entry);
  }
  for (const BusProperty& p : reg.interface.properties) {
    uint64_t flags = 0;
    switch (p.change) {
      case PropertyChange::kConstant:
        flags = SD_BUS_VTABLE_PROPERTY_CONST;
        break;
      case PropertyChange::kSignalled:
        flags = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
        break;
      case PropertyChange::kSilent:
        break;
    }
    sd_bus_vtable entry = SD_BUS_PROPERTY(nullptr, nullptr, OnGet, 0, flags);
    // A writable property replaces the read-only entry with one that also has OnSet, marked
    // unprivileged.
    if (p.writable) {
      entry = SD_BUS_WRITABLE_PROPERTY(nullptr, nullptr, OnGet, OnSet, 0,
                                       flags | SD_BUS_VTABLE_UNPRIVILEGED);
    }
    entry.x.property.member = p.name.c_str();
    entry.x.property.signature = p.signature.c_str();
    v.push_back(entry);
  }
  for (const BusSignal& s : reg.interface.signals) {
    sd_bus_vtable entry = SD_BUS_SIGNAL(nullptr, nullptr, 0);
    entry.x.signal.member = s.name.c_str();
    entry.x.signal.signature = s.signature.c_str();
    v.push_back(entry);
  }
  v.push_back(SD_BUS_VTABLE_END);
}

}  // namespace

// The watcher: polls what the main thread last handed it and says when the bus needs a look.
struct Watcher {
  // mu guards armed, quit, fd, events and timeout_ms; cv wakes Run when armed or quit changes.
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu: what to poll, set by the main thread after each Process.
  bool armed = false;
  bool quit = false;
  int fd = -1;
  short events = 0;
  int timeout_ms = -1;
  // Interrupts a poll under way when the main thread hands over new values or quits.
  int interrupt = -1;
  // Release store by the watcher, acquire exchange by ProcessIfReady: set when a look is due.
  std::atomic<bool> ready{false};
  // Called on the watcher thread, not the main thread.
  std::function<void()> wake;
  std::thread thread;

  // Waits until the main thread arms it, then polls the bus descriptor and the eventfd. A readable
  // eventfd is drained and the loop takes the values now armed; otherwise (the descriptor is ready
  // or the time-out passed) it disarms, so it stays idle until the next Rearm, sets ready and
  // calls wake.
  void Run() {
    for (;;) {
      pollfd fds[2] = {{-1, 0, 0}, {interrupt, POLLIN, 0}};
      int timeout;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [this] { return armed || quit; });
        if (quit) return;
        fds[0] = {fd, events, 0};
        timeout = timeout_ms;
      }
      const int r = poll(fds, 2, timeout);
      // A poll error other than EINTR ends the thread.
      if (r < 0 && errno != EINTR) return;
      // An interruption is taken first, even when the bus descriptor is ready too.
      if (fds[1].revents != 0) {
        uint64_t count;
        if (read(interrupt, &count, sizeof count) < 0) {
          // Nothing was pending after all: poll again with what is armed now.
        }
        continue;
      }
      {
        std::lock_guard lock(mu);
        armed = false;
      }
      ready.store(true, std::memory_order_release);
      wake();
    }
  }

  // Hands over new values (main thread).
  void Arm(int new_fd, short new_events, int new_timeout_ms) {
    {
      std::lock_guard lock(mu);
      fd = new_fd;
      events = new_events;
      timeout_ms = new_timeout_ms;
      armed = true;
    }
    cv.notify_one();
    const uint64_t one = 1;
    // Writing to the eventfd interrupts a poll already under way on the old values.
    if (write(interrupt, &one, sizeof one) < 0) {
      // The counter is full: an interruption is pending already.
    }
  }

  // Sets quit under the lock, wakes both the condition wait and a poll under way, then joins.
  void Stop() {
    {
      std::lock_guard lock(mu);
      quit = true;
    }
    cv.notify_one();
    const uint64_t one = 1;
    if (write(interrupt, &one, sizeof one) < 0) {
      // As above.
    }
    if (thread.joinable()) thread.join();
  }
};

struct SessionBus::Impl {
  sd_bus* bus = nullptr;
  // A list keeps each Registration at one address, which sd-bus holds as the userdata of its
  // vtable.
  std::list<Registration> registrations;  // stable addresses: the vtables' userdata
  std::unique_ptr<Watcher> watcher;

  // The watcher's next look: the connection's descriptor, events and time-out now.
  void Rearm() {
    if (!watcher) return;
    // If sd_bus_get_timeout fails, until stays UINT64_MAX and the poll has no time-out.
    uint64_t until = UINT64_MAX;
    sd_bus_get_timeout(bus, &until);
    int timeout = -1;
    if (until != UINT64_MAX) {
      const uint64_t now = NowUsec();
      // Rounded up to whole milliseconds so the poll does not end before sd-bus's deadline: 2500
      // µs away gives (2500 + 999) / 1000 = 3 ms.
      timeout = until <= now ? 0 : static_cast<int>(std::min<uint64_t>((until - now + 999) / 1000,
                                                                        INT32_MAX));
    }
    const int events = sd_bus_get_events(bus);
    // A negative events value is passed as 0, leaving only the time-out and the interrupt.
    watcher->Arm(sd_bus_get_fd(bus), static_cast<short>(events < 0 ? 0 : events), timeout);
  }
};

SessionBus::SessionBus(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SessionBus::~SessionBus() {
  // The watcher thread is joined before its eventfd and the bus are closed, since it polls both.
  if (impl_->watcher) {
    impl_->watcher->Stop();
    close(impl_->watcher->interrupt);
  }
  sd_bus_flush_close_unref(impl_->bus);
}

std::unique_ptr<SessionBus> SessionBus::Connect(std::string* error) {
  sd_bus* bus = nullptr;
  if (int r = sd_bus_open_user(&bus); r < 0) {
    if (error) *error = std::string("no session bus: ") + strerror(-r);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->bus = bus;
  return std::unique_ptr<SessionBus>(new SessionBus(std::move(impl)));
}

bool SessionBus::RequestName(const std::string& name) {
  const int r = sd_bus_request_name(impl_->bus, name.c_str(), 0);
  // The request may change what the connection waits for, so the watcher's values are refreshed.
  impl_->Rearm();
  return r >= 0;
}

// One registration per interface. On a failure it returns false at once, and interfaces already
// added stay registered.
bool SessionBus::AddObject(const std::string& path, std::vector<BusInterface> interfaces,
                           BusObject& object) {
  for (BusInterface& interface : interfaces) {
    // Emplaced first and filled in place, so the address handed to sd-bus as userdata is the one
    // the list keeps.
    Registration& reg = impl_->registrations.emplace_back();
    reg.interface = std::move(interface);
    reg.object = &object;
    BuildVtable(reg);
    if (sd_bus_add_object_vtable(impl_->bus, nullptr, path.c_str(), reg.interface.name.c_str(),
                                 reg.vtable.data(), &reg) < 0) {
      return false;
    }
  }
  return true;
}

void SessionBus::EmitPropertiesChanged(const std::string& path, const std::string& interface,
                                       const std::vector<std::string>& names) {
  if (names.empty()) return;
  // sd-bus takes a null-terminated char* array; the pointers stay valid while names is alive.
  std::vector<char*> strv;
  for (const std::string& n : names) strv.push_back(const_cast<char*>(n.c_str()));
  strv.push_back(nullptr);
  sd_bus_emit_properties_changed_strv(impl_->bus, path.c_str(), interface.c_str(), strv.data());
  impl_->Rearm();
}

void SessionBus::Process() {
  // A connection that broke (the bus daemon ended) answers errors from here on; the program goes
  // on without it.
  while (sd_bus_process(impl_->bus, nullptr) > 0) {
  }
  // Runs only after sd_bus_process has returned 0 (nothing more to do) or an error.
  impl_->Rearm();
}

// Only the first call starts a watcher. If the eventfd cannot be made, there is none, and
// ProcessIfReady does nothing.
void SessionBus::Watch(std::function<void()> wake) {
  if (impl_->watcher) return;
  auto watcher = std::make_unique<Watcher>();
  watcher->interrupt = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (watcher->interrupt < 0) return;
  watcher->wake = std::move(wake);
  Watcher* w = watcher.get();
  // The thread keeps a raw pointer; the watcher lives in impl_ until the destructor stops and
  // joins it.
  watcher->thread = std::thread([w] { w->Run(); });
  impl_->watcher = std::move(watcher);
  impl_->Rearm();
}

void SessionBus::ProcessIfReady() {
  // Pairs with the release store in Watcher::Run.
  if (impl_->watcher && impl_->watcher->ready.exchange(false, std::memory_order_acquire)) {
    Process();
  }
}

// Asks the bus daemon every 20 ms whether name has an owner. A failed call gives false at once,
// and the first answer is read even when timeout_ms is 0.
bool SessionBus::WaitForOwner(const std::string& name, int timeout_ms) {
  const uint64_t deadline = MonotonicMs() + static_cast<uint64_t>(timeout_ms);
  for (;;) {
    Error error;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(impl_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner", error.get(), &reply,
                                     "s", name.c_str());
    // Owning the reply unrefs it on every return below.
    Message owned(reply);
    int has = 0;
    if (r < 0 || sd_bus_message_read(owned.get(), "b", &has) < 0) return false;
    if (has) return true;
    if (MonotonicMs() >= deadline) return false;
    SleepMs(20);
  }
}

bool SessionBus::Send(const std::string& destination, const std::string& path,
                      const std::string& interface, const std::string& method,
                      const std::vector<BusValue>& args) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(impl_->bus, &raw, destination.c_str(), path.c_str(),
                                     interface.c_str(), method.c_str()) < 0) {
    return false;
  }
  Message call(raw);
  // No reply is expected, and sd_bus_flush pushes the message out before Send returns.
  sd_bus_message_set_expect_reply(call.get(), 0);
  for (const BusValue& arg : args) {
    if (AppendValue(call.get(), arg) < 0) return false;
  }
  return sd_bus_send(impl_->bus, call.get(), nullptr) >= 0 && sd_bus_flush(impl_->bus) >= 0;
}

}  // namespace platform
