// The playlist's surfaces pixel for pixel, drawn with a font of plain blocks: the rows and their
// colours, the added row and the chevrons of the thirteenth entry, the page arrows, and the
// summary surface's total duration; and where long titles are cut, with fonts of fixed widths.
#include "playlist/playlist_drawing.h"

#include <gtest/gtest.h>

#include "tests/playlist/surface_bitmaps.h"

namespace ax {
namespace {

using canvas::Bitmap;
using canvas::Color;
using canvas::Rgb;

constexpr Color kFill = Rgb(0xFF00FF);  // what a surface showed before: never drawn by us
constexpr Color kWell = Rgb(0x141720);
constexpr Color kArrowBackground = Rgb(0x202428);
constexpr Color kSummaryBackground = Rgb(0x303438);
constexpr Color kOverlay = Rgb(0x808080);
constexpr Color kText = Rgb(0xC1CED1);
constexpr Color kCurrent = Rgb(0xDCECF0);
constexpr int kOverlayColumn = 300;  // the overlay is transparent but for this opaque column

class PlaylistDrawingTest : public ::testing::Test {
 protected:
  PlaylistDrawingTest() {
    art_.list_background = Bitmap(444, 300, kWell);
    art_.overlay = Bitmap(444, 400, 0);
    for (int y = 0; y < 400; ++y) art_.overlay.Set(kOverlayColumn, y, kOverlay);
    art_.page_up_background = Bitmap(36, 36, kArrowBackground);
    art_.page_down_background = Bitmap(36, 36, kArrowBackground);
    art_.summary_background = Bitmap(68, 22, kSummaryBackground);
    art_.font = &font_;
    art_.text = kText;
    art_.current_row = kCurrent;
  }

  // The blocks of an n-character text whose pen starts at (x, y).
  static void Blocks(Bitmap& b, int x, int y, int n, Color c) {
    canvas::Canvas canvas(b);
    for (int k = 0; k < n; ++k) canvas.FillRect({x + 1 + 6 * k, y + 3, 4, 8}, c);
  }
  // A row as the playlist draws it: the title at x 4, the time ending at x 440.
  static void Row(Bitmap& b, int row, int title_chars, int time_chars, Color c) {
    Blocks(b, 4, row * 25 + 2, title_chars, c);
    Blocks(b, 440 - 6 * time_chars, row * 25 + 2, time_chars, c);
  }
  static void OverlayColumn(Bitmap& b) {
    for (int y = 0; y < b.height(); ++y) b.Set(kOverlayColumn, y, kOverlay);
  }
  // An arrow's background with its two chevrons.
  static Bitmap Arrow(bool up, bool chevrons) {
    Bitmap b(36, 36, kArrowBackground);
    if (!chevrons) return b;
    for (int apex_y : up ? std::vector<int>{9, 17} : std::vector<int>{17, 25}) {
      for (int k = 0; k <= 6; ++k) {
        const int y = up ? apex_y + k : apex_y - k;
        b.Set(17 - k, y, kText);
        b.Set(17 + k, y, kText);
      }
    }
    return b;
  }

  testing::BlockFont font_;
  PlaylistArt art_;
  testing::SurfaceBitmaps surfaces_{kFill};
};

TEST_F(PlaylistDrawingTest, ThePlaylistIsItsBackgroundTheRowsAndTheOverlay) {
  const std::vector<VisibleRow> rows = {
      {0, "ab", "1:00", false},
      {3, "abc", " 12:34", true},
      {11, "the last row", "  0:05", false},
  };
  DrawPlaylist(surfaces_, art_, rows);

  Bitmap expected(444, 300, kWell);
  Row(expected, 0, 2, 4, kText);
  Row(expected, 3, 3, 6, kCurrent);
  Row(expected, 11, 12, 6, kText);
  OverlayColumn(expected);
  EXPECT_TRUE(surfaces_[PlaylistSurface::kList] == expected);
  EXPECT_EQ(surfaces_.passes(PlaylistSurface::kList), 1);
  EXPECT_TRUE(surfaces_.all_ended());
}

TEST_F(PlaylistDrawingTest, AnAddedRowIsDrawnInItsOwnBandAndTheThirteenthBringsChevrons) {
  struct Case {
    int32_t index;
    bool row_drawn;
    bool chevrons;
  };
  const Case cases[] = {
      {0, true, false},   {11, true, false},  {12, false, true},
      {13, false, false}, {-1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    testing::SurfaceBitmaps surfaces(kFill);
    DrawAddedRow(surfaces, art_, c.index, "new", "  3:00");

    Bitmap list(444, 300, kFill);  // only the row's band: its background, texts and overlay
    if (c.row_drawn) {
      canvas::Canvas(list).FillRect({0, c.index * 25, 444, 25}, kWell);
      Row(list, c.index, 3, 6, kText);
      for (int y = c.index * 25; y < c.index * 25 + 25; ++y) list.Set(kOverlayColumn, y, kOverlay);
    }
    EXPECT_TRUE(surfaces[PlaylistSurface::kList] == list);
    EXPECT_EQ(surfaces.passes(PlaylistSurface::kList), c.row_drawn ? 1 : 0);
    const Bitmap untouched(36, 36, kFill);
    EXPECT_TRUE(surfaces[PlaylistSurface::kPageUp] == (c.chevrons ? Arrow(true, true) : untouched));
    EXPECT_TRUE(surfaces[PlaylistSurface::kPageDown] ==
                (c.chevrons ? Arrow(false, true) : untouched));
  }
}

TEST_F(PlaylistDrawingTest, RowsAppendedOneByOneLookAsARedrawShowsThem) {
  // A half-transparent overlay, as the real one is where the list fades at its edges: blended
  // over a row more than once, it would darken it with every append.
  art_.overlay = Bitmap(444, 400, canvas::Argb(128, 0x000000));
  const std::vector<VisibleRow> rows = {
      {0, "first", "  1:00", false}, {1, "second", "  2:00", false}, {2, "third", "  3:00", false}};
  BlankPlaylistView(surfaces_, art_);
  for (const VisibleRow& r : rows)
    DrawAddedRow(surfaces_, art_, r.row, r.display_title, r.time_text);
  testing::SurfaceBitmaps redrawn(kFill);
  DrawPlaylist(redrawn, art_, rows);
  for (const VisibleRow& r : rows) {
    const canvas::Rect band{0, r.row * 25, 444, 25};
    EXPECT_TRUE(canvas::Crop(surfaces_[PlaylistSurface::kList], band) ==
                canvas::Crop(redrawn[PlaylistSurface::kList], band))
        << "row " << r.row;
  }
}

TEST_F(PlaylistDrawingTest, PageArrowsWithAndWithoutChevronsAndTheBlankView) {
  DrawPageArrows(surfaces_, art_, true);
  EXPECT_TRUE(surfaces_[PlaylistSurface::kPageUp] == Arrow(true, true));
  EXPECT_TRUE(surfaces_[PlaylistSurface::kPageDown] == Arrow(false, true));

  DrawPlaylist(surfaces_, art_, std::vector<VisibleRow>{{0, "ab", "1:00", true}});
  BlankPlaylistView(surfaces_, art_);
  EXPECT_TRUE(surfaces_[PlaylistSurface::kList] == Bitmap(444, 300, kWell)) << "no overlay";
  EXPECT_TRUE(surfaces_[PlaylistSurface::kPageUp] == Arrow(true, false));
  EXPECT_TRUE(surfaces_[PlaylistSurface::kPageDown] == Arrow(false, false));
  EXPECT_TRUE(surfaces_.all_ended());
}

TEST_F(PlaylistDrawingTest, TheTotalDurationIsRightAlignedOnTheSummarySurface) {
  struct Case {
    int64_t byte_total;
    int32_t run_rate;
    const char* text;
  };
  // A second of a track is run rate x 8 bytes of the byte total.
  const Case cases[] = {
      {0, 88'200, ""},
      {245LL * 88'200 * 8, 88'200, "  4:05"},
      {245LL * 88'200 * 8 - 1, 88'200, "  4:04"},  // truncated, not rounded
      {4'000LL * 88'200 * 8, 88'200, " 1:06:40"},
      {10LL * 88'200 * 8, 0, ""},  // no run rate: nothing rather than a division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TotalLengthText(c.byte_total, c.run_rate), c.text);
    DrawTotalLength(surfaces_, art_, c.byte_total, c.run_rate);
    Bitmap expected(68, 22, kSummaryBackground);
    const int n = static_cast<int>(std::string(c.text).size());
    Blocks(expected, 68 - 6 * n, 2, n, kText);
    EXPECT_TRUE(surfaces_[PlaylistSurface::kSummary] == expected);
  }
}

// A font whose every character is `advance` pixels wide.
class FixedFont : public canvas::GlyphSource {
 public:
  explicit FixedFont(int advance) { glyph_.advance = advance; }
  const canvas::Glyph* GlyphFor(char32_t) const override { return &glyph_; }
  int LineHeight() const override { return 20; }

 private:
  canvas::Glyph glyph_;
};

TEST(FitTextToWidth, LongestFittingPrefixNeverBelowTwelveCharacters) {
  const std::string e_acute = "\xC3\xA9";
  std::string accents;
  for (int i = 0; i < 50; ++i) accents += e_acute;
  struct Case {
    const char* what;
    std::string text;
    int advance;
    int max_width;
    std::string expected;
  };
  const Case cases[] = {
      {"fits", std::string(40, 'a'), 10, 400, std::string(40, 'a')},
      {"cut to the longest prefix that fits", std::string(50, 'a'), 10, 386, std::string(38, 'a')},
      {"never below 12 characters", std::string(50, 'a'), 40, 386, std::string(12, 'a')},
      {"12 characters are never cut", std::string(12, 'a'), 100, 50, std::string(12, 'a')},
      {"shorter texts neither", "abc", 100, 50, "abc"},
      {"cut between characters, not bytes", accents, 10, 386, accents.substr(0, 38 * 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitTextToWidth(c.text, FixedFont(c.advance), c.max_width), c.expected) << c.what;
  }
}

TEST(DisplayTitle, OnlyTitlesLongerThan42CharactersAreCutTo386Pixels) {
  const std::string w42(42, 'W'), w43(43, 'W');
  const FixedFont wide(10), narrow(8);
  struct Case {
    const char* what;
    std::string title;
    const canvas::GlyphSource* font;
    std::string shown;
  };
  const Case cases[] = {
      {"42 characters stay whole however wide", w42, &wide, w42},
      {"43 wide characters are cut to the longest prefix within 386", w43, &wide,
       w43.substr(0, 38)},
      {"43 narrow characters that fit stay whole", w43, &narrow, w43},
      {"without a font nothing is cut", w43, nullptr, w43},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayTitle(c.title, c.font), c.shown) << c.what;
}

}  // namespace
}  // namespace ax
