// The file kinds the player takes, told by their extension.
#pragma once

#include <string>
#include <string_view>

namespace ax {

// `text` with its ASCII letters in upper case; every other byte as it is.
std::string AsciiUpper(std::string_view text);

// Whether an extension names a DSF or DFF file, in any letter case.
bool IsAudioExtension(std::string_view extension);

}  // namespace ax
