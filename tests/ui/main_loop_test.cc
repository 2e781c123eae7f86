// The main event loop's behaviour without a screen: the window and the player are fakes that
// log each call, the press positions are screen coordinates around a window at (100, 50).
#include "ui/main_loop.h"

#include <gtest/gtest.h>

#include "tests/engine/fake_engine.h"
#include "tests/ui/main_loop_fakes.h"
#include "ui/layout.h"

namespace ax {
namespace {

using namespace loop_fakes;

// The player's state before an event: the playing flag, the playlist's size and page, the cover
// mode and the first entry's cover path.
struct State {
  // The default is an idle player with 20 entries on page 0, cover mode on and a picture path for
  // the first entry.
  uint8_t playing = kIdle;
  int32_t size = 20;
  int32_t page = 0;
  uint8_t cover_mode = 1;
  std::string first_cover = "/music/Art/cover.png";
};

class MainLoopTest : public ::testing::Test {
 protected:
  // Resets the log, the flags, the fake player and the window origin to the given state, then
  // builds a new model on them, so each table case starts fresh. paused is set to 1 every time so
  // a test can see PLAY clear it. The previous model is destroyed when the pointer is reassigned.
  MainLoopModel& Model(const State& s) {
    log_.clear();
    flags_.playing = s.playing;
    flags_.paused = 1;
    player_.size = s.size;
    player_.page = s.page;
    player_.first_cover = s.first_cover;
    window_.origin = kOrigin;
    model_ = std::make_unique<MainLoopModel>(window_, player_, flags_, s.cover_mode);
    return *model_;
  }
  // A press at a client point of the window (where it is before any move).
  static Point At(int x, int y) { return {kOrigin.x + x, kOrigin.y + y}; }
  // The middle of layout element id, in screen coordinates for a window at kOrigin.
  static Point Centre(int id) {
    const canvas::Rect r = layout::RectOf(id);
    return At(r.x + r.w / 2, r.y + r.h / 2);
  }

  Log log_;
  FakeWindow window_{log_};
  FakePlayer player_{log_};
  PlaybackFlags flags_;
  std::unique_ptr<MainLoopModel> model_;
};

TEST_F(MainLoopTest, AClickActsOnTheFirstSurfaceUnderThePressWhenItsConditionHolds) {
  const State idle;
  State playing;
  playing.playing = kPlaying;
  State exhausted;
  exhausted.playing = kLastEntryOpened;
  State twelve;
  twelve.size = 12;
  State page1;
  page1.page = 1;
  State no_cover = idle;
  no_cover.first_cover = "abcd";  // 4 characters or fewer name no picture
  State cover_off = idle;
  cover_off.cover_mode = 0;
  struct Case {
    const char* what;
    Point press;
    State state;
    Log log;
  };
  // An empty log means the press did nothing. Playlist rows report y relative to the playlist top
  // at client y 130, so client y 230 gives SelectRowAt 100. The page-up and page-down cases fit
  // twelve rows shown from entry 6 × page, with page-down acting while 6 × page + 12 is below the
  // size. For example, 12 entries on page 0 gives 12 (no move), and 20 entries on page 1 gives 18
  // (move).
  const Case cases[] = {
      {"summary, idle: the first page, then the first entry's cover",
       Centre(layout::kSummarySurface),
       idle,
       {"ShowFirstPage", "show cover /music/Art/cover.png"}},
      {"summary, a first entry without a cover",
       Centre(layout::kSummarySurface),
       no_cover,
       {"ShowFirstPage", "remove cover"}},
      {"summary, cover mode off", Centre(layout::kSummarySurface), cover_off, {"ShowFirstPage"}},
      {"summary while playing: no cover change",
       Centre(layout::kSummarySurface),
       playing,
       {"ShowFirstPage"}},
      {"NEXT", Centre(layout::kNextButton), idle, {"NextTrack"}},
      {"PAUSE, idle", Centre(layout::kPauseButton), idle, {}},
      {"PAUSE, playing", Centre(layout::kPauseButton), playing, {"TogglePause"}},
      {"STOP", Centre(layout::kStopButton), exhausted, {"StopCommand"}},
      {"PLAY, idle: full reset, then a run",
       Centre(layout::kPlayButton),
       idle,
       {"blank track display", "StopRun", "StartRun"}},
      {"PLAY, playing", Centre(layout::kPlayButton), playing, {}},
      {"PLAY, list exhausted", Centre(layout::kPlayButton), exhausted, {}},
      {"OPEN, idle", Centre(layout::kOpenButton), idle, {"EmptyPlaylist", "OpenFilesDialog"}},
      {"OPEN, playing", Centre(layout::kOpenButton), playing, {}},
      {"JOIN, playing", Centre(layout::kJoinButton), playing, {"OpenFilesDialog"}},
      {"fifth row of the playlist", At(30, 130 + 100), idle, {"SelectRowAt 100"}},
      {"the playlist while playing", At(30, 130 + 100), playing, {}},
      {"page-up on page 0", Centre(layout::kPageUpArrow), idle, {}},
      {"page-up on page 1", Centre(layout::kPageUpArrow), page1, {"PreviousPage"}},
      {"page-down, 20 entries", Centre(layout::kPageDownArrow), idle, {"NextPage"}},
      {"page-down, 12 entries", Centre(layout::kPageDownArrow), twelve, {}},
      {"page-down, 20 entries on page 1", Centre(layout::kPageDownArrow), page1, {"NextPage"}},
      {"close mark", Centre(layout::kCloseButton), playing, {"close mark 2"}},
      {"the frame only drags", At(3, 3), idle, {}},
      {"the cover surface is not clicked", Centre(layout::kCoverSurface), idle, {}},
      {"a static piece", At(300, 20), idle, {}},
      {"the column beside the close button", At(473, 20), idle, {}},
      {"the title line", Centre(layout::kTitleLine), idle, {}},
  };
  // press_position records the raw press in every case, including those where nothing acts.
  for (const Case& c : cases) {
    MainLoopModel& model = Model(c.state);
    model.OnLeftPress(c.press);
    EXPECT_EQ(log_, c.log) << c.what;
    EXPECT_EQ(model.press_position(), c.press) << c.what;
  }
  // Page-down on the last page of 20 entries (12 to 19 shown) does nothing.
  State page2;
  // Page 2 of 20 entries: 6 × 2 + 12 = 24 is not below 20, so page-down does nothing.
  page2.page = 2;
  Model(page2).OnLeftPress(Centre(layout::kPageDownArrow));
  EXPECT_EQ(log_, Log{});
  // PLAY clears the paused flag; the close mark ends the loop by path C.
  Model(idle).OnLeftPress(Centre(layout::kPlayButton));
  // Model set paused to 1, so reading 0 here shows the PLAY press cleared it.
  EXPECT_EQ(flags_.paused.load(), 0);
  MainLoopModel& model = Model(idle);
  model.OnLeftPress(Centre(layout::kCloseButton));
  EXPECT_TRUE(model.Done());
  // Ending the loop by the close mark sets the kCloseButton exit, which is distinct from the
  // window's close request.
  EXPECT_EQ(model.exit(), LoopExit::kCloseButton);
}

// The model runs the window's move loop on a press, then tests the press against the surfaces at
// the window's new origin. A drag of (0, d) shifts the press −d in client y: dragging up 36 moves
// it 36 down, from PAUSE's centre onto STOP.
TEST_F(MainLoopTest, ThePressIsTestedWhereTheSurfacesAreAfterTheMove) {
  State playing;
  playing.playing = kPlaying;
  struct Case {
    const char* what;
    Point drag;
    Log log;
  };
  const Case cases[] = {
      {"no move: PAUSE", {0, 0}, {"TogglePause"}},
      {"dragged down 40: the press lands on piece 48", {0, 40}, {}},
      {"dragged up by the distance to STOP", {0, -36}, {"StopCommand"}},
      {"dragged far away: outside the window", {600, 0}, {}},
  };
  for (const Case& c : cases) {
    MainLoopModel& model = Model(playing);
    // Set after Model(), which resets only the origin, so the move loop run by this press applies
    // the drag.
    window_.drag = c.drag;
    model.OnLeftPress(Centre(layout::kPauseButton));
    EXPECT_EQ(log_, c.log) << c.what;
  }
}

TEST_F(MainLoopTest, ADoubleClickActsOnce) {
  MainLoopModel& model = Model(State{});
  model.OnLeftPress(Centre(layout::kNextButton));
  // The double click that follows the press does not repeat NextTrack. It still updates
  // press_position.
  model.OnDoubleClick(At(90, 775));
  EXPECT_EQ(log_, Log{"NextTrack"});
  EXPECT_EQ(model.press_position(), At(90, 775));
}

TEST_F(MainLoopTest, ShortcutsAndMenuCommandsFollowTheCommandTable) {
  const State idle;
  State playing;
  playing.playing = kPlaying;
  State exhausted;
  exhausted.playing = kLastEntryOpened;
  State thirteen;
  thirteen.size = 13;
  State thirteen_page1 = thirteen;
  thirteen_page1.page = 1;
  State twelve;
  twelve.size = 12;
  State cover_off;
  cover_off.cover_mode = 0;
  struct Case {
    int command;
    State state;
    Log log;
  };
  // Every other case uses size 20, so page-down while playing still moves. kSpaceCommand starts a
  // run only when idle and toggles pause in both other states. Entry edits and selection moves act
  // only when idle. Clearing removes the cover only when cover mode is on. Sorting and shuffling
  // act even while playing, and an unknown command does nothing.
  const Case cases[] = {
      {kSpaceCommand, idle, {"StartRun"}},
      {kSpaceCommand, playing, {"TogglePause"}},
      {kSpaceCommand, exhausted, {"TogglePause"}},
      {kNextCommand, idle, {"NextTrack"}},
      {kStopCommand, playing, {"StopCommand"}},
      {kPlayCommand, idle, {"blank track display", "StopRun", "StartRun"}},
      {kPlayCommand, exhausted, {}},
      {kClearCommand, idle, {"remove cover", "EmptyPlaylist"}},
      {kClearCommand, cover_off, {"EmptyPlaylist"}},
      {kClearCommand, playing, {}},
      {kDeleteCommand, idle, {"DeleteCurrentEntry"}},
      {kDeleteCommand, exhausted, {}},
      {kMoveUpCommand, idle, {"MoveCurrentEntryUp"}},
      {kMoveDownCommand, idle, {"MoveCurrentEntryDown"}},
      {kMoveDownCommand, playing, {}},
      {kPageUpCommand, idle, {}},
      {kPageUpCommand, thirteen_page1, {"PreviousPage"}},
      {kPageDownCommand, twelve, {}},
      {kPageDownCommand, thirteen, {"NextPage"}},
      {kPageDownCommand, thirteen_page1, {}},
      {kPageDownCommand, playing, {"NextPage"}},
      {kUpCommand, idle, {"SelectPreviousEntry"}},
      {kDownCommand, idle, {"SelectNextEntry"}},
      {kDownCommand, exhausted, {}},
      {kSortByNameCommand, playing, {"SortByName"}},
      {kSortByRandomCommand, playing, {"Shuffle"}},
      {999, idle, {}},
  };
  for (const Case& c : cases) {
    Model(c.state).OnCommand(c.command, {});
    // int() makes the uint8_t flag print as a number rather than as a character.
    EXPECT_EQ(log_, c.log) << "command " << c.command << ", playing " << int(c.state.playing);
  }
}

TEST_F(MainLoopTest, ThePopupMenuOpensOnlyOverThePlaylist) {
  State playing;
  playing.playing = kPlaying;
  MainLoopModel& model = Model(playing);
  model.OnRightPress(At(200, 200));
  // The press at client (200, 200) is screen (300, 250); the menu is asked for one pixel left of
  // and above it.
  EXPECT_EQ(log_, Log{"menu at 299,249"});
  log_.clear();
  model.OnRightPress(Centre(layout::kPlayButton));
  model.OnRightPress(At(-5, 200));
  EXPECT_EQ(log_, Log{});
  // Ignored right presses still update press_position.
  EXPECT_EQ(model.press_position(), At(-5, 200));
}

TEST_F(MainLoopTest, HoverRedrawsOnlyTheButtonsAndTheCloseMark) {
  MainLoopModel& model = Model(State{});
  for (int id : {33, 34, 32, 35, 36, 37, 30, 67, 44, 47, 69}) {
    model.OnMouseEnter(id);
    model.OnMouseLeave(id);
  }
  // Only ids 32 to 37 and 30 log anything: the six redraw as buttons, and 30 redraws the close
  // mark with 1 on enter and 0 on leave. Ids 67, 44, 47 and 69 log nothing.
  EXPECT_EQ(log_, (Log{"button 33 hover", "button 33 normal", "button 34 hover", "button 34 normal",
                       "button 32 hover", "button 32 normal", "button 35 hover", "button 35 normal",
                       "button 36 hover", "button 36 normal", "button 37 hover", "button 37 normal",
                       "close mark 1", "close mark 0"}));
}

TEST_F(MainLoopTest, TimersMinimiseRestoreDropsAndTheCloseRequest) {
  State playing;
  playing.playing = kPlaying;
  MainLoopModel& model = Model(playing);
  model.OnTimer(kProgressTimer);
  model.OnMinimised();
  EXPECT_TRUE(model.progress_suspended());
  model.OnTimer(kProgressTimer);  // ignored while minimised
  model.OnRestored();
  model.OnTimer(kProgressTimer);
  model.OnMinimised();
  model.OnTimer(kEndOfPlayTimer);  // the end of a run wakes the window again
  EXPECT_FALSE(model.progress_suspended());
  model.OnTimer(121);
  model.OnMinimised();
  model.OnTimer(kMessageTimer);  // a box of the reading thread, shown even while minimised
  model.OnTimer(kStartTimer);    // and a start goes on
  model.OnRestored();
  model.OnFilesDropped("/a/b.dsf\n/a/c");
  // Minimising logs "disable" and suspends progress, and restoring logs "enable". The end-of-play
  // timer logs CheckEndOfRun, then "enable", and lifts the suspension. Timer 121 is ignored. The
  // message and start timers act while minimised.
  EXPECT_EQ(log_, (Log{"UpdateProgress", "disable", "enable", "UpdateProgress", "disable",
                       "CheckEndOfRun", "enable", "disable", "ShowHandedMessages", "ContinueStart",
                       "enable", "DropFiles /a/b.dsf\n/a/c"}));
  EXPECT_FALSE(model.Done());
  model.OnCloseRequest();
  EXPECT_TRUE(model.Done());
  EXPECT_EQ(model.exit(), LoopExit::kCloseRequest);

  // Idle, the progress timer does nothing.
  Model(State{}).OnTimer(kProgressTimer);
  // With the player idle, the progress timer logs nothing.
  EXPECT_EQ(log_, Log{});
}

// CloseDown's order is read from the output library's log length at each call. StopRun sees 0
// entries, so it comes before "Free", and Close sees 1, so it comes between "Free" and
// "Tarn_Free".
TEST(MainLoopEngine, AClosedWindowEndsTheRunFreesTheDeviceClosesThenFreesTheStreamEngine) {
  // The player and the window note where the output library's log stood when they were called.
  testing::FakeOutputLibrary fake({{u"A"}});
  Log log;
  struct Window : FakeWindow {
    Window(Log& log, testing::FakeOutputLibrary& f) : FakeWindow(log), fake(f) {}
    void Close() override { closed_at = fake.log().size(); }
    testing::FakeOutputLibrary& fake;
    size_t closed_at = 0;
  } window(log, fake);
  struct Player : FakePlayer {
    Player(Log& log, testing::FakeOutputLibrary& f) : FakePlayer(log), fake(f) {}
    void StopRun() override { stopped_at = fake.log().size(); }
    testing::FakeOutputLibrary& fake;
    // Starts at 99, so a 0 afterwards proves StopRun was called.
    size_t stopped_at = 99;
  } player(log, fake);
  OutputDevice device;
  // Chooses device 0, "A", so CloseDown has an open device to free.
  device.Choose(fake.entries(), 0, u"A");
  CloseDown(player, device, window);
  EXPECT_EQ(player.stopped_at, 0u);
  EXPECT_EQ(fake.log(), (std::vector<std::string>{"Free", "Tarn_Free"}));
  EXPECT_EQ(window.closed_at, 1u) << "the window closes between the two frees";
}

}  // namespace
}  // namespace ax
