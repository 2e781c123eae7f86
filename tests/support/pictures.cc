/*
 * Encodes pictures as JPEG in memory with libjpeg's compressor. Encode runs libjpeg's fixed order
 * of calls (create, destination, image fields, defaults, quality, start, one row per write,
 * finish, destroy) and asks a caller-given function for each row's bytes. FlatJpeg and EncodeJpeg
 * differ only in the rows they supply.
 */
#include "tests/support/pictures.h"

#include <stdio.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <cstdlib>

namespace test_pictures {
namespace {

// Rows come from `row_at(y, out)`, which fills one row of `components` bytes per pixel.
template <typename RowAt>
std::vector<uint8_t> Encode(int w, int h, bool grey, int quality, RowAt&& row_at) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates `out` and sets `size` as compression runs; the bytes are copied out
  // before the buffer is freed with free().
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so that field must be set before this call.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * (grey ? 1 : 3));
  while (info.next_scanline < info.image_height) {
    row_at(static_cast<int>(info.next_scanline), row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  free(out);
  return bytes;
}

}  // namespace

std::vector<uint8_t> FlatJpeg(int w, int h, bool grey, uint32_t rgb, int quality) {
  return Encode(w, h, grey, quality, [&](int, uint8_t* out) {
    for (int x = 0; x < w; ++x) {
      if (grey) {
        out[x] = static_cast<uint8_t>(rgb & 0xFF);
      } else {
        // 0xRRGGBB splits into its three bytes; for example, 0x336699 gives 0x33, 0x66 and 0x99.
        out[3 * x] = static_cast<uint8_t>(rgb >> 16);
        out[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
        out[3 * x + 2] = static_cast<uint8_t>(rgb);
      }
    }
  });
}

std::vector<uint8_t> EncodeJpeg(const canvas::Bitmap& picture, int quality) {
  return Encode(picture.width(), picture.height(), false, quality, [&](int y, uint8_t* out) {
    const canvas::Color* in = picture.row(y);
    for (int x = 0; x < picture.width(); ++x) {
      // Only the low three bytes of each Color are taken, so the top byte is dropped.
      out[3 * x] = static_cast<uint8_t>(in[x] >> 16);
      out[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(in[x]);
    }
  });
}

}  // namespace test_pictures
