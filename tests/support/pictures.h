// Pictures for tests and benchmarks: JPEG files made with libjpeg (the player only decodes them).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/canvas/canvas.h"

namespace test_pictures {

// A w x h JPEG of one colour (0xRRGGBB; grey: its low byte), 4:2:0 as most cameras write.
std::vector<uint8_t> FlatJpeg(int w, int h, bool grey, uint32_t rgb, int quality = 100);

// A JPEG of a bitmap's colours (alpha ignored).
std::vector<uint8_t> EncodeJpeg(const canvas::Bitmap& picture, int quality = 90);

}  // namespace test_pictures
