#include "ui/track_display.h"

#include <algorithm>

#include "ui/palette.h"

namespace ax {

void DrawTitleLine(canvas::Canvas& surface, const canvas::Bitmap& background,
                   std::string_view title, const canvas::GlyphSource* font) {
  surface.Copy(0, 0, background);
  if (font != nullptr) surface.Text(8, 2, title, *font, canvas::Rgb(kPalette.text));
}

void DrawTimeLine(canvas::Canvas& surface, const canvas::Bitmap& background,
                  const TimeLineView& line, const canvas::GlyphSource* font) {
  surface.Copy(0, 0, background);
  const int w = font != nullptr ? canvas::TextWidth(*font, line.total) : 0;
  if (font != nullptr) {
    surface.Text(2, 4, line.total, *font, canvas::Rgb(kPalette.text));
    surface.Text(w + 182, 4, line.elapsed, *font, canvas::Rgb(kPalette.text));
  }
  // Always the first dot, never more than the 21 the line has room for.
  const int n = std::clamp(line.dot_count, 0, 164);
  for (int k = 0; k <= n; k += 8) {
    surface.FillCircle(w + 12 + k, 15, 1, canvas::Rgb(kPalette.progress_dot));
  }
}

}  // namespace ax
