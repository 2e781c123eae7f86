// Playback state that the playlist and the user interface read as well: the run's flags, and
// the rates and track ids that probing hands out.
#pragma once

#include <atomic>
#include <cstdint>

namespace ax {

inline constexpr uint8_t kIdle = 0;
inline constexpr uint8_t kPlaying = 1;
inline constexpr uint8_t kLastEntryOpened = 255;  // the output still plays the rest

// The run's flags. Written by the main thread, except that the reading thread (opening further
// tracks) sets `playing` to kLastEntryOpened, back to kPlaying when it reads on into entries
// appended after that, and moves `next_load_index`; the main thread writes those two only while
// no reading thread may write them (none exists, or it was abandoned and so never writes again).
// Plain atomics: every reader wants the latest value and nothing else is published through them.
struct PlaybackFlags {
  std::atomic<uint8_t> playing{kIdle};
  std::atomic<uint8_t> paused{0};
  std::atomic<int32_t> next_load_index{0};    // the playlist index the reading side opens next
  std::atomic<uint8_t> playing_indicator{0};  // PLAY is drawn in the playing colour while set
};

// Fixed by the first track accepted into an empty playlist and released only when the playlist
// is emptied (the id counter never goes back). Main thread only.
struct RateState {
  int32_t playlist_rate = 0;     // DSD rate of the playlist's tracks in Hz; 0 while none fixed it
  int32_t run_rate = 0;          // nominal frequency of the first accepted track
  int32_t track_id_counter = 0;  // each accepted track adds 2 and takes the new value
};

}  // namespace ax
