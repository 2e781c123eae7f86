// The main window: one borderless 484 x 820 window painted entirely from the skin picture, with
// static pieces and drawing surfaces at the rectangles of the layout table, built in the table's
// order. Each surface keeps a copy of the skin's region under it (its background); drawing it at
// (0, 0) blanks the surface. The skin and overlay pictures stay loaded as long as the window.
//
// It is what playback draws on (PlaybackView), what run control and the reading thread ask of
// the window (MainWindowLink), what the event loop controls (MainWindowControl), and what the
// playlist draws on and adds tracks through (PlaylistView with the playlist's drawing functions
// on SurfacePasses, and AddingWindow). Both views show covers through one CoverArt, so the cover
// surface has one state whichever of them drew last.
//
// Threads: everything is for the main thread, except Exists and StartTimer, which any thread may
// call (the reading thread arms the end-of-play timer).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/display.h"
#include "playback/playback_state.h"
#include "playback/playback_view.h"
#include "playlist/adding.h"
#include "playlist/cover.h"
#include "playlist/playlist.h"
#include "playlist/playlist_drawing.h"
#include "playlist/playlist_view.h"
#include "ui/buttons.h"
#include "ui/fonts.h"
#include "ui/main_loop.h"
#include "ui/mpris.h"

namespace ax {

inline constexpr char kMainWindowTitle[] = "Ardent X";

class MainWindow final : public PlaybackView,
                         public MainWindowLink,
                         public MainWindowControl,
                         public PlaylistView,
                         public SurfacePasses,
                         public AddingWindow,
                         public DesktopWindow {
 public:
  struct Options {
    std::span<const uint8_t> skin_png;     // 484 x 820
    std::span<const uint8_t> overlay_png;  // 444 x 400
    uint8_t cover_mode = 0;                // the cover surface exists only in cover mode 1
  };

  // `build main window`: opens the window fully transparent (opacity 0), decodes the pictures and
  // creates and draws every element in creation order: pieces and surfaces blank, the close mark
  // and the buttons in their normal state. A picture or font that cannot be had leaves its
  // elements blank (the window colour). nullptr only when the window itself cannot be opened.
  // `display`, `fonts` and `flags` must outlive the window.
  static std::unique_ptr<MainWindow> Build(platform::Display& display, const Fonts& fonts,
                                           const PlaybackFlags& flags, const Options& options);
  ~MainWindow() override;

  // Makes the window the active one, waits 20 ms, then fades it in: opacity 5, 10, ... 255,
  // 1 ms apart.
  void ActivateAndFadeIn();
  // The playlist whose rows and total the playlist view draws, with the rates its total is
  // measured in. Wired once, before the first event; both must outlive the window's use.
  // Until then the playlist surface draws no rows and the summary no total.
  void ConnectPlaylist(const Playlist& playlist, const RateState& rates);

  // The platform window, or nullptr once closed.
  platform::Window* window() { return window_.get(); }
  const canvas::Bitmap& overlay() const { return art_.overlay; }

  // Whether element `id` was created (the cover surface only in cover mode 1).
  bool HasElement(int id) const;
  // The element's background (its region of the skin picture); an empty bitmap for a missing
  // element.
  const canvas::Bitmap& Background(int id) const;
  // One drawing pass on a surface: a canvas limited to it, then EndDraw shows the result. A
  // missing surface gives a canvas on which nothing is drawn.
  canvas::Canvas BeginDraw(int id);
  void EndDraw(int id);
  // Draws the surface's background at (0, 0).
  void Blank(int id);

  // PlaybackView (ShowRate, ShowCover and RemoveCover serve the PlaylistView as well).
  void BlankTrackDisplay() override;
  void DrawTitle(const std::string& title) override;
  void DrawTimeLine(const TimeLineView& line) override;
  void ShowRate(const std::string& text) override;
  void ShowCover(const std::string& path) override;
  void RemoveCover() override;
  void DrawPlayButton(bool playing_indicator) override;
  void DrawPauseButton(bool paused) override;

  // MainWindowLink.
  bool Exists() const override { return exists_.load(std::memory_order_acquire); }
  void StartTimer(int timer, uint32_t period_ms) override;
  void StopTimer(int timer) override;
  bool CloseRequested() override;
  void* NativeHandle() const override;

  // MainWindowControl (BlankTrackDisplay, ShowCover and RemoveCover are shared with the view,
  // Exists and NativeHandle with the link).
  void EnterEventLoop(std::vector<platform::Accelerator> shortcuts) override;
  void Close() override;
  void RunMoveLoop() override;
  platform::Point Origin() const override;
  void ShowPlaylistMenu(platform::Point at) override;
  void SetEnabled(bool enabled) override;
  // `draw button`: the caption's colour from `hover` and the playback flags at this moment.
  void DrawButton(int id, bool hover) override;
  void DrawCloseButton(CloseState state) override;

  // PlaylistView: the playlist's drawing functions on this window's surfaces.
  void DrawPlaylist() override;
  void DrawAddedRow(int32_t index, const std::string& display_title,
                    const std::string& time_text) override;
  void DrawTotalLength() override;
  std::string DisplayTitle(const std::string& title) const override;
  // `blank the playlist view`: the playlist surface's background alone, and both page arrows
  // without chevrons. (The caller sets the page index to 0.)
  void BlankPlaylistView() override;

  // SurfacePasses.
  canvas::Canvas Begin(PlaylistSurface surface) override;
  void End(PlaylistSurface surface) override;

  // AddingWindow: the open-files dialog (modal to this window).
  std::vector<std::string> ChooseFiles(const FileDialogRequest& request) override;

  // MainWindowLink, PlaylistView and AddingWindow: takes every pending event without acting on
  // it, 1 ms apart. The events the loop must not lose (the close request, a minimise and a
  // restore, which enable and disable the window) go back to the front of the queue, in their
  // order, for the loop to handle once the caller is done.
  void TakePendingEvents() override;

  // DesktopWindow.
  void RaiseAndRestore() override;

 private:
  MainWindow(platform::Display& display, const Fonts& fonts, const PlaybackFlags& flags,
             uint8_t cover_mode);
  void Create(int id);
  void DrawButtonInColour(int id, uint32_t colour);
  bool IsCloseRequest(const platform::Event& event) const;

  platform::Display& display_;
  const Fonts& fonts_;
  const PlaybackFlags& flags_;
  std::unique_ptr<platform::Window> window_;
  canvas::Bitmap skin_;
  struct Element {
    int id;
    canvas::Bitmap background;
  };
  std::vector<Element> elements_;
  canvas::Bitmap no_surface_;  // stays empty: the target of drawing on a missing surface
  PlaylistArt art_;
  CoverArt cover_art_;
  const Playlist* playlist_ = nullptr;
  const RateState* rates_ = nullptr;
  // Written by the main thread when the window is built and closed; read by any thread. The
  // release store at Close pairs with the acquire load in Exists.
  std::atomic<bool> exists_{false};
};

}  // namespace ax
