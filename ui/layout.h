// The main window's layout: every element's id and rectangle, in the order the window is built.
// This table is the one place these numbers live; the window, the event loop's hit tests, the
// art generator that draws the skin picture, the skin preview and the splash all read it.
//
// Pure data over canvas rectangles (client coordinates of the main window), so that the art
// generator may use it without the rest of the user interface.
#pragma once

#include <array>
#include <cstdint>

#include "platform/canvas/canvas.h"

namespace ax::layout {

// The main window.
inline constexpr int kMainWindowId = 20;
inline constexpr int kWidth = 484;
inline constexpr int kHeight = 820;
// The pieces and surfaces cover (10, 10) to (474, 810); the window colour shows outside.
inline constexpr int kFrame = 10;

// Drawing surfaces.
inline constexpr int kCoverSurface = 68;
inline constexpr int kCloseButton = 30;
inline constexpr int kRateLabel = 31;
inline constexpr int kTitleLine = 66;
inline constexpr int kTimeLine = 69;
inline constexpr int kPlaylistSurface = 67;
inline constexpr int kSummarySurface = 44;
inline constexpr int kPageUpArrow = 70;
inline constexpr int kPageDownArrow = 71;
inline constexpr int kPlayButton = 33;
inline constexpr int kPauseButton = 34;
inline constexpr int kStopButton = 32;
inline constexpr int kNextButton = 35;
inline constexpr int kOpenButton = 36;
inline constexpr int kJoinButton = 37;

// A static piece shows its region of the skin picture and is never drawn on; a drawing surface
// starts as its region of the skin picture (its background) and is drawn on.
enum class Kind : uint8_t { kPiece, kSurface };

struct Element {
  int id;
  Kind kind;
  canvas::Rect rect;
};

// Every element in creation order. Later elements lie above earlier ones where they overlap
// (piece 47 under the cover surface and the rate label; piece 48 under the surfaces between the
// top and the summary). The cover surface exists only when cover mode is 1 at build time.
inline constexpr std::array<Element, 24> kElements = {{
    {47, Kind::kPiece, {10, 10, 441, 23}},
    {48, Kind::kPiece, {10, 33, 464, 667}},
    {49, Kind::kPiece, {74, 700, 400, 72}},
    {50, Kind::kPiece, {10, 798, 464, 12}},
    {kCoverSurface, Kind::kSurface, {10, 10, 102, 102}},
    {kCloseButton, Kind::kSurface, {450, 10, 23, 23}},
    {kRateLabel, Kind::kSurface, {120, 10, 68, 26}},
    {kTitleLine, Kind::kSurface, {116, 40, 344, 26}},
    {kTimeLine, Kind::kSurface, {116, 66, 290, 28}},
    {kPlaylistSurface, Kind::kSurface, {20, 130, 444, 300}},
    {kSummarySurface, Kind::kSurface, {392, 520, 68, 22}},
    {kPageUpArrow, Kind::kSurface, {434, 94, 36, 36}},
    {kPageDownArrow, Kind::kSurface, {434, 438, 36, 36}},
    {51, Kind::kPiece, {10, 726, 64, 10}},
    {52, Kind::kPiece, {10, 762, 64, 10}},
    {53, Kind::kPiece, {74, 772, 8, 26}},
    {54, Kind::kPiece, {136, 772, 214, 26}},
    {55, Kind::kPiece, {402, 772, 10, 26}},
    {kPlayButton, Kind::kSurface, {10, 700, 64, 26}},
    {kPauseButton, Kind::kSurface, {10, 736, 64, 26}},
    {kStopButton, Kind::kSurface, {10, 772, 64, 26}},
    {kNextButton, Kind::kSurface, {82, 772, 54, 26}},
    {kOpenButton, Kind::kSurface, {412, 772, 62, 26}},
    {kJoinButton, Kind::kSurface, {350, 772, 52, 26}},
}};

// The rectangle of element `id`; an empty one for an id the table does not hold.
constexpr canvas::Rect RectOf(int id) {
  for (const Element& e : kElements) {
    if (e.id == id) return e.rect;
  }
  return {};
}

// The six transport buttons, in creation order.
inline constexpr std::array<int, 6> kTransportButtons = {kPlayButton, kPauseButton, kStopButton,
                                                         kNextButton, kOpenButton,  kJoinButton};

// The overlay picture drawn over the playlist rows: as wide as the playlist surface, 100 rows
// taller (they fall outside it).
inline constexpr int kOverlayWidth = 444;
inline constexpr int kOverlayHeight = 400;

// The start-up splash window: the window colour around a surface that shows the skin picture
// moved by kSplashSkinOffset, i.e. the skin's region from (50, 220) to (419, 679).
inline constexpr int kSplashWidth = 390;
inline constexpr int kSplashHeight = 480;
inline constexpr canvas::Rect kSplashSurface{10, 10, 370, 460};
inline constexpr int kSplashSkinX = -50;
inline constexpr int kSplashSkinY = -220;

}  // namespace ax::layout
