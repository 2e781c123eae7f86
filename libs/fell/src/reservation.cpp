// The asking side follows the protocol: take the name if nobody has it; else ask its owner to
// release the device and, on a yes, take the name over (the owner registered it as replaceable).
// A no, a time-out or an owner that does not know the question keeps the device where it is.
// One kindness beyond the protocol: an owner that left the bus while we asked (its process
// ended) cannot hold the device any more, so the name is tried once again.
//
// Our own registration is not replaceable and our answer to RequestRelease is always no: the
// output library cannot hand a device away in the middle of a run behind the player's back.
#include "libs/fell/src/reservation.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <thread>

namespace fell {
namespace {

constexpr const char* kInterface = "org.freedesktop.ReserveDevice1";

std::string ObjectPath(int card) {
  return "/org/freedesktop/ReserveDevice1/Audio" + std::to_string(card);
}

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;

struct MessageDeleter {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

class ErrorHolder {
 public:
  ~ErrorHolder() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace

struct Reservation::State {
  BusPtr bus;
  std::string name;
  std::string device_name;
  int quit = -1;  // eventfd: the destructor's word to the thread
  std::thread thread;

  ~State() {
    if (quit >= 0) close(quit);
  }

  // Answers calls until told to stop. The thread's own: nobody else touches the bus meanwhile.
  void Serve() {
    sd_bus* b = bus.get();
    for (;;) {
      int r;
      while ((r = sd_bus_process(b, nullptr)) > 0) {
      }
      if (r < 0) return;  // the bus went away: nothing more to answer
      uint64_t usec = UINT64_MAX;
      sd_bus_get_timeout(b, &usec);
      int timeout = -1;
      if (usec != UINT64_MAX) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t now_us = static_cast<uint64_t>(now.tv_sec) * 1000000u + now.tv_nsec / 1000;
        timeout = usec <= now_us ? 0 : static_cast<int>((usec - now_us + 999) / 1000);
      }
      pollfd fds[2] = {{sd_bus_get_fd(b), static_cast<short>(sd_bus_get_events(b)), 0},
                       {quit, POLLIN, 0}};
      if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
    }
  }
};

namespace {

int RequestRelease(sd_bus_message* m, void* userdata, sd_bus_error*) {
  // Whoever asks, the answer is no while we hold the device.
  return sd_bus_reply_method_return(m, "b", 0);
}

int GetApplicationName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                       void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", kReservationApplication);
}

int GetDeviceName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                  void* userdata, sd_bus_error*) {
  return sd_bus_message_append(reply, "s",
                               static_cast<Reservation::State*>(userdata)->device_name.c_str());
}

int GetPriority(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "i", static_cast<int32_t>(kReservationPriority));
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RequestRelease", "i", "b", RequestRelease, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("ApplicationName", "s", GetApplicationName, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ApplicationDeviceName", "s", GetDeviceName, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Priority", "i", GetPriority, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

// Who owns `name`: its application name as it announces it, else its process's name.
std::string OwnerName(sd_bus* bus, const std::string& name, const std::string& path) {
  ErrorHolder error;
  char* text = nullptr;
  if (sd_bus_get_property_string(bus, name.c_str(), path.c_str(), kInterface, "ApplicationName",
                                 error.get(), &text) >= 0 &&
      text != nullptr) {
    std::string out = text;
    free(text);
    if (!out.empty()) return out;
  }
  sd_bus_creds* creds = nullptr;
  pid_t pid = 0;
  if (sd_bus_get_name_creds(bus, name.c_str(), SD_BUS_CREDS_PID, &creds) >= 0) {
    sd_bus_creds_get_pid(creds, &pid);
    sd_bus_creds_unref(creds);
  }
  return pid > 0 ? ProcessName(pid) : std::string();
}

enum class Answer { kYes, kNo, kNoAnswer };

// RequestRelease(our priority) to the name's owner.
Answer AskOwner(sd_bus* bus, const std::string& name, const std::string& path) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, name.c_str(), path.c_str(), kInterface,
                                     "RequestRelease") < 0) {
    return Answer::kNo;
  }
  MessagePtr call(raw);
  if (sd_bus_message_append(call.get(), "i", static_cast<int32_t>(kReservationPriority)) < 0) {
    return Answer::kNo;
  }
  ErrorHolder error;
  sd_bus_message* reply_raw = nullptr;
  const int r = sd_bus_call(bus, call.get(), 0, error.get(), &reply_raw);
  MessagePtr reply(reply_raw);
  // A time-out, an owner that does not know the question or one that left the bus.
  if (r < 0) return Answer::kNoAnswer;
  int granted = 0;
  if (sd_bus_message_read(reply.get(), "b", &granted) < 0) return Answer::kNo;
  return granted ? Answer::kYes : Answer::kNo;
}

}  // namespace

std::string ReservationName(int card) {
  return "org.freedesktop.ReserveDevice1.Audio" + std::to_string(card);
}

std::string ProcessName(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

Reservation::Reservation(std::unique_ptr<State> state) : state_(std::move(state)) {}

Reservation::~Reservation() {
  if (state_->thread.joinable()) {
    const uint64_t one = 1;
    if (write(state_->quit, &one, sizeof one) < 0) {
      // An eventfd write fails only when its counter is full, which one write cannot make.
    }
    state_->thread.join();
  }
  // The thread has ended: the bus is ours again. Releasing the name tells its former owner the
  // device is free; closing the connection would too, the release only says it sooner.
  sd_bus_release_name(state_->bus.get(), state_->name.c_str());
}

std::unique_ptr<Reservation> Reservation::Acquire(int card, const std::string& device_name,
                                                  Outcome* outcome, std::string* holder) {
  holder->clear();
  *outcome = Outcome::kNoBus;
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) return nullptr;
  auto state = std::make_unique<State>();
  state->bus.reset(raw);
  state->name = ReservationName(card);
  state->device_name = device_name;
  const std::string path = ObjectPath(card);
  sd_bus* bus = state->bus.get();
  // Every call below, the owner's answer included, waits this long at most.
  sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(kAskSeconds) * 1000000u);

  *outcome = Outcome::kRefused;
  // Our object answers as soon as the name is ours; it is served once the thread runs.
  if (sd_bus_add_object_vtable(bus, nullptr, path.c_str(), kInterface, kVtable, state.get()) < 0) {
    return nullptr;
  }
  int r = sd_bus_request_name(bus, state->name.c_str(), 0);
  if (r == -EEXIST) {
    switch (AskOwner(bus, state->name, path)) {
      case Answer::kYes:
        r = sd_bus_request_name(bus, state->name.c_str(), SD_BUS_NAME_REPLACE_EXISTING);
        break;
      case Answer::kNoAnswer:
        // Only an owner that has left lets this succeed; any other keeps the device.
        r = sd_bus_request_name(bus, state->name.c_str(), 0);
        break;
      case Answer::kNo:
        break;
    }
    if (r < 0) *holder = OwnerName(bus, state->name, path);
  }
  if (r < 0) return nullptr;

  state->quit = eventfd(0, EFD_CLOEXEC);
  if (state->quit < 0) {
    sd_bus_release_name(bus, state->name.c_str());
    return nullptr;
  }
  State* serving = state.get();
  state->thread = std::thread([serving] { serving->Serve(); });
  *outcome = Outcome::kAcquired;
  return std::unique_ptr<Reservation>(new Reservation(std::move(state)));
}

}  // namespace fell
