// Draws the whole look of the player on one picture: the main window during playback (rate,
// title, time line with its dots, a page of the playlist with the current row, chevrons, the
// total), and beside it every transport button in its normal, hover and state colours and the
// close mark in its three states. The buttons, the close mark and the track display are drawn by
// the main window's own drawing functions, at the places of its layout table.
// Usage: skin-preview OUT.png [SKIN.png OVERLAY.png]
#include <cstdio>
#include <string>

#include "assets/pictures.h"
#include "platform/canvas/canvas.h"
#include "platform/font.h"
#include "platform/picture.h"
#include "ui/buttons.h"
#include "ui/layout.h"
#include "ui/palette.h"
#include "ui/track_display.h"

namespace {

using canvas::Bitmap;
using canvas::Canvas;
using canvas::Color;
using canvas::Rect;
using canvas::Rgb;
namespace layout = ax::layout;

const Color kText = Rgb(ax::kPalette.text), kCurrentRow = Rgb(ax::kPalette.current_row);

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

// The page arrows' double chevrons.
void Chevrons(Canvas& c, bool up) {
  const int apexes[2] = {up ? 9 : 17, up ? 17 : 25};
  for (int apex_y : apexes) {
    int end_y = up ? apex_y + 6 : apex_y - 6;
    c.Line(17, apex_y, 11, end_y, kText);
    c.Line(17, apex_y, 23, end_y, kText);
  }
}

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
  auto light11 = platform::Font::Load(ax::kFonts[2].face, ax::kFonts[2].points, &error);
  auto light12 = platform::Font::Load(ax::kFonts[3].face, ax::kFonts[3].points, &error);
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
  const char* times[] = {"7:48", "5:02", "11:37", "6:15", "4:44", "8:09",
                         "9:58", "3:51", "6:40",  "5:27", "7:03", "12:30"};
  Surface(out, *skin, layout::kPlaylistSurface, [&](Canvas& c, const Bitmap&) {
    for (int r = 0; r < 12; ++r) {
      Color col = r == 0 ? kCurrentRow : kText;
      c.Text(4, r * 25 + 2, titles[r], *light11, col);
      c.Text(440 - light11->TextWidth(times[r]), r * 25 + 2, times[r], *light11, col);
    }
    c.Blit(0, 0, *overlay);
  });
  Surface(out, *skin, layout::kPageUpArrow, [&](Canvas& c, const Bitmap&) { Chevrons(c, true); });
  Surface(out, *skin, layout::kPageDownArrow,
          [&](Canvas& c, const Bitmap&) { Chevrons(c, false); });
  Surface(out, *skin, layout::kSummarySurface, [&](Canvas& c, const Bitmap&) {
    std::string text = "1:28:44";
    c.Text(c.width() - light11->TextWidth(text), 2, text, *light11, kText);
  });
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
  Surface(out, *skin, layout::kPageUpArrow, kSideX, y, [](Canvas&, const Bitmap&) {});
  Surface(out, *skin, layout::kPageUpArrow, kSideX + 80, y,
          [&](Canvas& c, const Bitmap&) { Chevrons(c, true); });
  Surface(out, *skin, layout::kPageDownArrow, kSideX + 160, y,
          [&](Canvas& c, const Bitmap&) { Chevrons(c, false); });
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
