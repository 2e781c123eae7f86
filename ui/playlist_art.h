// What the playlist's surfaces are drawn with, cut from the main window's skin: the main window
// draws with it, and the skin preview shows it.
#pragma once

#include "platform/canvas/canvas.h"
#include "playlist/playlist_drawing.h"

namespace ax {

// The skin's region under each of the playlist's surfaces, whether or not the surface exists
// (the cover's region serves the softening of every cover shown), the 444 x 400 overlay, the
// surface font (null: no text drawn) and the palette's text and current-row colours.
PlaylistArt MakePlaylistArt(const canvas::Bitmap& skin, canvas::Bitmap overlay,
                            const canvas::GlyphSource* font);

}  // namespace ax
