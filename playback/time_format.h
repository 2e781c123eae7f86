// Durations as the player shows them. Pure; any thread.
//
// Numbers stand right-aligned in fixed fields, padded with spaces; minutes and seconds after a
// colon are padded with "0". A number longer than its field keeps its first characters.
#pragma once

#include <cstdint>
#include <string>

namespace ax {

// `FormatDuration`: below an hour "mmm:ss" (245 s -> "  4:05"); from an hour on "hh:mm:ss" with
// the hours modulo 99 (3725 s -> " 1:02:05").
std::string FormatDuration(int64_t seconds);

// A track's length in the playlist: minutes (never split into hours) in 3 characters, ":", the
// seconds in 2 (3725 s -> " 62:05").
std::string TrackTimeText(int64_t seconds);

// A rate in Hz as the rate label shows it: MHz in single precision with one decimal, then
// " MHz" (2822400 -> "2.8 MHz", 11289600 -> "11.3 MHz").
std::string RateText(double rate_hz);

}  // namespace ax
