// PNG through libpng's simplified interface (which reads any PNG colour type into 8-bit BGRA),
// JPEG through libjpeg with an error handler that jumps back instead of ending the process.
#include "platform/picture.h"

#include <png.h>
#include <stdio.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "platform/system.h"

namespace platform {
namespace {

// Stores the reason only when the caller passed somewhere to put it; with a null pointer a failure
// shows only as the nullopt or false return.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Both sides must be positive and their product at most kMaxPicturePixels, worked in 64 bits: 8192
// x 8192 is 67108864 pixels, exactly the limit, and passes, while 65536 x 65536 is refused without
// overflowing.
bool SizeAllowed(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w * h <= kMaxPicturePixels;
}

// mgr must stay the first member: libjpeg hands JpegErrorExit a pointer to mgr, which is cast back
// to the whole struct to reach jump and message.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Takes the place of libjpeg's exit on a fatal error: the text goes into message, and the longjmp
// lands at the setjmp in DecodeJpeg, which destroys the decompressor and reports that text.
void JpegErrorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, err->message);
  longjmp(err->jump, 1);
}

// Warnings are not printed, but libjpeg still counts them in num_warnings, which DecodeJpeg reads
// after the last scanline.
void JpegSilence(j_common_ptr, int) {}

}  // namespace

std::optional<canvas::Bitmap> DecodePng(std::span<const uint8_t> bytes, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    SetError(error, std::string("png_image_begin_read_from_memory: ") + image.message);
    return std::nullopt;
  }
  // Checked on the header alone, so an oversized file is refused before the bitmap is allocated.
  if (!SizeAllowed(image.width, image.height)) {
    SetError(error, "PNG too large: " + std::to_string(image.width) + " x " +
                        std::to_string(image.height));
    png_image_free(&image);
    return std::nullopt;
  }
  // BGRA bytes in memory are 0xAARRGGBB words on a little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  image.format = PNG_FORMAT_BGRA;
  // The int casts hold because SizeAllowed keeps either side at most kMaxPicturePixels; a row
  // stride of 0 below lets libpng work out the stride from the width.
  canvas::Bitmap bitmap(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!png_image_finish_read(&image, nullptr, bitmap.data(), 0, nullptr)) {
    SetError(error, std::string("png_image_finish_read: ") + image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  return bitmap;
}

std::optional<canvas::Bitmap> DecodeJpeg(std::span<const uint8_t> bytes, std::string* error,
                                         MinimumSize at_least) {
  // An empty span is refused here with its own message, before libjpeg is set up.
  if (bytes.empty()) {
    SetError(error, "JPEG: no data");
    return std::nullopt;
  }
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  // Declared before setjmp so that a jump back leaves nothing half-built to destroy.
  canvas::Bitmap bitmap;
  std::vector<uint8_t> row;
  // setjmp returns 0 on the way through; it returns 1 when JpegErrorExit jumps back from a failing
  // libjpeg call below.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    SetError(error, std::string("libjpeg: ") + err.message);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // The size limit applies to the full-size header dimensions, even when the picture would be
  // decoded scaled down.
  if (!SizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    SetError(error, "JPEG too large");
    return std::nullopt;
  }
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    SetError(error, "JPEG in CMYK colours is not supported");
    return std::nullopt;
  }
  // Three bytes per pixel, matching the row buffer of output_width * 3 below.
  info.out_color_space = JCS_RGB;
  // Example: a 4000 x 3000 photograph with at_least 600 x 400 gives 500 x 375 at n = 1 (too small)
  // and 1000 x 750 at n = 2, where the loop stops. If no n fits, the loop ends at n = 8, full
  // size.
  if (at_least.width > 0 && at_least.height > 0) {
    // The smallest scale of n/8 whose output still covers the size asked for.
    info.scale_denom = 8;
    for (unsigned n = 1; n <= 8; ++n) {
      info.scale_num = n;
      jpeg_calc_output_dimensions(&info);
      if (info.output_width >= static_cast<JDIMENSION>(at_least.width) &&
          info.output_height >= static_cast<JDIMENSION>(at_least.height)) {
        break;
      }
    }
  }
  jpeg_start_decompress(&info);
  bitmap =
      canvas::Bitmap(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  row.resize(static_cast<size_t>(info.output_width) * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    // Taken before the read, which advances output_scanline.
    int y = static_cast<int>(info.output_scanline);
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    canvas::Color* out = bitmap.row(y);
    for (unsigned x = 0; x < info.output_width; ++x) {
      // Packs the R, G, B bytes into 0xRRGGBB for canvas::Rgb.
      out[x] = canvas::Rgb((uint32_t{row[3 * x]} << 16) | (uint32_t{row[3 * x + 1]} << 8) |
                           row[3 * x + 2]);
    }
  }
  // A file cut short makes libjpeg pad with grey and warn; we want the whole picture or none.
  bool truncated = err.mgr.num_warnings > 0;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (truncated) {
    SetError(error, "JPEG data is corrupt or cut short");
    return std::nullopt;
  }
  return bitmap;
}

std::optional<canvas::Bitmap> DecodePicture(std::span<const uint8_t> bytes, std::string* error,
                                            MinimumSize at_least) {
  // The eight-byte PNG signature; the check needs at least 8 bytes.
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return DecodePng(bytes, error);
  // A JPEG's start-of-image marker FF D8, then FF opening the next marker.
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return DecodeJpeg(bytes, error, at_least);
  }
  // Anything else, including fewer than three bytes, is refused.
  SetError(error, "neither PNG nor JPEG");
  return std::nullopt;
}

std::optional<canvas::Bitmap> LoadPictureFile(const std::string& path, std::string* error,
                                              MinimumSize at_least) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) {
    SetError(error, "cannot read " + path);
    return std::nullopt;
  }
  return DecodePicture(*bytes, error, at_least);
}

bool WritePng(const canvas::Bitmap& bitmap, const std::string& path, std::string* error) {
  if (bitmap.empty()) {
    SetError(error, "empty picture");
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.width());
  image.height = static_cast<png_uint_32>(bitmap.height());
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  // The first call passes no buffer and only learns the encoded size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bitmap.data(), 0, nullptr)) {
    SetError(error, std::string("png_image_write_to_memory: ") + image.message);
    return false;
  }
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, bitmap.data(), 0, nullptr)) {
    SetError(error, std::string("png_image_write_to_memory: ") + image.message);
    return false;
  }
  // The second call may report fewer bytes than the first estimate, so the vector is trimmed to
  // what was written.
  out.resize(size);
  return WriteFileAtomic(path, out, 0644, error);
}

}  // namespace platform
