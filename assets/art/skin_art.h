// The skin and overlay pictures, drawn by code so that the art can be changed and rebuilt.
// The committed PNGs in assets/ are this code's output; a test keeps the two in step. The art
// follows the main window's layout table: every surface's look is drawn at its rectangle.
#pragma once

#include "platform/canvas/canvas.h"

namespace skin_art {

// The colours the art is built from; the ones the player draws with are named after their use.
namespace colours {
constexpr canvas::Color kWindow = canvas::Rgb(0x697B82);  // the 10-pixel frame
constexpr canvas::Color kPanelTop = canvas::Rgb(0x2C323A);
constexpr canvas::Color kPanelBottom = canvas::Rgb(0x1D2127);
constexpr canvas::Color kWell = canvas::Rgb(0x14171B);  // behind text: lines, list, labels
constexpr canvas::Color kWellEdge = canvas::Rgb(0x0B0D10);
constexpr canvas::Color kWellLight = canvas::Rgb(0x3A424C);  // the lit lower edge of a well
constexpr canvas::Color kFaceTop = canvas::Rgb(0x2F343D);
constexpr canvas::Color kFaceBottom = canvas::Rgb(0x22262D);
constexpr canvas::Color kFaceEdge = canvas::Rgb(0x3E454F);
constexpr canvas::Color kAccent = canvas::Rgb(0x8FA9B0);
constexpr canvas::Color kText = canvas::Rgb(0xC1CED1);
}  // namespace colours

canvas::Bitmap DrawSkin();     // the main window's size
canvas::Bitmap DrawOverlay();  // the overlay picture's size

// The program's icon for the desktop, kIconSize pixels square, transparent around it.
constexpr int kIconSize = 256;
canvas::Bitmap DrawIcon();

}  // namespace skin_art
