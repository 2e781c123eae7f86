// A stand-in for a sound server in the device reservation protocol: it owns
// org.freedesktop.ReserveDevice1.AudioN (registered as replaceable, as a server does), holds the
// card open (an flock on the fake card's lock file, see fake_card/fakecard.c) and answers
// RequestRelease as told. After letting go, it takes the card back as soon as the name is free
// again. It says what happens, one word a line on stdout, for the test to wait on:
//
//   owner         holds the name and the card
//   asked P       a RequestRelease with priority P came
//   released      answered yes: the card is closed, the name may be taken over
//   back          holds the name and the card again
//
//   reserve_owner CARD yes|no|vanish APPLICATION-NAME [LOCK-FILE]
//
// `vanish`: the process ends on the request, without an answer. Runs until killed.
#include <fcntl.h>
#include <sys/file.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kServerPriority = -20;
constexpr const char* kInterface = "org.freedesktop.ReserveDevice1";

struct Owner {
  sd_bus* bus = nullptr;
  std::string name, answer, application, lock_path;
  int lock_fd = -1;
  bool released = false;
};

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool TakeCard(Owner& o) {
  if (o.lock_path.empty()) return true;
  o.lock_fd = open(o.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  return o.lock_fd >= 0 && flock(o.lock_fd, LOCK_EX) == 0;
}

void CloseCard(Owner& o) {
  if (o.lock_fd >= 0) close(o.lock_fd);
  o.lock_fd = -1;
}

bool TakeName(Owner& o) {
  return sd_bus_request_name(o.bus, o.name.c_str(), SD_BUS_NAME_ALLOW_REPLACEMENT) >= 0;
}

int OnRequestRelease(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto& o = *static_cast<Owner*>(userdata);
  int32_t priority = 0;
  sd_bus_message_read(m, "i", &priority);
  Say("asked " + std::to_string(priority));
  if (o.answer == "vanish") std::_Exit(0);
  const bool yes = o.answer == "yes" && priority > kServerPriority;
  if (yes) {
    CloseCard(o);
    o.released = true;
    Say("released");
  }
  return sd_bus_reply_method_return(m, "b", yes ? 1 : 0);
}

// The name is free again: the card comes back.
int OnNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto& o = *static_cast<Owner*>(userdata);
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  if (!o.released || o.name != name || std::strlen(new_owner) != 0) return 0;
  if (TakeName(o) && TakeCard(o)) {
    o.released = false;
    Say("back");
  }
  return 0;
}

int GetString(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
              void* userdata, sd_bus_error*) {
  auto& o = *static_cast<Owner*>(userdata);
  const std::string value =
      std::strcmp(property, "ApplicationName") == 0 ? o.application : std::string("hw:0");
  return sd_bus_message_append(reply, "s", value.c_str());
}

int GetPriority(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "i", kServerPriority);
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RequestRelease", "i", "b", OnRequestRelease, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("ApplicationName", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ApplicationDeviceName", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Priority", "i", GetPriority, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s CARD yes|no|vanish APPLICATION [LOCK-FILE]\n", argv[0]);
    return 2;
  }
  Owner o;
  o.name = std::string("org.freedesktop.ReserveDevice1.Audio") + argv[1];
  o.answer = argv[2];
  o.application = argv[3];
  if (argc > 4) o.lock_path = argv[4];
  const std::string path = std::string("/org/freedesktop/ReserveDevice1/Audio") + argv[1];
  if (sd_bus_open_user(&o.bus) < 0) return 1;
  if (sd_bus_add_object_vtable(o.bus, nullptr, path.c_str(), kInterface, kVtable, &o) < 0 ||
      sd_bus_match_signal(o.bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameOwnerChanged", OnNameOwnerChanged,
                          &o) < 0) {
    return 1;
  }
  if (!TakeCard(o) || !TakeName(o)) return 1;
  Say("owner");
  for (;;) {
    const int r = sd_bus_process(o.bus, nullptr);
    if (r < 0) return 1;
    if (r == 0 && sd_bus_wait(o.bus, UINT64_MAX) < 0) return 1;
  }
}
