// Draws the whole look of the player on one picture: the main window during playback (rate,
// title, time line with its dots, a page of the playlist with the current row, chevrons, the
// total), and beside it every transport button in its normal, hover and state colours and the
// close mark in its three states. The buttons, the close mark, the track display and the
// playlist's surfaces are drawn by the main window's and the playlist's own drawing functions,
// at the places of the layout table.
// Usage: skin-preview OUT.png [SKIN.png OVERLAY.png]
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "assets/pictures.h"
#include "platform/canvas/canvas.h"
#include "platform/font.h"
#include "platform/picture.h"
#include "playlist/playlist_drawing.h"
#include "ui/buttons.h"
#include "ui/layout.h"
#include "ui/palette.h"
#include "ui/playlist_art.h"
#include "ui/track_display.h"

namespace {

using canvas::Bitmap;
using canvas::Canvas;
using canvas::Color;
using canvas::Rect;
using canvas::Rgb;
namespace layout = ax::layout;

const Color kText = Rgb(ax::kPalette.text);

// Surface `id` drawn at (at_x, at_y) of `out`: `draw` gets a canvas over it and the surface's
// background (the skin's region under it).
template <typename F>
void Surface(Bitmap& out, const Bitmap& skin, int id, int at_x, int at_y, F draw) {
  const Rect region = layout::RectOf(id);
  Canvas c(out, {at_x, at_y, region.w, region.h});
  const Bitmap background = canvas::Crop(skin, region);
  c.Copy(0, 0, background);
  draw(c, background);
}
template <typename F>
void Surface(Bitmap& out, const Bitmap& skin, int id, F draw) {
  const Rect region = layout::RectOf(id);
  Surface(out, skin, id, region.x, region.y, draw);
}

// The playlist's surfaces on the picture: each where the layout table puts it, unless it is
// placed elsewhere (or nowhere, an empty rectangle: nothing of it is drawn).
class PreviewSurfaces : public ax::SurfacePasses {
 public:
  explicit PreviewSurfaces(Bitmap& out) : out_(out) {
    Place(ax::PlaylistSurface::kList, layout::RectOf(layout::kPlaylistSurface));
    Place(ax::PlaylistSurface::kPageUp, layout::RectOf(layout::kPageUpArrow));
    Place(ax::PlaylistSurface::kPageDown, layout::RectOf(layout::kPageDownArrow));
    Place(ax::PlaylistSurface::kSummary, layout::RectOf(layout::kSummarySurface));
    Place(ax::PlaylistSurface::kCover, layout::RectOf(layout::kCoverSurface));
  }
  void Place(ax::PlaylistSurface s, Rect r) { places_[static_cast<size_t>(s)] = r; }
  Canvas Begin(ax::PlaylistSurface s) override {
    return Canvas(out_, places_[static_cast<size_t>(s)]);
  }
  void End(ax::PlaylistSurface) override {}

 private:
  Bitmap& out_;
  std::array<Rect, 5> places_{};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s OUT.png [SKIN.png OVERLAY.png]\n", argv[0]);
    return 2;
  }
  std::string error;
  auto skin = argc == 4 ? platform::LoadPictureFile(argv[2], &error)
                        : platform::DecodePng(assets::SkinPng(), &error);
  auto overlay = argc == 4 ? platform::LoadPictureFile(argv[3], &error)
                           : platform::DecodePng(assets::OverlayPng(), &error);
  const ax::FontSpec& surface = ax::kFonts[static_cast<size_t>(ax::FontId::kSurface)];
  const ax::FontSpec& caption = ax::kFonts[static_cast<size_t>(ax::FontId::kCaption)];
  auto light11 = platform::Font::Load(surface.face, surface.points, &error);
  auto light12 = platform::Font::Load(caption.face, caption.points, &error);
  if (!skin || !overlay || !light11 || !light12) {
    std::fprintf(stderr, "skin-preview: %s\n", error.c_str());
    return 1;
  }
  const int kSideX = layout::kWidth + 24;
  Bitmap out(kSideX + 3 * 80 + 40, layout::kHeight, Rgb(0x4A5055));
  Canvas all(out);
  all.Copy(0, 0, *skin);

  // The main window during playback.
  Surface(out, *skin, layout::kCloseButton, [&](Canvas& c, const Bitmap& bg) {
    ax::DrawCloseButton(c, bg, ax::CloseState::kNormal);
  });
  Surface(out, *skin, layout::kRateLabel,
          [&](Canvas& c, const Bitmap& bg) { ax::DrawRateLabel(c, bg, "5.6 MHz", light11.get()); });
  Surface(out, *skin, layout::kTitleLine, [&](Canvas& c, const Bitmap& bg) {
    ax::DrawTitleLine(c, bg, "Aurora over the Still Water", light11.get());
  });
  Surface(out, *skin, layout::kTimeLine, [&](Canvas& c, const Bitmap& bg) {
    ax::DrawTimeLine(c, bg, {"  7:48", "  2:11", 164 * 131 / 468}, light11.get());  // 2:11 of 7:48
  });
  const char* titles[] = {"Aurora over the Still Water",
                          "Glass Harbour",
                          "Nocturne in Five Lights",
                          "The Long Field",
                          "Copper Rain",
                          "A Quiet Machine",
                          "Lanterns (live)",
                          "Weathervane",
                          "Salt and Cedar",
                          "Under the Viaduct",
                          "Twelve Bells",
                          "Morning, Slowly"};
  const char* times[] = {"  7:48", "  5:02", " 11:37", "  6:15", "  4:44", "  8:09",
                         "  9:58", "  3:51", "  6:40", "  5:27", "  7:03", " 12:30"};
  const ax::PlaylistArt art = ax::MakePlaylistArt(*skin, std::move(*overlay), light11.get());
  PreviewSurfaces surfaces(out);
  std::vector<ax::VisibleRow> rows;
  for (int r = 0; r < 12; ++r) rows.push_back({r, titles[r], times[r], r == 0});
  ax::DrawPlaylist(surfaces, art, rows);
  ax::DrawPageArrows(surfaces, art, true);
  constexpr int32_t kRunRate = 88'200;  // 1:28:44 of DSD64
  ax::DrawTotalLength(surfaces, art, int64_t{5324} * kRunRate * 8, kRunRate);
  for (const ax::ButtonLook& b : ax::kButtonLooks) {  // a run is under way
    Surface(out, *skin, b.id, [&](Canvas& c, const Bitmap& bg) {
      ax::DrawButton(c, bg, b, ax::CaptionColour(b.id, false, true, false), light12.get());
    });
  }

  // Beside it: every button in its normal, hover and state colours; the close mark's states.
  const char* heads[] = {"normal", "hover", "state"};
  for (int col = 0; col < 3; ++col) {
    all.Text(kSideX + col * 80, 14, heads[col], *light11, kText);
  }
  int y = 44;
  for (const ax::ButtonLook& b : ax::kButtonLooks) {
    const uint32_t colours[3] = {ax::CaptionColour(b.id, false, false, false),
                                 ax::CaptionColour(b.id, true, false, false),
                                 ax::CaptionColour(b.id, true, true, true)};
    for (int col = 0; col < 3; ++col) {
      if (col == 2 && colours[2] == colours[1]) continue;  // no state colour of its own
      Surface(out, *skin, b.id, kSideX + col * 80, y, [&](Canvas& c, const Bitmap& bg) {
        ax::DrawButton(c, bg, b, colours[col], light12.get());
      });
    }
    y += 40;
  }
  const ax::CloseState close_states[3] = {ax::CloseState::kNormal, ax::CloseState::kHover,
                                          ax::CloseState::kPressed};
  for (int col = 0; col < 3; ++col) {
    Surface(out, *skin, layout::kCloseButton, kSideX + col * 80, y,
            [&](Canvas& c, const Bitmap& bg) { ax::DrawCloseButton(c, bg, close_states[col]); });
  }
  y += 40;
  // The page arrows without and with chevrons, and the progress dots enlarged.
  const Rect arrow = layout::RectOf(layout::kPageUpArrow);
  PreviewSurfaces bare(out);
  bare.Place(ax::PlaylistSurface::kPageUp, {kSideX, y, arrow.w, arrow.h});
  bare.Place(ax::PlaylistSurface::kPageDown, {});
  ax::DrawPageArrows(bare, art, false);
  PreviewSurfaces marked(out);
  marked.Place(ax::PlaylistSurface::kPageUp, {kSideX + 80, y, arrow.w, arrow.h});
  marked.Place(ax::PlaylistSurface::kPageDown, {kSideX + 160, y, arrow.w, arrow.h});
  ax::DrawPageArrows(marked, art, true);
  y += 56;
  Bitmap dots(40, 10, Rgb(0x14171B));
  Canvas dc(dots);
  for (int k = 0; k <= 24; k += 8) dc.FillCircle(4 + k, 5, 1, Rgb(ax::kPalette.progress_dot));
  all.Copy(kSideX, y, canvas::ResizeSmooth(dots, 160, 40));

  if (!platform::WritePng(out, argv[1], &error)) {
    std::fprintf(stderr, "skin-preview: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
