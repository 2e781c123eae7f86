// Probing real DSF and DFF files through the real decoder and stream engine: the records'
// texts and numbers exactly, the refusals with their boxes (or none), the rate lock and the
// track ids. The display title is the playlist's answer (the hooks').
#include "playback/probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/app/temp_folder.h"
#include "tests/playback/support/playback_fakes.h"
#include "tests/support/real_engine.h"
#include "tools/dsdgen/dsdgen.h"

namespace ax {
namespace {

// Test double for the probe's hooks: it records each cover lookup and each rate text shown, so
// tests can check what the probe passed to them and how often.
class RecordingHooks : public ProbeHooks {
 public:
  std::string FindCover(const std::string& track_path) override {
    covers_asked.push_back(track_path);
    // Every lookup gets the same fixed path; the cover test compares the record's cover with it.
    return cover_answer;
  }
  void ShowRate(const std::string& text) override { rates_shown.push_back(text); }
  // The playlist cuts long titles to its rows' width; here a title longer than 42 characters
  // shows its first 12, so that the record plainly carries the hooks' answer.
  std::string DisplayTitle(const std::string& title) override {
    return title.size() > 42 ? title.substr(0, 12) : title;
  }
  std::vector<std::string> covers_asked;
  std::vector<std::string> rates_shown;
  std::string cover_answer = "/music/Art/cover.png";
};

// The box expected when a file's rate is above what the rate flags allow; it is compared whole
// with the sink's messages, so every field must match.
const Message kRateTooHigh{"DSD Native", "Sample rate is too high.", MessageIcon::kInformation,
                           true};
// The box expected for a file the decoder refuses; its text holds only the file name after the
// last slash, not the full path.
Message FileError(const std::string& name) {
  return {"Error", "Error of the file '" + name + "'", MessageIcon::kError, true};
}

class ProbeTest : public ::testing::Test {
 protected:
  // Each test gets the shared real engine. A non-empty error string means the engine could not be
  // loaded, and the test stops here. All four rate flags are on, so by default no rate is refused.
  void SetUp() override {
    std::string error;
    engine_ = &testing::RealEngine(&error);
    ASSERT_TRUE(error.empty()) << error;
    setup_.engine = engine_;
    setup_.messages = &sink_;
    setup_.hooks = &hooks_;
    setup_.rate_flags = {1, 1, 1, 1};
  }

  // A mono file of `seconds` at `rate` in the test folder; answers its path.
  std::string Write(const std::string& name, dsdgen::Container container, uint32_t rate,
                    double seconds) {
    dsdgen::FileSpec desc;
    desc.container = container;
    desc.rate = rate;
    desc.channels = 1;
    // The sample count is rounded down to a multiple of 8, whole bytes of one-bit samples. DSD64
    // for 0.01 s gives 2,822,400 × 0.01 = 28,224, which is already a multiple of 8.
    desc.samples = static_cast<uint64_t>(rate * seconds) / 8 * 8;
    const std::string path = folder_.path() + name;
    EXPECT_TRUE(dsdgen::WriteFile(path, dsdgen::MakeFile(desc)));
    return path;
  }

  std::optional<PlaylistRecord> Probe(const std::string& path, const std::string& extension) {
    // rates_ lives for the whole test, so the rate lock and the id counter carry from one probe to
    // the next unless a test resets them.
    return ProbeTrack(setup_, rates_, path, extension);
  }

  const EngineEntries* engine_ = nullptr;
  testing::RecordingSink sink_;
  RecordingHooks hooks_;
  ProbeSetup setup_;
  RateState rates_;
  testing::TempFolder folder_;
};

TEST_F(ProbeTest, GeneratedFilesAtEveryRateInBothContainers) {
  // 1.25 s at every rate: the measuring stream holds 110,250 frames of 4 bytes, whatever the
  // rate, so the byte length and the time are the same; the rate label shows the rate.
  struct Case {
    const char* name;
    const char* extension;
    dsdgen::Container container;
    uint32_t rate;
    const char* rate_text;
  };
  const Case cases[] = {
      {"01 Intro.dsf", "dsf", dsdgen::Container::kDsf, dsdgen::kDsd64, "2.8 MHz"},
      {"02 Zweiter Satz.DSF", "DSF", dsdgen::Container::kDsf, dsdgen::kDsd128, "5.6 MHz"},
      {"03 Caf\xC3\xA9.dsf", "dsf", dsdgen::Container::kDsf, dsdgen::kDsd256, "11.3 MHz"},
      {"04.x.dsf", "dsf", dsdgen::Container::kDsf, dsdgen::kDsd512, "22.6 MHz"},
      {"05 Finale.dff", "dff", dsdgen::Container::kDff, dsdgen::kDsd64, "2.8 MHz"},
      {"06 Coda.Dff", "Dff", dsdgen::Container::kDff, dsdgen::kDsd128, "5.6 MHz"},
      {"07 Reprise.dff", "dff", dsdgen::Container::kDff, dsdgen::kDsd256, "11.3 MHz"},
      {"08 Envoi.DFF", "DFF", dsdgen::Container::kDff, dsdgen::kDsd512, "22.6 MHz"},
  };
  int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.container, c.rate, 1.25);
    // Only the two rates are cleared and the id counter keeps running, so the expected ids go 2,
    // 4, … 16 over the eight files.
    rates_.playlist_rate = rates_.run_rate = 0;  // as an emptied playlist
    hooks_.rates_shown.clear();
    const std::optional<PlaylistRecord> r = Probe(path, c.extension);
    ASSERT_TRUE(r);
    // The title is the name without its last four characters, the dot and the three-letter
    // extension: "01 Intro.dsf" gives "01 Intro".
    const std::string title = std::string(c.name).substr(0, std::string(c.name).size() - 4);
    // Each accepted track moves the counter on by 2 from 0, so the first id is 2.
    id += 2;
    const PlaylistRecord expected{
        path, title, c.extension, title, "  0:01", 882'000, id, static_cast<int32_t>(c.rate), ""};
    EXPECT_EQ(*r, expected);
    EXPECT_EQ(hooks_.rates_shown, std::vector<std::string>{c.rate_text});
    EXPECT_EQ(rates_.playlist_rate, static_cast<int32_t>(c.rate));
    // The run rate is 88,200 whatever the file's rate, while the playlist rate takes the file's
    // own.
    EXPECT_EQ(rates_.run_rate, 88'200);
  }
  EXPECT_TRUE(sink_.shown().empty());
}

// DST-compressed files show the duration of their frames (1/75 s each), as the playlist and the
// total length use it.
TEST_F(ProbeTest, DstFilesShowTheDurationOfTheirFrames) {
  struct Case {
    const char* name;
    uint32_t rate;
    uint64_t frames;
    const char* time_text;
  };
  const Case cases[] = {
      {"long.dff", dsdgen::kDsd64, 65 * 75 + 10, "  1:05"},
      {"short.dff", dsdgen::kDsd128, 74, "  0:00"},
      {"two.dff", dsdgen::kDsd256, 150, "  0:02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dsdgen::FileSpec desc;
    desc.container = dsdgen::Container::kDff;
    desc.rate = c.rate;
    desc.channels = 1;
    // Samples per channel are the frame count times the bytes one DST frame covers at this rate,
    // times 8 one-bit samples per byte.
    desc.samples = c.frames * dsdgen::DstFrameBytes(c.rate) * 8;
    desc.dst.enabled = true;
    desc.dst.shape.kind = dsdgen::DstFrameKind::kPlain;  // quick to make; the length is the same
    const std::string path = folder_.path() + c.name;
    ASSERT_TRUE(dsdgen::WriteFile(path, dsdgen::MakeFile(desc)));
    rates_ = RateState{};
    const std::optional<PlaylistRecord> r = Probe(path, "dff");
    ASSERT_TRUE(r);
    // The time is truncated to whole seconds: 4,885 frames are 65.13 s, shown as "  1:05", and 74
    // frames are just under 1 s, shown as "  0:00".
    EXPECT_EQ(r->time_text, c.time_text);
    // The byte length depends only on the frame count, not the rate. For 150 frames, 2 × 150 ×
    // 88,200 / 75 × 4 = 1,411,200. The operators run left to right in 64 bits, so the division
    // truncates after the multiplications.
    EXPECT_EQ(r->byte_length, static_cast<int64_t>(2 * c.frames * 88'200 / 75 * 4));
    EXPECT_EQ(r->dsd_rate, static_cast<int32_t>(c.rate));
  }
  EXPECT_TRUE(sink_.shown().empty());
}

// Files other projects committed: what each becomes in the playlist, or which box refuses it.
TEST_F(ProbeTest, ExternalFiles) {
  // The folder comes from the environment. Without it, or without its SOURCES.md, the test is
  // skipped rather than failed.
  const char* root = std::getenv("AX_EXTERNAL_TESTDATA");
  if (!root || !std::filesystem::exists(std::string(root) + "/SOURCES.md")) {
    GTEST_SKIP() << "the external sample files (../shared/testdata/external) are not here";
  }
  struct Case {
    const char* file;
    bool accepted;
    const char* time_text = "";
    int64_t byte_length = 0;
    int32_t dsd_rate = 0;
  };
  const Case cases[] = {
      {"atldotnet/adgpp_PLAY_01_05.dsf", false},  // not DSD at all
      {"atldotnet/dff.dff", true, "  0:00", 35'280, 2'822'400},
      {"beets/full.dsf", true, "  0:00", 7'056, 5'644'800},
      {"beets/unparseable.dsf", true, "  0:00", 0, 2'822'400},  // no samples
      {"dhowden-tag/sample.dsf", true, "  0:01", 1'036'184, 2'822'400},
      {"dsd2dxd/1kHz_mono_brokenid3.dsf", true, "  0:05", 3'528'000, 2'822'400},
      {"dsd2dxd/1kHz_stereo_i_brokenid3.dff", true, "  0:03", 2'116'800, 2'822'400},
      {"lofty-rs-pr598/full_test.dff", true, "  0:00", 2'752, 2'822'400},
      {"lofty-rs-pr598/full_test.dsf", true, "  0:01", 705'600, 2'822'400},
      {"music-metadata/2L-110_stereo-5644k-1b_04_0.1-sec.dsf", true, "  0:00", 70'560, 5'644'800},
      {"mutagen/5644800-2ch-s01-silence-dst.dff", true, "  0:00", 0, 5'644'800},  // DST, no frames
      {"mutagen/5644800-2ch-s01-silence.dff", true, "  0:00", 7'056, 5'644'800},
      {"taglib-sharp/a.dsf", false},  // zero bytes
      {"taglib/empty.dsf", true, "  0:00", 0, 2'822'400},
      {"taglib/empty10ms.dff", true, "  0:00", 7'056, 2'822'400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(root) + "/" + c.file;
    // Each file starts from a fresh rate state, so no earlier file's rate locks the playlist
    // against the next one.
    rates_ = RateState{};
    sink_.Clear();
    // The extension is the last three characters of the path, which holds for every file listed.
    const std::string extension = path.substr(path.size() - 3);
    const std::optional<PlaylistRecord> r = Probe(path, extension);
    const std::string name = path.substr(path.rfind('/') + 1);
    if (!c.accepted) {
      EXPECT_FALSE(r);
      EXPECT_EQ(sink_.shown(), std::vector<Message>{FileError(name)});
      // A refused file takes no id: the counter stays at 0.
      EXPECT_EQ(rates_.track_id_counter, 0);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_TRUE(sink_.shown().empty());
    EXPECT_EQ(r->title, name.substr(0, name.size() - 4));
    EXPECT_EQ(r->time_text, c.time_text);
    EXPECT_EQ(r->byte_length, c.byte_length);
    EXPECT_EQ(r->dsd_rate, c.dsd_rate);
  }
}

TEST_F(ProbeTest, RatesAboveTheDeviceAreRefusedWithABoxOtherExtensionsSilently) {
  const std::string dsd512 = Write("high.dsf", dsdgen::Container::kDsf, dsdgen::kDsd512, 0.01);
  const std::string dsd256 = Write("mid.dsf", dsdgen::Container::kDsf, dsdgen::kDsd256, 0.01);
  const std::string dsd64 = Write("low.dsf", dsdgen::Container::kDsf, dsdgen::kDsd64, 0.01);
  struct Case {
    // The cases fit one flag per rate from DSD64 upward: {1,1,1,0} refuses DSD512 but takes
    // DSD256, {1,0,0,0} refuses DSD256, and all zeros refuse even DSD64.
    std::array<uint8_t, 4> flags;
    std::string path;
    std::string extension;
    bool accepted;
    std::vector<Message> boxes;
  };
  const Case cases[] = {
      {{1, 1, 1, 0}, dsd512, "dsf", false, {kRateTooHigh}},
      {{1, 1, 1, 0}, dsd256, "dsf", true, {}},  // the highest rate itself is fine
      {{1, 0, 0, 0}, dsd256, "dsf", false, {kRateTooHigh}},
      {{0, 0, 0, 0}, dsd64, "dsf", false, {kRateTooHigh}},  // a device without DSD
      {{1, 1, 1, 1}, dsd64, "Dsf", true, {}},
      {{1, 1, 1, 1}, dsd64, "dsd", false, {}},  // not probed at all
      {{1, 1, 1, 1}, dsd64, "", false, {}},
      {{1, 1, 1, 1}, folder_.path() + "gone.dff", "dff", false, {FileError("gone.dff")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as " + c.extension);
    setup_.rate_flags = c.flags;
    rates_ = RateState{};
    sink_.Clear();
    EXPECT_EQ(Probe(c.path, c.extension).has_value(), c.accepted);
    EXPECT_EQ(sink_.shown(), c.boxes);
    // A refusal, whether boxed or silent, leaves the playlist rate, the run rate and the id
    // counter at 0.
    if (!c.accepted) {
      EXPECT_EQ(rates_.playlist_rate, 0);
      EXPECT_EQ(rates_.run_rate, 0);
      EXPECT_EQ(rates_.track_id_counter, 0);
    }
  }
}

TEST_F(ProbeTest, TheFirstRateLocksThePlaylistAndEveryAcceptedTrackGetsANewId) {
  const std::string a = Write("a.dsf", dsdgen::Container::kDsf, dsdgen::kDsd64, 0.01);
  const std::string b = Write("b.dff", dsdgen::Container::kDff, dsdgen::kDsd128, 0.01);
  const std::string c = Write("c.dff", dsdgen::Container::kDff, dsdgen::kDsd64, 0.01);

  EXPECT_EQ(Probe(a, "dsf")->track_id, 2);
  // b is DSD128 while the playlist is locked at DSD64. It gets no box and takes no id, so c gets 4
  // right after a's 2.
  EXPECT_FALSE(Probe(b, "dff"));  // another rate: silently refused
  EXPECT_EQ(Probe(c, "dff")->track_id, 4);
  EXPECT_EQ(Probe(a, "dsf")->track_id, 6);  // the same path again is another entry
  EXPECT_TRUE(sink_.shown().empty());
  // The rate text is shown once, when the lock is taken, not again for each later track at that
  // rate.
  EXPECT_EQ(hooks_.rates_shown, std::vector<std::string>{"2.8 MHz"});
  EXPECT_EQ(rates_.playlist_rate, 2'822'400);

  // Clearing both rates frees the lock. The id counter is untouched, so b now gets 8 and its rate
  // text is shown.
  rates_.playlist_rate = rates_.run_rate = 0;  // the playlist was emptied
  EXPECT_EQ(Probe(b, "dff")->track_id, 8);
  EXPECT_EQ(hooks_.rates_shown, (std::vector<std::string>{"2.8 MHz", "5.6 MHz"}));
  EXPECT_EQ(rates_.playlist_rate, 5'644'800);
}

TEST_F(ProbeTest, CoversAreLookedForOnlyInCoverMode) {
  const std::string a = Write("a.dsf", dsdgen::Container::kDsf, dsdgen::kDsd64, 0.01);
  EXPECT_EQ(Probe(a, "dsf")->cover_path, "");
  EXPECT_TRUE(hooks_.covers_asked.empty());
  // In cover mode 1 the hooks are asked with the track's full path, and the record carries their
  // answer as it is.
  setup_.cover_mode = 1;
  EXPECT_EQ(Probe(a, "dsf")->cover_path, "/music/Art/cover.png");
  EXPECT_EQ(hooks_.covers_asked, std::vector<std::string>{a});
  setup_.cover_mode = 0;
  EXPECT_EQ(Probe(a, "dsf")->cover_path, "");
}

TEST_F(ProbeTest, TitlesAreFileNamesAsValidTextAndDisplayTitlesTheHooksAnswer) {
  // The folders "Disc 1" and "AC" sit beside files whose names begin the same way; the titles
  // expected are still taken from the whole file name.
  std::filesystem::create_directory(folder_.path() + "Disc 1");
  std::filesystem::create_directory(folder_.path() + "AC");
  const std::string w43(43, 'W');
  struct Case {
    const char* what;
    std::string name;
    std::string title;
    std::string display_title;
  };
  // A name byte that is not valid UTF-8 (0xE9) becomes U+FFFD, the bytes EF BF BD. The
  // 43-character name is one past the hooks' limit, so its display title is its first 12
  // characters.
  const Case cases[] = {
      {"plain", "01 Intro.dsf", "01 Intro", "01 Intro"},
      {"a folder beside the file with the file's name", "Disc 1.dsf", "Disc 1", "Disc 1"},
      {"a backslash is part of a name here", "AC\\DC.dsf", "AC\\DC", "AC\\DC"},
      {"a name that is not UTF-8", "caf\xE9.dsf", "caf\xEF\xBF\xBD", "caf\xEF\xBF\xBD"},
      {"a long title, as the hooks cut it", w43 + ".dsf", w43, w43.substr(0, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each name is written as a real file, so "AC\\DC.dsf" is one file with a backslash in its
    // name, inside the test folder.
    const std::string path = Write(c.name, dsdgen::Container::kDsf, dsdgen::kDsd64, 0.01);
    const std::optional<PlaylistRecord> r = Probe(path, "dsf");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, path);
    EXPECT_EQ(r->title, c.title);
    EXPECT_EQ(r->display_title, c.display_title);
  }
}

// A decoder that opens the file but cannot say its rate: the stream is refused like a file the
// decoder could not open, and released.
struct BrokenStream {
  // Counts the frees of handle 7. Being static, it keeps counting across every test in the process
  // that uses this type.
  static inline int freed = 0;
  static uint32_t Open(EngineBool, const void*, uint64_t, uint64_t, uint32_t, uint32_t) {
    // Opening succeeds with handle 7, and length and seconds answer plainly, so only the failed
    // rate attribute is left to make the probe refuse.
    return 7;
  }
  static uint64_t Length(uint32_t, uint32_t) { return 4000; }
  static double Seconds(uint32_t, uint64_t) { return 1.0; }
  // Returns 0 without writing the value: the attribute read fails, which the probe treats like a
  // file it cannot open.
  static EngineBool Attribute(uint32_t, uint32_t, float*) { return 0; }
  static EngineBool Free(uint32_t handle) {
    freed += handle == 7;
    return 1;
  }
};

TEST(ProbeTrack, AStreamThatCannotBeMeasuredIsRefusedAndReleased) {
  // Only the five entries this probe path calls are filled in, and the setup has no hooks.
  EngineEntries engine;
  engine.Scree_DSD_StreamCreateFile = &BrokenStream::Open;
  engine.Tarn_ChannelGetLength = &BrokenStream::Length;
  engine.Tarn_ChannelBytes2Seconds = &BrokenStream::Seconds;
  engine.Tarn_ChannelGetAttribute = &BrokenStream::Attribute;
  engine.Tarn_StreamFree = &BrokenStream::Free;
  testing::RecordingSink sink;
  ProbeSetup setup;
  setup.engine = &engine;
  setup.messages = &sink;
  setup.rate_flags = {1, 1, 1, 1};
  RateState rates;
  EXPECT_FALSE(ProbeTrack(setup, rates, "/music/odd.dsf", "dsf"));
  // The refusal shows the same file-error box as an unreadable file, with only the name, and the
  // handle is freed exactly once.
  EXPECT_EQ(sink.shown(), std::vector<Message>{FileError("odd.dsf")});
  EXPECT_EQ(BrokenStream::freed, 1);
  EXPECT_EQ(rates.track_id_counter, 0);
}

}  // namespace
}  // namespace ax
