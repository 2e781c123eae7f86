/*
 * Converts between Unicode scalar values and their UTF-8 and UTF-16 forms, one code point per
 * call. The decoders report each step's value, the units it used and whether it was valid, so a
 * caller moves on by the returned length. CodePointCount walks UTF-8 that way. The encoders fill
 * fixed arrays, which the Append functions copy onto a string.
 */
#include "platform/text.h"

#include <cstdint>

namespace text {

Decoded DecodeUtf8(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b = byte(i);
  if (b < 0x80) return {b, 1, true};
  // The continuation bytes a lead byte announces; C0, C1 and F5 to FF start nothing.
  const size_t extra = b >= 0xF0 && b < 0xF5   ? 3
                       : b >= 0xE0 && b < 0xF0 ? 2
                       : b >= 0xC2 && b < 0xE0 ? 1
                                               : 0;
  if (extra == 0) return {};
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or three
  // continuation bytes.
  char32_t cp = b & (0x3F >> extra);
  size_t n = 1;
  for (; n <= extra; ++n) {
    // Stops before the offending byte, so with E2 82 41 the step takes two bytes and 41 is decoded
    // next.
    if (i + n >= text.size() || (byte(i + n) & 0xC0) != 0x80) return {kReplacement, n, false};
    cp = (cp << 6) | (byte(i + n) & 0x3F);
  }
  // Two-byte overlong forms never get here, since C0 and C1 are rejected above.
  const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, n, false};
  return {cp, n, true};
}

Decoded DecodeUtf16(std::u16string_view text, size_t i) {
  const char32_t u = text[i];
  if (u < 0xD800 || u > 0xDFFF) return {u, 1, true};
  if (u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    return {0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2, true};
  }
  return {};
}

Utf8Bytes EncodeUtf8(char32_t cp) {
  Utf8Bytes out;
  const auto put = [&out](uint32_t b) { out.bytes[out.count++] = static_cast<char>(b); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return out;
}

Utf16Units EncodeUtf16(char32_t cp) {
  if (cp < 0x10000) return {{static_cast<char16_t>(cp), 0}, 1};
  return {{static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
           static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))},
          2};
}

void AppendUtf8(std::string& out, char32_t cp) {
  const Utf8Bytes e = EncodeUtf8(cp);
  out.append(e.bytes, e.count);
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  const Utf16Units e = EncodeUtf16(cp);
  out.append(e.units, e.count);
}

size_t CodePointCount(std::string_view utf8) {
  size_t count = 0;
  for (size_t i = 0; i < utf8.size(); ++count) i += DecodeUtf8(utf8, i).length;
  return count;
}

}  // namespace text
