// The transport buttons, the close button and the rate label: what each shows and in which
// colour. A button keeps no state of its own: its colour comes from the caller's hover argument
// and from the playing indicator and the paused flag at each draw.
//
// The drawing functions are pure canvas code, so that the main window and the skin preview draw
// the same pixels. Each repaints the whole surface from its background first, so a button can be
// drawn in any state at any time. Any thread may call them on its own canvas; a GlyphSource is
// used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/canvas/canvas.h"
#include "ui/layout.h"

namespace ax {

// A transport button's caption and where it starts on the button (its top is at y = 1).
struct ButtonLook {
  int id;
  const char* caption;
  int caption_x;
};

inline constexpr std::array<ButtonLook, 6> kButtonLooks = {{
    {layout::kPlayButton, "PLAY", 14},
    {layout::kPauseButton, "PAUSE", 14},
    {layout::kStopButton, "STOP", 14},
    {layout::kNextButton, "NEXT", 6},
    {layout::kOpenButton, "OPEN", 4},
    {layout::kJoinButton, "JOIN", 6},
}};
inline constexpr int kCaptionY = 1;

// The look of transport button `id`, or nullptr for another id.
const ButtonLook* FindButtonLook(int id);

// The caption colour (0xRRGGBB) of button `id`, the first condition that holds: PLAY in the
// playing caption colour while the playing indicator is set, PAUSE in the paused caption colour
// while the paused flag is set; then the caption hover colour while hovered; else the caption
// colour.
uint32_t CaptionColour(int id, bool hover, bool playing_indicator, bool paused);

// The close button's states and the mark's colour in each.
enum class CloseState : uint8_t { kNormal, kHover, kPressed };
uint32_t CloseMarkColour(CloseState state);

// `draw button`: the background, then the caption in `colour` (0xRRGGBB). Without a font only the
// background is drawn.
void DrawButton(canvas::Canvas& surface, const canvas::Bitmap& background, const ButtonLook& look,
                uint32_t colour, const canvas::GlyphSource* font);

// `draw close button`: the background, then a four-pointed star outlined with eight 1-pixel lines,
// flood-filled from its centre up to the outline, and the two diagonals: a solid X about 13
// pixels across, in the state's colour.
void DrawCloseButton(canvas::Canvas& surface, const canvas::Bitmap& background, CloseState state);

// `show rate`: the background, then `text` at (4, 2) in the text colour, unless it has 2
// characters or fewer (the label then stays blank).
void DrawRateLabel(canvas::Canvas& surface, const canvas::Bitmap& background, std::string_view text,
                   const canvas::GlyphSource* font);

}  // namespace ax
