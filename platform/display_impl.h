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
};

inline SDL_Window* Sdl(void* p) {
  return static_cast<SDL_Window*>(p);
}

// The X11 window of an SDL window, 0 when there is none (another video driver).
unsigned long XWindowOf(SDL_Window* w);

Event MakeEvent(EventType type, int window, int element, Point screen = {}, Point local = {});

// How long a window that goes away waits for a held mouse button to be released.
inline constexpr uint32_t kButtonReleaseWaitMs = 1000;

}  // namespace platform
