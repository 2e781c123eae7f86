// CardDevice wraps the ALSA device of a card with its reservation. Before the inner device is
// open (a USB card between Init and the first run), it answers from the stream description the
// kernel keeps for the card; from then on the open device answers, as for any ALSA device.
// Members are destroyed in reverse order: the device is closed before the name is released, so
// whoever takes the card back finds it free.
#include "libs/fell/src/card_device.h"

#include <optional>
#include <vector>

#include "libs/fell/src/alsa_device.h"
#include "libs/fell/src/packing.h"
#include "libs/fell/src/proc_asound.h"
#include "libs/fell/src/reservation.h"

namespace fell {
namespace {

class CardDevice final : public Device {
 public:
  CardDevice(DeviceEntry entry, std::vector<StreamFormat> declared)
      : entry_(std::move(entry)), declared_(std::move(declared)) {}

  // Asks for the card and opens its device; kOk, or the error with holder_ set when another
  // program keeps the card.
  int Open() {
    holder_.clear();
    Reservation::Outcome outcome = Reservation::Outcome::kNoBus;
    std::string holder;
    reservation_ = Reservation::Acquire(entry_.card, DeviceName(), &outcome, &holder);
    if (outcome == Reservation::Outcome::kRefused) {
      holder_ = holder.empty() ? KernelHolder() : holder;
      return kErrDriver;
    }
    int err = kOk;
    inner_ = OpenAlsaDevice(entry_, &err);
    if (!inner_) {
      // Asked for and granted (or nobody to ask), yet still busy: a program that does not
      // take part in the protocol has it open.
      reservation_.reset();
      holder_ = KernelHolder();
      return err != kOk ? err : kErrDriver;
    }
    return kOk;
  }

  bool TakesDsd() override {
    if (inner_) return inner_->TakesDsd();
    for (double rate : kDsdRates)
      if (DeclaredWireFormat(declared_, entry_.kind, rate)) return true;
    return false;
  }

  bool CheckRate(bool dsd, double rate) override {
    if (inner_) return inner_->CheckRate(dsd, rate);
    if (dsd) return DeclaredWireFormat(declared_, entry_.kind, rate).has_value();
    return DeclaresPcmRate(declared_, rate);
  }

  const char* FormatFor(double dsd_rate) override {
    if (inner_) return inner_->FormatFor(dsd_rate);
    const std::optional<WireFormat> f = DeclaredWireFormat(declared_, entry_.kind, dsd_rate);
    return f ? WireFormatName(*f) : nullptr;
  }

  int BeginRun(double rate, uint32_t period_bytes, RunShape* shape) override {
    if (!inner_) {
      if (int err = Open(); err != kOk) return err;
    }
    return inner_->BeginRun(rate, period_bytes, shape);
  }

  // The device thread runs only after a BeginRun that succeeded, so inner_ is open then.
  int Write(std::span<const uint8_t> dsd, const PeriodFill& fill) override {
    return inner_->Write(dsd, fill);
  }
  void OnCallbackBytes(std::span<const uint8_t> bytes) override { inner_->OnCallbackBytes(bytes); }
  void EndRun(bool failed) override { inner_->EndRun(failed); }
  uint64_t LimitedSamples() const override { return inner_ ? inner_->LimitedSamples() : 0; }
  bool Vanished() override { return inner_ != nullptr && inner_->Vanished(); }
  std::string Holder() const override { return holder_; }

 private:
  std::string DeviceName() const {
    return "hw:" + std::to_string(entry_.card) + "," + std::to_string(entry_.card_device);
  }
  // The process the kernel says has the device open, by its command name.
  std::string KernelHolder() const {
    const std::optional<SubstreamStatus> busy =
        ProcAsound().Busy(entry_.card, entry_.card_device);
    return busy && busy->owner_pid > 0 ? ProcessName(busy->owner_pid) : std::string();
  }

  const DeviceEntry entry_;
  const std::vector<StreamFormat> declared_;
  std::string holder_;
  std::unique_ptr<Reservation> reservation_;
  std::unique_ptr<Device> inner_;  // after reservation_: closed first
};

}  // namespace

std::unique_ptr<Device> OpenCardDevice(const DeviceEntry& entry, int* error, std::string* holder) {
  holder->clear();
  std::optional<std::vector<StreamFormat>> declared;
  if (entry.kind != DeviceEntry::Kind::kAlsaPcm) {
    declared = ProcAsound().PlaybackFormats(entry.card, entry.card_device);
  }
  auto device = std::make_unique<CardDevice>(entry, declared.value_or(std::vector<StreamFormat>{}));
  if (!declared) {
    // Nothing declared: only the open device can answer, so it is had now.
    if (int err = device->Open(); err != kOk) {
      *error = err;
      *holder = device->Holder();
      return nullptr;
    }
  }
  *error = kOk;
  return device;
}

}  // namespace fell
