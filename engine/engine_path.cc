#include "engine/engine_path.h"

#include <cstdint>

#include "platform/text.h"

namespace ax {
namespace {

// Walks `path`: `valid(sequence, code_point)` for each valid UTF-8 sequence, `invalid(byte)` for
// each byte that is not part of one (the decoding starts again at the next byte).
template <typename Valid, typename Invalid>
void ForEachSequence(std::string_view path, Valid&& valid, Invalid&& invalid) {
  for (size_t i = 0; i < path.size();) {
    const text::Decoded d = text::DecodeUtf8(path, i);
    if (d.valid) {
      valid(path.substr(i, d.length), d.code_point);
      i += d.length;
    } else {
      invalid(static_cast<uint8_t>(path[i]));
      ++i;
    }
  }
}

}  // namespace

std::u16string EnginePath(std::string_view path) {
  std::u16string out;
  out.reserve(path.size());
  ForEachSequence(
      path, [&](std::string_view, char32_t cp) { text::AppendUtf16(out, cp); },
      [&](uint8_t byte) { out.push_back(static_cast<char16_t>(0xDC00 + byte)); });
  return out;
}

std::string ShownText(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  ForEachSequence(
      path, [&](std::string_view sequence, char32_t) { out.append(sequence); },
      [&](uint8_t) { text::AppendUtf8(out, text::kReplacement); });
  return out;
}

}  // namespace ax
