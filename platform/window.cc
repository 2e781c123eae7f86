// Windows: one framebuffer each, surfaces as rectangles over it, drawing passes that present
// only what they touched, and the window-move loop, which follows the pointer as the X server
// reports it (SDL's global mouse state is a cached value that does not follow synthetic moves).
#include <algorithm>

#include "platform/display_impl.h"
#include "platform/system.h"

namespace platform {

void Display::WaitForButtonsUp(uint32_t timeout_ms) {
  constexpr unsigned kHeld = Button1Mask | Button2Mask | Button3Mask;
  constexpr Uint32 kSdlHeld = SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK;
  const uint64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    // The server's view (our own connection), then SDL's once it has read what came: both must
    // say that no button is held.
    bool held = false;
    if (::Display* x = impl_->x) {
      ::Window root, child;
      int rx, ry, wx, wy;
      unsigned mask = 0;
      held = XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask) &&
             (mask & kHeld) != 0;
    }
    SDL_PumpEvents();
    held = held || (SDL_GetMouseState(nullptr, nullptr) & kSdlHeld) != 0;
    if (!held || MonotonicMs() >= deadline) return;
    SDL_Delay(5);
  }
}

Window::Window(Display& display, const WindowOptions& options)
    : display_(display),
      id_(options.id),
      framebuffer_(options.width, options.height, options.background),
      always_on_top_(options.always_on_top) {}

Window::~Window() {
  // Windows often close on a press (a choice, Start, the close mark): the release must still
  // find this window.
  if (sdl_) display_.WaitForButtonsUp(kButtonReleaseWaitMs);
  auto& list = display_.impl_->windows;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (sdl_) SDL_DestroyWindow(Sdl(sdl_));
}

void Window::Present() {
  Present(framebuffer_.bounds());
}

void Window::Present(const canvas::Rect& rect) {
  canvas::Rect r = rect.Intersect(framebuffer_.bounds());
  SDL_Surface* surface = SDL_GetWindowSurface(Sdl(sdl_));
  if (r.empty() || !surface) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  auto* dst = static_cast<uint8_t*>(surface->pixels) +
              static_cast<ptrdiff_t>(r.y) * surface->pitch + r.x * surface->format->BytesPerPixel;
  SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_ARGB8888, framebuffer_.row(r.y) + r.x,
                    framebuffer_.width() * 4, surface->format->format, dst, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_Rect sr{r.x, r.y, r.w, r.h};
  SDL_UpdateWindowSurfaceRects(Sdl(sdl_), &sr, 1);
}

void Window::AddSurface(int element, const canvas::Rect& rect) {
  RemoveSurface(element);
  surfaces_.push_back({element, rect});
}

void Window::RemoveSurface(int element) {
  std::erase_if(surfaces_, [&](const Surface& s) { return s.element == element; });
  if (hovered_ == element) hovered_ = 0;
}

std::optional<canvas::Rect> Window::SurfaceRect(int element) const {
  for (const Surface& s : surfaces_) {
    if (s.element == element) return s.rect;
  }
  return std::nullopt;
}

int Window::ElementAt(Point local) const {
  for (auto it = surfaces_.rbegin(); it != surfaces_.rend(); ++it) {
    if (it->rect.Contains(local.x, local.y)) return it->element;
  }
  return id_;
}

canvas::Canvas Window::BeginDraw(int element) {
  if (element == id_) return canvas::Canvas(framebuffer_);
  auto rect = SurfaceRect(element);
  return canvas::Canvas(framebuffer_, rect.value_or(canvas::Rect{}));
}

void Window::EndDraw(int element) {
  if (element == id_) {
    Present();
  } else if (auto rect = SurfaceRect(element)) {
    Present(*rect);
  }
}

Point Window::Position() const {
  ::Display* x = display_.impl_->x;
  unsigned long xw = XWindowOf(Sdl(sdl_));
  if (x && xw) {
    int rx = 0, ry = 0;
    ::Window child;
    if (XTranslateCoordinates(x, xw, DefaultRootWindow(x), 0, 0, &rx, &ry, &child)) {
      return {rx, ry};
    }
  }
  Point p;
  SDL_GetWindowPosition(Sdl(sdl_), &p.x, &p.y);
  return p;
}

void Window::MoveTo(Point screen) {
  SDL_SetWindowPosition(Sdl(sdl_), screen.x, screen.y);
}

void Window::SetOpacity(uint8_t alpha) {
  SDL_SetWindowOpacity(Sdl(sdl_), alpha / 255.0f);
}

void Window::SetAlwaysOnTop(bool on) {
  always_on_top_ = on;
  SDL_SetWindowAlwaysOnTop(Sdl(sdl_), on ? SDL_TRUE : SDL_FALSE);
}

void Window::Raise() {
  SDL_RaiseWindow(Sdl(sdl_));
}

void Window::Minimise() {
  SDL_MinimizeWindow(Sdl(sdl_));
}

void Window::Restore() {
  SDL_RestoreWindow(Sdl(sdl_));
}

void* Window::NativeHandle() const {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(XWindowOf(Sdl(sdl_))));
}

void Window::RunMoveLoop() {
  ::Display* x = display_.impl_->x;
  if (!x) {
    // Without X (Wayland) the compositor moves windows; follow SDL's global state instead.
    int sx, sy;
    Point start = Position();
    Uint32 buttons = SDL_GetGlobalMouseState(&sx, &sy);
    while (buttons & SDL_BUTTON_LMASK) {
      int cx, cy;
      SDL_PumpEvents();
      buttons = SDL_GetGlobalMouseState(&cx, &cy);
      MoveTo({start.x + cx - sx, start.y + cy - sy});
      SDL_Delay(5);
    }
  } else {
    ::Window root = DefaultRootWindow(x), r, c;
    int sx, sy, wx, wy;
    unsigned mask = 0;
    if (!XQueryPointer(x, root, &r, &c, &sx, &sy, &wx, &wy, &mask)) return;
    Point start = Position();
    Point last{sx, sy};
    while (mask & Button1Mask) {
      int cx, cy;
      if (!XQueryPointer(x, root, &r, &c, &cx, &cy, &wx, &wy, &mask)) break;
      if (Point{cx, cy} != last) {
        last = {cx, cy};
        MoveTo({start.x + cx - sx, start.y + cy - sy});
      }
      SDL_PumpEvents();  // keeps SDL's connection (and the window manager) answered
      SDL_Delay(5);
    }
  }
  // The moves and the release belong to the loop, not to the event source.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_MOUSEMOTION);
  SDL_FlushEvent(SDL_MOUSEBUTTONUP);
}

}  // namespace platform
