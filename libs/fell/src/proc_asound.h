// What the kernel says about its sound cards under /proc/asound: the cards, each card's playback
// PCM devices, whether one is open (and by which process), and, for USB audio cards, the stream
// description that lists every format, channel count and rate each interface setting offers.
//
// The description is there whether or not the device is open, so a card that the desktop's
// sound server holds can still be listed with what it takes. The parsers are pure functions of
// the files' text, in the kernel's own format; ProcAsound reads the files from a root folder:
// /proc/asound, or the folder named by FELL_PROC_ASOUND (tests write fixture trees there).
// Nothing here opens a device. Any thread; the reader allocates.
#ifndef LIBS_FELL_SRC_PROC_ASOUND_H_
#define LIBS_FELL_SRC_PROC_ASOUND_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fell {

// One line pair of the `cards` file: " 1 [DAC            ]: USB-Audio - USB DAC".
struct ProcCard {
  int index = -1;
  std::string id;          // "DAC": what alsa-lib's "hw:CARD=DAC" names
  std::string short_name;  // "USB DAC": the start of the card's device descriptions
  bool operator==(const ProcCard&) const = default;
};
std::vector<ProcCard> ParseCards(std::string_view text);

// One interface setting of a stream description's playback section.
struct StreamFormat {
  std::vector<std::string> formats;  // the kernel's names: "S32_LE", "DSD_U32_BE", ...
  int channels = 0;
  std::vector<uint32_t> rates;  // the listed rates; empty for a continuous range
  uint32_t rate_min = 0, rate_max = 0;

  // Whether this setting takes `format` on two channels at `rate` frames per second.
  bool Takes(std::string_view format, uint32_t rate) const;
  bool operator==(const StreamFormat&) const = default;
};
// The settings listed under "Playback:" (none when the stream has no playback section).
std::vector<StreamFormat> ParsePlaybackFormats(std::string_view text);

// A substream's `status` file: "closed" while no process has the device open.
struct SubstreamStatus {
  bool open = false;
  int owner_pid = 0;  // 0 when not said
  bool operator==(const SubstreamStatus&) const = default;
};
SubstreamStatus ParseSubstreamStatus(std::string_view text);

// The value of "key: value" in a PCM's `info` file ("name", "id", ...); empty when absent.
std::string InfoField(std::string_view text, std::string_view key);

// The card and device an ALSA hardware PCM name addresses: "hw:CARD=DAC,DEV=1", "hw:1,0",
// "hw:CARD=1". `card` is the id or the index as written; nothing for other names.
struct HwAddress {
  std::string card;
  int device = 0;
  bool operator==(const HwAddress&) const = default;
};
std::optional<HwAddress> ParseHwName(std::string_view pcm);

class ProcAsound {
 public:
  // FELL_PROC_ASOUND when set and not empty, else /proc/asound.
  static std::string DefaultRoot();
  explicit ProcAsound(std::string root = DefaultRoot()) : root_(std::move(root)) {}

  std::vector<ProcCard> Cards() const;
  // The index of the card an id (or a written index) names.
  std::optional<int> CardIndex(const std::string& id_or_index) const;
  // The card's playback PCM devices, lowest first.
  std::vector<int> PlaybackDevices(int card) const;
  // The PCM's name from its info file ("USB Audio").
  std::string PcmName(int card, int device) const;
  // Whether every substream of the playback PCM is open, and the first owner said; nothing
  // when the kernel's files cannot be read.
  std::optional<SubstreamStatus> Busy(int card, int device) const;
  // The stream description's playback settings; nothing when the card has no description (only
  // USB audio cards have one).
  std::optional<std::vector<StreamFormat>> PlaybackFormats(int card, int device) const;

 private:
  std::string root_;
};

}  // namespace fell

#endif  // LIBS_FELL_SRC_PROC_ASOUND_H_
