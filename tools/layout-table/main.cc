// layout-table: the rectangles of the player's windows, one `NAME X Y W H` line each, in client
// coordinates of their window. The scripts that drive the player like a person (the demo, the
// end-to-end tests) ask it where to click and what to look at (tools/drive.sh: `centre PLAY`,
// `region TITLE`), so that moving an element in the layout moves their clicks with it.
//
// The main window's surfaces by name, then its window (MAIN) and the playlist's rows (ROW0 ...),
// then the audio device window's close mark and device labels (DEVICE_CLOSE, DEVICE0 ...) and
// the options window's cover toggle and Start (COVER_TOGGLE, START).
#include <cstdio>
#include <string>

#include "playlist/playlist.h"
#include "ui/device_window.h"
#include "ui/layout.h"
#include "ui/options_window.h"

namespace {

using namespace ax;

struct Named {
  int id;
  const char* name;
};
constexpr Named kSurfaceNames[] = {
    {layout::kCoverSurface, "COVER"},        {layout::kCloseButton, "CLOSE"},
    {layout::kRateLabel, "RATE"},            {layout::kTitleLine, "TITLE"},
    {layout::kTimeLine, "TIME"},             {layout::kPlaylistSurface, "PLAYLIST"},
    {layout::kSummarySurface, "SUMMARY"},    {layout::kPageUpArrow, "PAGE_UP"},
    {layout::kPageDownArrow, "PAGE_DOWN"},   {layout::kPlayButton, "PLAY"},
    {layout::kPauseButton, "PAUSE"},         {layout::kStopButton, "STOP"},
    {layout::kNextButton, "NEXT"},           {layout::kOpenButton, "OPEN"},
    {layout::kJoinButton, "JOIN"},
};

constexpr const char* NameOf(int id) {
  for (const Named& n : kSurfaceNames) {
    if (n.id == id) return n.name;
  }
  return nullptr;
}

// A surface added to the layout needs its name here before the scripts can reach it.
constexpr bool EverySurfaceNamed() {
  for (const layout::Element& e : layout::kElements) {
    if (e.kind == layout::Kind::kSurface && NameOf(e.id) == nullptr) return false;
  }
  return true;
}
static_assert(EverySurfaceNamed(), "a surface of the layout table has no name in layout-table");

void Print(const std::string& name, const canvas::Rect& r) {
  std::printf("%s %d %d %d %d\n", name.c_str(), r.x, r.y, r.w, r.h);
}

}  // namespace

int main() {
  for (const layout::Element& e : layout::kElements) {
    if (e.kind == layout::Kind::kSurface) Print(NameOf(e.id), e.rect);
  }
  Print("MAIN", {0, 0, layout::kWidth, layout::kHeight});
  const canvas::Rect list = layout::RectOf(layout::kPlaylistSurface);
  for (int row = 0; row < kVisibleRows; ++row) {
    Print("ROW" + std::to_string(row), {list.x, list.y + row * kRowHeight, list.w, kRowHeight});
  }
  Print("DEVICE_CLOSE", kDeviceCloseRect);
  for (int i = 0; i < static_cast<int>(kMaxDevices); ++i) {
    Print("DEVICE" + std::to_string(i), DeviceLabelRect(i));
  }
  Print("COVER_TOGGLE", kCoverToggleRect);
  Print("START", kStartRect);
  return 0;
}
