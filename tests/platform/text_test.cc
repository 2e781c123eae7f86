// UTF-8 and UTF-16 decoding and encoding: every form of valid input at its boundaries, and every
// kind of invalid input with how much of it one step takes.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace text {

// How a failed expectation shows a step.
void PrintTo(const Decoded& d, std::ostream* os) {
  *os << "{U+" << std::hex << static_cast<uint32_t>(d.code_point) << std::dec << ", " << d.length
      << (d.valid ? ", valid}" : ", invalid}");
}

namespace {

// The cases show how much of a malformed sequence one step takes. A byte that can never start a
// sequence takes only itself, so a lone continuation byte, C0 and F5 each give length 1. A
// complete sequence whose value is overlong, a surrogate or above U+10FFFF takes all its bytes. A
// sequence cut short takes its lead and the continuation bytes that did arrive: "\xE2\x82A" gives
// 2, and "\xC3A" gives 1.
TEST(DecodeUtf8, ValidSequencesAndEachKindOfMalformedOne) {
  struct Case {
    const char* what;
    std::string text;
    Decoded expected;
  };
  // Each case pairs input bytes with the expected code point, the number of units taken and
  // validity, and `what` names the case in a failure.
  const Case cases[] = {
      {"ASCII", "A", {U'A', 1, true}},
      {"two bytes", "\xC3\xA9", {0xE9, 2, true}},
      {"three bytes", "\xE2\x82\xAC", {0x20AC, 3, true}},
      {"four bytes", "\xF0\x9F\x8E\xB5", {0x1F3B5, 4, true}},
      {"the last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF, 4, true}},
      {"a lone continuation byte", "\x80", {kReplacement, 1, false}},
      {"C0 starts nothing (an overlong '/' follows)", "\xC0\xAF", {kReplacement, 1, false}},
      {"F5 starts nothing", "\xF5\x80\x80\x80", {kReplacement, 1, false}},
      {"an overlong three-byte form", "\xE0\x80\xAF", {kReplacement, 3, false}},
      {"an overlong four-byte form", "\xF0\x80\x80\xAF", {kReplacement, 4, false}},
      {"an encoded surrogate", "\xED\xA0\x80", {kReplacement, 3, false}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {kReplacement, 4, false}},
      {"cut short by the end", "\xE2\x82", {kReplacement, 2, false}},
      {"cut short by a byte that does not continue it",
       "\xE2\x82"
       "A",
       {kReplacement, 2, false}},
      {"a lead byte alone before ASCII",
       "\xC3"
       "A",
       {kReplacement, 1, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.text, 0), c.expected) << c.what;
  // The decode starts at index 1, past the 'a', and reports length 2, so the length counts from
  // the given index, not from the string's start.
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9", 1), (Decoded{0xE9, 2, true})) << "from an index";
}

TEST(DecodeUtf16, PairsAndLoneSurrogates) {
  struct Case {
    const char* what;
    std::u16string text;
    Decoded expected;
  };
  // A lead surrogate without a trail after it takes only itself, even when another lead follows.
  // The next unit is then decoded on its own step.
  const Case cases[] = {
      {"one unit", u"\u00E9", {0xE9, 1, true}},
      {"the last unit before the surrogates", u"\uD7FF", {0xD7FF, 1, true}},
      {"a pair", u"\U0001F3B5", {0x1F3B5, 2, true}},
      {"a lead surrogate at the end", std::u16string(1, 0xD83C), {kReplacement, 1, false}},
      {"a lead surrogate before another unit",
       std::u16string{0xD83C, u'A'},
       {kReplacement, 1, false}},
      {"two lead surrogates", std::u16string{0xD83C, 0xD83C}, {kReplacement, 1, false}},
      {"a trail surrogate alone", std::u16string(1, 0xDF75), {kReplacement, 1, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf16(c.text, 0), c.expected) << c.what;
}

TEST(Encode, EachLengthAtItsBoundariesAndBackAgain) {
  struct Case {
    char32_t cp;
    std::string utf8;
    std::u16string utf16;
  };
  // Each pair of rows is the last and first value of one encoded length: 0x7F/0x80, 0x7FF/0x800
  // and 0xFFFF/0x10000. In UTF-16 the encoding changes from one unit to a pair at 0x10000.
  const Case cases[] = {
      {0x00, std::string(1, '\0'), std::u16string(1, 0)},
      {0x7F, "\x7F", u"\u007F"},
      {0x80, "\xC2\x80", u"\u0080"},
      {0x7FF, "\xDF\xBF", u"\u07FF"},
      {0x800, "\xE0\xA0\x80", u"\u0800"},
      {0xFFFF, "\xEF\xBF\xBF", u"\uFFFF"},
      {0x10000, "\xF0\x90\x80\x80", u"\U00010000"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case& c : cases) {
    std::string utf8;
    std::u16string utf16;
    AppendUtf8(utf8, c.cp);
    AppendUtf16(utf16, c.cp);
    EXPECT_EQ(utf8, c.utf8) << std::hex << static_cast<uint32_t>(c.cp);
    EXPECT_EQ(utf16, c.utf16) << std::hex << static_cast<uint32_t>(c.cp);
    // The round trip must give back the code point and take the whole encoding, for example 0x800
    // encodes as E0 A0 80 and decodes with length 3.
    EXPECT_EQ(DecodeUtf8(utf8, 0), (Decoded{c.cp, utf8.size(), true})) << std::hex << static_cast<uint32_t>(c.cp);
    EXPECT_EQ(DecodeUtf16(utf16, 0), (Decoded{c.cp, utf16.size(), true})) << std::hex << static_cast<uint32_t>(c.cp);
  }
}

TEST(CodePointCount, AMalformedSequenceCountsOnce) {
  struct Case {
    std::string text;
    size_t count;
  };
  // The count follows the decoder's steps. "\xC0\xAF" counts 2 because C0 takes only itself and AF
  // is then a lone continuation byte.
  const Case cases[] = {
      {"", 0},
      {"MHz", 3},
      {"\xE2\x82\xAC\xF0\x9F\x8E\xB5"
       "A",
       3},
      {"\xE2\x82"
       "A",
       2},
      {"\xC0\xAF", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePointCount(c.text), c.count) << c.text;
}

}  // namespace
}  // namespace text
