// Unicode text in the two forms the player meets: UTF-8 (file names, what the canvas draws) and
// UTF-16 (what the engine libraries take and give). Decoding says whether the input was valid;
// what to do with input that is not (escape the bytes of a path, draw U+FFFD) is the caller's
// policy. Pure, no allocation but the appended output; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t kReplacement = 0xFFFD;

// One step of decoding.
struct Decoded {
  char32_t code_point = kReplacement;  // kReplacement where the input is not valid
  size_t length = 1;                   // the units it took, at least 1
  bool valid = false;

  bool operator==(const Decoded&) const = default;
};

// The UTF-8 sequence at text[i] (i < text.size()). Not valid: a byte that starts no sequence,
// a sequence cut short (by the end or by a byte that does not continue it), an overlong form,
// an encoded surrogate, a value above U+10FFFF. A malformed sequence is its first byte and the
// continuation bytes after it, up to the length that byte announces.
Decoded DecodeUtf8(std::string_view text, size_t i);

// The UTF-16 code point at text[i] (i < text.size()): a surrogate pair or one unit. A surrogate
// without its partner is not valid and takes one unit.
Decoded DecodeUtf16(std::u16string_view text, size_t i);

// Encodings of a Unicode scalar value (U+0000 to U+10FFFF, no surrogate).
struct Utf8Bytes {
  char bytes[4] = {};
  size_t count = 0;
};
Utf8Bytes EncodeUtf8(char32_t cp);
struct Utf16Units {
  char16_t units[2] = {};
  size_t count = 0;
};
Utf16Units EncodeUtf16(char32_t cp);

void AppendUtf8(std::string& out, char32_t cp);
void AppendUtf16(std::u16string& out, char32_t cp);

// The code points of `utf8`, each malformed sequence counting as one.
size_t CodePointCount(std::string_view utf8);

}  // namespace text
