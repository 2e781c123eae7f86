// The device reservation protocol on the session bus: before a program opens a sound card's
// hardware device it owns the bus name org.freedesktop.ReserveDevice1.AudioN (N = the card's
// index). When another program owns it (the desktop's sound server, as a rule), the newcomer
// asks that owner to let go (RequestRelease with its priority); a server that agrees closes
// the device, and the name passes to the newcomer. When the newcomer releases the name, the
// server takes the device back.
//
// While the library holds a card, a thread of its own answers on the bus for it: our name and
// priority, and no to every request for the device (the listener chose this card for this
// player; it goes back when the device is freed). The thread owns the connection from the
// moment the name is held until the destructor has ended it.
//
// Without a session bus there is nobody to ask: Acquire says so and the caller opens the device
// as it is. Blocking: Acquire waits up to kAskSeconds for the owner's answer; the destructor
// waits for the thread and the name's release. Any thread, one at a time per object.
#ifndef LIBS_FELL_SRC_RESERVATION_H_
#define LIBS_FELL_SRC_RESERVATION_H_

#include <memory>
#include <string>

namespace fell {

// What we say of ourselves to an owner and to anyone who asks us. An owner lets go when our
// priority is higher than its own.
inline constexpr int kReservationPriority = 10;
inline constexpr const char* kReservationApplication = "Ardent X";
// How long the owner may take to answer (it closes the device first).
inline constexpr int kAskSeconds = 5;

class Reservation {
 public:
  enum class Outcome {
    kAcquired,  // the name is ours: open the device
    kNoBus,     // no session bus: nobody to ask, open the device as it is
    kRefused,   // the owner kept the device (or did not answer in time)
  };

  // Asks for card `card`'s device, `device_name` being what we say we open ("hw:1,0").
  // kAcquired returns the held reservation; otherwise null, and on kRefused `holder` says who
  // keeps it: the owner's application name, else its process name, else empty.
  static std::unique_ptr<Reservation> Acquire(int card, const std::string& device_name,
                                              Outcome* outcome, std::string* holder);

  // Ends the answering thread and releases the name, so that its former owner takes the device
  // back. The device must be closed before.
  ~Reservation();
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  struct State;

 private:
  explicit Reservation(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The bus name of card `card`'s reservation.
std::string ReservationName(int card);

// The command name of process `pid` ("pipewire"), empty when unknown.
std::string ProcessName(int pid);

}  // namespace fell

#endif  // LIBS_FELL_SRC_RESERVATION_H_
