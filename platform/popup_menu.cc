// The popup menu: a small borderless window of our own, drawn with the caller's font and
// colours, modal until an item is chosen or the menu is dismissed.
#include <algorithm>

#include "platform/display_impl.h"

namespace platform {

// Runs its own loop on SDL's event queue until an item is chosen or the menu is dismissed, returns
// the chosen command or 0, and also queues that command as a kCommand event for the owner, so
// WaitEvent delivers it too.
int Display::ShowPopupMenu(Window& owner, Point screen, const std::vector<MenuItem>& items,
                           const MenuStyle& style) {
  if (items.empty()) return 0;
  const canvas::GlyphSource* font = style.font;
  // row_h is at least 1, so item_at never divides by zero.
  const int row_h = std::max(style.row_height, 1), pad = style.padding;
  int width = style.min_width;
  for (const MenuItem& item : items) {
    // Without a font the width stays min_width.
    if (font) width = std::max(width, canvas::TextWidth(*font, item.text) + 2 * pad);
  }
  // Two extra pixels for the one-pixel edge at top and bottom: 3 items of 20 give 62.
  int height = static_cast<int>(items.size()) * row_h + 2;
  SDL_Window* sdl = SDL_CreateWindow(
      "menu", screen.x, screen.y, width, height,
      SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SHOWN);
  if (!sdl) return 0;
  Uint32 sdl_id = SDL_GetWindowID(sdl);
  canvas::Bitmap pixels(width, height);
  int hot = -1;
  // Draws into the ARGB8888 bitmap, then converts it into the window surface's own pixel format.
  auto draw = [&] {
    canvas::Canvas c(pixels);
    c.FillRect(pixels.bounds(), style.edge);
    c.FillRect({1, 1, width - 2, height - 2}, style.face);
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      int y = 1 + i * row_h;
      if (i == hot) c.FillRect({1, y, width - 2, row_h}, style.hot);
      if (font) {
        c.Text(pad, y + (row_h - font->LineHeight()) / 2, items[i].text, *font,
               i == hot ? style.hot_text : style.text);
      }
    }
    SDL_Surface* s = SDL_GetWindowSurface(sdl);
    if (!s) return;
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4,
                      s->format->format, s->pixels, s->pitch);
    SDL_UpdateWindowSurface(sdl);
  };
  draw();
  auto item_at = [&](int y) {
    // With row_h 20, y = 21 is item 1. The y >= 1 test is needed because (0 - 1) / 20 truncates to
    // 0, so the top edge would otherwise count as item 0.
    int i = (y - 1) / row_h;
    return y >= 1 && i < static_cast<int>(items.size()) ? i : -1;
  };
  int chosen = 0;
  bool open = true;
  while (open) {
    SDL_Event e;
    if (!SDL_WaitEvent(&e)) continue;
    switch (e.type) {
      case SDL_MOUSEMOTION:
        if (e.motion.windowID == sdl_id) {
          int now = item_at(e.motion.y);
          if (now != hot) {
            hot = now;
            draw();
          }
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.windowID == sdl_id) {
          int i = item_at(e.button.y);
          if (i >= 0) chosen = items[static_cast<size_t>(i)].command;
        }
        open = false;  // a press anywhere else dismisses the menu
        break;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_ESCAPE) open = false;
        if (e.key.keysym.sym == SDLK_RETURN && hot >= 0) {
          chosen = items[static_cast<size_t>(hot)].command;
          open = false;
        }
        break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID == sdl_id && e.window.event == SDL_WINDOWEVENT_EXPOSED) draw();
        // Window events for other windows go through Translate, so closes and minimising reach our
        // queue and exposes are repainted.
        if (e.window.windowID != sdl_id) Translate(&e);
        break;
      default:
        Translate(&e);  // timers and drops wait in our queue, in order
        break;
    }
  }
  // After the wait, the release of the press that closed the menu is pumped and flushed so it
  // reaches no other window.
  WaitForButtonsUp(kButtonReleaseWaitMs);
  SDL_DestroyWindow(sdl);
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_MOUSEBUTTONUP);
  if (chosen) {
    Event ev = MakeEvent(EventType::kCommand, owner.id_, owner.id_);
    ev.command = chosen;
    impl_->pending.push_back(ev);
  }
  return chosen;
}

}  // namespace platform
