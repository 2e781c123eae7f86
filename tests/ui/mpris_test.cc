// The desktop's player controls without a bus: each method against the main loop's own
// commands in every playback state (the loop's fakes log what reaches the player and the
// window), the properties as the controls read them, what PropertiesChanged tells, and the
// file URIs they speak in.
#include "ui/mpris.h"

#include <gtest/gtest.h>

#include "tests/ui/main_loop_fakes.h"

namespace ax {
namespace {

using namespace loop_fakes;
using platform::BusDict;
using platform::BusObjectPath;
using platform::BusValue;

// FakeDesktop answers the model's reads from public fields the test sets: Heard and PlaylistSize
// return them as they are. AddPaths, SelectEntry and RaiseAndRestore only append a line to the log
// shared with FakeWindow and FakePlayer, so one log shows the order of calls across all three
// fakes.
class FakeDesktop : public DesktopPlayer, public DesktopWindow {
 public:
  explicit FakeDesktop(Log& log) : log_(log) {}
  std::optional<HeardTrack> heard;
  int32_t size = 0;
  int32_t first_added = -1;  // what AddPaths answers

  std::optional<HeardTrack> Heard() const override { return heard; }
  int32_t PlaylistSize() const override { return size; }
  // Paths are joined with single spaces, so {"/a.dsf", "/b"} logs "AddPaths /a.dsf /b", the exact
  // line the cases below expect.
  int32_t AddPaths(const std::vector<std::string>& paths) override {
    std::string line = "AddPaths";
    for (const std::string& p : paths) line += " " + p;
    log_.push_back(line);
    return first_added;
  }
  void SelectEntry(int32_t index) override { log_.push_back("SelectEntry " + std::to_string(index)); }
  void RaiseAndRestore() override { log_.push_back("raise"); }

 private:
  Log& log_;
};

// In paused, playing is still kPlaying and only paused is 1, so paused is a flag on top of playing
// rather than a playing value of its own.
struct State {
  const char* name;
  uint8_t playing;
  uint8_t paused;
};
constexpr State kIdleState{"idle", kIdle, 0};
constexpr State kPlayingState{"playing", kPlaying, 0};
constexpr State kPausedState{"paused", kPlaying, 1};
constexpr State kLastState{"last entry opened", kLastEntryOpened, 0};

class MprisTest : public ::testing::Test {
 protected:
  // Clears the log so each case sees only what its own call produced, then builds a fresh loop and
  // model over the same fakes; desktop_ is not reset, so fields a test sets on it before or after
  // this call stay in force.
  MprisModel& Model(const State& s, uint8_t cover_mode = 1) {
    log_.clear();
    flags_.playing = s.playing;
    flags_.paused = s.paused;
    loop_ = std::make_unique<MainLoopModel>(window_, player_, flags_, cover_mode);
    model_ = std::make_unique<MprisModel>(*loop_, flags_, desktop_, desktop_, cover_mode);
    return *model_;
  }

  // Shared by reference with all three fakes, so entries appear in the order the calls were made
  // across them.
  Log log_;
  FakeWindow window_{log_};
  FakePlayer player_{log_};
  FakeDesktop desktop_{log_};
  PlaybackFlags flags_;
  std::unique_ptr<MainLoopModel> loop_;
  std::unique_ptr<MprisModel> model_;
};

// Each MPRIS method is compared with what the main loop's matching key or click logs in each
// state; an empty expected log means the method does nothing in that state.
TEST_F(MprisTest, EachMethodIsItsKeyUnderItsConditions) {
  using Method = void (MprisModel::*)();
  // Clicking PLAY while idle blanks the track display, stops any run and starts a fresh one.
  const Log play_click = {"blank track display", "StopRun", "StartRun"};
  struct Case {
    const char* method;
    Method call;
    State state;
    Log expected;
  };
  const Case cases[] = {
      {"PlayPause", &MprisModel::PlayPause, kIdleState, {"StartRun"}},  // Space
      {"PlayPause", &MprisModel::PlayPause, kPlayingState, {"TogglePause"}},
      {"PlayPause", &MprisModel::PlayPause, kPausedState, {"TogglePause"}},
      {"Play", &MprisModel::Play, kIdleState, play_click},  // PLAY: a fresh run
      {"Play", &MprisModel::Play, kPlayingState, {}},
      {"Play", &MprisModel::Play, kPausedState, {"TogglePause"}},  // resumes
      {"Play", &MprisModel::Play, kLastState, {}},
      {"Pause", &MprisModel::Pause, kIdleState, {}},
      {"Pause", &MprisModel::Pause, kPlayingState, {"TogglePause"}},
      {"Pause", &MprisModel::Pause, kPausedState, {}},  // never resumes
      {"Pause", &MprisModel::Pause, kLastState, {"TogglePause"}},
      {"Stop", &MprisModel::Stop, kIdleState, {"StopCommand"}},  // S: its own conditions inside
      {"Stop", &MprisModel::Stop, kPausedState, {"StopCommand"}},
      {"Next", &MprisModel::Next, kIdleState, {"NextTrack"}},  // N: likewise
      {"Next", &MprisModel::Next, kLastState, {"NextTrack"}},
      {"Raise", &MprisModel::Raise, kPlayingState, {"raise"}},
      {"Quit", &MprisModel::Quit, kPlayingState, {"close mark 2"}},  // pressed, as clicked
  };
  // The method is called through its member pointer on a model built anew for the case, so no
  // flags or log carry over from the case before.
  for (const Case& c : cases) {
    (Model(c.state).*c.call)();
    EXPECT_EQ(log_, c.expected) << c.method << " while " << c.state.name;
  }
  // Quit is run again outside the table because the loop's exit reason does not show in the log.
  Model(kPlayingState).Quit();
  EXPECT_EQ(loop_->exit(), LoopExit::kCloseButton) << "Quit takes the close mark's way out";
}

// OpenPaths selects the first added entry and starts a run only when idle and AddPaths answered an
// index; -1 means nothing was accepted, so nothing follows the add. HandOver raises the window
// first and then does the same as OpenPaths.
TEST_F(MprisTest, PathsAreAddedAndPlayedFromTheFirstWhenIdle) {
  struct Case {
    const char* what;
    State state;
    int32_t first_added;
    bool hand_over;
    Log expected;
  };
  const Case cases[] = {
      {"idle: the first added becomes current, PLAY starts",
       kIdleState, 7, false,
       {"AddPaths /a.dsf /b", "SelectEntry 7", "blank track display", "StopRun", "StartRun"}},
      {"during a run: only added", kPlayingState, 7, false, {"AddPaths /a.dsf /b"}},
      {"paused: only added", kPausedState, 7, false, {"AddPaths /a.dsf /b"}},
      {"nothing accepted", kIdleState, -1, false, {"AddPaths /a.dsf /b"}},
      {"a second copy's: the window first",
       kIdleState, 0, true,
       {"raise", "AddPaths /a.dsf /b", "SelectEntry 0", "blank track display", "StopRun",
        "StartRun"}},
  };
  for (const Case& c : cases) {
    MprisModel& m = Model(c.state);
    // Set after Model; the fake reads this field when AddPaths is called, so the order does not
    // matter.
    desktop_.first_added = c.first_added;
    if (c.hand_over) {
      m.HandOver({"/a.dsf", "/b"});
    } else {
      m.OpenPaths({"/a.dsf", "/b"});
    }
    EXPECT_EQ(log_, c.expected) << c.what;
  }
}

// The length is 245,000,000 microseconds, 245 s, and the position 61,500,000, 61.5 s. The index 12
// becomes the track id /org/ardentx/track/12, and the space in "A b" becomes %20 in both URLs.
TEST_F(MprisTest, PropertiesAsTheControlsReadThem) {
  const HeardTrack heard{12, "Slow Machine", "/m/A b/03.dsf", "/m/A b/Art/cover.png",
                         245'000'000, 61'500'000};
  const BusDict metadata = {{"mpris:trackid", BusObjectPath{"/org/ardentx/track/12"}},
                            {"xesam:title", std::string("Slow Machine")},
                            {"mpris:length", int64_t{245'000'000}},
                            {"xesam:url", std::string("file:///m/A%20b/03.dsf")},
                            {"mpris:artUrl", std::string("file:///m/A%20b/Art/cover.png")}};
  // Dropping the last entry removes mpris:artUrl, so this relies on artUrl being listed last in
  // metadata.
  BusDict without_cover = metadata;
  without_cover.pop_back();
  struct Case {
    const char* what;
    State state;
    int32_t size;
    uint8_t cover_mode;
    std::string cover_path;
    std::vector<std::pair<const char*, BusValue>> expected;
  };
  // Each case checks only the properties it lists. Metadata stays empty while idle even though
  // heard is set, so it follows the playing state, not Heard alone.
  const Case cases[] = {
      {"idle and empty", kIdleState, 0, 1, heard.cover_path,
       {{"PlaybackStatus", std::string("Stopped")},
        {"Metadata", BusDict{}},
        {"Position", int64_t{0}},
        {"CanPlay", false},
        {"CanPause", false},
        {"CanGoNext", false}}},
      {"idle with tracks", kIdleState, 3, 1, heard.cover_path,
       {{"CanPlay", true}, {"CanPause", false}, {"Metadata", BusDict{}}}},
      {"playing", kPlayingState, 3, 1, heard.cover_path,
       {{"PlaybackStatus", std::string("Playing")},
        {"Metadata", metadata},
        {"Position", int64_t{61'500'000}},
        {"CanPlay", true},
        {"CanPause", true},
        {"CanGoNext", true}}},
      {"paused", kPausedState, 3, 1, heard.cover_path,
       {{"PlaybackStatus", std::string("Paused")}, {"CanPause", true}}},
      {"the last entry opened: still playing", kLastState, 3, 1, heard.cover_path,
       {{"PlaybackStatus", std::string("Playing")}}},
      {"covers off", kPlayingState, 3, 0, heard.cover_path, {{"Metadata", without_cover}}},
      {"no cover found", kPlayingState, 3, 1, "", {{"Metadata", without_cover}}},
  };
  // heard is reset from the constant each time and only its cover path changed, so an empty cover
  // path drops artUrl just as cover mode 0 does.
  for (const Case& c : cases) {
    desktop_.size = c.size;
    desktop_.heard = heard;
    desktop_.heard->cover_path = c.cover_path;
    MprisModel& m = Model(c.state, c.cover_mode);
    for (const auto& [property, value] : c.expected) {
      EXPECT_EQ(m.Get(kMprisPlayerInterface, property), value) << c.what << ": " << property;
    }
  }

  // Played past the end (the run's last moments): the position stops at the length.
  desktop_.heard->played_us = heard.length_us + 5;
  // Played is 245,000,005 us against a length of 245,000,000, and Position answers 245,000,000.
  EXPECT_EQ(Model(kPlayingState).Get(kMprisPlayerInterface, "Position"),
            BusValue(heard.length_us));
  // The fixed ones.
  MprisModel& m = Model(kPlayingState);
  // These do not depend on the state; all of them come from a playing model.
  const std::vector<std::pair<const char*, BusValue>> fixed = {
      {"Rate", 1.0},           {"MinimumRate", 1.0}, {"MaximumRate", 1.0},
      {"Volume", 1.0},         {"CanSeek", false},   {"CanGoPrevious", false},
      {"CanControl", true},
  };
  for (const auto& [property, value] : fixed) {
    EXPECT_EQ(m.Get(kMprisPlayerInterface, property), value) << property;
  }
  const std::vector<std::pair<const char*, BusValue>> root = {
      {"Identity", std::string("Ardent X")},
      {"DesktopEntry", std::string("ardent-x")},
      {"CanQuit", true},
      {"CanRaise", true},
      {"HasTrackList", false},
      {"SupportedUriSchemes", std::vector<std::string>{"file"}},
      {"SupportedMimeTypes", std::vector<std::string>{"audio/x-dsf", "audio/x-dff"}},
  };
  for (const auto& [property, value] : root) {
    EXPECT_EQ(m.Get(kMprisRootInterface, property), value) << property;
  }
}

// ChangedPlayerProperties compares with the previous look. Going from idle to playing changes the
// status, Metadata (empty to filled), CanGoNext and CanPause, in that order; CanPlay is left out
// because a playlist of 2 already made it true.
TEST_F(MprisTest, ChangesAreToldOnceAndPositionNever) {
  desktop_.size = 2;
  desktop_.heard = HeardTrack{2, "a", "/a.dsf", "", 1'000'000, 0};
  MprisModel& m = Model(kIdleState);
  EXPECT_TRUE(m.ChangedPlayerProperties().empty()) << "the first look only takes note";
  // Changed after Model; the result below shows the model reading flags_ at each look.
  flags_.playing = kPlaying;
  EXPECT_EQ(m.ChangedPlayerProperties(),
            (std::vector<std::string>{"PlaybackStatus", "Metadata", "CanGoNext", "CanPause"}));
  desktop_.heard->played_us = 500'000;
  EXPECT_TRUE(m.ChangedPlayerProperties().empty()) << "the position moved: nothing to tell";
  flags_.paused = 1;
  // Pausing changes only the status; CanPause is true both while playing and while paused.
  EXPECT_EQ(m.ChangedPlayerProperties(), std::vector<std::string>{"PlaybackStatus"});
  desktop_.heard = HeardTrack{4, "b", "/b.dsf", "", 2'000'000, 0};
  EXPECT_EQ(m.ChangedPlayerProperties(), std::vector<std::string>{"Metadata"});
  EXPECT_TRUE(m.ChangedPlayerProperties().empty());
}

TEST(FileUri, PathsAndUrisBothWays) {
  // Space, '#', '%' and the two bytes \xC3\xBC are percent-encoded byte by byte; the next line
  // shows letters, digits, '-', '_', '.', '~' and '/' kept as they are.
  EXPECT_EQ(FileUri("/m/A b/\xC3\xBC#1%.dsf"), "file:///m/A%20b/%C3%BC%231%25.dsf");
  EXPECT_EQ(FileUri("/a-b_c.d~e/F9"), "file:///a-b_c.d~e/F9");
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // Accepted: an empty or localhost host, the scheme in any case, raw spaces and an escaped slash.
  // Rejected: another host, other schemes, a single-slash form, an empty path, short or non-hex
  // escapes, and an escaped NUL.
  const Case cases[] = {
      {"file:///m/A%20b/%C3%BC%231%25.dsf", "/m/A b/\xC3\xBC#1%.dsf"},
      {"file:///m/A b/x.dsf", "/m/A b/x.dsf"},  // unescaped, as some clients send it
      {"file://localhost/m/x.dff", "/m/x.dff"},
      {"FILE:///m/x.dsf", "/m/x.dsf"},
      {"file:///m/a%2fb", "/m/a/b"},
      {"file:///", "/"},
      {"file://server/m/x.dsf", std::nullopt},  // another machine's
      {"http://example.org/x.dsf", std::nullopt},
      {"file:/m/x.dsf", std::nullopt},
      {"file://", std::nullopt},
      {"file:///m/x%2", std::nullopt},
      {"file:///m/x%zz", std::nullopt},
      {"file:///m/x%00.dsf", std::nullopt},  // a NUL would cut the path short
  };
  for (const Case& c : cases) EXPECT_EQ(PathFromFileUri(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace ax
