// Adding tracks from real folders of generated files through the real decoder: the extension
// rule, dropped texts, the folder scan, the open-files dialog, and the boxes of refused files.
#include "playlist/adding.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/app/temp_folder.h"
#include "tests/playlist/recording_view.h"
#include "tests/support/real_engine.h"
#include "tools/dsdgen/dsdgen.h"

namespace ax {
namespace {

// The cases fix the rule: the extension is what follows the last dot, and it is empty when a '/'
// or '\\', a space, or the end of the text comes after that dot, or when the dot starts the name.
// A double quote ends the extension only when nothing follows it, so "a.dsf\" x" gives nothing.
// Letter case is kept as written.
TEST(ExtensionOf, TheCharactersAfterTheLastDotOfTheName) {
  struct Case {
    const char* path;
    const char* extension;
  };
  const Case cases[] = {
      {"/m/a.dsf", "dsf"},
      {"/m/A.DFF", "DFF"},
      {"/m/a.b.Dsf", "Dsf"},
      {"/m/Vol.2", "2"},
      {"/m/track.dsf.", ""},       // a trailing dot
      {"/m/.dsf", ""},             // the dot right after a separator
      {"C:\\m\\.dsf", ""},         // either separator
      {".dsf", ""},                // the dot first
      {"/m/Vol.2/track", ""},      // a separator after the dot
      {"/m/Vol.2\\track", ""},     //
      {"/m/my song.dsf", "dsf"},   // a space before the dot is fine
      {"/m/a.d sf", ""},           // one after it is not
      {"/m/a.dsf\"", "dsf"},       // a double quote ends the extension
      {"/m/a.dsf\" x", ""},        // but the space after it still counts
      {"/m/\xC3\x9C.dff", "dff"},  // non-ASCII names
      {"/m/\xC3\x9C.\xC3\xA9", "\xC3\xA9"},
      {"/m/folder", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
}

// Keeps each shown message's text in order, so a test can compare every box of an add as one list.
class RecordingSink : public MessageSink {
 public:
  void Show(const Message& message) override { shown.push_back(message.text); }
  std::vector<std::string> shown;
};

// ChooseFiles records each request and answers `chosen` unchanged. An empty `chosen` is how a test
// plays a cancelled dialog.
class ScriptedWindow : public AddingWindow {
 public:
  std::vector<std::string> ChooseFiles(const FileDialogRequest& request) override {
    requests.push_back(request);
    return chosen;
  }
  // Counts the calls, so tests can check how often the adder let the window take its events.
  void TakePendingEvents() override { ++pumps; }
  std::vector<std::string> chosen;
  std::vector<FileDialogRequest> requests;
  int pumps = 0;
};

class AddingTest : public ::testing::Test {
 protected:
  // RealEngine reports a load failure through `error`. The ASSERT then ends SetUp, so no test body
  // runs against a missing decoder.
  void SetUp() override {
    std::string error;
    engine_ = &testing::RealEngine(&error);
    ASSERT_TRUE(error.empty()) << error;
    probe_.engine = engine_;
    probe_.messages = &sink_;
    // All four rate flags are on, so the device accepts every rate. The test that wants a
    // DSD64-only device sets {1, 0, 0, 0} before its first adder() call.
    probe_.rate_flags = {1, 1, 1, 1};
    probe_.cover_mode = 1;
  }

  // A short mono file at `rate`; folders on the way are made.
  void Track(const std::string& relative, uint32_t rate = dsdgen::kDsd64) {
    dsdgen::FileSpec desc;
    // The container follows from ".dff" or ".DFF" anywhere in the name, so "c.DFF" is written as
    // DFF and every other spelling as DSF.
    desc.container =
        relative.find(".dff") != std::string::npos || relative.find(".DFF") != std::string::npos
            ? dsdgen::Container::kDff
            : dsdgen::Container::kDsf;
    desc.rate = rate;
    desc.channels = 1;
    // About a hundredth of a second, rounded down to a multiple of 8. For a rate of 2822400:
    // 2822400 / 100 = 28224, 28224 / 8 = 3528, and 3528 * 8 = 28224.
    desc.samples = rate / 100 / 8 * 8;
    const std::string path = root() + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(dsdgen::WriteFile(path, dsdgen::MakeFile(desc)));
  }
  // Writes raw bytes, empty by default. These files stand for broken or non-audio entries.
  void File(const std::string& relative, std::vector<uint8_t> bytes = {}) {
    std::filesystem::create_directories(std::filesystem::path(root() + relative).parent_path());
    testing::WriteFile(root() + relative, bytes);
  }

  const std::string& root() const { return folder_.path(); }

  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (int i = 0; i < list_.size(); ++i) titles.push_back(list_.at(i).title);
    return titles;
  }

  // A fresh start: an empty playlist, nothing shown, nothing drawn.
  void Reset() {
    list_.EmptyPlaylist();
    view_.Take();
    sink_.shown.clear();
  }

  const EngineEntries* engine_ = nullptr;
  testing::TempFolder folder_;
  testing::RecordingView view_;
  RecordingSink sink_;
  ScriptedWindow window_;
  PlaybackFlags flags_;
  RateState rates_;
  ProbeSetup probe_;
  // Members are built in declaration order, so view_, flags_ and rates_ already exist when list_
  // is constructed with them.
  Playlist list_{view_, flags_, rates_, 1};
  std::unique_ptr<TrackAdder> adder_;

  // The adder is built on first use, after the test has set probe_, window_ and flags_ as it
  // needs.
  TrackAdder& adder() {
    if (!adder_)
      adder_ = std::make_unique<TrackAdder>(list_, view_, window_, probe_, rates_, flags_);
    return *adder_;
  }
};

TEST_F(AddingTest, DroppedTexts) {
  Track("Album/01.dsf");
  Track("Album/02.DFF");
  // This name is expected in no case's titles, so such files are skipped.
  Track("Album/._01.dsf");  // another system's shadow file
  File("Album/notes.txt");
  Track("Album/sub/03.dsf");
  // A named pipe with a .dsf name is also missing from the titles.
  ASSERT_EQ(mkfifo((root() + "Album/pipe.dsf").c_str(), 0600), 0);
  Track("Vol.2/04.dsf");
  // The literal is split because hex escapes run on over hex digits. "\xC3\x9Cber" would read
  // "\x9Cbe" as one escape.
  Track(
      "\xC3\x9C"
      "ber \xC3\x81lbum/\xC3\x84rger.dsf");
  Track("Loose/a.dsf");
  File("Loose/b.txt");
  Track("Loose/c.DFF");
  Track("Loose/track.dsf.");
  Track("Loose/my song.dsf");
  Track("Loose/say \"hi\".dsf");
  File("Loose/README");

  const std::string r = root();
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> titles;
    bool first_page_shown;
    std::vector<std::string> boxes = {};
  };
  // A dropped text holds one path per line. A single folder is scanned. Several folders add
  // nothing. Among files, those without a DSF or DFF extension are skipped without a box.
  const Case cases[] = {
      {"a folder: its DSF and DFF files, in name order", r + "Album", {"01", "02"}, true},
      {"a folder with a trailing slash", r + "Album/", {"01", "02"}, true},
      {"a folder whose name has a dot", r + "Vol.2", {"04"}, true},
      {"the same with a slash", r + "Vol.2/", {"04"}, true},
      {"a folder with a non-ASCII name",
       r + "\xC3\x9C"
           "ber \xC3\x81lbum",
       {"\xC3\x84rger"},
       true},
      {"two folders add nothing", r + "Album\n" + r + "Vol.2", {}, false},
      {"files in the order dropped, others skipped",
       r + "Loose/c.DFF\n" + r + "Loose/b.txt\n" + r + "Loose/a.dsf",
       {"c", "a"},
       false},
      {"a trailing dot is no extension (alone, it is taken for a folder)",
       r + "Loose/track.dsf.",
       {},
       true},
      {"spaces and quotes in names",
       r + "Loose/my song.dsf\n" + r + "Loose/say \"hi\".dsf",
       {"my song", "say \"hi\""},
       false},
      {"a quote after the extension names no file",
       r + "Loose/a.dsf\"\n" + r + "Loose/a.dsf",
       {"a"},
       false,
       {"Error of the file 'a.dsf\"'"}},
      {"an empty last line", r + "Loose/a.dsf\n", {"a"}, false},
      {"a file without an extension is taken for a folder", r + "Loose/README", {}, true},
      {"nothing", "", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    adder().AddDroppedItems(c.text);
    EXPECT_EQ(Titles(), c.titles);
    EXPECT_EQ(sink_.shown, c.boxes);
    const std::vector<std::string> calls = view_.Take();
    // Only a drop taken as a single folder starts by drawing the first page. That holds even when
    // the folder adds nothing, as with "README" or "track.dsf.".
    EXPECT_EQ(!calls.empty() && calls.front() == "DrawPlaylist", c.first_page_shown);
  }
}

// "2 high" is DSD128 after a DSD64 first track, so it is left out without a box. The broken file
// raises a box, and the scan still reaches "4 low.dff".
TEST_F(AddingTest, AFolderScanGoesOnPastRefusedFilesAndKeepsToTheFirstRate) {
  Track("Mixed/1 low.dsf");
  Track("Mixed/2 high.dsf", dsdgen::kDsd128);
  // These bytes start like a header but end far too early to decode.
  File("Mixed/3 broken.dsf", {'D', 'S', 'D', ' ', 1, 2, 3});
  Track("Mixed/4 low.dff");
  Reset();
  adder().AddFolder(root() + "Mixed/");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"1 low", "4 low"}));
  EXPECT_EQ(sink_.shown, std::vector<std::string>{"Error of the file '3 broken.dsf'"});
  EXPECT_EQ(list_.at(1).extension, "DFF") << "a scanned file's extension is passed upper-cased";
  // Once the scan is done, the view's first call shows the rate of the first track added.
  EXPECT_EQ(view_.Take().front(), "ShowRate(2.8 MHz)");
}

TEST_F(AddingTest, AnAddShowsOneBoxAtMostAndTakesEventsBetweenRefusedFiles) {
  // A device that takes DSD64 only, and a folder of DSD128 files with a broken one among them:
  // one box for the whole add, and the window takes a pending event after every file.
  probe_.rate_flags = {1, 0, 0, 0};
  for (const char* name : {"1.dsf", "2.dsf", "3.dsf", "4.dsf"})
    Track(std::string("High/") + name, dsdgen::kDsd128);
  File("High/5 broken.dsf", {'D', 'S', 'D', ' ', 1, 2, 3});
  Track("High/6 low.dsf");
  Track("Loose/a.dsf", dsdgen::kDsd128);
  Track("Loose/b.dsf", dsdgen::kDsd128);
  window_.chosen = {root() + "Loose/a.dsf", root() + "Loose/b.dsf"};
  struct Case {
    const char* what;
    std::function<void(TrackAdder&)> add;
    std::vector<std::string> titles;
    int refused;
  };
  const std::string r = root();
  const Case cases[] = {
      {"a dropped folder", [&](TrackAdder& a) { a.AddDroppedItems(r + "High"); }, {"6 low"}, 5},
      {"dropped files",
       [&](TrackAdder& a) { a.AddDroppedItems(r + "Loose/a.dsf\n" + r + "Loose/b.dsf"); },
       {},
       2},
      {"the dialog's files", [](TrackAdder& a) { a.OpenAudioFiles(); }, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    c.add(adder());
    EXPECT_EQ(Titles(), c.titles);
    // One box per add, although several files are refused. The broken file in High adds no box of
    // its own.
    EXPECT_EQ(sink_.shown, std::vector<std::string>{"Sample rate is too high."});
    const std::vector<std::string> calls = view_.Take();
    // One event pump per file handled, refused or added. For the folder that is 4 too-high files +
    // 1 broken + 1 added = 6.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "TakePendingEvents"),
              c.refused + static_cast<int>(c.titles.size()));
  }
}

TEST_F(AddingTest, TheDialogsFilesAreAddedInItsOrderKeepingTheWindowAlive) {
  Track("Loose/a.dsf");
  Track("Loose/c.DFF");
  File("Loose/b.txt");
  window_.chosen = {root() + "Loose/c.DFF", root() + "Loose/b.txt", root() + "Loose/a.dsf"};

  Reset();
  adder().OpenAudioFiles();  // JOIN
  EXPECT_EQ(Titles(), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(list_.at(0).extension, "DFF");
  // Three files chosen, two pumps: the pumps come between files, not before the first. "b.txt" is
  // skipped but still counts.
  EXPECT_EQ(window_.pumps, 2) << "all pending events before each further file";
  ASSERT_EQ(window_.requests.size(), 1u);
  // One dialog per call. The request carries the title, the filters and the patterns shown here.
  EXPECT_EQ(
      window_.requests[0],
      (FileDialogRequest{"Open Audio files", "*.*", "*.DSF,*.DFF", {"*.DSF", "*.DFF"}, true}));

  // JOIN during a run appends; OPEN during a run does nothing at all.
  flags_.playing = kPlaying;
  adder().OpenAudioFiles();
  // During a run JOIN adds "c" and "a" again: 2 + 2 = 4.
  EXPECT_EQ(list_.size(), 4);
  adder().EmptyAndOpenAudioFiles();
  EXPECT_EQ(list_.size(), 4);
  // OPEN during a run does not even open the dialog, so requests stays at 2.
  EXPECT_EQ(window_.requests.size(), 2u);

  // OPEN while idle empties the playlist first.
  flags_.playing = kIdle;
  window_.chosen = {root() + "Loose/a.dsf"};
  adder().EmptyAndOpenAudioFiles();
  EXPECT_EQ(Titles(), std::vector<std::string>{"a"});

  // A cancelled dialog adds nothing.
  window_.chosen.clear();
  adder().OpenAudioFiles();
  EXPECT_EQ(list_.size(), 1);
  EXPECT_TRUE(sink_.shown.empty());
}

// The command line's, a second copy's and the player controls' paths: files and folders alike,
// in their order, several folders too (unlike a drop), also during a run; the answer is where
// the first added track landed.
TEST_F(AddingTest, PathsFromOutsideAreAddedInTheirOrder) {
  Track("Album/01.dsf");
  Track("Album/02.DFF");
  Track("Vol.2/04.dsf");
  Track("Loose/a.dsf");
  File("Loose/b.txt");
  const std::string r = root();
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::vector<std::string> titles;
    int32_t first;
    std::vector<std::string> boxes = {};
  };
  const Case cases[] = {
      {"files and folders in the order given",
       {r + "Loose/a.dsf", r + "Album/", r + "Vol.2"},
       {"x", "a", "01", "02", "04"},
       1},
      {"the same folder twice", {r + "Vol.2", r + "Vol.2/"}, {"x", "04", "04"}, 1},
      {"nothing playable", {r + "Loose/b.txt", r + "Loose"}, {"x", "a"}, 1},
      {"nothing at all", {r + "Loose/b.txt"}, {"x"}, -1},
      {"a path that is not there", {r + "gone.dsf"}, {"x"}, -1, {"Error of the file 'gone.dsf'"}},
  };
  Track("x.dsf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // Every case starts from "x" at index 0. A later add that adds anything answers 1, one that
    // adds nothing answers -1.
    adder().AddPaths({r + "x.dsf"});
    // Zeroed so that only the pumps of the call under test are counted.
    window_.pumps = 0;
    flags_.playing = kPlaying;  // also during a run
    EXPECT_EQ(adder().AddPaths(c.paths), c.first);
    flags_.playing = kIdle;
    EXPECT_EQ(Titles(), c.titles);
    EXPECT_EQ(sink_.shown, c.boxes);
    // One pump between each two given paths: none for a single path.
    EXPECT_EQ(window_.pumps, static_cast<int>(c.paths.size()) - 1);
  }
}

TEST_F(AddingTest, InCoverModeTracksCarryTheirFoldersCoverAndTheFirstShowsIt) {
  Track("Album/01.dsf");
  Track("Album/02.dsf");
  File("Album/Art/Cover.JPG");
  Track("Other/03.dsf");
  Reset();
  adder().AddDroppedItems(root() + "Album");
  // "Other" holds no picture, so 03 carries an empty cover path.
  adder().AddDroppedItems(root() + "Other/03.dsf");
  ASSERT_EQ(list_.size(), 3);
  EXPECT_EQ(list_.at(0).cover_path, root() + "Album/Art/Cover.JPG");
  EXPECT_EQ(list_.at(1).cover_path, root() + "Album/Art/Cover.JPG");
  EXPECT_EQ(list_.at(2).cover_path, "");
  const std::vector<std::string> calls = view_.Take();
  // The picture is shown once for the whole add of Album, not once per track.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowCover(" + root() + "Album/Art/Cover.JPG)"),
            1);

  // A later add sees the folder as it is then.
  std::filesystem::remove(root() + "Album/Art/Cover.JPG");
  adder().AddDroppedItems(root() + "Album/01.dsf");
  // Index 3 is the fourth track, added after the picture was deleted.
  EXPECT_EQ(list_.at(3).cover_path, "");
}

}  // namespace
}  // namespace ax
