/*
 * Turns the playlist's rows, page arrows and total duration into pixels on the main window's
 * surfaces, and cuts long titles to the row width. Each drawing function opens a surface with
 * SurfacePasses::Begin, first copies that surface's background from PlaylistArt so that earlier
 * pixels are covered, draws text or chevrons, and closes the pass with End. Row texts all go
 * through DrawRowTexts and both arrows through DrawArrow, where an empty chevron span gives a bare
 * arrow. FitTextToWidth and DisplayTitle only measure with the font and draw nothing.
 */
#include "playlist/playlist_drawing.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"

namespace ax {
namespace {

// One chevron: two 7-pixel lines from its apex down (page up) or up (page down) to the sides.
struct Chevron {
  // An end_y below apex_y makes a chevron point up and one above makes it point down; the two
  // chevrons of each arrow sit 8 pixels apart.
  int apex_x, apex_y, end_y;
};
constexpr int kChevronLeft = 11, kChevronRight = 23;
constexpr Chevron kPageUpChevrons[] = {{17, 9, 15}, {17, 17, 23}};
constexpr Chevron kPageDownChevrons[] = {{17, 17, 11}, {17, 25, 19}};

constexpr int kSummaryTextTop = 2;

void DrawRowTexts(canvas::Canvas& c, const PlaylistArt& art, int32_t row,
                  const std::string& display_title, const std::string& time_text,
                  canvas::Color colour) {
  if (!art.font) return;
  // Row 3 is drawn at y 3 * 25 + 2 = 77.
  const int y = row * kRowHeight + kRowTextTop;
  c.Text(kTitleLeft, y, display_title, *art.font, colour);
  // The time's measured width is taken off kTimeRight, so the text ends at x 440 whatever its
  // length.
  c.Text(kTimeRight - canvas::TextWidth(*art.font, time_text), y, time_text, *art.font, colour);
}

void DrawArrow(SurfacePasses& surfaces, PlaylistSurface surface, const canvas::Bitmap& background,
               std::span<const Chevron> chevrons, canvas::Color colour) {
  canvas::Canvas c = surfaces.Begin(surface);
  // The background goes down first and covers the chevrons drawn before, so an empty span leaves a
  // bare arrow.
  c.Copy(0, 0, background);
  for (const Chevron& v : chevrons) {
    c.Line(v.apex_x, v.apex_y, kChevronLeft, v.end_y, colour);
    c.Line(v.apex_x, v.apex_y, kChevronRight, v.end_y, colour);
  }
  surfaces.End(surface);
}

}  // namespace

void DrawPlaylist(SurfacePasses& surfaces, const PlaylistArt& art,
                  std::span<const VisibleRow> rows) {
  canvas::Canvas c = surfaces.Begin(PlaylistSurface::kList);
  c.Copy(0, 0, art.list_background);
  for (const VisibleRow& r : rows) {
    DrawRowTexts(c, art, r.row, r.display_title, r.time_text,
                 r.current ? art.current_row : art.text);
  }
  // The overlay goes on last, over every row drawn.
  c.Blit(0, 0, art.overlay);
  surfaces.End(PlaylistSurface::kList);
}

void DrawAddedRow(SurfacePasses& surfaces, const PlaylistArt& art, int32_t index,
                  const std::string& display_title, const std::string& time_text) {
  if (index >= 0 && index < kVisibleRows) {
    canvas::Canvas c = surfaces.Begin(PlaylistSurface::kList);
    // The band is the full width of the surface and one row tall, starting at the row's top.
    const canvas::Rect band{0, index * kRowHeight, c.width(), kRowHeight};
    c.Copy(band.x, band.y, art.list_background, band);
    DrawRowTexts(c, art, index, display_title, time_text, art.text);
    c.Blit(band.x, band.y, art.overlay, band);
    surfaces.End(PlaylistSurface::kList);
  } else if (index == kVisibleRows) {
    DrawPageArrows(surfaces, art, true);
  }
}

void DrawPageArrows(SurfacePasses& surfaces, const PlaylistArt& art, bool chevrons) {
  // A default-constructed span is empty, which DrawArrow draws as an arrow without chevrons.
  const std::span<const Chevron> none;
  DrawArrow(surfaces, PlaylistSurface::kPageUp, art.page_up_background,
            chevrons ? kPageUpChevrons : none, art.text);
  DrawArrow(surfaces, PlaylistSurface::kPageDown, art.page_down_background,
            chevrons ? kPageDownChevrons : none, art.text);
}

void BlankPlaylistView(SurfacePasses& surfaces, const PlaylistArt& art) {
  canvas::Canvas c = surfaces.Begin(PlaylistSurface::kList);
  c.Copy(0, 0, art.list_background);
  surfaces.End(PlaylistSurface::kList);
  DrawPageArrows(surfaces, art, false);
}

void DrawTotalLength(SurfacePasses& surfaces, const PlaylistArt& art, int64_t byte_total,
                     int32_t run_rate) {
  canvas::Canvas c = surfaces.Begin(PlaylistSurface::kSummary);
  c.Copy(0, 0, art.summary_background);
  const std::string text = TotalLengthText(byte_total, run_rate);
  // An empty text or a missing font leaves the background alone.
  if (!text.empty() && art.font) {
    c.Text(c.width() - canvas::TextWidth(*art.font, text), kSummaryTextTop, text, *art.font,
           art.text);
  }
  surfaces.End(PlaylistSurface::kSummary);
}

std::string FitTextToWidth(std::string_view text, const canvas::GlyphSource& font, int max_width) {
  if (canvas::TextWidth(font, text) <= max_width) return std::string(text);
  // Byte offsets of the character boundaries: ends[n] is where the first n characters end.
  std::vector<size_t> ends = {0};
  for (size_t i = 0; i < text.size();) {
    i += text::DecodeUtf8(text, i).length;
    ends.push_back(i);
  }
  // ends holds one element more than there are characters: "aé" gives ends 0, 1, 3 and two
  // characters.
  const size_t characters = ends.size() - 1;
  static_assert(kShortestTitleCut > 0, "the count below never passes 0");
  // The longest prefix is tried first, so the first one that fits is the longest; counts below
  // kShortestTitleCut are never tried.
  for (size_t n = characters; n >= kShortestTitleCut; --n) {
    const std::string_view candidate = text.substr(0, ends[n]);
    if (canvas::TextWidth(font, candidate) <= max_width) return std::string(candidate);
  }
  // Also reached by a text of fewer than kShortestTitleCut characters, which skips the loop and
  // comes back whole.
  return std::string(text.substr(0, ends[std::min(characters, kShortestTitleCut)]));
}

std::string DisplayTitle(std::string_view title, const canvas::GlyphSource* font) {
  // Counts code points, not bytes, so a title of 42 accented characters stays whole.
  if (font == nullptr || text::CodePointCount(title) <= kLongTitleCharacters)
    return std::string(title);
  return FitTextToWidth(title, *font, kDisplayTitleWidth);
}

}  // namespace ax
