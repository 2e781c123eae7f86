// The display: the connection to the windowing system (SDL2, with our own X connection where
// SDL's view is not enough), the screen, the cursor, and the list of open windows.
//
// The rest of the display lives beside this file: window.cc (windows, surfaces, drawing passes,
// the move loop), events.cc (the event source and timers), popup_menu.cc, and
// dialog_programs.cc (message boxes and the open-files dialog, run as child processes).
#include <algorithm>
#include <cstring>

#include "platform/display_impl.h"

namespace platform {

Point CenteredOrigin(const canvas::Rect& screen, int w, int h) {
  Point p{screen.x + (screen.w - w) / 2, screen.y + (screen.h - h) / 2};
  return {std::max(p.x, screen.x), std::max(p.y, screen.y)};
}

unsigned long XWindowOf(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

namespace {

// Xlib's default error handler ends the process. A protocol error is not worth that: the usual
// one is an answer to a drag source or a menu owner that has just gone away.
int IgnoreXError(::Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

Display::Display() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<Display> Display::Open(std::string* error) {
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // A window's pixels go to the X server as they are (through shared memory where the server
  // offers it), only the regions a drawing pass changed. SDL would otherwise present through a
  // GL texture and draw and send the whole window for each pass: with a software GL driver (a
  // virtual display, a machine without a GPU driver) that was a third of the CPU time of a run.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // SIGINT and SIGTERM keep their usual meaning (end the process); SDL would turn them into a
  // quit event, which nothing here asks for.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Set before SDL starts too: SDL keeps the handler it finds as its fallback and puts it back
  // when it shuts down, so an error that comes while SDL closes its connection (a request about
  // a window just destroyed) would otherwise meet Xlib's default handler, which exits with 1.
  XSetErrorHandler(IgnoreXError);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    if (error) *error = std::string("SDL_Init: ") + SDL_GetError();
    return nullptr;
  }
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  SDL_EventState(SDL_DROPBEGIN, SDL_ENABLE);
  SDL_EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
  SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // the server's times of presses (double clicks)
  SDL_StopTextInput();
  auto display = std::unique_ptr<Display>(new Display());
  display->impl_->main_thread = SDL_ThreadID();
  // The timers push SDL_USEREVENT itself, the first number SDL hands out: it is claimed for them
  // first, so that Wake gets a number of its own.
  SDL_RegisterEvents(1);
  display->impl_->wake_type = SDL_RegisterEvents(1);
  XSetErrorHandler(IgnoreXError);
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
    display->impl_->x = XOpenDisplay(nullptr);
  }
  return display;
}

Display::~Display() {
  {
    std::lock_guard lock(impl_->timer_mutex);
    for (auto& [key, t] : impl_->timers) SDL_RemoveTimer(t.sdl);
    impl_->timers.clear();
  }
  if (impl_->x) XCloseDisplay(impl_->x);
  SDL_Quit();
}

canvas::Rect Display::PrimaryScreen() const {
  SDL_Rect r{0, 0, 0, 0};
  if (SDL_GetDisplayBounds(0, &r) != 0) return {};
  return {r.x, r.y, r.w, r.h};
}

Point Display::CursorPosition() const {
  if (::Display* x = impl_->x) {
    ::Window r, c;
    int rx, ry, wx, wy;
    unsigned mask;
    if (XQueryPointer(x, DefaultRootWindow(x), &r, &c, &rx, &ry, &wx, &wy, &mask)) return {rx, ry};
  }
  Point p;
  SDL_GetGlobalMouseState(&p.x, &p.y);
  return p;
}

std::unique_ptr<Window> Display::OpenWindow(const WindowOptions& options) {
  if (options.width <= 0 || options.height <= 0) return nullptr;
  auto window = std::unique_ptr<Window>(new Window(*this, options));
  Point at =
      options.position.value_or(CenteredOrigin(PrimaryScreen(), options.width, options.height));
  // Mapped only once its opacity is set, so that a window meant to fade in never shows at full
  // strength first. The window's surface comes first: SDL may recreate the X window to give it
  // one (seen with a GL-backed framebuffer), and a new X window would not have the opacity.
  Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
  if (options.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  SDL_Window* sdl =
      SDL_CreateWindow(options.title.c_str(), at.x, at.y, options.width, options.height, flags);
  if (!sdl) return nullptr;
  window->sdl_ = sdl;
  window->sdl_id_ = SDL_GetWindowID(sdl);
  SDL_GetWindowSurface(sdl);
  SDL_SetWindowOpacity(sdl, options.opacity / 255.0f);
  SDL_ShowWindow(sdl);
  impl_->windows.push_back(window.get());
  window->Present();
  return window;
}

Window* Display::FindBySdlId(uint32_t id) const {
  for (Window* w : impl_->windows) {
    if (w->sdl_id_ == id) return w;
  }
  return nullptr;
}

Window* Display::FindById(int id) const {
  for (Window* w : impl_->windows) {
    if (w->id_ == id) return w;
  }
  return nullptr;
}

}  // namespace platform
