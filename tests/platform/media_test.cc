// Fonts found and rendered through fontconfig and FreeType, pictures decoded with libpng and
// libjpeg, all against the real libraries and the fonts installed for the player.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/font.h"
#include "platform/picture.h"
#include "platform/system.h"
#include "tests/support/pictures.h"

using namespace platform;
using canvas::Argb;
using canvas::Bitmap;
using canvas::Rgb;
using test_pictures::FlatJpeg;

namespace {

std::vector<uint8_t> PngBytes(const Bitmap& b) {
  std::string path = std::filesystem::temp_directory_path() / "ax-media-test.png";
  EXPECT_TRUE(WritePng(b, path));
  auto bytes = ReadWholeFile(path);
  RemoveFile(path);
  return bytes.value_or(std::vector<uint8_t>{});
}

}  // namespace

TEST(Fonts, NamedFacesAndOurFallbacks) {
  struct Case {
    const char* face;
    int points;
    const char* family_starts;
    bool light;
    int pixels;
  } cases[] = {
      {"Segoe UI Light", 11, "Open Sans", true, 15}, {"Segoe UI Light", 12, "Open Sans", true, 16},
      {"Segoe UI", 10, "Open Sans", false, 13},      {"No Such Face", 12, "Open Sans", false, 16},
      {"DejaVu Sans", 10, "DejaVu Sans", false, 13},  // an installed face is taken as named
  };
  for (const Case& c : cases) {
    std::string error;
    auto font = Font::Load(c.face, c.points, &error);
    ASSERT_TRUE(font) << c.face << ": " << error;
    EXPECT_TRUE(font->family().starts_with(c.family_starts)) << c.face << " -> " << font->family();
    EXPECT_EQ(font->family().find("Light") != std::string::npos, c.light) << font->family();
    EXPECT_EQ(font->pixel_size(), c.pixels);
    EXPECT_EQ(PixelSizeForPoints(c.points), c.pixels);
  }
}

TEST(Fonts, TextIsDrawnInItsColourWithNothingAround) {
  auto font = Font::Load("Segoe UI Light", 12);
  ASSERT_TRUE(font);
  const canvas::Color back = Rgb(0x22262D), ink = Rgb(0xA2A6C8);
  Bitmap b(90, 30, back);
  canvas::Canvas c(b);
  int end = c.Text(14, 1, "PLAY", *font, ink);
  EXPECT_EQ(end - 14, font->TextWidth("PLAY"));
  EXPECT_GT(font->TextWidth("PLAYS"), font->TextWidth("PLAY"));
  EXPECT_EQ(font->TextWidth(""), 0);

  int changed = 0;
  double strongest = 0;  // how far the most covered pixel went from background to text colour
  int min_x = 99, max_x = -1, min_y = 99, max_y = -1;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      canvas::Color p = b.Get(x, y);
      if (p == back) continue;
      ++changed;
      strongest =
          std::max(strongest, static_cast<double>(((p >> 8) & 0xFF) - ((back >> 8) & 0xFF)) /
                                  (((ink >> 8) & 0xFF) - ((back >> 8) & 0xFF)));
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      // Every touched pixel lies between the background and the text colour.
      for (int shift : {16, 8, 0}) {
        int v = (p >> shift) & 0xFF, lo = (back >> shift) & 0xFF, hi = (ink >> shift) & 0xFF;
        EXPECT_GE(v, std::min(lo, hi)) << x << "," << y;
        EXPECT_LE(v, std::max(lo, hi)) << x << "," << y;
      }
    }
  }
  EXPECT_GT(changed, 40);
  EXPECT_GT(strongest, 0.8);  // the strokes reach (nearly) the text colour, thin as they are
  EXPECT_GE(min_x, 14);
  EXPECT_LT(max_x, end + 1);
  EXPECT_GE(min_y, 1);
  EXPECT_LT(max_y, 1 + font->LineHeight());
}

TEST(Pictures, PngRoundTripKeepsEveryChannel) {
  Bitmap b(3, 2);
  const canvas::Color px[] = {Rgb(0x000000),     Rgb(0xFFFFFF),       Argb(128, 0x123456),
                              Argb(0, 0x000000), Argb(255, 0x697B82), Argb(1, 0xFEDCBA)};
  for (int i = 0; i < 6; ++i) b.Set(i % 3, i / 3, px[i]);
  auto bytes = PngBytes(b);
  std::string error;
  auto back = DecodePng(bytes, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, b);
  auto by_signature = DecodePicture(bytes);
  ASSERT_TRUE(by_signature);
  EXPECT_EQ(*by_signature, b);
}

TEST(Pictures, JpegColourAndGrey) {
  struct Case {
    bool grey;
    uint32_t rgb;
    uint32_t expected;
  } cases[] = {{false, 0x336699, 0x336699}, {true, 0x000080, 0x808080}};
  for (const Case& c : cases) {
    auto bytes = FlatJpeg(16, 8, c.grey, c.rgb);
    std::string error;
    auto b = DecodeJpeg(bytes, &error);
    ASSERT_TRUE(b) << error;
    ASSERT_EQ(b->width(), 16);
    ASSERT_EQ(b->height(), 8);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        canvas::Color p = b->Get(x, y);
        EXPECT_EQ(canvas::AlphaOf(p), 255);
        for (int shift : {16, 8, 0}) {
          EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF),
                      static_cast<int>((c.expected >> shift) & 0xFF), 3);
        }
      }
    }
  }
}

// A picture shown small: a JPEG is decoded at the smallest scale of n/8 whose output still
// covers the size asked for (libjpeg rounds each side up), and keeps its colour.
TEST(Pictures, LargeJpegIsDecodedReducedButNeverBelowTheSizeAskedFor) {
  struct Case {
    int w, h;
    MinimumSize at_least;
    int out_w, out_h;
  } cases[] = {
      {1600, 1600, {102, 102}, 200, 200},  // 1/8
      {809, 809, {102, 102}, 102, 102},    // 1/8, rounded up to exactly enough
      {808, 808, {102, 102}, 202, 202},    // 1/8 gives 101: 2/8
      {1000, 800, {102, 102}, 250, 200},   // the shorter side decides
      {150, 150, {102, 102}, 113, 113},    // 6/8
      {100, 60, {102, 102}, 100, 60},      // already smaller: full size
      {400, 400, {0, 0}, 400, 400},        // nothing asked: full size
  };
  for (const Case& c : cases) {
    auto bytes = FlatJpeg(c.w, c.h, false, 0x336699, 90);
    std::string error;
    auto b = DecodeJpeg(bytes, &error, c.at_least);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(b->width(), c.out_w) << c.w << " x " << c.h;
    EXPECT_EQ(b->height(), c.out_h) << c.w << " x " << c.h;
    canvas::Color p = b->Get(b->width() / 2, b->height() / 2);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0x33, 3);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x99, 3);
  }
}

TEST(Pictures, DamagedOrHugeFilesGiveNoPicture) {
  Bitmap b(40, 40, Rgb(0x336699));
  for (int i = 0; i < 40; ++i) b.Set(i, i, Rgb(static_cast<uint32_t>(i * 0x050301)));
  auto png = PngBytes(b);
  auto jpeg = FlatJpeg(64, 64, false, 0x336699, 90);

  // A PNG that claims 100000 x 100000 pixels: refused before any pixel memory is taken.
  auto huge = png;
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) huge[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
  };
  put32(16, 100000);
  put32(20, 100000);
  put32(29, static_cast<uint32_t>(crc32(0, huge.data() + 12, 17)));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"not a picture", {'h', 'e', 'l', 'l', 'o', 0, 1, 2, 3, 4, 5}},
      {"PNG cut in half", {png.begin(), png.begin() + static_cast<long>(png.size() / 2)}},
      {"PNG signature only", {png.begin(), png.begin() + 8}},
      {"JPEG cut in half", {jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)}},
      {"JPEG header only", {jpeg.begin(), jpeg.begin() + 3}},
      {"PNG of 100000 x 100000", huge},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(DecodePicture(c.bytes, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // Damage in the middle of a JPEG's data is noticed too, not shown as grey blocks.
  auto scrambled = jpeg;
  for (size_t i = scrambled.size() / 2; i < scrambled.size() - 2; ++i) scrambled[i] = 0x00;
  EXPECT_FALSE(DecodeJpeg(scrambled));
}

TEST(Pictures, FilesAreDecodedByContentNotName) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("ax-pictures-" + std::to_string(getpid()));
  fs::create_directories(dir);
  Bitmap b(2, 2, Rgb(0xDCECF0));
  ASSERT_TRUE(WritePng(b, dir / "cover.jpg"));  // a PNG with the wrong extension
  auto loaded = LoadPictureFile(dir / "cover.jpg");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, b);
  std::string error;
  EXPECT_FALSE(LoadPictureFile(dir / "missing.png", &error));
  EXPECT_NE(error.find("missing.png"), std::string::npos);
  fs::remove_all(dir);
}
