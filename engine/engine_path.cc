#include "engine/engine_path.h"

#include <cstdint>

#include "platform/text.h"

namespace ax {

std::u16string EnginePath(std::string_view path) {
  std::u16string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    const text::Decoded d = text::DecodeUtf8(path, i);
    if (!d.valid) {
      // This byte alone; the decoding starts again at the next.
      out.push_back(static_cast<char16_t>(0xDC00 + static_cast<uint8_t>(path[i])));
      ++i;
      continue;
    }
    text::AppendUtf16(out, d.code_point);
    i += d.length;
  }
  return out;
}

std::string ShownText(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    const text::Decoded d = text::DecodeUtf8(path, i);
    if (!d.valid) {
      text::AppendUtf8(out, text::kReplacement);  // for this byte alone
      ++i;
    } else {
      out.append(path.substr(i, d.length));
      i += d.length;
    }
  }
  return out;
}

}  // namespace ax
