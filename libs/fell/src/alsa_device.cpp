// One ALSA PCM, opened non-blocking at Init and kept open until Free. A run sets the hardware
// parameters for the chosen sample format and packs each callback period into a transfer of
// several periods, written with one snd_pcm_writei when it is full; the device's own period is
// that transfer, so the device thread wakes once per transfer, not once per callback period
// (at DSD64, 22 times a second instead of 86), while the callbacks keep their period. Between
// partial writes it polls the PCM's descriptors, so that a wedged device is noticed after a
// bounded time instead of hanging the device thread (and Stop) for ever.
//
// Sample format order, native: DSD_U32_BE, DSD_U32_LE, DSD_U16_BE, DSD_U16_LE, DSD_U8. A wider
// word means a lower frame rate (DSD512 is 705.6 kHz in 32-bit words but 2.8 MHz in bytes), which
// more devices and USB links accept; U32_BE is what most USB DACs offer. Within a width the
// big-endian word comes first because it keeps the bytes in time order, the layout the kernel's
// USB driver passes on without reordering. DoP order: S32_LE, then S24_3LE (rarer, and its
// 3-byte frames are awkward for some drivers).
//
// A PCM entry converts instead (pcm_stream.h). Rates: 88.2 kHz first (the converter's own rate;
// the sound is band-limited to 24 kHz, so a faster rate carries nothing more), then 176.4 and
// 352.8 kHz, then, for a device of the other family, 96, 192, 48 and 44.1 kHz through the
// resampler. Formats: 32-bit integer, float, then 24 and 16 bits with dither.
#include "libs/fell/src/alsa_device.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "libs/fell/src/packing.h"
#include "libs/fell/src/pcm_stream.h"
#include "libs/rill/src/converter.h"

namespace fell {
namespace {

using Clock = std::chrono::steady_clock;

struct FormatChoice {
  WireFormat wire;
  snd_pcm_format_t alsa;
};
constexpr FormatChoice kNativeOrder[] = {
    {WireFormat::kDsdU32Be, SND_PCM_FORMAT_DSD_U32_BE},
    {WireFormat::kDsdU32Le, SND_PCM_FORMAT_DSD_U32_LE},
    {WireFormat::kDsdU16Be, SND_PCM_FORMAT_DSD_U16_BE},
    {WireFormat::kDsdU16Le, SND_PCM_FORMAT_DSD_U16_LE},
    {WireFormat::kDsdU8, SND_PCM_FORMAT_DSD_U8},
};
constexpr FormatChoice kDopOrder[] = {
    {WireFormat::kDopS32Le, SND_PCM_FORMAT_S32_LE},
    {WireFormat::kDopS24_3Le, SND_PCM_FORMAT_S24_3LE},
};
constexpr snd_pcm_format_t kPcmFormats[] = {SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S24_3LE,
                                            SND_PCM_FORMAT_S16_LE};

struct PcmFormatChoice {
  PcmFormat format;
  snd_pcm_format_t alsa;
};
constexpr PcmFormatChoice kPcmFormatOrder[] = {
    {PcmFormat::kS32Le, SND_PCM_FORMAT_S32_LE}, {PcmFormat::kFloatLe, SND_PCM_FORMAT_FLOAT_LE},
    {PcmFormat::kS24Le, SND_PCM_FORMAT_S24_LE}, {PcmFormat::kS24_3Le, SND_PCM_FORMAT_S24_3LE},
    {PcmFormat::kS16Le, SND_PCM_FORMAT_S16_LE},
};
constexpr uint32_t kPcmRateOrder[] = {88200, 176400, 352800, 96000, 192000, 48000, 44100};

struct PcmChoice {
  PcmFormatChoice format;
  uint32_t rate;
};

// Callback periods per transfer, and transfers in the device's buffer: the device thread wakes
// with one transfer (46 ms) still queued, and a stop plays out at most 93 ms.
constexpr int kPeriodsPerTransfer = 4;
constexpr int kBufferTransfers = 2;
// No progress for this long while the device is running means it is wedged.
constexpr auto kStallLimit = std::chrono::seconds(3);
// Recoveries in a row without a frame getting in before the device counts as failed.
constexpr int kMaxRecoveries = 8;

// What alsa-lib answers for a device that is no longer there.
bool GoneError(int err) {
  return err == -ENODEV || err == -ENXIO || err == -ESHUTDOWN;
}

// A failure the device will not recover from; "gone" when the device itself disappeared.
int LastingFailureCode(int err) {
  return GoneError(err) ? kErrDriver : kErrUnknown;
}

bool TakesFormat(snd_pcm_t* pcm, snd_pcm_format_t format, double rate) {
  if (rate <= 0 || rate != static_cast<double>(static_cast<unsigned>(rate))) return false;
  snd_pcm_hw_params_t* p;
  snd_pcm_hw_params_alloca(&p);
  if (snd_pcm_hw_params_any(pcm, p) < 0) return false;
  return snd_pcm_hw_params_set_access(pcm, p, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
         snd_pcm_hw_params_set_format(pcm, p, format) >= 0 &&
         snd_pcm_hw_params_set_channels(pcm, p, kDeviceChannels) >= 0 &&
         snd_pcm_hw_params_set_rate(pcm, p, static_cast<unsigned>(rate), 0) >= 0;
}

template <size_t N>
std::optional<FormatChoice> Choose(snd_pcm_t* pcm, const FormatChoice (&order)[N],
                                   double dsd_rate) {
  for (const FormatChoice& c : order)
    if (TakesFormat(pcm, c.alsa, FrameRate(c.wire, dsd_rate))) return c;
  return std::nullopt;
}

std::optional<PcmChoice> ChoosePcm(snd_pcm_t* pcm) {
  for (uint32_t rate : kPcmRateOrder) {
    for (const PcmFormatChoice& f : kPcmFormatOrder)
      if (TakesFormat(pcm, f.alsa, rate)) return PcmChoice{f, rate};
  }
  return std::nullopt;
}

class AlsaDevice final : public Device {
 public:
  AlsaDevice(snd_pcm_t* pcm, DeviceEntry::Kind kind)
      : pcm_(pcm),
        kind_(kind),
        pcm_choice_(kind == DeviceEntry::Kind::kAlsaPcm ? ChoosePcm(pcm) : std::nullopt) {}
  ~AlsaDevice() override { snd_pcm_close(pcm_); }

  std::optional<FormatChoice> ChooseFor(double dsd_rate) {
    return kind_ == DeviceEntry::Kind::kAlsaDop ? Choose(pcm_, kDopOrder, dsd_rate)
                                                : Choose(pcm_, kNativeOrder, dsd_rate);
  }
  bool Converts() const { return kind_ == DeviceEntry::Kind::kAlsaPcm; }

  bool TakesDsd() override {
    if (Converts()) return pcm_choice_.has_value();
    for (double r : kDsdRates)
      if (ChooseFor(r)) return true;
    return false;
  }

  bool CheckRate(bool dsd, double rate) override {
    if (dsd && Converts()) return IsDsdRate(rate) && pcm_choice_.has_value();
    if (dsd) return ChooseFor(rate).has_value();
    for (snd_pcm_format_t f : kPcmFormats)
      if (TakesFormat(pcm_, f, rate)) return true;
    return false;
  }

  const char* FormatFor(double dsd_rate) override {
    if (Converts()) {
      auto c = IsDsdRate(dsd_rate) ? pcm_choice_ : std::nullopt;
      if (!c) return nullptr;
      format_text_ = std::string("PCM ") + PcmFormatName(c->format.format) + " at " +
                     std::to_string(c->rate) + " Hz" +
                     (rill::Converter::SupportsOutRate(c->rate) ? "" : " (resampled)");
      return format_text_.c_str();
    }
    auto c = ChooseFor(dsd_rate);
    return c ? WireFormatName(c->wire) : nullptr;
  }

  uint64_t LimitedSamples() const override {
    return limited_before_ + (stream_ ? stream_->limited() : 0);
  }

  // An unplugged device shows it in one of three ways, depending on the driver and on how far
  // the unplug has got: a disconnected state, -ENODEV (or a kin) from a call, or hardware
  // parameters that can no longer be described at all.
  bool Vanished() override {
    if (gone_.load(std::memory_order_relaxed)) return true;
    snd_pcm_hw_params_t* p;
    snd_pcm_hw_params_alloca(&p);
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_DISCONNECTED || snd_pcm_hw_params_any(pcm_, p) < 0)
      gone_.store(true, std::memory_order_relaxed);
    return gone_.load(std::memory_order_relaxed);
  }

  int BeginRun(double rate, uint32_t period_bytes, RunShape* shape) override {
    if (Converts()) return BeginPcmRun(rate, period_bytes, shape);
    auto choice = ChooseFor(rate);
    if (!choice) return kErrRate;
    format_ = choice->wire;
    if (period_bytes == 0) period_bytes = PreferredPeriodBytes(rate);
    const size_t per_frame = DsdBytesPerChannelFrame(format_);
    snd_pcm_uframes_t transfer =
        std::max<size_t>(1, period_bytes / per_frame) * kPeriodsPerTransfer;
    snd_pcm_uframes_t buffer = transfer * kBufferTransfers;

    snd_pcm_drop(pcm_);
    if (int err = SetParams(choice->alsa, static_cast<unsigned>(FrameRate(format_, rate)),
                            &transfer, &buffer);
        err != kOk) {
      return err;
    }
    // The callbacks' period is the device's period shared out, whatever the device made of it.
    const snd_pcm_uframes_t period = std::max<snd_pcm_uframes_t>(1, transfer / kPeriodsPerTransfer);
    buffer_frames_ = buffer;
    frame_rate_ = FrameRate(format_, rate);
    frame_bytes_ = OutputBytesPerFrame(format_);
    if (int err = StartTransfers(period * kPeriodsPerTransfer, period); err != kOk) return err;
    shape->period_bytes_per_channel = static_cast<uint32_t>(period * per_frame);
    shape->buffer_bytes_per_channel = static_cast<uint32_t>(buffer * per_frame);
    return kOk;
  }

  // Sizes the transfer: `frames` make it full, and it holds one more callback period's worth
  // (`chunk_frames` at most) beyond that, so that a period never has to be split.
  int StartTransfers(size_t frames, size_t chunk_frames) {
    transfer_frames_ = frames;
    staged_frames_ = 0;
    try {
      staged_.assign((frames + chunk_frames) * frame_bytes_, 0);
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
    return kOk;
  }

  // A PCM run: the device's own period and buffer in PCM frames of the same duration as the
  // DSD period; the callbacks keep the DSD period they would have on any device.
  int BeginPcmRun(double rate, uint32_t period_bytes, RunShape* shape) {
    auto choice = IsDsdRate(rate) ? pcm_choice_ : std::nullopt;
    if (!choice) return kErrRate;
    if (period_bytes == 0) period_bytes = PreferredPeriodBytes(rate);
    const double seconds = period_bytes * 8.0 / rate;
    snd_pcm_uframes_t transfer =
        std::max<snd_pcm_uframes_t>(1, std::llround(seconds * choice->rate)) * kPeriodsPerTransfer;
    snd_pcm_uframes_t buffer = transfer * kBufferTransfers;
    snd_pcm_drop(pcm_);
    if (int err = SetParams(choice->format.alsa, choice->rate, &transfer, &buffer); err != kOk) {
      return err;
    }
    std::string why;
    if (stream_) limited_before_ += stream_->limited();
    stream_.reset();
    try {
      stream_ = PcmStream::Make(rate, choice->rate, choice->format.format, period_bytes, &why);
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
    if (!stream_) return kErrUnknown;
    buffer_frames_ = buffer;
    frame_rate_ = choice->rate;
    frame_bytes_ = stream_->frame_bytes();
    if (int err = StartTransfers(transfer, stream_->max_frames()); err != kOk) return err;
    shape->period_bytes_per_channel = period_bytes;
    shape->buffer_bytes_per_channel = period_bytes * kPeriodsPerTransfer * kBufferTransfers;
    return kOk;
  }

  // Hardware parameters for an interleaved stereo stream of `format` at `rate`, period and
  // buffer as near as the device allows (updated to what it gave); software parameters that
  // start the device once the buffer is full and wake the writer for every period.
  int SetParams(snd_pcm_format_t format, unsigned rate, snd_pcm_uframes_t* period,
                snd_pcm_uframes_t* buffer) {
    snd_pcm_hw_params_t* p;
    snd_pcm_hw_params_alloca(&p);
    int dir = 0;
    if (snd_pcm_hw_params_any(pcm_, p) < 0 ||
        snd_pcm_hw_params_set_access(pcm_, p, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm_, p, format) < 0 ||
        snd_pcm_hw_params_set_channels(pcm_, p, kDeviceChannels) < 0 ||
        snd_pcm_hw_params_set_rate(pcm_, p, rate, 0) < 0) {
      return kErrRate;
    }
    if (snd_pcm_hw_params_set_period_size_near(pcm_, p, period, &dir) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(pcm_, p, buffer) < 0 ||
        Noted(snd_pcm_hw_params(pcm_, p)) < 0) {
      return kErrFormat;
    }
    snd_pcm_hw_params_get_period_size(p, period, &dir);
    snd_pcm_hw_params_get_buffer_size(p, buffer);
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm_, sw) < 0 ||
        snd_pcm_sw_params_set_start_threshold(pcm_, sw, *buffer) < 0 ||
        snd_pcm_sw_params_set_avail_min(pcm_, sw, *period) < 0 ||
        Noted(snd_pcm_sw_params(pcm_, sw)) < 0 || Noted(snd_pcm_prepare(pcm_)) < 0) {
      return kErrFormat;
    }
    return kOk;
  }

  // Passes `err` on, noting a device that has gone.
  int Noted(int err) {
    if (GoneError(err)) gone_.store(true, std::memory_order_relaxed);
    return err;
  }

  // Adds the period to the transfer, and writes the transfer once it is full.
  int Write(std::span<const uint8_t> dsd, const PeriodFill& fill) override {
    uint8_t* at = staged_.data() + staged_frames_ * frame_bytes_;
    if (Converts()) {
      const std::span<const uint8_t> pcm = stream_->Convert(dsd, fill);
      std::memcpy(at, pcm.data(), pcm.size());
      staged_frames_ += pcm.size() / frame_bytes_;
    } else {
      staged_frames_ += Pack(format_, dsd, {at, staged_.data() + staged_.size()}, phase_);
    }
    return staged_frames_ >= transfer_frames_ ? Flush() : kOk;
  }

  int Flush() override {
    const size_t frames = staged_frames_;
    staged_frames_ = 0;
    return frames > 0 ? WriteFrames(staged_.data(), frames) : kOk;
  }

  // Writes whole frames, waiting for room; returns 0 or the code of a lasting failure.
  int WriteFrames(const uint8_t* p, size_t frames) {
    const size_t frame_bytes = frame_bytes_;
    size_t left = frames;
    auto last_progress = Clock::now();
    int recoveries = 0;  // since the last frames went in
    while (left > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, left);
      if (n == -EAGAIN || n == 0) {
        // Full buffer: wait for room. An xrun comes back as -EPIPE, handled below.
        const int w = WaitForRoom(100);
        if (w < 0) n = w;
        if (Clock::now() - last_progress > kStallLimit) return kErrTimeout;
        if (w >= 0) continue;
      }
      if (n < 0) {
        // An xrun (-EPIPE) or a suspend: prepare again and rewrite what did not get in, so the
        // stream and the DoP marker sequence stay unbroken. A device that fails again at once
        // after every recovery is as good as gone.
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_DISCONNECTED) {
          gone_.store(true, std::memory_order_relaxed);
          return kErrDriver;
        }
        if (++recoveries > kMaxRecoveries) return LastingFailureCode(Noted(static_cast<int>(n)));
        // The reason of a failed recovery (an unplugged device refuses to prepare) is the
        // one that counts.
        if (int r = snd_pcm_recover(pcm_, static_cast<int>(n), 1); r < 0) {
          return LastingFailureCode(Noted(r));
        }
        ++xruns_;
        continue;
      }
      p += static_cast<size_t>(n) * frame_bytes;
      left -= static_cast<size_t>(n);
      last_progress = Clock::now();
      recoveries = 0;
    }
    return kOk;
  }

  // Polls the PCM's descriptors once, at most `timeout_ms`: 1 when there is room, 0 when not
  // (yet), or a negative error for the state the PCM fell into. Unlike snd_pcm_wait, which polls
  // again with the whole time-out whenever a descriptor wakes without room, this always returns
  // within the time-out, so the caller's stall limit holds whatever the driver's descriptors do.
  int WaitForRoom(int timeout_ms) {
    pollfd fds[8];
    const int count = snd_pcm_poll_descriptors_count(pcm_);
    if (count <= 0 || count > 8) return snd_pcm_wait(pcm_, timeout_ms);
    snd_pcm_poll_descriptors(pcm_, fds, static_cast<unsigned>(count));
    const int r = poll(fds, static_cast<nfds_t>(count), timeout_ms);
    if (r < 0) return errno == EINTR ? 0 : -errno;
    if (r == 0) return 0;
    unsigned short revents = 0;
    if (int e = snd_pcm_poll_descriptors_revents(pcm_, fds, static_cast<unsigned>(count), &revents);
        e < 0) {
      return e;
    }
    if (revents & (POLLERR | POLLNVAL)) {
      switch (snd_pcm_state(pcm_)) {
        case SND_PCM_STATE_XRUN:
          return -EPIPE;
        case SND_PCM_STATE_SUSPENDED:
          return -ESTRPIPE;
        case SND_PCM_STATE_DISCONNECTED:
          return -ENODEV;
        default:
          return 0;  // let the next write report what is wrong
      }
    }
    return (revents & POLLOUT) ? 1 : 0;
  }

  void EndRun(bool failed) override {
    staged_frames_ = 0;  // written by a Flush before, or dropped with a failed run
    if (!failed) {
      // Non-blocking drain: returns -EAGAIN and leaves the PCM draining. Poll its state,
      // bounded by the buffer's duration plus a second, then drop whatever is left.
      const auto deadline =
          Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                             static_cast<double>(buffer_frames_) / frame_rate_ + 1.0));
      snd_pcm_drain(pcm_);
      while (snd_pcm_state(pcm_) == SND_PCM_STATE_DRAINING && Clock::now() < deadline) {
        snd_pcm_avail_update(pcm_);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    snd_pcm_drop(pcm_);
  }

 private:
  snd_pcm_t* pcm_;
  const DeviceEntry::Kind kind_;
  // PCM entries: the rate and format every run uses, whatever the DSD rate; probed once at
  // open, as the hardware's answer does not change while the PCM is open.
  const std::optional<PcmChoice> pcm_choice_;
  WireFormat format_ = WireFormat::kDsdU8;
  size_t frame_bytes_ = 2;
  // PCM entries: the conversion of the current run, and what earlier runs limited. Replaced
  // only by BeginRun, which the library serialises with LimitedSamples.
  std::unique_ptr<PcmStream> stream_;
  uint64_t limited_before_ = 0;
  std::string format_text_;
  // Lives as long as the open device, not a run: a DAC that stays locked onto DoP between runs
  // never sees the marker sequence break.
  DopPhase phase_;
  // The transfer being filled: staged_frames_ packed frames of the transfer_frames_ that make
  // it full. Sized by BeginRun; the device thread only fills and writes it.
  std::vector<uint8_t> staged_;
  size_t staged_frames_ = 0;
  size_t transfer_frames_ = 1;
  snd_pcm_uframes_t buffer_frames_ = 0;
  double frame_rate_ = 1;
  uint64_t xruns_ = 0;
  // The device has gone for good. Set by the device thread's writes and by the control calls,
  // read by the latter; it only ever turns true.
  std::atomic<bool> gone_{false};
};

snd_pcm_t* OpenPcm(const std::string& name, int* err) {
  snd_pcm_t* pcm = nullptr;
  *err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  return *err < 0 ? nullptr : pcm;
}

bool Excluded(const std::string& name) {
  // Of the "prefix:ARGS" PCMs only the raw hardware device passes DSD through untouched.
  if (auto colon = name.find(':'); colon != std::string::npos) return name.substr(0, colon) != "hw";
  static const char* const kSkip[] = {
      "null",  "default", "sysdefault", "pulse",   "pipewire",   "jack",
      "oss",   "upmix",   "vdownmix",   "lavrate", "samplerate", "speexrate",
      "speex", "a52",     "dmix",       "dsnoop",  "plug",       "plughw"};
  for (const char* s : kSkip)
    if (name == s) return true;
  return false;
}

std::string HintString(void* hint, const char* id) {
  char* s = snd_device_name_get_hint(hint, id);
  std::string out = s ? s : "";
  free(s);
  return out;
}

// For a hardware PCM without a description: the card's name, else the PCM name itself.
std::string CardName(const std::string& pcm) {
  const std::string key = "CARD=";
  const size_t at = pcm.find(key);
  if (at == std::string::npos) return pcm;
  const std::string id = pcm.substr(at + key.size(), pcm.find(',', at) - at - key.size());
  char* card = nullptr;
  const int index = snd_card_get_index(id.c_str());
  if (index < 0 || snd_card_get_name(index, &card) < 0 || !card) return pcm;
  std::string out = card;
  free(card);
  return out;
}

// Builds the list in its groups, one PCM at a time.
class Lister {
 public:
  // The sound server's default output: PCM only, whatever it claims to take, for a server
  // does not carry DSD unchanged.
  void AddServer(const std::string& name, const std::string& label) {
    if (!server_.empty()) return;
    int err = 0;
    snd_pcm_t* p = OpenPcm(name, &err);
    if (!p) return;
    const bool takes_pcm = ChoosePcm(p).has_value();
    snd_pcm_close(p);
    if (takes_pcm) {
      server_.push_back(
          MakeEntry(DeviceEntry::Kind::kAlsaPcm, name,
                    (label.empty() ? std::string("Default output") : label) + " (PCM)", name));
    }
  }

  // A PCM probed by opening it; a card's device that is held is listed by its description.
  void Add(const std::string& name, const std::string& label) {
    const std::optional<Place> place = CardPlace(name);
    int err = 0;
    snd_pcm_t* p = OpenPcm(name, &err);
    if (!p) {
      if (place) AddHeld(name, label, *place);
      return;
    }
    bool takes_native = false, takes_dop = false;
    for (double r : kDsdRates) {
      takes_native = takes_native || Choose(p, kNativeOrder, r).has_value();
      takes_dop = takes_dop || Choose(p, kDopOrder, r).has_value();
    }
    const bool takes_pcm = !takes_native && ChoosePcm(p).has_value();
    snd_pcm_close(p);
    if (takes_native) Push(native_, DeviceEntry::Kind::kAlsaNative, name, label, place);
    if (takes_dop) Push(dop_, DeviceEntry::Kind::kAlsaDop, name, label + " (DoP)", place);
    if (takes_pcm) Push(pcm_, DeviceEntry::Kind::kAlsaPcm, name, label + " (PCM)", place);
  }

  // The cards' playback devices the kernel lists and no hint named (alsa-lib normally names
  // every one; a name is built as its hints would have it).
  void AddUnnamedCards(const std::vector<std::string>& named) {
    for (const ProcCard& card : proc_.Cards()) {
      for (int device : proc_.PlaybackDevices(card.index)) {
        const std::string name = "hw:CARD=" + card.id + ",DEV=" + std::to_string(device);
        if (std::find(named.begin(), named.end(), name) != named.end()) continue;
        const std::string pcm_name = proc_.PcmName(card.index, device);
        Add(name, pcm_name.empty() ? card.short_name : card.short_name + ", " + pcm_name);
      }
    }
  }

  std::vector<DeviceEntry> Take() {
    std::vector<DeviceEntry> out = std::move(native_);
    for (auto* part : {&dop_, &server_, &pcm_})
      for (DeviceEntry& e : *part) out.push_back(std::move(e));
    return out;
  }

 private:
  struct Place {
    int card;
    int device;
  };

  std::optional<Place> CardPlace(const std::string& name) const {
    const std::optional<HwAddress> hw = ParseHwName(name);
    if (!hw) return std::nullopt;
    const std::optional<int> card = proc_.CardIndex(hw->card);
    if (!card) return std::nullopt;
    return Place{*card, hw->device};
  }

  // Open in another program: the kernel says so, and the card's description says what it
  // takes.
  void AddHeld(const std::string& name, const std::string& label, Place place) {
    const std::optional<SubstreamStatus> busy = proc_.Busy(place.card, place.device);
    if (!busy || !busy->open) return;
    const std::optional<std::vector<StreamFormat>> declared =
        proc_.PlaybackFormats(place.card, place.device);
    if (!declared) return;
    bool takes_native = false, takes_dop = false;
    for (double r : kDsdRates) {
      takes_native = takes_native ||
                     DeclaredWireFormat(*declared, DeviceEntry::Kind::kAlsaNative, r).has_value();
      takes_dop =
          takes_dop || DeclaredWireFormat(*declared, DeviceEntry::Kind::kAlsaDop, r).has_value();
    }
    if (takes_native) Push(native_, DeviceEntry::Kind::kAlsaNative, name, label, place);
    if (takes_dop) Push(dop_, DeviceEntry::Kind::kAlsaDop, name, label + " (DoP)", place);
  }

  static void Push(std::vector<DeviceEntry>& group, DeviceEntry::Kind kind, const std::string& pcm,
                   const std::string& name, std::optional<Place> place) {
    DeviceEntry e = MakeEntry(kind, pcm, name, pcm);
    if (place) {
      e.card = place->card;
      e.card_device = place->device;
    }
    group.push_back(std::move(e));
  }

  const ProcAsound proc_;
  std::vector<DeviceEntry> native_, dop_, pcm_, server_;
};

}  // namespace

std::optional<WireFormat> DeclaredWireFormat(const std::vector<StreamFormat>& declared,
                                             DeviceEntry::Kind kind, double dsd_rate) {
  const std::span<const FormatChoice> order = kind == DeviceEntry::Kind::kAlsaDop
                                                  ? std::span<const FormatChoice>(kDopOrder)
                                                  : std::span<const FormatChoice>(kNativeOrder);
  for (const FormatChoice& c : order) {
    const double frame_rate = FrameRate(c.wire, dsd_rate);
    if (frame_rate != static_cast<double>(static_cast<uint32_t>(frame_rate))) continue;
    for (const StreamFormat& s : declared) {
      if (s.Takes(snd_pcm_format_name(c.alsa), static_cast<uint32_t>(frame_rate))) return c.wire;
    }
  }
  return std::nullopt;
}

bool DeclaresPcmRate(const std::vector<StreamFormat>& declared, double rate) {
  if (rate <= 0 || rate != static_cast<double>(static_cast<uint32_t>(rate))) return false;
  for (snd_pcm_format_t f : kPcmFormats)
    for (const StreamFormat& s : declared)
      if (s.Takes(snd_pcm_format_name(f), static_cast<uint32_t>(rate))) return true;
  return false;
}

std::vector<DeviceEntry> ListAlsaDevices() {
  Lister lister;
  std::vector<std::string> named;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) >= 0 && hints) {
    for (void** h = hints; *h; ++h) {
      const std::string name = HintString(*h, "NAME");
      const std::string ioid = HintString(*h, "IOID");
      if (name.empty() || (!ioid.empty() && ioid != "Output")) continue;
      std::string label = HintString(*h, "DESC");
      label = label.substr(0, label.find('\n'));
      if (name == "default") {
        lister.AddServer(name, label);
        continue;
      }
      if (Excluded(name)) continue;
      // alsa-lib also lists configured PCMs that have no hint; only those with one are offered.
      const bool hardware = name.rfind("hw:", 0) == 0;
      if (label.empty() && !hardware) continue;
      if (label.empty()) label = CardName(name);
      if (hardware) named.push_back(name);
      lister.Add(name, label);
    }
    snd_device_name_free_hint(hints);
  }
  lister.AddUnnamedCards(named);
  return lister.Take();
}

std::unique_ptr<Device> OpenAlsaDevice(const DeviceEntry& entry, int* error) {
  int err = 0;
  snd_pcm_t* pcm = OpenPcm(entry.pcm, &err);
  if (!pcm) {
    *error = kErrDriver;
    return nullptr;
  }
  *error = kOk;
  return std::make_unique<AlsaDevice>(pcm, entry.kind);
}

}  // namespace fell
