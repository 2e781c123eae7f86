#include "ui/dialogs.h"

#include "ui/palette.h"

namespace ax {

void DrawDialogLabel(platform::Window& window, int element, const canvas::Rect& rect,
                     std::string_view utf8, const platform::Font* font, uint32_t colour,
                     Align align) {
  if (!window.SurfaceRect(element)) window.AddSurface(element, rect);
  canvas::Canvas canvas = window.BeginDraw(element);
  canvas.FillRect({0, 0, canvas.width(), canvas.height()}, canvas::Rgb(kPalette.dialog_background));
  if (font != nullptr) {
    int x = 0;
    if (align == Align::kCentre) x = (canvas.width() - font->TextWidth(utf8)) / 2;
    canvas.Text(x, 0, utf8, *font, canvas::Rgb(colour));
  }
  window.EndDraw(element);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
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
