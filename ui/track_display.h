// The title line and the time line of the track being heard, as pure canvas code (the main
// window draws them; the skin preview shows them). Each repaints its whole surface from its
// background first. The texts come formatted from the progress display.
#pragma once

#include <string_view>

#include "platform/canvas/canvas.h"
#include "playback/playback_view.h"

namespace ax {

// The title at (8, 2) in the text colour. Without a font the line stays blank.
void DrawTitleLine(canvas::Canvas& surface, const canvas::Bitmap& background,
                   std::string_view title, const canvas::GlyphSource* font);

// The total at (2, 4), a dot of radius 1 in the progress dot colour at (w + 12 + k, 15) for
// k = 0, kDotStep, ... while k <= the dot count, and the elapsed time at (w + 182, 4), where w
// is the total text's width: the dots grow from the total towards the elapsed time, which
// starts 10 pixels after the place of the last possible dot (the 21st, at a count of
// kDotSpan). Without a font w is 0 and only the dots are drawn.
void DrawTimeLine(canvas::Canvas& surface, const canvas::Bitmap& background,
                  const TimeLineView& line, const canvas::GlyphSource* font);

}  // namespace ax
