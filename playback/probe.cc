// The probe reads everything it needs from the measuring stream and releases it before it
// decides anything: so a refused file leaves the rates and the id counter untouched, and no path
// out can keep the stream.
#include "playback/probe.h"

#include <cmath>

#include "engine/device.h"
#include "engine/engine_path.h"
#include "platform/system.h"
#include "playback/time_format.h"

namespace ax {
namespace {

constexpr char kFileErrorTitle[] = "Error";
constexpr char kRateTooHighTitle[] = "DSD Native";
constexpr char kRateTooHighText[] = "Sample rate is too high.";

void ShowFileError(const ProbeSetup& setup, const std::string& path) {
  setup.messages->Show({kFileErrorTitle,
                        "Error of the file '" + ShownText(platform::FileNameOf(path)) + "'",
                        MessageIcon::kError, true});
}

// What the measuring stream says about a track.
struct Measured {
  double seconds = 0;
  float dsd_rate = 0;
  uint64_t length = 0;
  float nominal = 0;
  bool ok = false;
};

Measured Measure(const EngineEntries& e, uint32_t stream) {
  constexpr uint64_t kFailed = ~uint64_t{0};
  Measured m;
  const uint64_t length = e.Tarn_ChannelGetLength(stream, 0);
  m.seconds = e.Tarn_ChannelBytes2Seconds(stream, length);
  const bool rate_ok = e.Tarn_ChannelGetAttribute(stream, kAttribDsdRate, &m.dsd_rate) != 0;
  m.length = e.Tarn_ChannelGetLength(stream, 0);
  const bool nominal_ok =
      e.Tarn_ChannelGetAttribute(stream, kAttribNominalFrequency, &m.nominal) != 0;
  // A stream that cannot say its length or rates cannot be played either.
  m.ok = length != kFailed && m.length != kFailed && m.length <= uint64_t{INT64_MAX} / 2 &&
         std::isfinite(m.seconds) && m.seconds >= 0 && rate_ok && nominal_ok &&
         std::isfinite(m.dsd_rate) && m.dsd_rate >= 1 && m.dsd_rate < 2e9f &&
         std::isfinite(m.nominal) && m.nominal >= 1 && m.nominal < 2e9f;
  return m;
}

// The highest DSD rate the device takes, in Hz; 0 when it takes none.
int32_t HighestSupportedRate(const std::array<uint8_t, 4>& rate_flags) {
  for (size_t i = rate_flags.size(); i-- > 0;) {
    if (rate_flags[i] != 0) return static_cast<int32_t>(kDsdRates[i]);
  }
  return 0;
}

// The record's title: the file name (after the last "/"; a backslash is part of a name here)
// without the dot and the extension, as valid UTF-8.
std::string TrackTitle(const std::string& path, const std::string& extension) {
  // The folder part would be found by trying ever shorter prefixes of the path against the file
  // system until one names a folder, and then taking that prefix up to its last "/". Every
  // prefix that ends inside the file name or at its "/" gives the same answer, and the prefix
  // up to the last "/" names a folder whenever the file could be opened (every part of a path
  // before its last one is a folder that was walked through). So for any track the decoder
  // opened, the file name starts after the last "/", without asking the file system again.
  const std::string name = platform::FileNameOf(path);
  size_t end = name.size();
  const size_t cut = extension.size() + 1;
  if (end >= cut && name[end - cut] == '.') {
    end -= cut;
  } else if (const size_t dot = name.rfind('.'); dot != std::string::npos) {
    end = dot;  // an extension that ended at a double quote: the name stops at its dot
  }
  return ShownText(std::string_view(name).substr(0, end));
}

}  // namespace

std::optional<PlaylistRecord> ProbeTrack(const ProbeSetup& setup, RateState& rates,
                                         const std::string& path, const std::string& extension) {
  if (!IsAudioExtension(extension)) return std::nullopt;

  const EngineEntries& e = *setup.engine;
  const std::u16string engine_path = EnginePath(path);
  const uint32_t stream =
      e.Scree_DSD_StreamCreateFile(0, engine_path.c_str(), 0, 0, kProbeStreamFlags, 0);
  if (stream == 0) {
    ShowFileError(setup, path);
    return std::nullopt;
  }
  const Measured m = Measure(e, stream);
  e.Tarn_StreamFree(stream);  // everything is read: the decisions need only the figures
  if (!m.ok) {
    ShowFileError(setup, path);
    return std::nullopt;
  }
  const auto dsd_rate = static_cast<int32_t>(std::lround(m.dsd_rate));
  if (static_cast<double>(m.dsd_rate) > HighestSupportedRate(setup.rate_flags)) {
    setup.messages->Show({kRateTooHighTitle, kRateTooHighText, MessageIcon::kInformation, true});
    return std::nullopt;
  }
  if (rates.playlist_rate != 0 && rates.playlist_rate != dsd_rate) return std::nullopt;

  // Accepted.
  if (rates.playlist_rate == 0) {
    rates.playlist_rate = dsd_rate;
    if (setup.hooks) setup.hooks->ShowRate(RateText(dsd_rate));
  }
  if (rates.run_rate == 0) rates.run_rate = static_cast<int32_t>(m.nominal);

  PlaylistRecord record;
  record.path = path;
  record.extension = extension;
  record.title = TrackTitle(path, extension);
  record.display_title = setup.hooks ? setup.hooks->DisplayTitle(record.title) : record.title;
  record.time_text = TrackTimeText(static_cast<int64_t>(m.seconds));
  record.byte_length = 2 * static_cast<int64_t>(m.length);
  rates.track_id_counter += 2;
  record.track_id = rates.track_id_counter;
  record.dsd_rate = dsd_rate;
  if (setup.cover_mode != 0 && setup.hooks) record.cover_path = setup.hooks->FindCover(path);
  return record;
}

}  // namespace ax
