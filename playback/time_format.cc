#include "playback/time_format.h"

#include <cstdio>

namespace ax {
namespace {

// `value` right-aligned in `width` characters padded with `pad`; a longer number keeps its
// first `width` characters.
std::string Field(int64_t value, size_t width, char pad) {
  std::string digits = std::to_string(value);
  if (digits.size() >= width) return digits.substr(0, width);
  return std::string(width - digits.size(), pad) + digits;
}

}  // namespace

std::string FormatDuration(int64_t s) {
  const int64_t hours = s / 3600;
  if (hours != 0) {
    return Field(hours % 99, 2, ' ') + ":" + Field((s / 60) % 60, 2, '0') + ":" +
           Field(s % 60, 2, '0');
  }
  return TrackTimeText(s);
}

std::string TrackTimeText(int64_t s) {
  return Field(s / 60, 3, ' ') + ":" + Field(s % 60, 2, '0');
}

std::string RateText(double rate_hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MHz",
                static_cast<double>(static_cast<float>(rate_hz) / 1000000.0f));
  return text;
}

}  // namespace ax
