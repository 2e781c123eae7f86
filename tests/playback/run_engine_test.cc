// Runs end to end: run control, the pipeline and the callback with the real engine libraries,
// real DSF and DFF files made by the generator, the virtual device and alsa-lib. What the device
// played must be the tracks' bytes back to back, exactly, with no silence between the first
// audio byte and the last, and the current-track info must move to each track at its first byte.
// Small passes make a few megabytes cross many pass boundaries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/carried_libraries.h"
#include "app/engine_install.h"
#include "engine/device.h"
#include "engine/errors.h"
#include "libs/fell/tests/support.h"
#include "platform/system.h"
#include "playback/progress.h"
#include "playback/time_format.h"
#include "playback/transport.h"
#include "tests/app/temp_folder.h"
#include "tests/playback/support/playback_fakes.h"
#include "tools/dsdgen/dsdgen.h"

namespace ax {
namespace {

using dsdgen::Container;

// The device asks for 11.6 ms at every rate: 4096 bytes per channel at DSD64.
int64_t RequestBytes(uint32_t rate) {
  return 8192 * static_cast<int64_t>(rate / dsdgen::kDsd64);
}

// The devices play at half real time, so a pass of 24 requests lasts 558 ms at every rate: the
// time the reading thread has, from the callback's switch, to wake up and load the buffer just
// left. A normal thread on a loaded 2-core machine was seen to wait over 200 ms for a processor;
// at eight times real time a pass lasted 35 ms, and a late wake-up ran the output dry.
constexpr const char* kSpeed = "0.5";

// alsa-lib reads its configuration once per process: a private HOME for the whole program, with
// a `file` PCM over a paced fake card, and a fake card that vanishes.
std::string AlsaDir() {
  static const std::string dir = (std::filesystem::temp_directory_path() /
                                  ("ax-run-alsa-" + std::to_string(platform::MonotonicMs())))
                                     .string();
  return dir;
}
std::string AlsaSinkFile() {
  return AlsaDir() + "/sink.raw";
}
// While this file exists the "Run test DAC" card is unplugged.
std::string UnplugFlag() {
  return AlsaDir() + "/unplugged";
}
std::string PcmSinkFile() {
  return AlsaDir() + "/pcm.raw";
}

class AlsaEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::create_directories(AlsaDir());
    std::ofstream rc(AlsaDir() + "/.asoundrc");
    rc << "pcm_type.fakecard { lib \"" << AX_FAKECARD_LIB << "\" }\n"
       << "pcm.paced { type fakecard formats \"DSD_U32_BE\" speed \"" << kSpeed << "\" }\n"
       << "pcm.dsdsink { type file slave.pcm \"paced\" file \"" << AlsaSinkFile()
       << "\" format \"raw\" truncate true\n"
          "  hint { show on description \"Run test sink\" } }\n"
       << "pcm.vanishing { type fakecard formats \"DSD_U32_BE\" speed \"" << kSpeed
       << "\" fail_after 1000000\n  hint { show on description \"Run test vanishing\" } }\n"
       << "pcm.dac { type fakecard formats \"DSD_U32_BE\" speed \"" << kSpeed << "\" unplugged \""
       << UnplugFlag() << "\"\n  hint { show on description \"Run test DAC\" } }\n"
       << "pcm.pcmsink { type fakecard formats \"S32_LE\" rate_min 176400 rate_max 176400 "
       << "speed \"" << kSpeed << "\" file \"" << PcmSinkFile()
       << "\"\n  hint { show on description \"Run test PCM sink\" } }\n";
    rc.close();
    setenv("HOME", AlsaDir().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(AlsaDir(), ignored);
  }
};
::testing::Environment* const kAlsa = ::testing::AddGlobalTestEnvironment(new AlsaEnvironment);

// What each callback did, recorded by a wrapper around AsioProc registered in its place.
struct Call {
  uint32_t asked;
  uint32_t wrote;
  bool dry;
  int64_t track_id;
  int64_t played;
};
struct CallLog {
  std::vector<Call> calls = std::vector<Call>(1 << 20);
  std::atomic<size_t> count{0};
};
CallLog* call_log = nullptr;

uint32_t WatchedAsioProc(EngineBool input, uint32_t channel, void* buffer, uint32_t length,
                         void* user) {
  const uint32_t wrote = AsioProc(input, channel, buffer, length, user);
  const Pipeline& p = *static_cast<const Pipeline*>(user);
  const size_t i = call_log->count.load(std::memory_order_relaxed);
  if (i < call_log->calls.size()) {
    call_log->calls[i] = {length, wrote, p.output_dry.load(), p.tracks.CurrentTrackId(),
                          p.tracks.CurrentPlayed()};
    call_log->count.store(i + 1, std::memory_order_release);
  }
  return wrote;
}

struct TrackSpec {
  const char* name;
  Container container;
  uint32_t channels;
  uint64_t samples;  // per channel
  bool dst = false;  // DFF with DST-compressed sound (music-like, whole frames)
};

class RunEngineTest : public ::testing::Test {
 public:
  void SetUp() override {
    InstallEngineLibraries(home_.path(), carried_);
    ASSERT_FALSE(LoadAndBindEngine(EngineFolderPath(home_.path()), libraries_, engine_));
    engine_.Fell_ASIO_SetUnicode(1);  // device names in UTF-16, as the player asks for them
    setenv("FELL_VIRTUAL_SPEED", kSpeed, 1);
    setenv("FELL_VIRTUAL_STREAM", StreamPath().c_str(), 1);
    unsetenv("FELL_VIRTUAL_CAPTURE");
    call_log = &calls_;
  }
  void TearDown() override {
    rig_.reset();
    if (engine_.Fell_ASIO_Free != nullptr) engine_.Fell_ASIO_Free();
    unsetenv("FELL_VIRTUAL_STREAM");
    call_log = nullptr;
  }

  std::string StreamPath() const { return files_.path() + "stream.raw"; }

  // Run control around the real engine, passes of `pass` bytes, the callback watched; an empty
  // playlist, so nothing expected and no callback seen yet.
  testing::PlaybackRig& Rig(int64_t pass) {
    rig_ = std::make_unique<testing::PlaybackRig>(engine_, pass, pass + 4096, pass + 4096);
    expected_.clear();
    lengths_.clear();
    streams_.clear();
    calls_.count = 0;
    rig_->pipeline.read_piece = pass / 3 + 1;  // pieces that do not divide a pass
    rig_->ShortenPauses();
    rig_->rc.reading_thread_priority = platform::ThreadPriority::kNormal;
    rig_->procedures.Register(kAsioProcName, &WatchedAsioProc);
    return *rig_;
  }

  // Chooses device `number` and opens it in DSD mode, as start-up and the main event loop do
  // before any run.
  void OpenDevice(int number) {
    const std::optional<std::u16string> name = QueryDeviceName(engine_, number);
    ASSERT_TRUE(name);
    rig_->rc.device.Choose(engine_, static_cast<uint8_t>(number), *name);
    ASSERT_TRUE(rig_->rc.device.Open(nullptr));
  }

  // Writes a file of the playlist at `rate` and adds it; answers its path. Its stream's bytes
  // go to expected() and its length to lengths().
  std::string Add(const TrackSpec& t, uint32_t rate, uint32_t seed) {
    const PlaylistRecord record = Make(t, rate, seed);
    rig_->playlist.Add(record);
    return record.path;
  }

  // Writes the file as Add does, and answers its entry without adding it.
  PlaylistRecord Make(const TrackSpec& t, uint32_t rate, uint32_t seed) {
    dsdgen::FileSpec desc;
    desc.container = t.container;
    desc.rate = rate;
    desc.channels = t.channels;
    desc.samples = t.samples;
    desc.seed = seed;
    if (t.dst) {
      desc.payload = dsdgen::Payload::kChord;
      desc.dst.enabled = true;
    }
    std::vector<dsdgen::Bytes> data = dsdgen::ChannelData(desc);
    const std::string path = files_.path() + t.name;
    const dsdgen::Bytes stream = dsdgen::ExpectedPlayback(desc, data);
    if (t.dst && plain_twins_) {
      // The same stream as a plain file: the frames' bytes, the last one's padding too.
      desc.dst.enabled = false;
      desc.samples = dsdgen::DstFrames(desc) * dsdgen::DstFrameBytes(rate) * 8;
      for (dsdgen::Bytes& channel : data) channel.resize(desc.samples / 8, 0x69);
    }
    EXPECT_TRUE(dsdgen::WriteFile(path, dsdgen::MakeFile(desc, data)));
    expected_.insert(expected_.end(), stream.begin(), stream.end());
    lengths_.push_back(static_cast<int64_t>(stream.size()));
    streams_.push_back(stream);
    PlaylistRecord record;
    record.path = path;
    record.title = t.name;
    record.extension = t.container == Container::kDsf ? "dsf" : "DFF";
    record.dsd_rate = static_cast<int32_t>(rate);
    return record;
  }

  void PlayToTheEnd(uint32_t timeout_ms = 120'000) {
    ASSERT_TRUE(testing::DriveRunToItsEnd(rig_->rc, rig_->window, timeout_ms, 5))
        << "the run never ended";
  }

  // The whole played stream: silence, exactly `audio`, then silence only.
  static void ExpectSoundIsExactly(const std::vector<uint8_t>& played,
                                   const std::vector<uint8_t>& audio) {
    auto is_silence = [](uint8_t b) { return b == 0x69; };
    const size_t first = static_cast<size_t>(
        std::find_if_not(played.begin(), played.end(), is_silence) - played.begin());
    const size_t audio_first = static_cast<size_t>(
        std::find_if_not(audio.begin(), audio.end(), is_silence) - audio.begin());
    ASSERT_GE(first, audio_first) << "the stream starts with sound";
    const size_t start = first - audio_first;
    ASSERT_GT(start, 0u) << "a lead-in of silence comes first";
    ASSERT_GE(played.size(), start + audio.size()) << "the stream is short";
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), played.begin() + static_cast<long>(start)))
        << "the sound differs from the tracks back to back (a gap, a repeat or lost bytes)";
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<long>(start + audio.size()), played.end(),
                            is_silence))
        << "something follows the last track";
  }

  // Every callback that delivered a whole request found the current-track info on the track
  // that its running byte count had reached, with exactly the bytes past that track's start;
  // the first dry request came only after the last byte. `order` is the order of play, as
  // indices of the tracks as they were added (id 2, 4, 6, ...); empty: as they were added.
  void ExpectLedgerExact() { ExpectLedgerExact(static_cast<int64_t>(expected_.size())); }
  void ExpectLedgerExact(int64_t audio_bytes, std::vector<size_t> order = {}) {
    if (order.empty()) {
      for (size_t i = 0; i < lengths_.size(); ++i) order.push_back(i);
    }
    std::vector<int64_t> starts;  // stream offset of each track played, in order
    int64_t at = 0;
    for (size_t index : order) {
      starts.push_back(at);
      at += lengths_[index];
    }
    at = audio_bytes;
    size_t segment = 0;  // the place in `order` of the track the ledger was on last
    const size_t n = calls_.count.load(std::memory_order_acquire);
    int64_t delivered = 0;
    size_t checked = 0;
    for (size_t i = 0; i < n; ++i) {
      const Call& c = calls_.calls[i];
      delivered += c.wrote;
      if (c.dry) {
        EXPECT_EQ(delivered, at) << "the output ran dry before the last byte, at call " << i;
        break;
      }
      if (c.wrote != c.asked) break;  // the last pass's end
      ASSERT_GE(c.track_id, 2);
      const size_t index = static_cast<size_t>(c.track_id / 2 - 1);
      while (segment < order.size() && order[segment] != index) ++segment;
      ASSERT_LT(segment, order.size()) << "call " << i << ", track " << index << " out of order";
      ASSERT_EQ(starts[segment] + c.played, delivered) << "call " << i << ", track " << index;
      ++checked;
    }
    EXPECT_GT(checked, 10u);
  }

  const std::array<CarriedLibrary, 3> carried_ = CarriedEngineLibraries();
  testing::TempFolder home_;
  testing::TempFolder files_;
  LoadedEngineLibraries libraries_;
  EngineEntries engine_;
  CallLog calls_;
  std::unique_ptr<testing::PlaybackRig> rig_;
  std::vector<uint8_t> expected_;
  std::vector<int64_t> lengths_;
  std::vector<std::vector<uint8_t>> streams_;  // each track's stream, as added
  bool plain_twins_ = false;  // Add writes DST tracks as plain files of the same stream
};

// The playlist of the gapless test, in stream bytes, for passes of `pass` bytes: tracks shorter
// than a pass, one longer than three, two that end exactly on a pass boundary, an empty one
// between them, mono and six-channel files, both containers, and a DSF file whose samples do
// not fill its last byte.
std::vector<TrackSpec> GaplessList(int64_t pass) {
  auto samples = [](int64_t stream_bytes) { return static_cast<uint64_t>(stream_bytes / 2 * 8); };
  const int64_t first = pass * 3 / 10 / 2 * 2;
  const int64_t second = pass * 34 / 10 / 2 * 2;
  return {
      {"short.dsf", Container::kDsf, 2, samples(first)},
      {"long.dff", Container::kDff, 2, samples(second)},
      {"mono.dsf", Container::kDsf, 1, samples(4 * pass - first - second)},  // ends at 4 passes
      {"empty.dff", Container::kDff, 2, 0},
      {"six.dsf", Container::kDsf, 6, samples(pass)},  // a whole pass, ending at 5
      {"mono.dff", Container::kDff, 1, samples(pass / 4 / 2 * 2)},
      {"last.dsf", Container::kDsf, 2, samples(pass / 2 / 2 * 2) + 5},
  };
}

class GaplessTest : public RunEngineTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(GaplessTest, TracksPlayBackToBackBitExactAcrossManyPasses) {
  const uint32_t rate = GetParam();
  const int64_t pass = 24 * RequestBytes(rate) + 1000;
  Rig(pass);
  uint32_t seed = 1;
  for (const TrackSpec& t : GaplessList(pass)) Add(t, rate, seed++);
  OpenDevice(0);

  StartRun(rig_->rc, 0);
  ASSERT_TRUE(testing::FinishStart(rig_->rc, rig_->window));
  ASSERT_NE(rig_->rc.flags.playing.load(), kIdle);
  EXPECT_TRUE(rig_->view.Saw("rate:" + RateText(rate)));
  PlayToTheEnd();
  EXPECT_TRUE(rig_->messages.shown().empty());
  ExpectSoundIsExactly(testing::ReadFile(StreamPath()), expected_);
  ExpectLedgerExact();
}

INSTANTIATE_TEST_SUITE_P(EveryRate, GaplessTest, ::testing::ValuesIn(dsdgen::kRates),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Dsd" + std::to_string(info.param / 44100);
                         });

// Device number of the ALSA PCM whose name is `name`, or -1.
int FindDevice(const EngineEntries& engine, const std::u16string& name) {
  for (uint32_t i = 0; const std::optional<std::u16string> each = QueryDeviceName(engine, i); ++i) {
    if (*each == name) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(RunEngineTest, ThroughAlsaLibToAFilePcmTheSameBytesArrive) {
  for (uint32_t rate : {dsdgen::kDsd64, dsdgen::kDsd512}) {
    SCOPED_TRACE(rate);
    const int64_t pass = 24 * RequestBytes(rate) + 1000;
    Rig(pass);
    uint32_t seed = 11;
    for (const TrackSpec& t : GaplessList(pass)) Add(t, rate, seed++);
    const int device = FindDevice(engine_, u"Run test sink");
    ASSERT_GT(device, 0) << "the file PCM is listed";
    OpenDevice(device);

    StartRun(rig_->rc, 0);
    ASSERT_TRUE(testing::FinishStart(rig_->rc, rig_->window));
    PlayToTheEnd();
    engine_.Fell_ASIO_Free();  // closes the PCM, and with it the file
    std::string error;
    const std::vector<uint8_t> played =
        fell_test::Unpack(fell_test::Layout::kU32Be, testing::ReadFile(AlsaSinkFile()), &error);
    ASSERT_TRUE(error.empty()) << error;
    ExpectSoundIsExactly(played, expected_);
    ExpectLedgerExact();
  }
}

// DST tracks among plain ones of one rate (stereo, six channels, mono), decoded as the reading
// thread pulls them: they play gapless and bit-exact, natively to the virtual device and
// through a PCM entry, where the same list with the DST tracks as plain files of their stream
// must give the very same PCM. One pass holds the whole list (the device starts once it is in),
// so that the result does not hang on how fast a loaded machine decodes six channels in a
// sanitizer build; reads across frames at any offset are the stream tests' part.
TEST_F(RunEngineTest, DstTracksPlayGaplessAndBitExactBesidePlainOnes) {
  const int64_t pass = 2 * 2 * dsdgen::kDsd64 / 8;  // two seconds of the stereo stream
  const auto samples = [](double seconds) {
    return static_cast<uint64_t>(seconds * dsdgen::kDsd64);
  };
  const std::vector<TrackSpec> list = {
      {"one.dff", Container::kDff, 2, samples(0.5), true},
      {"two.dsf", Container::kDsf, 2, samples(0.3)},
      {"three.dff", Container::kDff, 6, samples(0.4), true},
      {"four.dff", Container::kDff, 2, samples(0.2)},
      {"five.dff", Container::kDff, 1, samples(0.3) + 5, true},
  };
  auto play = [&](int device, bool plain_twins) {
    Rig(pass);
    plain_twins_ = plain_twins;
    uint32_t seed = 1;
    for (const TrackSpec& t : list) Add(t, dsdgen::kDsd64, seed++);
    OpenDevice(device);
    StartRun(rig_->rc, 0);
    PlayToTheEnd();
    EXPECT_TRUE(rig_->messages.shown().empty());
    engine_.Fell_ASIO_Free();
  };
  play(0, false);
  ASSERT_LT(static_cast<int64_t>(expected_.size()), pass);
  ExpectSoundIsExactly(testing::ReadFile(StreamPath()), expected_);
  ExpectLedgerExact();

  const int device = FindDevice(engine_, u"Run test PCM sink (PCM)");
  ASSERT_GT(device, 0);
  std::vector<uint8_t> pcm[2];  // as DST, as plain files
  for (int plain = 0; plain < 2; ++plain) {
    fell_test::TruncateFile(PcmSinkFile());
    play(device, plain == 1);
    pcm[plain] = testing::ReadFile(PcmSinkFile());
  }
  // The sound between the silences before and after it (both lead-ins are whole periods, so
  // the converter's frames fall alike on the sound).
  auto sound = [](const std::vector<uint8_t>& frames) {
    constexpr size_t kFrame = 8;  // two 32-bit samples
    size_t first = 0, end = frames.size() / kFrame;
    auto silent = [&](size_t f) {
      return std::all_of(frames.begin() + f * kFrame, frames.begin() + (f + 1) * kFrame,
                         [](uint8_t b) { return b == 0; });
    };
    while (first < end && silent(first)) ++first;
    while (end > first && silent(end - 1)) --end;
    return std::vector<uint8_t>(frames.begin() + first * kFrame, frames.begin() + end * kFrame);
  };
  const std::vector<uint8_t> dst = sound(pcm[0]), plain = sound(pcm[1]);
  EXPECT_GE(dst.size(), expected_.size() / 2 / 2 * 8 * 9 / 10) << "too little sound came out";
  EXPECT_TRUE(dst == plain) << "PCM of " << dst.size() << " and " << plain.size() << " bytes";
}

TEST_F(RunEngineTest, TheSequencesOwnPausesKeepUpAtRealTime) {
  // The reading thread's pauses as the player has them (200 ms after each stream, 60 ms after
  // each switch), passes of two seconds, the device at real time.
  setenv("FELL_VIRTUAL_SPEED", "1", 1);
  const int64_t pass = 2 * 705'600;
  testing::PlaybackRig& rig = Rig(pass);
  rig.pipeline.release_pause_ms = 200;
  rig.pipeline.switch_pause_ms = 60;
  Add({"one.dff", Container::kDff, 2, 705'600 * 8 * 5 / 4}, dsdgen::kDsd64, 1);  // 2.5 passes
  Add({"two.dsf", Container::kDsf, 2, 40'000 * 8}, dsdgen::kDsd64, 2);
  Add({"three.dff", Container::kDff, 2, 12'345 * 8}, dsdgen::kDsd64, 3);
  OpenDevice(0);
  StartRun(rig.rc, 0);
  ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
  PlayToTheEnd();
  ExpectSoundIsExactly(testing::ReadFile(StreamPath()), expected_);
  ExpectLedgerExact();
}

TEST_F(RunEngineTest, ManyShortTracksStartTheDeviceBeforeTheirFirstPassIsReadAndPlayGapless) {
  // Every track costs the reading side the release pause: a list of short ones would keep the
  // device waiting for a whole pass of them. The start returns at once, the device starts once
  // the first of them are in, and the rest follow at real time without a gap.
  setenv("FELL_VIRTUAL_SPEED", "1", 1);
  constexpr int kTracks = 10;
  constexpr uint64_t kSamples = 2'822'400 * 6 / 10;                // 0.6 s each
  testing::PlaybackRig& rig = Rig(kTracks * kSamples / 4 + 4096);  // one pass holds them all
  rig.pipeline.release_pause_ms = 200;
  rig.pipeline.switch_pause_ms = 60;
  for (int i = 0; i < kTracks; ++i) {
    const std::string name = "short" + std::to_string(i) + (i % 2 == 0 ? ".dsf" : ".dff");
    Add({name.c_str(), i % 2 == 0 ? Container::kDsf : Container::kDff, 2, kSamples}, dsdgen::kDsd64,
        static_cast<uint32_t>(i + 1));
  }
  OpenDevice(0);
  std::vector<std::atomic<bool>> opened_playing(kTracks);
  rig.playlist.on_copy = [&](int32_t index) {
    opened_playing[static_cast<size_t>(index)].store(engine_.Fell_ASIO_IsStarted() != 0);
  };

  StartRun(rig.rc, 0);
  EXPECT_EQ(engine_.Fell_ASIO_IsStarted(), 0) << "the start held the window for the first pass";
  EXPECT_TRUE(rig.window.TimerArmed(kStartTimer));
  PlayToTheEnd();
  EXPECT_TRUE(opened_playing[kTracks - 1].load())
      << "the device waited for the whole first pass of the list";
  ExpectSoundIsExactly(testing::ReadFile(StreamPath()), expected_);
  ExpectLedgerExact();
}

TEST_F(RunEngineTest, AnUnderrunBeforeTheLastPassStillPlaysThatPassToItsLastByte) {
  // The device at real time, passes of 1.5 s, and a reading thread that pauses 1.7 s after each
  // switch: the output runs dry at the end of the second pass, and the last pass (nine tenths of
  // one) is loaded some 0.2 s later, while it is dry.
  struct Case {
    const char* what;
    bool progress;
  };
  const Case cases[] = {
      {"a minimised window: only the end-of-play check looks", false},
      {"the progress ticks too: their underrun end lets the last pass play", true},
  };
  setenv("FELL_VIRTUAL_SPEED", "1", 1);
  const int64_t pass = 705'600 * 3 / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fell_test::TruncateFile(StreamPath());
    testing::PlaybackRig& rig = Rig(pass);
    rig.pipeline.switch_pause_ms = 1700;
    rig.pipeline.least_pass_ms = 60'000;  // whole passes, however the reading side keeps up
    rig.rc.pauses.underrun_end = 1000;    // after the last pass is loaded, before it is played out
    const int64_t stream_bytes = pass * 29 / 10 / 2 * 2;
    Add({"one.dsf", Container::kDsf, 2, static_cast<uint64_t>(stream_bytes / 2 * 8)},
        dsdgen::kDsd64, 1);
    OpenDevice(0);
    StartRun(rig.rc, 0);
    ASSERT_NE(rig.rc.flags.playing.load(), kIdle);
    ASSERT_TRUE(testing::DriveRunToItsEnd(rig.rc, rig.window, 120'000, 5, c.progress));

    const size_t n = calls_.count.load(std::memory_order_acquire);
    int64_t delivered = 0;
    bool ran_dry = false;
    bool sound_after_dry = false;
    for (size_t i = 0; i < n; ++i) {
      delivered += calls_.calls[i].wrote;
      sound_after_dry = sound_after_dry || (ran_dry && calls_.calls[i].wrote > 0);
      ran_dry = ran_dry || calls_.calls[i].dry;
    }
    ASSERT_TRUE(sound_after_dry) << "no underrun before the last pass: the test shows nothing";
    EXPECT_EQ(delivered, static_cast<int64_t>(expected_.size())) << "the last pass was cut";
    // The last pass ends the sound, whole.
    const std::vector<uint8_t> played = testing::ReadFile(StreamPath());
    const auto last_pass = expected_.end() - (stream_bytes - 2 * pass);
    const auto at = std::search(played.begin(), played.end(), last_pass, expected_.end());
    ASSERT_NE(at, played.end()) << "the last pass was not heard whole";
    EXPECT_TRUE(std::all_of(at + (expected_.end() - last_pass), played.end(),
                            [](uint8_t b) { return b == 0x69; }));
    engine_.Fell_ASIO_Free();
  }
}

TEST_F(RunEngineTest, TracksAppendedWhileTheLastOnePlaysFollowItGaplessInTheSameRun) {
  // The device at real time and whole passes of a second: the reading side finds the end of the
  // list (one track of 2.9 passes) some 1.9 s before its last byte is played. Two tracks are
  // appended then (a drop, a join: the same to the run).
  setenv("FELL_VIRTUAL_SPEED", "1", 1);
  const int64_t pass = 705'600;
  testing::PlaybackRig& rig = Rig(pass);
  rig.pipeline.least_pass_ms = 60'000;
  auto samples = [](int64_t stream_bytes) { return static_cast<uint64_t>(stream_bytes / 2 * 8); };
  Add({"first.dsf", Container::kDsf, 2, samples(pass * 29 / 10)}, dsdgen::kDsd64, 1);
  const PlaylistRecord dropped =
      Make({"dropped.dff", Container::kDff, 2, samples(pass * 3 / 2)}, dsdgen::kDsd64, 2);
  const PlaylistRecord joined =
      Make({"joined.dsf", Container::kDsf, 1, samples(pass * 6 / 5)}, dsdgen::kDsd64, 3);
  OpenDevice(0);
  StartRun(rig.rc, 0);
  ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
  ASSERT_NE(rig.rc.flags.playing.load(), kIdle);
  ASSERT_TRUE(
      testing::WaitFor([&] { return rig.rc.flags.playing.load() == kLastEntryOpened; }, 60'000));
  rig.playlist.Add(dropped);
  rig.playlist.Add(joined);
  PlayToTheEnd();
  ExpectSoundIsExactly(testing::ReadFile(StreamPath()), expected_);
  ExpectLedgerExact();
  EXPECT_EQ(rig.playlist.followed(), (std::vector<int64_t>{2, 4, 6})) << "the highlight";
}

TEST_F(RunEngineTest, AListPutInANewOrderDuringARunPlaysOnInThatOrderAfterTheHeardTrack) {
  // Passes of one second of sound, read whole; tracks in tenths of a pass. The list is put in a
  // new order as soon as track 1 is heard; then track 1 plays to its end, and exactly the
  // entries below it in the new order follow, gapless, each once and whole (one played before
  // the new order too), and the run ends.
  struct Case {
    const char* what;
    std::vector<int> tenths;         // the tracks' lengths, as added
    std::vector<int32_t> new_order;  // entry i of the new list is entry new_order[i] of the old
    std::vector<size_t> heard;       // the tracks played, in order
  };
  const Case cases[] = {
      // A: 0 and 1 up to 0.6; B (loaded): the rest of 1, then 2, 3 and 4.
      {"the heard track ends in the loaded buffer, after tracks read beyond it",
       {4, 8, 3, 3, 5, 6},
       {3, 1, 0, 5, 2, 4},
       {0, 1, 0, 5, 2, 4}},
      // A: 0, 1 and 2 up to 0.2 (1 ends in the buffer being played); B: only later tracks.
      {"the heard track ends in the buffer being played", {3, 5, 4, 10, 3}, {4, 2, 1, 3, 0},
       {0, 1, 3, 0}},
      {"the heard track is the last of the new order", {4, 8, 3, 3, 5}, {2, 3, 0, 4, 1}, {0, 1}},
      // The reading side has found the end of the list (in B) before the new order.
      {"after the reading side found the end of the list", {5, 12, 3}, {2, 1, 0}, {0, 1, 0}},
      // The heard track is still being read: nothing beyond it is dropped.
      {"the heard track is still being read", {3, 20, 4, 2}, {3, 2, 1, 0}, {0, 1, 0}},
      // The list's last entry, read to its end, is put first.
      {"the last entry heard after the reading side found the end", {4, 12}, {1, 0}, {0, 1, 0}},
  };
  const int64_t pass = 705'600;
  auto samples = [](int64_t stream_bytes) { return static_cast<uint64_t>(stream_bytes / 2 * 8); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fell_test::TruncateFile(StreamPath());
    testing::PlaybackRig& rig = Rig(pass);
    rig.pipeline.least_pass_ms = 60'000;
    uint32_t seed = 1;
    for (int tenths : c.tenths) {
      const std::string name = "t" + std::to_string(seed) + (seed % 2 == 0 ? ".dff" : ".dsf");
      const Container container = seed % 2 == 0 ? Container::kDff : Container::kDsf;
      Add({name.c_str(), container, 2, samples(pass * tenths / 10)}, dsdgen::kDsd64, seed);
      ++seed;
    }
    OpenDevice(0);
    StartRun(rig.rc, 0);
    ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
    ASSERT_NE(rig.rc.flags.playing.load(), kIdle);
    ASSERT_TRUE(testing::WaitFor([&] { return rig.pipeline.tracks.CurrentTrackId() == 4; },
                                 60'000));
    rig.playlist.Reorder(c.new_order);
    FollowNewOrder(rig.rc);
    PlayToTheEnd();

    std::vector<uint8_t> audio;
    std::vector<int64_t> ids;  // from the heard track on: the first the progress display sees
    for (size_t i = 0; i < c.heard.size(); ++i) {
      const std::vector<uint8_t>& stream = streams_[c.heard[i]];
      audio.insert(audio.end(), stream.begin(), stream.end());
      if (i > 0) ids.push_back(static_cast<int64_t>(c.heard[i] + 1) * 2);
    }
    ExpectSoundIsExactly(testing::ReadFile(StreamPath()), audio);
    ExpectLedgerExact(static_cast<int64_t>(audio.size()), c.heard);
    // The display follows a track when its elapsed second is first shown, so a track shorter
    // than a second may pass unseen; none is seen out of order.
    const std::vector<int64_t> followed = rig.playlist.followed();
    auto next = ids.begin();
    for (int64_t id : followed) next = std::find(next, ids.end(), id);
    EXPECT_TRUE(!followed.empty() && next != ids.end())
        << "the highlight went to " << ::testing::PrintToString(followed);
    EXPECT_TRUE(rig.messages.shown().empty());
    engine_.Fell_ASIO_Free();
  }
}

TEST_F(RunEngineTest, AFailingTrackEndsTheRunsDataAndTheDevicePlaysOutWhatItHas) {
  struct Case {
    const char* what;
    // Done once the run has started; answers the bytes of the list that still play.
    std::function<size_t(RunEngineTest&, const std::vector<std::string>&, int64_t pass)> harm;
    int32_t box_code;
  };
  const Case cases[] = {
      {"the next file is deleted",
       [](RunEngineTest& t, const std::vector<std::string>& paths, int64_t) {
         std::filesystem::remove(paths[1]);
         return static_cast<size_t>(t.lengths_[0]);
       },
       0},
      {"the file being read is cut short",
       [](RunEngineTest& t, const std::vector<std::string>& paths, int64_t pass) {
         // The first file is DFF: its sound is the file's tail, bytes as they play. It is cut
         // where a read of the fourth pass ends, so the next read finds nothing.
         const int64_t keep = 3 * pass + t.rig_->pipeline.read_piece;
         const auto size = static_cast<int64_t>(std::filesystem::file_size(paths[0]));
         std::filesystem::resize_file(paths[0],
                                      static_cast<uintmax_t>(size - t.lengths_[0] + keep));
         return static_cast<size_t>(keep);
       },
       0},
      {"the next file is cut short before it opens",
       [](RunEngineTest& t, const std::vector<std::string>& paths, int64_t) {
         // The second file is DSF: its blocks of 4096 bytes per channel follow the header, the
         // last one padded. Whole block pairs stay.
         const int64_t whole = t.lengths_[1];
         const int64_t blocks = (whole / 2 + 4095) / 4096;
         const int64_t keep = 6 * 8192;
         const auto size = static_cast<int64_t>(std::filesystem::file_size(paths[1]));
         std::filesystem::resize_file(paths[1],
                                      static_cast<uintmax_t>(size - blocks * 8192 + keep));
         // It plays as long as it now is, and the list goes on after it.
         t.lengths_[1] = keep;
         t.expected_.erase(t.expected_.begin() + t.lengths_[0] + keep,
                           t.expected_.begin() + t.lengths_[0] + whole);
         return t.expected_.size();
       },
       0},
      {"the next file is replaced by a named pipe",
       [](RunEngineTest& t, const std::vector<std::string>& paths, int64_t) {
         std::filesystem::remove(paths[1]);
         EXPECT_EQ(mkfifo(paths[1].c_str(), 0644), 0);
         return static_cast<size_t>(t.lengths_[0]);
       },
       0},
      {"the next file is of another rate", nullptr, 0},
      {"the next file is replaced by one of another rate",
       [](RunEngineTest& t, const std::vector<std::string>& paths, int64_t) {
         dsdgen::FileSpec desc;
         desc.container = Container::kDsf;
         desc.rate = dsdgen::kDsd128;
         desc.channels = 2;
         desc.samples = 400'000;
         EXPECT_TRUE(dsdgen::WriteFile(paths[1], dsdgen::MakeFile(desc)));
         return static_cast<size_t>(t.lengths_[0]);
       },
       0},
      {"the decoder refuses the next file", nullptr, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t pass = 24 * RequestBytes(dsdgen::kDsd64) + 1000;
    fell_test::TruncateFile(StreamPath());
    Rig(pass);
    std::vector<std::string> paths;
    const auto per_channel = [](int64_t stream_bytes) {
      return static_cast<uint64_t>(stream_bytes / 2 * 8);
    };
    paths.push_back(
        Add({"first.dff", Container::kDff, 2, per_channel(5 * pass)}, dsdgen::kDsd64, 1));
    const bool other_rate = c.harm == nullptr && c.box_code == 0;
    paths.push_back(Add({"second.dsf", Container::kDsf, 2, per_channel(pass)},
                        other_rate ? dsdgen::kDsd128 : dsdgen::kDsd64, 2));
    paths.push_back(Add({"third.dsf", Container::kDsf, 2, 4000 * 8}, dsdgen::kDsd64, 3));
    if (c.box_code != 0) {
      std::ofstream(paths[1], std::ios::trunc) << "not a DSD file at all";
    }
    size_t plays = static_cast<size_t>(lengths_[0]);
    OpenDevice(0);
    StartRun(rig_->rc, 0);
    ASSERT_TRUE(testing::FinishStart(rig_->rc, rig_->window));
    ASSERT_NE(rig_->rc.flags.playing.load(), kIdle);
    if (c.harm) plays = c.harm(*this, paths, pass);
    PlayToTheEnd();

    expected_.resize(plays);
    ExpectSoundIsExactly(testing::ReadFile(StreamPath()), expected_);
    ExpectLedgerExact(static_cast<int64_t>(plays));
    const std::vector<Message> shown = rig_->messages.shown();
    if (c.box_code == 0) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], EngineErrorMessage(c.box_code));
    }
    engine_.Fell_ASIO_Free();
    for (const std::string& path : paths) std::filesystem::remove(path);  // a pipe, too
  }
}

TEST_F(RunEngineTest, AnAlsaDeviceThatVanishesMidRunEndsTheRunWithItsError) {
  testing::PlaybackRig& rig = Rig(24 * RequestBytes(dsdgen::kDsd64) + 1000);
  Add({"long.dsf", Container::kDsf, 2, 6'000'000 * 4}, dsdgen::kDsd64, 1);
  const int device = FindDevice(engine_, u"Run test vanishing");
  ASSERT_GT(device, 0);
  OpenDevice(device);
  StartRun(rig.rc, 0);
  ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
  ASSERT_NE(rig.rc.flags.playing.load(), kIdle);
  PlayToTheEnd(60'000);
  EXPECT_FALSE(ReadingThreadRunning(rig.rc));
  EXPECT_EQ(engine_.Fell_ASIO_IsStarted(), 0);
  ASSERT_EQ(rig.messages.shown().size(), 1u);
  EXPECT_EQ(rig.messages.shown()[0], EngineErrorMessage(3));
}

TEST_F(RunEngineTest, ADacUnpluggedAndPluggedBackPlaysAgainWithoutARestart) {
  std::filesystem::remove(UnplugFlag());
  testing::PlaybackRig& rig = Rig(24 * RequestBytes(dsdgen::kDsd64) + 1000);
  Add({"long.dsf", Container::kDsf, 2, 6'000'000 * 4}, dsdgen::kDsd64, 1);
  const int device = FindDevice(engine_, u"Run test DAC");
  ASSERT_GT(device, 0);
  OpenDevice(device);
  const Message gone = EngineErrorMessage(3);  // "Can't find a free/valid driver"
  auto plays = [&] {
    const size_t heard = calls_.count.load();
    return testing::WaitFor([&] { return calls_.count.load() > heard + 10; }, 60'000);
  };

  // Unplugged while it plays: the run ends with the reason.
  StartRun(rig.rc, 0);
  ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
  ASSERT_NE(rig.rc.flags.playing.load(), kIdle);
  ASSERT_TRUE(plays());
  std::ofstream(UnplugFlag()) << "away";
  PlayToTheEnd(60'000);
  ASSERT_EQ(rig.messages.shown(), std::vector<Message>{gone});

  // PLAY while it is away: the same reason, and no run.
  StartRun(rig.rc, 0);
  ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
  EXPECT_EQ(rig.rc.flags.playing.load(), kIdle);
  ASSERT_EQ(rig.messages.shown(), (std::vector<Message>{gone, gone}));

  // Plugged back: PLAY plays.
  std::filesystem::remove(UnplugFlag());
  StartRun(rig.rc, 0);
  ASSERT_TRUE(testing::FinishStart(rig.rc, rig.window));
  ASSERT_NE(rig.rc.flags.playing.load(), kIdle);
  EXPECT_TRUE(plays()) << "no sound after the DAC came back";
  EXPECT_EQ(rig.messages.shown().size(), 2u);
  StopCommand(rig.rc);
}

}  // namespace
}  // namespace ax
