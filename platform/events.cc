// The event source. SDL has one event queue for the process; the Display turns each SDL event
// into zero or more of our events and keeps those it cannot hand out at once (an enter after a
// leave, a command chosen in a popup menu) in a small queue of its own, so that the order is
// kept. Timers run on SDL's timer thread and only push an event; a generation number per
// (window, timer) lets a stopped or restarted timer's queued ticks be recognised and dropped.
#include <algorithm>
#include <cstdlib>

#include "platform/display_impl.h"
#include "platform/system.h"

namespace platform {
namespace {

// Our key code for an SDL key, 0 for keys we do not name.
int KeyCode(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return keys::kEnter;
    case SDLK_ESCAPE:
      return keys::kEscape;
    case SDLK_SPACE:
      return keys::kSpace;
    case SDLK_PAGEUP:
      return keys::kPageUp;
    case SDLK_PAGEDOWN:
      return keys::kPageDown;
    case SDLK_LEFT:
      return keys::kLeft;
    case SDLK_UP:
      return keys::kUp;
    case SDLK_RIGHT:
      return keys::kRight;
    case SDLK_DOWN:
      return keys::kDown;
    case SDLK_DELETE:
      return keys::kDelete;
    case SDLK_AUDIOPLAY:
      return keys::kMediaPlayPause;
    case SDLK_AUDIOSTOP:
      return keys::kMediaStop;
    case SDLK_AUDIONEXT:
      return keys::kMediaNext;
    default:
      return 0;
  }
}

// Timer parameters travel inside the callback's pointer: window and timer ids (16 bits each)
// and the generation (32 bits), so nothing has to be kept alive for a callback in flight.
uintptr_t PackTimer(int window, int timer, uint32_t generation) {
  return (static_cast<uintptr_t>(window & 0xFFFF) << 48) |
         (static_cast<uintptr_t>(timer & 0xFFFF) << 32) | generation;
}

Uint32 TimerTick(Uint32 interval, void* param) {
  uintptr_t packed = reinterpret_cast<uintptr_t>(param);
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_USEREVENT;
  e.user.code = static_cast<Sint32>((packed >> 32) & 0xFFFF);
  e.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>((packed >> 48) & 0xFFFF));
  e.user.data2 = reinterpret_cast<void*>(static_cast<uintptr_t>(packed & 0xFFFFFFFFu));
  SDL_PushEvent(&e);
  return interval;
}

}  // namespace

Event MakeEvent(EventType type, int window, int element, Point screen, Point local) {
  Event e;
  e.type = type;
  e.window = window;
  e.element = element;
  e.screen = screen;
  e.local = local;
  return e;
}

bool Display::StartTimer(int window, int timer, uint32_t period_ms) {
  std::lock_guard lock(impl_->timer_mutex);
  auto& t = impl_->timers[{window, timer}];
  if (t.sdl) SDL_RemoveTimer(t.sdl);
  t.generation = impl_->next_generation++;
  t.sdl = SDL_AddTimer(std::max<uint32_t>(period_ms, 1), TimerTick,
                       reinterpret_cast<void*>(PackTimer(window, timer, t.generation)));
  if (!t.sdl) {
    impl_->timers.erase({window, timer});
    return false;
  }
  return true;
}

void Display::StopTimer(int window, int timer) {
  std::lock_guard lock(impl_->timer_mutex);
  auto it = impl_->timers.find({window, timer});
  if (it == impl_->timers.end()) return;
  SDL_RemoveTimer(it->second.sdl);
  impl_->timers.erase(it);
}

void Display::Wake() {
  if (impl_->wake_type == static_cast<Uint32>(-1)) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = impl_->wake_type;
  SDL_PushEvent(&e);
}

void Display::Translate(const void* raw) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  auto& out = impl_->pending;
  if (e.type == impl_->wake_type && impl_->wake_type != static_cast<Uint32>(-1)) {
    out.push_back(MakeEvent(EventType::kWake, 0, 0));
    return;
  }
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN: {
      Window* w = FindBySdlId(e.button.windowID);
      if (!w || !w->enabled_) break;
      Event ev;
      if (e.button.button == SDL_BUTTON_LEFT) {
        // The server's count for this press when it was seen (it comes just before), else SDL's.
        Impl::XPress& x = impl_->last_left_press;
        int clicks = e.button.clicks;
        if (!x.used && x.window == XWindowOf(Sdl(w->sdl_)) && x.x == e.button.x &&
            x.y == e.button.y) {
          clicks = x.clicks;
          x.used = true;
        }
        ev.type =
            clicks >= 2 && clicks % 2 == 0 ? EventType::kLeftDoubleClick : EventType::kLeftPress;
      } else if (e.button.button == SDL_BUTTON_RIGHT) {
        ev.type = EventType::kRightPress;
      } else {
        break;
      }
      ev.window = w->id_;
      ev.local = {e.button.x, e.button.y};
      Point origin = w->Position();
      ev.screen = {origin.x + e.button.x, origin.y + e.button.y};
      ev.element = w->ElementAt(ev.local);
      out.push_back(ev);
      break;
    }
    case SDL_MOUSEMOTION: {
      Window* w = FindBySdlId(e.motion.windowID);
      if (!w) break;
      Point local{e.motion.x, e.motion.y};
      int under = w->ElementAt(local);
      if (under == w->id_) under = 0;
      Point origin = w->Position();
      Point screen{origin.x + local.x, origin.y + local.y};
      int was = w->hovered_;
      w->hovered_ = under;
      if (!w->enabled_) break;
      if (was != under && was != 0) {
        out.push_back(MakeEvent(EventType::kMouseLeave, w->id_, was, screen, local));
      }
      if (was != under && under != 0) {
        out.push_back(MakeEvent(EventType::kMouseEnter, w->id_, under, screen, local));
      }
      out.push_back(
          MakeEvent(EventType::kMouseMove, w->id_, under ? under : w->id_, screen, local));
      break;
    }
    case SDL_WINDOWEVENT: {
      Window* w = FindBySdlId(e.window.windowID);
      if (!w) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_LEAVE:
          if (w->hovered_ != 0) {
            int was = w->hovered_;
            w->hovered_ = 0;
            if (w->enabled_) out.push_back(MakeEvent(EventType::kMouseLeave, w->id_, was));
          }
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          w->Present();
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          out.push_back(MakeEvent(EventType::kMinimised, w->id_, w->id_));
          break;
        case SDL_WINDOWEVENT_RESTORED:
          out.push_back(MakeEvent(EventType::kRestored, w->id_, w->id_));
          break;
        case SDL_WINDOWEVENT_CLOSE:
          out.push_back(MakeEvent(EventType::kCloseRequest, w->id_, w->id_));
          break;
        default:
          break;
      }
      break;
    }
    case SDL_KEYDOWN: {
      Window* w = FindBySdlId(e.key.windowID);
      if (!w || !w->enabled_) break;
      int key = KeyCode(e.key.keysym.sym);
      Uint16 mod = e.key.keysym.mod;
      if (!key || (mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) break;
      bool shift = (mod & KMOD_SHIFT) != 0;
      for (const Accelerator& a : w->accelerators_) {
        if (a.key == key && a.shift == shift) {
          Event ev = MakeEvent(EventType::kCommand, w->id_, w->id_);
          ev.command = a.command;
          out.push_back(ev);
          break;
        }
      }
      break;
    }
    case SDL_DROPBEGIN:
      impl_->dropping = true;
      impl_->drop_window = e.drop.windowID;
      impl_->drop_text.clear();
      break;
    case SDL_DROPFILE: {
      std::string path = e.drop.file ? e.drop.file : "";
      SDL_free(e.drop.file);
      // A folder comes with or without a trailing slash, depending on the source: give it
      // without, as a file name would be.
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      if (!impl_->dropping) impl_->drop_window = e.drop.windowID;
      if (!impl_->drop_text.empty()) impl_->drop_text += '\n';
      impl_->drop_text += path;
      if (impl_->dropping) break;
      [[fallthrough]];  // a drop without begin and complete (older SDL): deliver each at once
    }
    case SDL_DROPCOMPLETE: {
      Window* w = FindBySdlId(impl_->drop_window ? impl_->drop_window : e.drop.windowID);
      if (w && w->accepts_drops_ && !impl_->drop_text.empty()) {
        Event ev = MakeEvent(EventType::kFilesDropped, w->id_, w->id_);
        ev.text = std::move(impl_->drop_text);
        out.push_back(std::move(ev));
      }
      impl_->drop_text.clear();
      impl_->dropping = false;
      impl_->drop_window = 0;
      break;
    }
    case SDL_USEREVENT: {
      int window = static_cast<int>(reinterpret_cast<uintptr_t>(e.user.data1));
      int timer = e.user.code;
      auto generation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.user.data2));
      {
        std::lock_guard lock(impl_->timer_mutex);
        auto it = impl_->timers.find({window, timer});
        if (it == impl_->timers.end() || it->second.generation != generation) break;
      }
      Event ev = MakeEvent(EventType::kTimer, window, window);
      ev.timer = timer;
      out.push_back(ev);
      break;
    }
    case SDL_SYSWMEVENT:
      // Every press the X server reports, counted by its own time and place: a double click is
      // told by when and where the presses happened, not by when they were read.
      if (e.syswm.msg != nullptr && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
          e.syswm.msg->msg.x11.event.type == ButtonPress) {
        const XButtonEvent& b = e.syswm.msg->msg.x11.event.xbutton;
        Impl::XPress& last = impl_->last_left_press;
        if (b.button != Button1) {
          last.clicks = 0;  // another button between two presses breaks a double click
          break;
        }
        const bool again = last.clicks > 0 && b.time - last.time <= kDoubleClickMs &&
                           std::abs(b.x_root - last.root_x) <= kDoubleClickRadius &&
                           std::abs(b.y_root - last.root_y) <= kDoubleClickRadius;
        last = {b.window, b.x, b.y, b.x_root, b.y_root, b.time, again ? last.clicks + 1 : 1, false};
      }
      break;
    default:
      break;
  }
}

Event Display::WaitEvent() {
  while (impl_->pending.empty()) {
    SDL_Event e;
    if (!SDL_WaitEvent(&e)) continue;
    Translate(&e);
  }
  Event ev = std::move(impl_->pending.front());
  impl_->pending.pop_front();
  return ev;
}

Event Display::WaitEvent(uint32_t timeout_ms) {
  uint64_t deadline = MonotonicMs() + timeout_ms;
  while (impl_->pending.empty()) {
    uint64_t now = MonotonicMs();
    if (now >= deadline) {
      // One last look at what is already queued.
      SDL_Event e;
      while (impl_->pending.empty() && SDL_PollEvent(&e)) Translate(&e);
      if (impl_->pending.empty()) return Event{};
      break;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(deadline - now))) Translate(&e);
  }
  Event ev = std::move(impl_->pending.front());
  impl_->pending.pop_front();
  return ev;
}

void Display::PutBack(Event event) {
  impl_->pending.push_front(std::move(event));
}

}  // namespace platform
