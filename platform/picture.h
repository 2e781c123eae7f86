// PNG and JPEG pictures, decoded into canvas bitmaps (and PNG written, for our art tools).
//
// Decoding checks everything it reads: a truncated, corrupt or unsupported file gives
// std::nullopt with the reason in `error`, never a partial picture, and pictures larger than
// kMaxPicturePixels are refused before any pixel memory is taken. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/canvas/canvas.h"

namespace platform {

constexpr int64_t kMaxPicturePixels = 64 * 1024 * 1024;

// The smallest picture a caller can use. A larger JPEG is decoded at the smallest reduced scale
// of n/8 (libjpeg's DCT scaling) that still gives at least this size in both directions, which
// is many times faster for a large photograph that is shown small. Zero in either direction:
// always the full size. PNG is always decoded in full.
struct MinimumSize {
  int width = 0;
  int height = 0;
};

std::optional<canvas::Bitmap> DecodePng(std::span<const uint8_t> bytes,
                                        std::string* error = nullptr);
std::optional<canvas::Bitmap> DecodeJpeg(std::span<const uint8_t> bytes,
                                         std::string* error = nullptr, MinimumSize at_least = {});
// Decodes by the file's signature (PNG or JPEG), not by its name.
std::optional<canvas::Bitmap> DecodePicture(std::span<const uint8_t> bytes,
                                            std::string* error = nullptr,
                                            MinimumSize at_least = {});
std::optional<canvas::Bitmap> LoadPictureFile(const std::string& path, std::string* error = nullptr,
                                              MinimumSize at_least = {});

// Writes an 8-bit RGBA PNG; false (with the reason) on failure.
bool WritePng(const canvas::Bitmap& bitmap, const std::string& path, std::string* error = nullptr);

}  // namespace platform
