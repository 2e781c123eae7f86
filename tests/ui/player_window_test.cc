// The player wired to the real main window, on Xvfb with openbox: real files added through the
// player's commands, the real engine libraries and the virtual device. Checked in the window's
// framebuffer: the rows and the current row's colour, the summary surface, the cover, the page
// arrows' chevrons at the thirteenth entry, and the title and time lines during a run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "assets/pictures.h"
#include "platform/picture.h"
#include "platform/system.h"
#include "playback/time_format.h"
#include "tests/app/temp_folder.h"
#include "tests/platform/x_session.h"
#include "tests/playback/support/playback_fakes.h"
#include "tests/support/real_engine.h"
#include "tests/ui/window_test_fixture.h"
#include "tools/demo-album/album.h"
#include "ui/layout.h"
#include "ui/main_window.h"
#include "ui/palette.h"
#include "ui/player.h"

namespace ax {
namespace {

using canvas::Bitmap;

constexpr uint32_t kText = canvas::Rgb(kPalette.text);
constexpr uint32_t kCurrentRow = canvas::Rgb(kPalette.current_row);

// The demo album, short: four tracks of 1 to 1.5 seconds, two DSF and two DFF, and its cover.
struct Album {
  testing::TempFolder folder;
  std::vector<std::string> paths;
  std::vector<std::string> titles;
  int64_t seconds = 0;
  Album() {
    std::filesystem::create_directories(folder.path() + "Art");
    double total = 0;
    for (const demo::Track& t : demo::MakeTracks(0.25)) {
      paths.push_back(folder.path() + t.file_name);
      titles.push_back(std::filesystem::path(t.file_name).stem().string());
      EXPECT_TRUE(dsdgen::WriteFile(paths.back(), dsdgen::MakeFile(t.desc, t.channels)));
      total += static_cast<double>(t.desc.samples) / t.desc.rate;
    }
    seconds = static_cast<int64_t>(total);
    EXPECT_TRUE(platform::WritePng(demo::DrawCover(120), cover()));
  }
  std::string cover() const { return folder.path() + "Art/cover.png"; }
};

class PlayerWindowTest : public WindowTest {
 protected:
  static void SetUpTestSuite() {
    StartSession(900);
    // Read when the device is opened. Twice real time keeps the runs short, yet every track
    // (0.5 s at the least) is heard for more than two of the progress display's 200 ms looks,
    // so the highlight reaches it even on a loaded machine.
    setenv("FELL_VIRTUAL_SPEED", "2", 1);
  }
  static void TearDownTestSuite() { EndSession(); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    std::string error;
    engine_ = &testing::RealEngine(&error);
    ASSERT_NE(engine_->Fell_ASIO_Init, nullptr) << error;
    window_ = MainWindow::Build(*display_, *fonts_, rig_.rc.flags,
                                {assets::SkinPng(), assets::OverlayPng(), 1});
    ASSERT_TRUE(window_);
    window_->ActivateAndFadeIn();
    rig_.rc.pauses = testing::ShortPauses();
    ProbeSetup setup;
    setup.engine = engine_;
    setup.messages = &rig_.messages;
    setup.rate_flags = {1, 1, 1, 1};
    setup.cover_mode = 1;
    player_ = std::make_unique<Player>(rig_.rc, rig_.pipeline, rig_.procedures, *window_, setup);
  }
  void TearDown() override {
    if (window_ && window_->Exists()) CloseDown(*player_, rig_.rc.device, *window_);
  }

  Bitmap Region(int id) { return WindowTest::Region(*window_, id); }
  const platform::Font& Font() { return *fonts_->get(FontId::kSurface); }

  // The playlist surface as it must look: its background, the rows of entries `first` ...
  // (12 at most) with `current` in the current-row colour, and the overlay.
  Bitmap ExpectedList(const std::vector<std::string>& titles, int current) {
    Bitmap list = window_->Background(layout::kPlaylistSurface);
    canvas::Canvas c(list);
    for (size_t i = 0; i < titles.size() && i < 12; ++i) {
      const uint32_t colour = static_cast<int>(i) == current ? kCurrentRow : kText;
      const std::string time = player_->playlist().at(static_cast<int32_t>(i)).time_text;
      const int y = static_cast<int>(i) * 25 + 2;
      c.Text(4, y, titles[i], Font(), colour);
      c.Text(440 - Font().TextWidth(time), y, time, Font(), colour);
    }
    c.Blit(0, 0, window_->overlay());
    return list;
  }

  // Hands the window's events to the event loop's model for `ms` milliseconds, or until `until`
  // holds (checked after every event and every 10 ms); answers whether it came to hold.
  template <typename F>
  bool Pump(MainLoopModel& model, uint32_t ms, F until) {
    const uint64_t end = platform::MonotonicMs() + ms;
    while (platform::MonotonicMs() < end) {
      const platform::Event event = display_->WaitEvent(10);
      Dispatch(event, layout::kMainWindowId, event.screen, model);
      if (until()) return true;
    }
    return false;
  }

  const EngineEntries* engine_ = nullptr;
  testing::PlaybackRig rig_{testing::RealEngine(), 1 << 21, (1 << 21) + 4096, (1 << 21) + 4096};
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<Player> player_;
};

TEST_F(PlayerWindowTest, ADroppedAlbumShowsItsRowsTotalCoverAndRateAndTheThirteenthItsChevrons) {
  Album album;
  // A restore and a close asked for during the add wait until the add has ended, in their
  // order, and every track is added; other events meanwhile are let go.
  for (platform::EventType type : {platform::EventType::kCloseRequest,
                                   platform::EventType::kCommand, platform::EventType::kRestored}) {
    platform::Event e;
    e.type = type;
    e.window = e.element = layout::kMainWindowId;
    display_->PutBack(e);
  }
  player_->DropFiles(album.folder.path());
  ASSERT_EQ(player_->PlaylistSize(), 4);
  EXPECT_EQ(display_->WaitEvent(0).type, platform::EventType::kRestored);
  EXPECT_EQ(display_->WaitEvent(0).type, platform::EventType::kCloseRequest);

  // Appended rows are never highlighted; a redraw shows the first entry in the current-row
  // colour, and the highlight moves with Down.
  EXPECT_TRUE(Region(layout::kPlaylistSurface) == ExpectedList(album.titles, -1));
  player_->ShowFirstPage();
  EXPECT_TRUE(Region(layout::kPlaylistSurface) == ExpectedList(album.titles, 0));
  player_->SelectNextEntry();
  EXPECT_TRUE(Region(layout::kPlaylistSurface) == ExpectedList(album.titles, 1));

  // The total duration, right-aligned on the summary surface.
  Bitmap summary = window_->Background(layout::kSummarySurface);
  const std::string total = FormatDuration(album.seconds);
  canvas::Canvas(summary).Text(68 - Font().TextWidth(total), 2, total, Font(), kText);
  EXPECT_TRUE(Region(layout::kSummarySurface) == summary) << total;

  // The rate of the first track, and its cover softened by the skin.
  Bitmap rate = window_->Background(layout::kRateLabel);
  canvas::Canvas(rate).Text(4, 2, "2.8 MHz", Font(), kText);
  EXPECT_TRUE(Region(layout::kRateLabel) == rate);
  const std::optional<Bitmap> picture = platform::LoadPictureFile(album.cover());
  ASSERT_TRUE(picture);
  EXPECT_TRUE(Region(layout::kCoverSurface) ==
              PrepareCover(*picture, window_->Background(layout::kCoverSurface)));

  // Up to twelve entries the arrows stay plain; the thirteenth brings the chevrons and no row.
  const Bitmap plain_up = window_->Background(layout::kPageUpArrow);
  std::string more;
  for (int i = 0; i < 8; ++i) more += album.paths[static_cast<size_t>(i % 4)] + "\n";
  player_->DropFiles(more);
  ASSERT_EQ(player_->PlaylistSize(), 12);
  EXPECT_TRUE(Region(layout::kPageUpArrow) == plain_up);
  const Bitmap twelve_rows = Region(layout::kPlaylistSurface);
  player_->DropFiles(album.paths[0]);
  ASSERT_EQ(player_->PlaylistSize(), 13);
  EXPECT_TRUE(Region(layout::kPlaylistSurface) == twelve_rows);
  const Bitmap up = Region(layout::kPageUpArrow), down = Region(layout::kPageDownArrow);
  for (auto [x, y] : {std::pair{17, 9}, {11, 15}, {23, 15}, {17, 17}, {11, 23}, {23, 23}}) {
    EXPECT_EQ(up.Get(x, y), kText) << "page up " << x << "," << y;
  }
  for (auto [x, y] : {std::pair{17, 17}, {11, 11}, {23, 11}, {17, 25}, {11, 19}, {23, 19}}) {
    EXPECT_EQ(down.Get(x, y), kText) << "page down " << x << "," << y;
  }
  EXPECT_NE(up.Get(17, 5), kText);
}

TEST_F(PlayerWindowTest, DuringARunTheTitleAndTimeLinesMoveAndTheHighlightFollows) {
  Album album;
  rig_.rc.device.Choose(*engine_, 0, u"Virtual DSD output");
  ASSERT_TRUE(rig_.rc.device.Open(window_->NativeHandle()));
  player_->DropFiles(album.folder.path());
  ASSERT_EQ(player_->PlaylistSize(), 4);
  MainLoopModel model(*window_, *player_, rig_.rc.flags, 1);
  model.OnCommand(kSpaceCommand, {});
  ASSERT_NE(rig_.rc.flags.playing.load(), kIdle) << "the run did not start";

  auto title_is = [&](size_t track) {
    Bitmap title = window_->Background(layout::kTitleLine);
    canvas::Canvas(title).Text(8, 2, album.titles[track], Font(), kText);
    return Region(layout::kTitleLine) == title;
  };
  ASSERT_TRUE(Pump(model, 10'000, [&] { return title_is(0); })) << "no title of the first track";
  // The time line moves on while the first track plays.
  std::set<std::vector<uint32_t>> lines;
  Pump(model, 10'000, [&] {
    const Bitmap line = Region(layout::kTimeLine);
    lines.insert(std::vector<uint32_t>(line.data(), line.data() + line.width() * line.height()));
    return title_is(1);
  });
  EXPECT_GE(lines.size(), 2u) << "the time line never changed";
  ASSERT_TRUE(title_is(1)) << "the second track's title never came";
  EXPECT_TRUE(Region(layout::kPlaylistSurface) == ExpectedList(album.titles, 1))
      << "the highlight did not follow the second track";

  // Left to itself the run ends: the track display is blanked, the highlight on the last track.
  ASSERT_TRUE(Pump(model, 20'000, [&] { return rig_.rc.flags.playing.load() == kIdle; }));
  EXPECT_TRUE(Region(layout::kTitleLine) == window_->Background(layout::kTitleLine));
  EXPECT_TRUE(Region(layout::kTimeLine) == window_->Background(layout::kTimeLine));
  EXPECT_TRUE(Region(layout::kPlaylistSurface) == ExpectedList(album.titles, 3));
}

}  // namespace
}  // namespace ax
