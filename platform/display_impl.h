// Inside the display: what the files of the display share (the Display's private state and a
// few helpers over SDL and X). Included only by platform/display*.cc, window.cc, events.cc,
// popup_menu.cc and dialog_programs.cc.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display.h"

namespace platform {

struct Display::Impl {
  ::Display* x = nullptr;  // our own X connection for pointer and position queries
  std::vector<Window*> windows;
  std::deque<Event> pending;
  // Timers, touched by any thread.
  struct Timer {
    SDL_TimerID sdl = 0;
    uint32_t generation = 0;
  };
  std::mutex timer_mutex;
  std::map<std::pair<int, int>, Timer> timers;  // guarded by timer_mutex
  uint32_t next_generation = 1;                 // guarded by timer_mutex
  // A drop in progress.
  uint32_t drop_window = 0;
  std::string drop_text;
  bool dropping = false;
  SDL_threadID main_thread = 0;  // the thread that opened the display
  // The SDL event type of Wake, registered at open, before any other thread can call Wake.
  Uint32 wake_type = 0;
  // The last left press as the X server stamped it, for telling double clicks: SDL counts
  // clicks by when it reads them, so a second press read late (the main thread was busy with
  // the first) would pass for a click of its own.
  struct XPress {
    unsigned long window = 0;
    int x = 0, y = 0;            // in the window
    int root_x = 0, root_y = 0;  // on the screen
    unsigned long time = 0;      // the server's milliseconds
    int clicks = 0;              // 1 for a press, 2 for the second of a double click, ...
    bool used = true;            // handed to its SDL press already
  };
  XPress last_left_press;
};

inline SDL_Window* Sdl(void* p) {
  return static_cast<SDL_Window*>(p);
}

// The X11 window of an SDL window, 0 when there is none (another video driver).
unsigned long XWindowOf(SDL_Window* w);

Event MakeEvent(EventType type, int window, int element, Point screen = {}, Point local = {});

// Two left presses make a double click when the second comes within this time of the first
// and this near it (the usual desktop values).
inline constexpr unsigned long kDoubleClickMs = 500;
inline constexpr int kDoubleClickRadius = 32;

// How long a window that goes away waits for a held mouse button to be released.
inline constexpr uint32_t kButtonReleaseWaitMs = 1000;

}  // namespace platform
