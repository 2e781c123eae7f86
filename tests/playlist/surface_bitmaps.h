// The playlist's surfaces as bitmaps of their real sizes, and a font of plain blocks, for
// pixel-exact tests of the playlist's drawing.
#pragma once

#include <map>

#include "playlist/playlist_drawing.h"

namespace ax::testing {

class SurfaceBitmaps : public SurfacePasses {
 public:
  // Every surface starts filled with `fill`, a colour no drawing uses.
  explicit SurfaceBitmaps(canvas::Color fill) {
    bitmaps_[PlaylistSurface::kList] = canvas::Bitmap(444, 300, fill);
    bitmaps_[PlaylistSurface::kPageUp] = canvas::Bitmap(36, 36, fill);
    bitmaps_[PlaylistSurface::kPageDown] = canvas::Bitmap(36, 36, fill);
    bitmaps_[PlaylistSurface::kSummary] = canvas::Bitmap(68, 22, fill);
    bitmaps_[PlaylistSurface::kCover] = canvas::Bitmap(102, 102, fill);
  }
  canvas::Canvas Begin(PlaylistSurface surface) override {
    ++open_[surface];
    return canvas::Canvas(bitmaps_[surface]);
  }
  void End(PlaylistSurface surface) override {
    --open_[surface];
    ++passes_[surface];
  }

  const canvas::Bitmap& operator[](PlaylistSurface s) { return bitmaps_[s]; }
  int passes(PlaylistSurface s) { return passes_[s]; }
  bool all_ended() const {
    for (const auto& [surface, open] : open_) {
      if (open != 0) return false;
    }
    return true;
  }

 private:
  std::map<PlaylistSurface, canvas::Bitmap> bitmaps_;
  std::map<PlaylistSurface, int> passes_;
  std::map<PlaylistSurface, int> open_;
};

// Every character is a solid 4 x 8 block, 1 pixel right of the pen and 3 below the line's top,
// with an advance of 6: a text of n characters starting at x covers x + 1 ... x + 6n - 2.
class BlockFont : public canvas::GlyphSource {
 public:
  BlockFont() {
    glyph_.left = 1;
    glyph_.top = 3;
    glyph_.advance = 6;
    glyph_.mask = {4, 8, std::vector<uint8_t>(32, 255)};
  }
  const canvas::Glyph* GlyphFor(char32_t) const override { return &glyph_; }
  int LineHeight() const override { return 15; }

 private:
  canvas::Glyph glyph_;
};

}  // namespace ax::testing
