/*
 * Shared screen code of the two first-run windows. OpenDialog creates the window and
 * DrawDialogLabel paints one text surface on it, possibly many times. RunDialog then shows the
 * window, runs the modal loop until the behaviour is done, and destroys the window.
 */
#include "ui/dialogs.h"

#include "ui/palette.h"

namespace ax {

void DrawDialogLabel(platform::Window& window, int element, const canvas::Rect& rect,
                     std::string_view utf8, const platform::Font* font, uint32_t colour,
                     Align align) {
  // Adding the surface only when it is missing lets a label be redrawn on hover without
  // duplicating it. On a redraw, `rect` is ignored.
  if (!window.SurfaceRect(element)) window.AddSurface(element, rect);
  canvas::Canvas canvas = window.BeginDraw(element);
  canvas.FillRect({0, 0, canvas.width(), canvas.height()}, canvas::Rgb(kPalette.dialog_background));
  if (font != nullptr) {
    int x = 0;
    // Example: a 410-wide surface and 150-wide text give x = 130. Text wider than the surface gets
    // a negative x.
    if (align == Align::kCentre) x = (canvas.width() - font->TextWidth(utf8)) / 2;
    canvas.Text(x, 0, utf8, *font, canvas::Rgb(colour));
  }
  window.EndDraw(element);
}

std::unique_ptr<platform::Window> OpenDialog(platform::Display& display, int id,
                                             const char* title) {
  platform::WindowOptions options;
  options.id = id;
  options.title = title;
  options.width = kDialogWidth;
  options.height = kDialogHeight;
  options.background = canvas::Rgb(kPalette.dialog_background);
  options.always_on_top = true;
  return display.OpenWindow(options);
}

void RunDialog(platform::Display& display, std::unique_ptr<platform::Window>& window,
               WindowBehaviour& behaviour) {
  window->SetAccelerators({{platform::keys::kEscape, false, kDialogEscapeCommand}});
  window->Present();
  RunModalLoop(display, *window, behaviour);
  window->SetAccelerators({});
  window.reset();
}

}  // namespace ax
