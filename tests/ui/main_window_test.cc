// The built main window on a real X server (Xvfb with openbox), checked in its framebuffer (what
// the window presents) and, for what the window manager sees, with xprop.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "assets/pictures.h"
#include "platform/picture.h"
#include "platform/system.h"
#include "tests/platform/x_session.h"
#include "tests/ui/window_test_fixture.h"
#include "ui/layout.h"
#include "ui/palette.h"

namespace ax {
namespace {

using canvas::Bitmap;
using canvas::Color;
using canvas::Rect;

class MainWindowTest : public WindowTest {
 protected:
  static void SetUpTestSuite() {
    StartSession(768);
    if (session_->ok()) skin_ = new Bitmap(*platform::DecodePng(assets::SkinPng()));
  }
  static void TearDownTestSuite() {
    delete skin_;
    EndSession();
  }

  std::unique_ptr<MainWindow> Build(uint8_t cover_mode) {
    return MainWindow::Build(*display_, *fonts_, flags_,
                             {assets::SkinPng(), assets::OverlayPng(), cover_mode});
  }
  static std::string Xprop(MainWindow& w, const std::string& property) {
    std::string out;
    axtest::Run("xprop -id " + std::to_string(reinterpret_cast<uintptr_t>(w.NativeHandle())) + " " +
                    property,
                &out);
    return out;
  }

  static inline Bitmap* skin_ = nullptr;
  PlaybackFlags flags_;
};

TEST_F(MainWindowTest, BuiltInvisibleCentredWithEveryElementAtItsRectangle) {
  for (uint8_t cover_mode : {0, 1}) {
    SCOPED_TRACE("cover mode " + std::to_string(cover_mode));
    auto w = Build(cover_mode);
    ASSERT_TRUE(w);
    platform::Window& pw = *w->window();
    // Created fully transparent, named by its title, carrying the program's process id.
    std::string opacity;
    EXPECT_TRUE(axtest::WaitUntil(
        [&] {
          display_->WaitEvent(5);
          opacity = Xprop(*w, "_NET_WM_WINDOW_OPACITY");
          return opacity.find("= 0") != std::string::npos;
        },
        5))
        << opacity;
    EXPECT_NE(Xprop(*w, "WM_NAME").find("\"Ardent X\""), std::string::npos);
    EXPECT_NE(Xprop(*w, "_NET_WM_PID").find("= " + std::to_string(getpid())), std::string::npos);
    // Centred on the 1024 x 768 screen, its top edge clamped to the screen's.
    EXPECT_EQ(w->Origin(), (platform::Point{270, 0}));

    for (const layout::Element& e : layout::kElements) {
      const bool exists = e.id != layout::kCoverSurface || cover_mode == 1;
      EXPECT_EQ(w->HasElement(e.id), exists) << e.id;
      EXPECT_EQ(pw.SurfaceRect(e.id), exists ? std::optional<Rect>(e.rect) : std::nullopt) << e.id;
      if (exists) {
        EXPECT_EQ(w->Background(e.id), canvas::Crop(*skin_, e.rect)) << e.id;
      }
    }
    // Where elements overlap, the surface is on top; with cover mode 0 the pieces show there.
    EXPECT_EQ(pw.ElementAt({50, 20}), cover_mode == 1 ? layout::kCoverSurface : 47);
    EXPECT_EQ(pw.ElementAt({150, 20}), layout::kRateLabel);
    EXPECT_EQ(pw.ElementAt({50, 60}), cover_mode == 1 ? layout::kCoverSurface : 48);
    EXPECT_EQ(pw.ElementAt({450, 20}), layout::kCloseButton);
    EXPECT_EQ(pw.ElementAt({473, 20}), layout::kMainWindowId);

    // The window shows the skin one to one, but for the drawn buttons and close mark; the
    // window colour fills the 10-pixel frame and the column beside the close button.
    const Bitmap& fb = pw.framebuffer();
    for (int y = 0; y < layout::kHeight; ++y) {
      for (int x = 0; x < layout::kWidth; ++x) {
        const int at = pw.ElementAt({x, y});
        if (at == layout::kCloseButton || FindButtonLook(at) != nullptr) continue;
        ASSERT_EQ(fb.Get(x, y), skin_->Get(x, y)) << x << "," << y;
        const bool frame = x < 10 || y < 10 || x >= 474 || y >= 810 || at == layout::kMainWindowId;
        if (frame) {
          ASSERT_EQ(canvas::RgbOf(fb.Get(x, y)), kPalette.window) << x << "," << y;
        }
      }
    }
    // On the screen too (a few points of the frame, and the centre of the playlist).
    for (auto [x, y] : {std::pair{0, 0}, {483, 400}, {473, 20}, {5, 700}}) {
      ASSERT_TRUE(axtest::WaitUntil(
          [&] {
            display_->WaitEvent(10);
            return axtest::ScreenPixels(270 + x, y, 1, 1) == std::vector<uint32_t>{kPalette.window};
          },
          5))
          << x << "," << y;
    }

    // Faded in: fully opaque, which the property says or, by its absence, means.
    w->ActivateAndFadeIn();
    EXPECT_TRUE(axtest::WaitUntil(
        [&] {
          display_->WaitEvent(5);
          opacity = Xprop(*w, "_NET_WM_WINDOW_OPACITY");
          return opacity.find("4294967295") != std::string::npos ||
                 opacity.find("not found") != std::string::npos;
        },
        5))
        << opacity;
  }
}

TEST_F(MainWindowTest, EachCaptionInTheColourOfItsState) {
  auto w = Build(1);
  ASSERT_TRUE(w);
  const platform::Font* font = fonts_->get(FontId::kCaption);
  ASSERT_NE(font, nullptr);
  // The light captions have no fully covered pixel, so a caption is compared with the button's
  // background and its caption drawn over it at (caption x, 1) in the colour expected.
  auto looks = [&](const ButtonLook& b, uint32_t colour) {
    Bitmap expected = w->Background(b.id);
    canvas::Canvas(expected).Text(b.caption_x, 1, b.caption, *font, canvas::Rgb(colour));
    return Region(*w, b.id) == expected;
  };
  const uint32_t normal = kPalette.caption, hover = kPalette.caption_hover;
  struct Case {
    bool hover;
    uint8_t playing_indicator, paused;
  };
  for (const ButtonLook& b : kButtonLooks) {
    for (const Case& c :
         {Case{false, 0, 0}, Case{true, 0, 0}, Case{false, 1, 1}, Case{true, 1, 1}}) {
      flags_.playing_indicator = c.playing_indicator;
      flags_.paused = c.paused;
      w->DrawButton(b.id, c.hover);
      // The flags colour only their own button, and win over hover.
      uint32_t colour = c.hover ? hover : normal;
      if (b.id == layout::kPlayButton && c.playing_indicator) colour = kPlayingCaption;
      if (b.id == layout::kPauseButton && c.paused) colour = kPausedCaption;
      EXPECT_TRUE(looks(b, colour))
          << b.caption << " hover " << c.hover << " flags " << int(c.playing_indicator);
      for (uint32_t other : {normal, hover, kPlayingCaption, kPausedCaption}) {
        if (other != colour) {
          EXPECT_FALSE(looks(b, other)) << b.caption << std::hex << other;
        }
      }
    }
  }
  // Run control redraws PLAY and PAUSE without hover from the flags it passes.
  w->DrawPlayButton(true);
  EXPECT_TRUE(looks(kButtonLooks[0], kPlayingCaption));
  w->DrawPauseButton(false);
  EXPECT_TRUE(looks(kButtonLooks[1], normal));
}

// Pixels of colour `c` inside the 25 x 25 box around the mark that no path of other pixels
// connects to the box's edge: holes in the mark.
int Holes(const Bitmap& b, uint32_t c) {
  std::vector<uint8_t> open(static_cast<size_t>(b.width() * b.height()), 0);
  std::vector<std::pair<int, int>> stack;
  auto push = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= b.width() || y >= b.height()) return;
    uint8_t& o = open[static_cast<size_t>(y * b.width() + x)];
    if (o || canvas::RgbOf(b.Get(x, y)) == c) return;
    o = 1;
    stack.emplace_back(x, y);
  };
  for (int i = 0; i < b.width(); ++i) push(i, 0), push(i, b.height() - 1);
  for (int i = 0; i < b.height(); ++i) push(0, i), push(b.width() - 1, i);
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    push(x + 1, y), push(x - 1, y), push(x, y + 1), push(x, y - 1);
  }
  int holes = 0;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      holes += canvas::RgbOf(b.Get(x, y)) != c && !open[static_cast<size_t>(y * b.width() + x)];
    }
  }
  return holes;
}

TEST_F(MainWindowTest, TheCloseMarkIsASolidXInEachState) {
  auto w = Build(0);
  ASSERT_TRUE(w);
  for (CloseState state : {CloseState::kNormal, CloseState::kHover, CloseState::kPressed}) {
    const uint32_t c = CloseMarkColour(state);
    w->DrawCloseButton(state);
    const Bitmap mark = Region(*w, layout::kCloseButton);
    EXPECT_EQ(Holes(mark, c), 0) << "state " << int(state);
    // The four tips, the centre and the inner corners of the star are the mark's colour; the
    // corners of the button are not.
    for (auto [x, y] : {std::pair{6, 6},
                        {18, 6},
                        {6, 18},
                        {18, 18},
                        {12, 12},
                        {11, 11},
                        {12, 10},
                        {14, 12},
                        {12, 14},
                        {10, 12},
                        {9, 10},
                        {15, 14}}) {
      EXPECT_EQ(canvas::RgbOf(mark.Get(x, y)), c) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{1, 1}, {21, 1}, {12, 4}, {12, 20}, {4, 12}, {20, 12}}) {
      EXPECT_NE(canvas::RgbOf(mark.Get(x, y)), c) << x << "," << y;
    }
  }
  EXPECT_NE(CloseMarkColour(CloseState::kNormal), CloseMarkColour(CloseState::kHover));
}

TEST_F(MainWindowTest, TheTimeLinesDotsGrowFromTheTotalTowardsTheElapsedTime) {
  auto w = Build(0);
  ASSERT_TRUE(w);
  const platform::Font* font = fonts_->get(FontId::kSurface);
  ASSERT_NE(font, nullptr);
  const uint32_t dot = kPalette.progress_dot;
  struct Case {
    const char* what;
    TimeLineView line;
    int dots;
  };
  const Case cases[] = {
      {"4:05 with 1:01 heard: n = 40", {"  4:05", "  1:01", 40}, 6},
      {"nothing heard yet, or a track of length 0: one dot", {"  4:05", "  0:00", 0}, 1},
      {"the 21st dot comes at 160", {"  4:05", "  4:04", 160}, 21},
      {"just short of it", {"  4:05", "  4:03", 159}, 20},
      {"played to the end, or beyond", {"  4:05", "  4:05", 164}, 21},
      {"an hour long", {" 1:02:05", "  0:07", 7}, 1},
      {"a count out of range is kept to the line", {"  4:05", "  4:05", 900}, 21},
  };
  for (const Case& c : cases) {
    w->DrawTimeLine(c.line);
    const Bitmap line = Region(*w, layout::kTimeLine);
    const Bitmap& bg = w->Background(layout::kTimeLine);
    const int tw = font->TextWidth(c.line.total);
    for (int i = 0; i < 21; ++i) {
      const int x = tw + 12 + 8 * i;
      const bool drawn = i < c.dots;
      // A dot is the 5-pixel round dot of radius 1 around (x, 15).
      for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        EXPECT_EQ(canvas::RgbOf(line.Get(x + dx, 15 + dy)) == dot, drawn)
            << c.what << ": dot " << i;
      }
      EXPECT_EQ(line.Get(x + 1, 16), bg.Get(x + 1, 16)) << c.what << ": dot " << i;
    }
    // Nothing between the last possible dot and the elapsed time; the elapsed time starts at
    // w + 182, the total at 2.
    auto column_blank = [&](int x) {
      for (int y = 0; y < line.height(); ++y) {
        if (line.Get(x, y) != bg.Get(x, y)) return false;
      }
      return true;
    };
    for (int x = tw + 12 + 160 + 2; x < tw + 182; ++x) ASSERT_TRUE(column_blank(x)) << x;
    EXPECT_TRUE(column_blank(0) && column_blank(1)) << c.what;
    bool elapsed_drawn = false;
    for (int x = tw + 182; x < tw + 182 + font->TextWidth(c.line.elapsed); ++x) {
      elapsed_drawn |= !column_blank(x);
    }
    EXPECT_TRUE(elapsed_drawn) << c.what;
  }
}

TEST_F(MainWindowTest, BlankingAndTheRateLabelLeaveOnlyTheBackground) {
  auto w = Build(1);
  ASSERT_TRUE(w);
  auto blank = [&](int id) { return Region(*w, id) == w->Background(id); };
  w->DrawTitle("Aurora over the Still Water");
  w->DrawTimeLine({"  7:48", "  2:11", 45});
  EXPECT_FALSE(blank(layout::kTitleLine));
  EXPECT_FALSE(blank(layout::kTimeLine));
  w->BlankTrackDisplay();
  EXPECT_TRUE(blank(layout::kTitleLine));
  EXPECT_TRUE(blank(layout::kTimeLine));

  w->ShowRate("5.6 MHz");
  EXPECT_FALSE(blank(layout::kRateLabel));
  for (const char* text : {"", "ab", "é€"}) {
    w->ShowRate("2.8 MHz");
    w->ShowRate(text);
    EXPECT_TRUE(blank(layout::kRateLabel)) << text;
  }
  w->ShowRate("abc");
  EXPECT_FALSE(blank(layout::kRateLabel));

  // The playlist surface and the page arrows return to their backgrounds.
  {
    canvas::Canvas c = w->BeginDraw(layout::kPlaylistSurface);
    c.FillRect({0, 0, 50, 50}, canvas::Rgb(0xFF0000));
    w->EndDraw(layout::kPlaylistSurface);
  }
  w->BlankPlaylistView();
  EXPECT_TRUE(blank(layout::kPlaylistSurface));
  EXPECT_TRUE(blank(layout::kPageUpArrow));
  EXPECT_TRUE(blank(layout::kPageDownArrow));
}

TEST_F(MainWindowTest, AStopsLookForTheCloseRequestLosesNoEvent) {
  // Every stop of a run looks whether the next pending event is the close request; whatever it
  // is, the event loop must still get it afterwards.
  auto w = Build(0);
  ASSERT_TRUE(w);
  using platform::EventType;
  auto event = [](EventType type, int command, std::string text) {
    platform::Event e;
    e.type = type;
    e.window = layout::kMainWindowId;
    e.element = layout::kMainWindowId;
    e.command = command;
    e.text = std::move(text);
    return e;
  };
  struct Case {
    const char* what;
    platform::Event pending;
    bool close;
  };
  const Case cases[] = {
      {"a key", event(EventType::kCommand, kStopCommand, ""), false},
      {"a drop", event(EventType::kFilesDropped, 0, "/music/a.dsf"), false},
      {"a restore", event(EventType::kRestored, 0, ""), false},
      {"the close request", event(EventType::kCloseRequest, 0, ""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    display_->PutBack(c.pending);
    EXPECT_EQ(w->CloseRequested(), c.close);
    bool kept = false;
    for (platform::Event e = display_->WaitEvent(0); e.type != EventType::kNone && !kept;
         e = display_->WaitEvent(0)) {
      kept = e.type == c.pending.type && e.command == c.pending.command && e.text == c.pending.text;
    }
    EXPECT_TRUE(kept) << "the event was lost";
  }
}

TEST_F(MainWindowTest, TimersFromAnyThreadAndAKeptCloseRequest) {
  auto w = Build(0);
  ASSERT_TRUE(w);
  w->ActivateAndFadeIn();
  EXPECT_TRUE(w->Exists());
  // The reading thread arms the end-of-play timer.
  std::thread reader([&] { w->StartTimer(kEndOfPlayTimer, 5); });
  reader.join();
  ASSERT_TRUE(axtest::WaitUntil([&] {
    platform::Event e = display_->WaitEvent(10);
    return e.type == platform::EventType::kTimer && e.timer == kEndOfPlayTimer;
  }));
  w->StopTimer(kEndOfPlayTimer);
  // A close request among pending events survives the discard and is taken once.
  const std::string id = std::to_string(reinterpret_cast<uintptr_t>(w->NativeHandle()));
  ASSERT_TRUE(axtest::WaitUntil(
      [&] {
        std::string focus;
        display_->WaitEvent(5);
        return axtest::Run("xdotool getwindowfocus", &focus) == 0 &&
               focus.substr(0, focus.find('\n')) == id;
      },
      10));
  ASSERT_EQ(axtest::Run("xdotool key --clearmodifiers alt+F4"), 0);
  // The window manager sends the request when it gets round to it, which on a loaded machine
  // may be long after the key: take events as they come until the request is there with ticks
  // queued behind it, then put them all back in their order for TakePendingEvents to sift.
  w->StartTimer(kProgressTimer, 1);
  std::vector<platform::Event> queued;
  int rounds = 0;
  ASSERT_TRUE(axtest::WaitUntil([&] {
    if (++rounds % 50 == 0) axtest::NudgeWindowManager();
    for (platform::Event e = display_->WaitEvent(10); e.type != platform::EventType::kNone;
         e = display_->WaitEvent(0)) {
      queued.push_back(e);
    }
    auto close = std::find_if(queued.begin(), queued.end(), [](const platform::Event& e) {
      return e.type == platform::EventType::kCloseRequest;
    });
    return close != queued.end() && std::any_of(close, queued.end(), [](const platform::Event& e) {
             return e.type == platform::EventType::kTimer && e.timer == kProgressTimer;
           });
  })) << "no close request came";
  for (auto e = queued.rbegin(); e != queued.rend(); ++e) display_->PutBack(*e);
  w->TakePendingEvents();
  w->StopTimer(kProgressTimer);
  EXPECT_TRUE(w->CloseRequested());
  const platform::Event e = display_->WaitEvent(0);
  EXPECT_EQ(e.type, platform::EventType::kCloseRequest);
  EXPECT_FALSE(w->CloseRequested());

  w->Close();
  EXPECT_FALSE(w->Exists());
  EXPECT_EQ(w->window(), nullptr);
  w->DrawButton(layout::kPlayButton, true);  // drawing on a closed window does nothing
}

}  // namespace
}  // namespace ax
