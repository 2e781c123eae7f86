// The main event loop: from the end of start-up to the end of the program, it turns every event
// of the main window into a call of playback, the playlist or the window's own drawing.
//
// The behaviour is MainLoopModel, which knows no screen: it hit-tests the press position against
// the layout table, checks each command's condition (the playing flag, the page index, the cover
// mode) and calls the two small interfaces below. RunMainLoop opens the device for the rest of
// the program, registers the shortcuts, the popup menu and file drops, dispatches events to the
// model until the window is closed, and takes the exit path. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/entries.h"
#include "platform/display.h"
#include "playback/output_device.h"
#include "playback/playback_state.h"
#include "playback/playback_view.h"
#include "playlist/playlist.h"
#include "ui/buttons.h"
#include "ui/dispatch.h"
#include "ui/layout.h"

namespace ax {

class MainLoopModel;

// Shortcut and popup-menu command ids.
inline constexpr int kSpaceCommand = 200;
inline constexpr int kNextCommand = 201;
inline constexpr int kStopCommand = 202;
inline constexpr int kPlayCommand = 203;
inline constexpr int kDeleteCommand = 204;
inline constexpr int kUpCommand = 205;
inline constexpr int kDownCommand = 206;
inline constexpr int kPageUpCommand = 207;
inline constexpr int kPageDownCommand = 208;
inline constexpr int kMoveUpCommand = 209;
inline constexpr int kMoveDownCommand = 210;
inline constexpr int kClearCommand = 211;
inline constexpr int kSortByNameCommand = 213;
inline constexpr int kSortByRandomCommand = 214;

// The twelve shortcuts of the main window; they act only while it is the active window.
// The keyboard's media keys act as their letters (kMediaKeys).
inline constexpr std::array<platform::Accelerator, 12> kMainAccelerators = {{
    {platform::keys::kSpace, false, kSpaceCommand},
    {'N', false, kNextCommand},
    {'S', false, kStopCommand},
    {'P', false, kPlayCommand},
    {'C', false, kClearCommand},
    {platform::keys::kDelete, false, kDeleteCommand},
    {platform::keys::kUp, true, kMoveUpCommand},
    {platform::keys::kDown, true, kMoveDownCommand},
    {platform::keys::kPageUp, false, kPageUpCommand},
    {platform::keys::kPageDown, false, kPageDownCommand},
    {platform::keys::kUp, false, kUpCommand},
    {platform::keys::kDown, false, kDownCommand},
}};
inline constexpr std::array<platform::Accelerator, 3> kMediaKeys = {{
    {platform::keys::kMediaPlayPause, false, kSpaceCommand},
    {platform::keys::kMediaStop, false, kStopCommand},
    {platform::keys::kMediaNext, false, kNextCommand},
}};

// What the loop asks of playback and the playlist. Each operation keeps its own conditions
// besides the ones the loop checks first. Main thread.
class PlayerCommands {
 public:
  virtual ~PlayerCommands() = default;
  // Run control and the transport commands.
  virtual void StartRun() = 0;  // `StartRun`(0): a fresh run from the current entry
  virtual void ContinueStart() = 0;  // the start timer's tick: the device started when ready
  virtual void StopRun() = 0;   // `StopRun`(0): a full stop with reset
  virtual void TogglePause() = 0;
  virtual void NextTrack() = 0;
  virtual void StopCommand() = 0;
  virtual void CheckEndOfRun() = 0;
  virtual void UpdateProgress() = 0;
  // Shows the boxes the reading thread handed to the main thread (the message timer's tick).
  virtual void ShowHandedMessages() = 0;
  // Returns once no reading thread runs any more.
  virtual void WaitForReadingThread() = 0;

  // The playlist's state as the loop's conditions read it (its paging: kPageStep, kVisibleRows).
  virtual int32_t PlaylistSize() const = 0;
  virtual int32_t PageIndex() const = 0;
  // The first entry's cover path; empty when the playlist is empty.
  virtual std::string FirstEntryCoverPath() const = 0;

  // The playlist's operations. Each redraws what it changed: the loop never redraws after them.
  virtual void DeleteCurrentEntry() = 0;
  virtual void MoveCurrentEntryUp() = 0;
  virtual void MoveCurrentEntryDown() = 0;
  virtual void SortByName() = 0;
  virtual void Shuffle() = 0;
  virtual void EmptyPlaylist() = 0;                     // also removes the cover
  virtual void OpenFilesDialog() = 0;                   // the tracks chosen are appended
  virtual void DropFiles(const std::string& text) = 0;  // one dropped path a line
  // `SelectRowAt`: `y_offset` is the press position's distance below the playlist surface's top.
  virtual void SelectRowAt(int32_t y_offset) = 0;
  virtual void SelectPreviousEntry() = 0;
  virtual void SelectNextEntry() = 0;
  virtual void PreviousPage() = 0;
  virtual void NextPage() = 0;
  // Page 0, redrawn (a click on the summary surface).
  virtual void ShowFirstPage() = 0;
};

// What the loop asks of the main window. Main thread.
class MainWindowControl {
 public:
  virtual ~MainWindowControl() = default;
  // Readies the window for the loop: the shortcuts, file drops, and enabled.
  virtual void EnterEventLoop(std::vector<platform::Accelerator> shortcuts) = 0;
  // Whether the window still exists (not yet closed).
  virtual bool Exists() const = 0;
  // The native handle the stream engine is given (may be null).
  virtual void* NativeHandle() const = 0;
  // Closes the window for good (the exit paths).
  virtual void Close() = 0;
  // The window follows the pointer until the left button is up.
  virtual void RunMoveLoop() = 0;
  // The client area's top-left in screen coordinates, now.
  virtual platform::Point Origin() const = 0;
  // Brings the window to the foreground and shows the playlist's popup menu at `at`; a chosen
  // item arrives later as a command.
  virtual void ShowPlaylistMenu(platform::Point at) = 0;
  // A disabled window gets no mouse, key or command events.
  virtual void SetEnabled(bool enabled) = 0;
  virtual void DrawButton(int id, bool hover) = 0;
  virtual void DrawCloseButton(CloseState state) = 0;
  virtual void BlankTrackDisplay() = 0;
  virtual void ShowCover(const std::string& path) = 0;
  virtual void RemoveCover() = 0;
};

// What else the loop serves between its events (the desktop's session bus). Main thread.
class LoopCompanion {
 public:
  virtual ~LoopCompanion() = default;
  // Once the loop is set up (the device open, the shortcuts and drops registered), before its
  // first wait.
  virtual void Started(MainLoopModel& model) = 0;
  // After every event the loop handled.
  virtual void AfterEvent() = 0;
};

// How the loop ended.
enum class LoopExit : uint8_t {
  kNone,
  kEngineSetupFailed,  // path A: the device could not be opened in DSD mode
  kCloseRequest,       // path B: the window manager asked the window to close (Alt+F4)
  kCloseButton,        // path C: a click on the close mark
  kWindowGone,         // path D: the main window no longer exists
};

// The event table, the click dispatch and the command table of the main window.
class MainLoopModel : public WindowBehaviour {
 public:
  MainLoopModel(MainWindowControl& window, PlayerCommands& player, PlaybackFlags& flags,
                uint8_t cover_mode);

  // The press position (screen coordinates), taken at every press.
  platform::Point press_position() const { return press_; }
  // True while the window is minimised: progress ticks are ignored.
  bool progress_suspended() const { return progress_suspended_; }
  LoopExit exit() const { return exit_; }

  void OnLeftPress(platform::Point at) override;
  void OnDoubleClick(platform::Point at) override;
  void OnRightPress(platform::Point at) override;
  void OnMouseEnter(int element) override;
  void OnMouseLeave(int element) override;
  void OnCommand(int command, platform::Point at) override;
  void OnFilesDropped(const std::string& text) override;
  void OnTimer(int timer) override;
  void OnMinimised() override;
  void OnRestored() override;
  void OnCloseRequest() override;
  bool Done() const override { return exit_ != LoopExit::kNone; }
  // The close mark's way out, as if it had been clicked (the desktop's Quit).
  void CloseByMark() { Click(layout::kCloseButton); }

 private:
  // The surface the click dispatch acts on: the first of its table that contains the press
  // position, with the surfaces where the window is now; 0 for none.
  int ClickedSurface() const;
  void Click(int surface);
  void Play();
  // The hover look of the close mark or a transport button; other elements have none.
  void DrawHover(int element, bool hover);
  bool Idle() const { return flags_.playing.load() == kIdle; }
  bool CanPageDown() const;

  MainWindowControl& window_;
  PlayerCommands& player_;
  PlaybackFlags& flags_;
  uint8_t cover_mode_;
  platform::Point press_;
  bool progress_suspended_ = false;
  LoopExit exit_ = LoopExit::kNone;
};

// The way out after a close (paths B and C), in this order: the run ended with a full stop, the
// device freed, the window closed, the stream engine freed. The caller then unloads the engine
// libraries and ends the program.
void CloseDown(PlayerCommands& player, OutputDevice& device, MainWindowControl& window);

// `run main loop`: opens the device (OutputDevice::Open), sets up the window's shortcuts, menu
// and drops, enables it, and dispatches its events until it is closed; then takes the exit path
// and answers which. A device that cannot be opened is released at once (path A), and so is the
// device of a window that has gone (path D). The caller ends the program (the common exit)
// afterwards. `companion`, when given, is started before the first wait and called after every
// event.
LoopExit RunMainLoop(platform::Display& display, MainWindowControl& window, OutputDevice& device,
                     PlaybackFlags& flags, uint8_t cover_mode, PlayerCommands& player,
                     LoopCompanion* companion = nullptr);

}  // namespace ax
