// Building and drawing the main window. Every element is a rectangle of the layout table on the
// one framebuffer of the platform window: static pieces are drawn once from their copy of the
// skin, surfaces are redrawn in passes that start from their background.
#include "ui/main_window.h"

#include <optional>

#include "platform/picture.h"
#include "platform/system.h"
#include "ui/layout.h"
#include "ui/palette.h"
#include "ui/playlist_art.h"
#include "ui/track_display.h"

namespace ax {

namespace {

int SurfaceId(PlaylistSurface surface) {
  switch (surface) {
    case PlaylistSurface::kList:
      return layout::kPlaylistSurface;
    case PlaylistSurface::kPageUp:
      return layout::kPageUpArrow;
    case PlaylistSurface::kPageDown:
      return layout::kPageDownArrow;
    case PlaylistSurface::kSummary:
      return layout::kSummarySurface;
    case PlaylistSurface::kCover:
      return layout::kCoverSurface;
  }
  return 0;
}

}  // namespace

MainWindow::MainWindow(platform::Display& display, const Fonts& fonts, const PlaybackFlags& flags,
                       uint8_t cover_mode)
    : display_(display), fonts_(fonts), flags_(flags), cover_art_(cover_mode) {}

MainWindow::~MainWindow() {
  Close();
}

// The constructor is private, so Build allocates with plain new and is the only way to get a
// MainWindow; it returns nullptr only when OpenWindow fails, not when a picture fails to decode.
std::unique_ptr<MainWindow> MainWindow::Build(platform::Display& display, const Fonts& fonts,
                                              const PlaybackFlags& flags, const Options& options) {
  auto main =
      std::unique_ptr<MainWindow>(new MainWindow(display, fonts, flags, options.cover_mode));
  platform::WindowOptions window;
  window.id = layout::kMainWindowId;
  window.title = kMainWindowTitle;
  window.width = layout::kWidth;
  window.height = layout::kHeight;
  window.background = canvas::Rgb(kPalette.window);
  window.opacity = 0;  // invisible until start-up fades it in
  main->window_ = display.OpenWindow(window);
  // On failure the half-built object is destroyed here; its destructor's Close returns at once
  // because window_ is still null.
  if (!main->window_) return nullptr;
  // Set only once a platform window exists; the release store pairs with the acquire load in
  // Exists, for callers on other threads.
  main->exists_.store(true, std::memory_order_release);

  // A skin that fails to decode leaves skin_ empty, so every background cropped from it in Create
  // is empty too.
  if (auto skin = platform::DecodePng(options.skin_png)) main->skin_ = std::move(*skin);
  auto overlay = platform::DecodePng(options.overlay_png);
  // A missing overlay becomes an empty bitmap rather than failing the build.
  main->art_ = MakePlaylistArt(main->skin_, overlay ? std::move(*overlay) : canvas::Bitmap(),
                               fonts.get(FontId::kSurface));

  // The skin must be decoded before this loop, since Create crops each background from skin_ at
  // creation time. Skipping the cover surface unless cover mode is 1 leaves it without an element,
  // so HasElement is false for it and every pass on it draws nothing.
  for (const layout::Element& e : layout::kElements) {
    if (e.id == layout::kCoverSurface && options.cover_mode != 1) continue;
    main->Create(e.id);
    // The close mark and the buttons that have a look are drawn in their normal state; every other
    // element, piece or surface, gets its background.
    if (e.id == layout::kCloseButton) {
      main->DrawCloseButton(CloseState::kNormal);
    } else if (FindButtonLook(e.id) != nullptr) {
      main->DrawButton(e.id, false);
    } else {
      // Pieces show their region for good; the surfaces start blank.
      main->Blank(e.id);
    }
  }
  // The summary surface with the total of a playlist that is still empty, and the page arrows
  // without chevrons (they come with the thirteenth entry).
  main->DrawTotalLength();
  // false draws both arrows without chevrons.
  ax::DrawPageArrows(*main, main->art_, false);
  return main;
}

// Stores the pointers only and redraws nothing; the next DrawPlaylist or DrawTotalLength uses
// them.
void MainWindow::ConnectPlaylist(const Playlist& playlist, const RateState& rates) {
  playlist_ = &playlist;
  rates_ = &rates;
}

// Registers the platform surface and keeps the skin's region at the same rectangle as its
// background; elements_ grows in creation order.
void MainWindow::Create(int id) {
  const canvas::Rect rect = layout::RectOf(id);
  window_->AddSurface(id, rect);
  elements_.push_back({id, canvas::Crop(skin_, rect)});
}

// alpha is an int so the loop can end: it takes 51 values, 5 to 255, and a uint8_t counter would
// wrap from 255 + 5 to 4 and never pass 255. That is about 20 + 51 ms of sleeping, plus the time
// SetOpacity takes.
void MainWindow::ActivateAndFadeIn() {
  if (!window_) return;
  window_->Raise();
  platform::SleepMs(20);
  for (int alpha = 5; alpha <= 255; alpha += 5) {
    window_->SetOpacity(static_cast<uint8_t>(alpha));
    platform::SleepMs(1);
  }
}

void MainWindow::EnterEventLoop(std::vector<platform::Accelerator> shortcuts) {
  if (!window_) return;
  window_->SetAccelerators(std::move(shortcuts));
  window_->AcceptDrops(true);
  window_->SetEnabled(true);
}

// exists_ is cleared before the window is destroyed, so a thread testing Exists sees false first.
// A second call does nothing, because window_ is then null.
void MainWindow::Close() {
  if (!window_) return;
  exists_.store(false, std::memory_order_release);
  display_.StopTimer(layout::kMainWindowId, kProgressTimer);
  display_.StopTimer(layout::kMainWindowId, kEndOfPlayTimer);
  window_.reset();
}

bool MainWindow::HasElement(int id) const {
  for (const Element& e : elements_) {
    if (e.id == id) return true;
  }
  return false;
}

// The function-local static outlives every caller, so the reference returned for a missing id
// stays valid.
const canvas::Bitmap& MainWindow::Background(int id) const {
  static const canvas::Bitmap kNone;
  for (const Element& e : elements_) {
    if (e.id == id) return e.background;
  }
  return kNone;
}

canvas::Canvas MainWindow::BeginDraw(int id) {
  // A missing element, or a closed window: a canvas of size 0, on which every verb does nothing.
  if (!window_ || !HasElement(id)) return canvas::Canvas(no_surface_, {});
  return window_->BeginDraw(id);
}

// Uses the same test as BeginDraw, so a pass begun on an empty canvas ends without touching the
// platform window.
void MainWindow::EndDraw(int id) {
  if (window_ && HasElement(id)) window_->EndDraw(id);
}

// The background was cropped at the surface's own rectangle, so copying it at (0, 0) covers the
// whole surface.
void MainWindow::Blank(int id) {
  canvas::Canvas c = BeginDraw(id);
  c.Copy(0, 0, Background(id));
  EndDraw(id);
}

void MainWindow::BlankPlaylistView() {
  ax::BlankPlaylistView(*this, art_);
}

// Before ConnectPlaylist the row list is empty, so the drawing functions get no rows.
void MainWindow::DrawPlaylist() {
  const std::vector<VisibleRow> rows =
      playlist_ != nullptr ? playlist_->VisibleRows() : std::vector<VisibleRow>();
  ax::DrawPlaylist(*this, art_, rows);
}

void MainWindow::DrawAddedRow(int32_t index, const std::string& display_title,
                              const std::string& time_text) {
  ax::DrawAddedRow(*this, art_, index, display_title, time_text);
}

// Until both pointers are wired the total is drawn as 0 bytes at rate 0.
void MainWindow::DrawTotalLength() {
  const bool known = playlist_ != nullptr && rates_ != nullptr;
  ax::DrawTotalLength(*this, art_, known ? playlist_->byte_total() : 0,
                      known ? rates_->run_rate : 0);
}

// SurfaceId maps the playlist's surface names to layout ids; an id with no element gives an empty
// canvas.
canvas::Canvas MainWindow::Begin(PlaylistSurface surface) {
  return BeginDraw(SurfaceId(surface));
}

void MainWindow::End(PlaylistSurface surface) {
  EndDraw(SurfaceId(surface));
}

void MainWindow::BlankTrackDisplay() {
  Blank(layout::kTitleLine);
  Blank(layout::kTimeLine);
}

void MainWindow::DrawTitle(const std::string& title) {
  canvas::Canvas c = BeginDraw(layout::kTitleLine);
  DrawTitleLine(c, Background(layout::kTitleLine), title, fonts_.get(FontId::kSurface));
  EndDraw(layout::kTitleLine);
}

void MainWindow::DrawTimeLine(const TimeLineView& line) {
  canvas::Canvas c = BeginDraw(layout::kTimeLine);
  ax::DrawTimeLine(c, Background(layout::kTimeLine), line, fonts_.get(FontId::kSurface));
  EndDraw(layout::kTimeLine);
}

std::string MainWindow::DisplayTitle(const std::string& title) const {
  return ax::DisplayTitle(title, art_.font);
}

void MainWindow::ShowRate(const std::string& text) {
  canvas::Canvas c = BeginDraw(layout::kRateLabel);
  DrawRateLabel(c, Background(layout::kRateLabel), text, fonts_.get(FontId::kSurface));
  EndDraw(layout::kRateLabel);
}

void MainWindow::ShowCover(const std::string& path) {
  cover_art_.Show(path, *this, art_);
}

void MainWindow::RemoveCover() {
  cover_art_.Remove(*this, art_);
}

// An id without a button look returns before any pass is begun.
void MainWindow::DrawButtonInColour(int id, uint32_t colour) {
  const ButtonLook* look = FindButtonLook(id);
  if (look == nullptr) return;
  canvas::Canvas c = BeginDraw(id);
  ax::DrawButton(c, Background(id), *look, colour, fonts_.get(FontId::kCaption));
  EndDraw(id);
}

// The playing indicator and paused flags are loaded at the moment of the call, so a redraw after a
// hover change shows the current playback state.
void MainWindow::DrawButton(int id, bool hover) {
  DrawButtonInColour(id, CaptionColour(id, hover, flags_.playing_indicator.load() != 0,
                                       flags_.paused.load() != 0));
}

// Unlike DrawButton, the indicator comes from the caller and hover and paused are both false.
void MainWindow::DrawPlayButton(bool playing_indicator) {
  DrawButtonInColour(layout::kPlayButton,
                     CaptionColour(layout::kPlayButton, false, playing_indicator, false));
}

void MainWindow::DrawPauseButton(bool paused) {
  DrawButtonInColour(layout::kPauseButton,
                     CaptionColour(layout::kPauseButton, false, false, paused));
}

void MainWindow::DrawCloseButton(CloseState state) {
  canvas::Canvas c = BeginDraw(layout::kCloseButton);
  ax::DrawCloseButton(c, Background(layout::kCloseButton), state);
  EndDraw(layout::kCloseButton);
}

void MainWindow::StartTimer(int timer, uint32_t period_ms) {
  display_.StartTimer(layout::kMainWindowId, timer, period_ms);
}

void MainWindow::StopTimer(int timer) {
  display_.StopTimer(layout::kMainWindowId, timer);
}

// Only a close request addressed to the main window counts.
bool MainWindow::IsCloseRequest(const platform::Event& event) const {
  return event.type == platform::EventType::kCloseRequest && event.window == layout::kMainWindowId;
}

// WaitEvent(0) polls, and the loop ends at the first kNone. For a queue of press, close request,
// move and restore, kept holds close request then restore; putting back restore and then close
// request leaves the close request at the front, followed by restore.
void MainWindow::TakePendingEvents() {
  using platform::EventType;
  std::vector<platform::Event> kept;
  for (;;) {
    platform::Event event = display_.WaitEvent(0);
    if (event.type == EventType::kNone) break;
    if (event.window == layout::kMainWindowId &&
        (event.type == EventType::kCloseRequest || event.type == EventType::kMinimised ||
         event.type == EventType::kRestored)) {
      kept.push_back(std::move(event));
    } else {
      platform::SleepMs(1);  // lets the rest of a burst arrive, to be dropped with it
    }
  }
  // Each goes in front of the queue: the last first, so that they come out in their order.
  for (auto e = kept.rbegin(); e != kept.rend(); ++e) display_.PutBack(std::move(*e));
}

// A closed window gives an empty list without showing the dialog.
std::vector<std::string> MainWindow::ChooseFiles(const FileDialogRequest& request) {
  if (!window_) return {};
  return display_.OpenFilesDialog(window_.get(), request.title, request.filter_name,
                                  request.patterns);
}

// Only the front event is examined, and it is always put back, so peeking loses nothing from the
// queue.
bool MainWindow::CloseRequested() {
  platform::Event event = display_.WaitEvent(0);
  if (event.type == platform::EventType::kNone) return false;
  const bool close = IsCloseRequest(event);
  display_.PutBack(std::move(event));
  return close;
}

// nullptr once the window is closed, which is what the device is then given.
void* MainWindow::NativeHandle() const {
  return window_ ? window_->NativeHandle() : nullptr;
}

void MainWindow::RunMoveLoop() {
  if (window_) window_->RunMoveLoop();
}

// (0, 0) once closed, so hit tests then compare against the layout's own coordinates.
platform::Point MainWindow::Origin() const {
  return window_ ? window_->Position() : platform::Point{};
}

// The window is raised before the menu is shown. The item ids are the shortcut command ids, so a
// choice reaches MainLoopModel::OnCommand like a key.
void MainWindow::ShowPlaylistMenu(platform::Point at) {
  if (!window_) return;
  window_->Raise();
  const std::vector<platform::MenuItem> items = {{kSortByNameCommand, "Sort by name"},
                                                 {kSortByRandomCommand, "Sort by random"}};
  platform::MenuStyle style;
  style.font = fonts_.get(FontId::kDialog);
  style.face = canvas::Rgb(kMenuColours.face);
  style.edge = canvas::Rgb(kMenuColours.edge);
  style.hot = canvas::Rgb(kMenuColours.hot);
  style.text = canvas::Rgb(kMenuColours.text);
  style.hot_text = canvas::Rgb(kMenuColours.hot_text);
  display_.ShowPopupMenu(*window_, at, items, style);
}

// Restore comes before Raise, so a minimised window is un-minimised before being brought to the
// front.
void MainWindow::RaiseAndRestore() {
  if (!window_) return;
  window_->Restore();
  window_->Raise();
}

void MainWindow::SetEnabled(bool enabled) {
  if (window_) window_->SetEnabled(enabled);
}

}  // namespace ax
