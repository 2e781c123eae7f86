/*
 * Upper-cases ASCII letters only, so an extension matches DSF or DFF in any letter case.
 */
#include "playback/extension.h"

namespace ax {

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool IsAudioExtension(std::string_view extension) {
  const std::string kind = AsciiUpper(extension);
  return kind == "DSF" || kind == "DFF";
}

}  // namespace ax
