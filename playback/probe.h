// Track probing: how a file becomes a playlist record. `ProbeTrack` opens the file through the
// DSD decoder as a measuring stream, refuses what the device cannot play or what does not fit
// the playlist's rate, measures the track, and fills the record's texts. The stream never
// outlives the call; playback opens the file again.
//
// Main thread only (it may show message boxes, which block it until closed). Tracks may be
// probed during a playback run: probing changes no playback state, only the rates and the id
// counter of RateState, which run control reads on the main thread too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/entries.h"
#include "engine/message.h"
#include "playback/extension.h"
#include "playback/playback_state.h"
#include "playback/playlist_record.h"

namespace ax {

// What probing asks of the layers above it (the playlist implements it; playback/ knows no
// playlist and no window). Main thread.
class ProbeHooks {
 public:
  virtual ~ProbeHooks() = default;
  // `find cover`: the cover picture beside the track, or empty. Asked only in cover mode.
  virtual std::string FindCover(const std::string& track_path) = 0;
  // `show rate`: the rate label shows `text` ("2.8 MHz"; empty blanks it).
  virtual void ShowRate(const std::string& text) = 0;
  // The record's display title: `title` as a row of the playlist shows it (a long one is cut to
  // the row's width in the font it is drawn with).
  virtual std::string DisplayTitle(const std::string& title) = 0;
};

// What probing works with, fixed after start-up.
struct ProbeSetup {
  const EngineEntries* engine = nullptr;
  MessageSink* messages = nullptr;
  ProbeHooks* hooks = nullptr;          // none: no cover is looked for, no rate shown, no title cut
  std::array<uint8_t, 4> rate_flags{};  // the chosen device's DSD rates, as kDsdRates
  uint8_t cover_mode = 0;
};

// `ProbeTrack`: the filled record when the track is accepted, nothing when it is refused.
// `extension` is the extension of `path` as the caller found it (any letter case); only "DSF"
// and "DFF" are probed. A refusal shows its box, if it has one, before returning, and leaves
// `rates` as it was. An accepted track fixes the playlist rate (showing it on the rate label)
// and the run rate when they are still 0, and takes the next track id.
std::optional<PlaylistRecord> ProbeTrack(const ProbeSetup& setup, RateState& rates,
                                         const std::string& path, const std::string& extension);

}  // namespace ax
