// The main event loop. The model decides; RunMainLoop only waits for events, hands them to the
// model, and performs the exit paths with the engine.
//
// A left press first runs the window-move loop (any point of the window drags it) and only then
// the click dispatch, with the press position tested against where the surfaces are after the
// move: a click that did not move the window acts on the surface under it, a drag usually hits
// nothing. The second press of a double click only takes the press position, so a double click
// acts once.
#include "ui/main_loop.h"

#include <algorithm>

#include "playback/run_control.h"
#include "ui/buttons.h"
#include "ui/layout.h"

namespace ax {
namespace {

// The click dispatch's surfaces, in the order they are tested.
constexpr std::array<int, 11> kClickOrder = {
    layout::kSummarySurface, layout::kNextButton,    layout::kPauseButton, layout::kStopButton,
    layout::kPlayButton,     layout::kOpenButton,    layout::kJoinButton,  layout::kPlaylistSurface,
    layout::kPageUpArrow,    layout::kPageDownArrow, layout::kCloseButton};

// Every one of them lies inside the window, so a press inside one is a press on the window.
static_assert(std::all_of(kClickOrder.begin(), kClickOrder.end(), [](int id) {
  const canvas::Rect r = layout::RectOf(id);
  return r.x >= 0 && r.y >= 0 && r.x + r.w <= layout::kWidth && r.y + r.h <= layout::kHeight;
}));

canvas::Rect OnScreen(canvas::Rect r, platform::Point origin) {
  return {r.x + origin.x, r.y + origin.y, r.w, r.h};
}

}  // namespace

MainLoopModel::MainLoopModel(MainWindowControl& window, PlayerCommands& player,
                             PlaybackFlags& flags, uint8_t cover_mode)
    : window_(window), player_(player), flags_(flags), cover_mode_(cover_mode) {}

void MainLoopModel::OnLeftPress(platform::Point at) {
  press_ = at;
  window_.RunMoveLoop();
  if (int surface = ClickedSurface()) Click(surface);
}

void MainLoopModel::OnDoubleClick(platform::Point at) {
  press_ = at;
}

void MainLoopModel::OnRightPress(platform::Point at) {
  press_ = at;
  const canvas::Rect list = OnScreen(layout::RectOf(layout::kPlaylistSurface), window_.Origin());
  if (list.Contains(press_.x, press_.y)) {
    window_.ShowPlaylistMenu({press_.x - 1, press_.y - 1});
  }
}

void MainLoopModel::OnMouseEnter(int element) {
  DrawHover(element, true);
}

void MainLoopModel::OnMouseLeave(int element) {
  DrawHover(element, false);
}

void MainLoopModel::DrawHover(int element, bool hover) {
  if (element == layout::kCloseButton) {
    window_.DrawCloseButton(hover ? CloseState::kHover : CloseState::kNormal);
  } else if (FindButtonLook(element) != nullptr) {
    window_.DrawButton(element, hover);
  }
}

int MainLoopModel::ClickedSurface() const {
  const platform::Point origin = window_.Origin();
  for (int surface : kClickOrder) {
    if (OnScreen(layout::RectOf(surface), origin).Contains(press_.x, press_.y)) return surface;
  }
  return 0;
}

bool MainLoopModel::CanPageDown() const {
  return player_.PageIndex() * kPageStep + kVisibleRows < player_.PlaylistSize();
}

// PLAY and P: a fresh run after a full reset.
void MainLoopModel::Play() {
  flags_.paused.store(0);
  window_.BlankTrackDisplay();
  player_.StopRun();
  player_.StartRun();
}

void MainLoopModel::Click(int surface) {
  switch (surface) {
    case layout::kSummarySurface:
      player_.ShowFirstPage();
      if (Idle() && cover_mode_ >= 1) {
        const std::string cover = player_.FirstEntryCoverPath();
        if (NamesCover(cover)) {
          window_.ShowCover(cover);
        } else {
          window_.RemoveCover();
        }
      }
      break;
    case layout::kNextButton:
      player_.NextTrack();
      break;
    case layout::kPauseButton:
      if (!Idle()) player_.TogglePause();
      break;
    case layout::kStopButton:
      player_.StopCommand();
      break;
    case layout::kPlayButton:
      if (Idle()) Play();
      break;
    case layout::kOpenButton:
      if (Idle()) {
        player_.EmptyPlaylist();
        player_.OpenFilesDialog();
      }
      break;
    case layout::kJoinButton:
      player_.OpenFilesDialog();
      break;
    case layout::kPlaylistSurface:
      if (Idle()) {
        const int32_t top = window_.Origin().y + layout::RectOf(layout::kPlaylistSurface).y;
        player_.SelectRowAt(press_.y - top);
      }
      break;
    case layout::kPageUpArrow:
      if (player_.PageIndex() >= 1) player_.PreviousPage();
      break;
    case layout::kPageDownArrow:
      if (CanPageDown()) player_.NextPage();
      break;
    case layout::kCloseButton:
      window_.DrawCloseButton(CloseState::kPressed);
      exit_ = LoopExit::kCloseButton;
      break;
    default:
      break;
  }
}

void MainLoopModel::OnCommand(int command, platform::Point) {
  switch (command) {
    case kSpaceCommand:
      if (Idle()) {
        player_.StartRun();
      } else {
        player_.TogglePause();
      }
      break;
    case kNextCommand:
      player_.NextTrack();
      break;
    case kStopCommand:
      player_.StopCommand();
      break;
    case kPlayCommand:
      if (Idle()) Play();
      break;
    case kClearCommand:
      if (Idle()) {
        if (cover_mode_ > 0) window_.RemoveCover();
        player_.EmptyPlaylist();
      }
      break;
    case kDeleteCommand:
      if (Idle()) player_.DeleteCurrentEntry();
      break;
    case kMoveUpCommand:
      if (Idle()) player_.MoveCurrentEntryUp();
      break;
    case kMoveDownCommand:
      if (Idle()) player_.MoveCurrentEntryDown();
      break;
    case kPageUpCommand:
      if (player_.PageIndex() > 0) player_.PreviousPage();
      break;
    case kPageDownCommand:
      if (CanPageDown()) player_.NextPage();
      break;
    case kUpCommand:
      if (Idle()) player_.SelectPreviousEntry();
      break;
    case kDownCommand:
      if (Idle()) player_.SelectNextEntry();
      break;
    case kSortByNameCommand:
      player_.SortByName();
      break;
    case kSortByRandomCommand:
      player_.Shuffle();
      break;
    default:
      break;
  }
}

void MainLoopModel::OnFilesDropped(const std::string& text) {
  player_.DropFiles(text);
}

void MainLoopModel::OnTimer(int timer) {
  if (timer == kProgressTimer) {
    if (!Idle() && !progress_suspended_) player_.UpdateProgress();
  } else if (timer == kEndOfPlayTimer) {
    player_.CheckEndOfRun();
    window_.SetEnabled(true);
    progress_suspended_ = false;
  } else if (timer == kStartTimer) {
    player_.ContinueStart();
  } else if (timer == kMessageTimer) {
    player_.ShowHandedMessages();
  }
}

void MainLoopModel::OnMinimised() {
  window_.SetEnabled(false);
  progress_suspended_ = true;
}

void MainLoopModel::OnRestored() {
  window_.SetEnabled(true);
  progress_suspended_ = false;
}

void MainLoopModel::OnCloseRequest() {
  exit_ = LoopExit::kCloseRequest;
}

void CloseDown(PlayerCommands& player, OutputDevice& device, MainWindowControl& window) {
  player.StopRun();
  device.Free();
  window.Close();
  device.FreeStreamEngine();
}

LoopExit RunMainLoop(platform::Display& display, MainWindowControl& window, OutputDevice& device,
                     PlaybackFlags& flags, uint8_t cover_mode, PlayerCommands& player,
                     LoopCompanion* companion) {
  if (!device.Open(window.NativeHandle())) {
    device.Release();
    return LoopExit::kEngineSetupFailed;
  }
  std::vector<platform::Accelerator> shortcuts(kMainAccelerators.begin(), kMainAccelerators.end());
  shortcuts.insert(shortcuts.end(), kMediaKeys.begin(), kMediaKeys.end());
  window.EnterEventLoop(std::move(shortcuts));

  MainLoopModel model(window, player, flags, cover_mode);
  if (companion != nullptr) companion->Started(model);
  while (!model.Done()) {
    if (!window.Exists()) {
      player.WaitForReadingThread();
      device.Release();
      return LoopExit::kWindowGone;
    }
    const platform::Event event = display.WaitEvent();
    // The model reads the position only on presses, where it is the event's own.
    Dispatch(event, layout::kMainWindowId, event.screen, model);
    if (companion != nullptr && !model.Done()) companion->AfterEvent();
  }
  CloseDown(player, device, window);
  return model.exit();
}

}  // namespace ax
