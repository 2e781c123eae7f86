// The pixels of the playlist's surfaces: the playlist surface with its twelve rows, the two page
// arrows, and the summary surface with the playlist's total duration. The main window's
// PlaylistView calls these with its surfaces (as `ax::DrawPlaylist(...)`: the view's own methods
// have the same names); tests call them on bitmaps.
//
// Each function is one or two drawing passes through SurfacePasses and draws only from its
// arguments: no state of its own, no allocation beyond the text it formats. Main thread (the
// font caches glyphs). A surface that cannot be drawn on (a canvas of size 0) is skipped by the
// canvas itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/canvas/canvas.h"
#include "playlist/playlist.h"

namespace ax {

// The main window's surfaces that the playlist draws on.
enum class PlaylistSurface : uint8_t { kList, kPageUp, kPageDown, kSummary, kCover };

// Drawing passes on the main window's surfaces, one at a time: Begin gives a canvas limited to
// the surface, holding what the surface shows now; End shows the result on the screen.
class SurfacePasses {
 public:
  virtual ~SurfacePasses() = default;
  virtual canvas::Canvas Begin(PlaylistSurface surface) = 0;
  virtual void End(PlaylistSurface surface) = 0;
};

// What the surfaces are drawn with, fixed once the main window is built. Each background is the
// skin's pixels under its surface.
struct PlaylistArt {
  canvas::Bitmap list_background;             // 444 x 300
  canvas::Bitmap overlay;                     // 444 x 400: over the rows, its own alpha decides
  canvas::Bitmap page_up_background;          // 36 x 36
  canvas::Bitmap page_down_background;        // 36 x 36
  canvas::Bitmap summary_background;          // 68 x 22
  canvas::Bitmap cover_background;            // 102 x 102, the skin at (10, 10)
  const canvas::GlyphSource* font = nullptr;  // 11-point "Segoe UI Light"; null: no text drawn
  canvas::Color text = 0;
  canvas::Color current_row = 0;
};

// Row geometry: texts start 2 pixels below the row's top; the title at x 4, the time ending at
// x 440.
inline constexpr int kRowTextTop = 2;
inline constexpr int kTitleLeft = 4;
inline constexpr int kTimeRight = 440;

// Display titles: a title longer than kLongTitleCharacters characters is cut to
// kDisplayTitleWidth pixels of the font its row is drawn with, never below kShortestTitleCut
// characters.
inline constexpr size_t kLongTitleCharacters = 42;
inline constexpr size_t kShortestTitleCut = 12;
inline constexpr int kDisplayTitleWidth = 386;

// `FitTextToWidth`: `text` unchanged when it fits `max_width` pixels in `font`, else its longest
// prefix of at least kShortestTitleCut characters that fits, else its first kShortestTitleCut
// characters. Characters are code points (never cut inside one); nothing is added. Pure.
std::string FitTextToWidth(std::string_view text, const canvas::GlyphSource& font, int max_width);

// The title as a row shows it: cut by FitTextToWidth to kDisplayTitleWidth in `font` when it
// is longer than kLongTitleCharacters characters, else whole; whole as well without a font
// (nothing is drawn then). Pure.
std::string DisplayTitle(std::string_view title, const canvas::GlyphSource* font);

// `DrawPlaylist`: the playlist surface's background, the rows (the current one in the
// current-row colour), then the overlay.
void DrawPlaylist(SurfacePasses& surfaces, const PlaylistArt& art,
                  std::span<const VisibleRow> rows);

// `DrawAddedRow`: for an entry just appended at `index`: while it lies within the first page
// (0 ... 11), its row's band of the surface (whatever page is shown) as a full redraw draws it:
// the background, the row in the text colour, and the overlay over that band alone, so that the
// rows drawn before are not darkened again by each append; at index 12 the page arrows get
// their chevrons; beyond, nothing.
void DrawAddedRow(SurfacePasses& surfaces, const PlaylistArt& art, int32_t index,
                  const std::string& display_title, const std::string& time_text);

// `DrawPageArrows`: both arrows from their backgrounds, with two chevrons each in the text
// colour when `chevrons` is set.
void DrawPageArrows(SurfacePasses& surfaces, const PlaylistArt& art, bool chevrons);

// `blank the playlist view` (the caller has set the page to 0): the playlist surface's
// background alone, and the arrows without chevrons.
void BlankPlaylistView(SurfacePasses& surfaces, const PlaylistArt& art);

// `DrawTotalLength`: the summary surface's background, then TotalLengthText right-aligned to
// its right edge (x 68), 2 pixels below its top.
void DrawTotalLength(SurfacePasses& surfaces, const PlaylistArt& art, int64_t byte_total,
                     int32_t run_rate);

}  // namespace ax
