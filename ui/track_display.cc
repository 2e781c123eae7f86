#include "ui/track_display.h"

#include <algorithm>

#include "ui/palette.h"

namespace ax {
namespace {

// After the total text: the first dot's centre, and the elapsed time's start, 10 pixels after
// the last possible dot.
constexpr int kFirstDotX = 12;
constexpr int kLastDotK = kDotSpan / kDotStep * kDotStep;
constexpr int kElapsedX = kFirstDotX + kLastDotK + 10;
static_assert(kElapsedX == 182);

}  // namespace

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
    surface.Text(w + kElapsedX, 4, line.elapsed, *font, canvas::Rgb(kPalette.text));
  }
  // Always the first dot, never more than the line has room for.
  const int n = std::clamp(line.dot_count, 0, kDotSpan);
  for (int k = 0; k <= n; k += kDotStep) {
    surface.FillCircle(w + kFirstDotX + k, 15, 1, canvas::Rgb(kPalette.progress_dot));
  }
}

}  // namespace ax
