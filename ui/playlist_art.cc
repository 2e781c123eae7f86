/*
 * Builds the playlist's drawing set by cropping each surface's background out of the main window
 * skin at its layout rectangle, then adding the overlay, the font pointer and two palette colours.
 */
#include "ui/playlist_art.h"

#include <utility>

#include "ui/layout.h"
#include "ui/palette.h"

namespace ax {

PlaylistArt MakePlaylistArt(const canvas::Bitmap& skin, canvas::Bitmap overlay,
                            const canvas::GlyphSource* font) {
  PlaylistArt art;
  art.list_background = canvas::Crop(skin, layout::RectOf(layout::kPlaylistSurface));
  // The overlay parameter is taken by value, so moving it into the result avoids copying the
  // bitmap a second time.
  art.overlay = std::move(overlay);
  art.page_up_background = canvas::Crop(skin, layout::RectOf(layout::kPageUpArrow));
  art.page_down_background = canvas::Crop(skin, layout::RectOf(layout::kPageDownArrow));
  art.summary_background = canvas::Crop(skin, layout::RectOf(layout::kSummarySurface));
  art.cover_background = canvas::Crop(skin, layout::RectOf(layout::kCoverSurface));
  // Only the pointer is stored, so the font must outlive the returned art.
  art.font = font;
  art.text = canvas::Rgb(kPalette.text);
  art.current_row = canvas::Rgb(kPalette.current_row);
  return art;
}

}  // namespace ax
