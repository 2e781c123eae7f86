// File paths as the DSD decoder takes them: UTF-16 text (the player sets the decoder's UTF-16
// flag). A Linux path is a string of bytes and need not be UTF-8, yet every file the user can
// see must open: valid UTF-8 is converted as it stands, and each byte that is not part of a valid
// UTF-8 sequence becomes the unpaired low surrogate U+DC00 + byte (U+DC80 to U+DCFF), which the
// decoder turns back into that byte. Valid UTF-8 can never produce those code units, so the
// mapping is exact both ways. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace ax {

std::u16string EnginePath(std::string_view path);

// A path (or a part of one) as text to show: UTF-8 read the same way, each byte that is not part
// of a valid sequence shown as U+FFFD. Texts shown and sorted by the player are always valid.
std::string ShownText(std::string_view path);

}  // namespace ax
