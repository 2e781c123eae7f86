/*
 * Paints the player's transport buttons, close mark and rate label, and chooses their colours.
 * Each Draw function first copies the given background over the surface and then draws on top, so
 * a call repaints its surface completely. CaptionColour and CloseMarkColour turn the button state
 * into a palette colour, and the Draw functions take those colours as they are given.
 */
#include "ui/buttons.h"

#include "platform/text.h"
#include "ui/palette.h"

namespace ax {

const ButtonLook* FindButtonLook(int id) {
  for (const ButtonLook& look : kButtonLooks) {
    if (look.id == id) return &look;
  }
  return nullptr;
}

// The play button's playing colour and the pause button's paused colour win over hover. For
// example, CaptionColour(kPlayButton, true, true, false) gives kPlayingCaption. Every other button
// only switches between hover and normal.
uint32_t CaptionColour(int id, bool hover, bool playing_indicator, bool paused) {
  if (id == layout::kPlayButton && playing_indicator) return kPlayingCaption;
  if (id == layout::kPauseButton && paused) return kPausedCaption;
  return hover ? kPalette.caption_hover : kPalette.caption;
}

// kNormal, and any value outside the three cases, leaves the switch and gets close_normal.
uint32_t CloseMarkColour(CloseState state) {
  switch (state) {
    case CloseState::kHover:
      return kPalette.close_hover;
    case CloseState::kPressed:
      return kClosePressed;
    case CloseState::kNormal:
      break;
  }
  return kPalette.close_normal;
}

// With a null font only the background is drawn, and the caption is left out.
void DrawButton(canvas::Canvas& surface, const canvas::Bitmap& background, const ButtonLook& look,
                uint32_t colour, const canvas::GlyphSource* font) {
  surface.Copy(0, 0, background);
  if (font != nullptr)
    surface.Text(look.caption_x, kCaptionY, look.caption, *font, canvas::Rgb(colour));
}

void DrawCloseButton(canvas::Canvas& surface, const canvas::Bitmap& background, CloseState state) {
  // The star's outline, point to point: top-left, top, top-right, right, bottom-right, bottom,
  // bottom-left, left, back to the start.
  static constexpr int kOutline[9][2] = {{6, 6},   {12, 10}, {18, 6},  {14, 12}, {18, 18},
                                         {12, 14}, {6, 18},  {10, 12}, {6, 6}};
  const canvas::Color c = canvas::Rgb(CloseMarkColour(state));
  surface.Copy(0, 0, background);
  // Eight segments join the nine points, and the last point repeats the first, so the outline
  // closes.
  for (int i = 0; i < 8; ++i) {
    surface.Line(kOutline[i][0], kOutline[i][1], kOutline[i + 1][0], kOutline[i + 1][1], c);
  }
  // Fills the closed star from a point inside it, then draws both diagonals over the fill.
  surface.FloodFill(11, 11, c, c);
  surface.Line(6, 6, 18, 18, c);
  surface.Line(6, 18, 18, 6, c);
}

void DrawRateLabel(canvas::Canvas& surface, const canvas::Bitmap& background, std::string_view text,
                   const canvas::GlyphSource* font) {
  surface.Copy(0, 0, background);
  // Counts code points, not bytes, so a text of one or two code points leaves only the background,
  // even when it is several bytes of UTF-8.
  if (text::CodePointCount(text) > 2 && font != nullptr) {
    surface.Text(4, 2, text, *font, canvas::Rgb(kPalette.text));
  }
}

}  // namespace ax
