// Paths to the decoder: UTF-8 converts as it stands, every other byte is escaped so that the
// decoder can give it back unchanged.
#include "engine/engine_path.h"

#include <gtest/gtest.h>

namespace ax {
namespace {

TEST(EnginePath, ValidUtf8ConvertsAndOtherBytesAreEscaped) {
  // What the decoder is given, and what the player shows of the same bytes (U+FFFD per byte
  // that is not UTF-8).
  struct Case {
    const char* what;
    std::string path;
    std::u16string expected;
    std::string shown;
  };
  const std::string bad = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"ASCII", "/music/01 Intro.dsf", u"/music/01 Intro.dsf", "/music/01 Intro.dsf"},
      {"two-byte and four-byte characters", "/Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xB5.dff",
       u"/Gr\u00FC\u00DF \U0001F3B5.dff", "/Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xB5.dff"},
      {"Latin-1 bytes", "/caf\xE9.dsf", std::u16string(u"/caf") + char16_t{0xDCE9} + u".dsf",
       "/caf" + bad + ".dsf"},
      {"a sequence cut short", "/a\xE2\x82",
       std::u16string(u"/a") + char16_t{0xDCE2} + char16_t{0xDC82}, "/a" + bad + bad},
      {"an overlong slash", "/\xC0\xAF", std::u16string(u"/") + char16_t{0xDCC0} + char16_t{0xDCAF},
       "/" + bad + bad},
      {"an encoded surrogate", "\xED\xA0\x80",
       std::u16string() + char16_t{0xDCED} + char16_t{0xDCA0} + char16_t{0xDC80}, bad + bad + bad},
      {"above U+10FFFF", "\xF4\x90\x80\x80",
       std::u16string() + char16_t{0xDCF4} + char16_t{0xDC90} + char16_t{0xDC80} + char16_t{0xDC80},
       bad + bad + bad + bad},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EnginePath(c.path), c.expected) << c.what;
    EXPECT_EQ(ShownText(c.path), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace ax
