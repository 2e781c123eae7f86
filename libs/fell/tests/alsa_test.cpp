// ALSA devices through alsa-lib itself: a private HOME whose asoundrc defines a `file` sink
// (bit-exact, unpaced) and paced fake cards (the test tree's ioplug plugin) that offer only the
// formats named, so that listing, rate checks, format choice, blocking writes, xrun recovery,
// drain and a vanishing device run for real.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/fell/fell.h"
#include "libs/fell/tests/alsa_env.h"
#include "libs/fell/tests/support.h"

namespace {

using namespace fell_test;

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new AlsaEnvironment);

class AlsaDevices : public testing::Test {
 protected:
  void TearDown() override { Fell_ASIO_Free(); }
};

TEST_F(AlsaDevices, ListsThePcmsThatTakeDsdNativelyAndAgainForDop) {
  // Texts handed out stay valid while the library is loaded, even across the listing of the
  // ALSA devices that the first question about device 1 triggers.
  FellDeviceInfo first{};
  ASSERT_TRUE(Fell_ASIO_GetDeviceInfo(0, &first));
  const auto names = DeviceNames();
  EXPECT_STREQ(static_cast<const char*>(first.name), "Virtual DSD output");
  EXPECT_STREQ(static_cast<const char*>(first.driver), "virtual");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "Virtual DSD output");
  auto has = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  struct Want {
    const char* name;
    bool listed;
  };
  const Want wants[] = {
      {"Test sink: raw bytes to a file", true},  // takes every format: native and DoP
      {"Test sink: raw bytes to a file (DoP)", true},
      {"Fake U8", true},
      {"Fake U8 (DoP)", false},
      {"Fake DoP24", false},
      {"Fake DoP24 (DoP)", true},
      {"Fake both", true},
      {"Fake both (DoP)", true},
      {"Fake 16-bit only", false},  // DoP needs 24 bits
      {"Fake 16-bit only (DoP)", false},
  };
  for (const Want& w : wants) EXPECT_EQ(has(w.name), w.listed) << w.name;
  // Only the PCMs defined for the tests (and a machine's own hw: devices): not null, not the
  // hint-less PCM, not sysdefault or the sound servers; `default` for PCM only.
  FellDeviceInfo d{};
  for (uint32_t i = 1; Fell_ASIO_GetDeviceInfo(i, &d); ++i) {
    const std::string pcm = static_cast<const char*>(d.driver);
    EXPECT_TRUE(pcm.rfind("fake_", 0) == 0 || pcm == "dsdfile" || pcm.rfind("hw:", 0) == 0 ||
                pcm == "default")
        << pcm;
  }
  // The driver text is the PCM name; UTF-16 on request.
  FellDeviceInfo info{};
  const int n = DeviceNumber("Fake U8");
  ASSERT_TRUE(Fell_ASIO_GetDeviceInfo(n, &info));
  EXPECT_STREQ(static_cast<const char*>(info.driver), "fake_u8");
  Fell_ASIO_SetUnicode(1);
  ASSERT_TRUE(Fell_ASIO_GetDeviceInfo(n, &info));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(info.name)), u"Fake U8");
  Fell_ASIO_SetUnicode(0);
  EXPECT_FALSE(Fell_ASIO_GetDeviceInfo(static_cast<uint32_t>(names.size()), &info));
  EXPECT_EQ(Fell_ASIO_ErrorGetCode(), 23);
}

TEST_F(AlsaDevices, CheckRateAsksTheHardwareParameters) {
  struct Case {
    const char* device;
    bool rates[4];  // DSD64, 128, 256, 512
  };
  const Case cases[] = {
      {"Fake up to DSD128", {true, true, false, false}},  // U32 words: 88.2k and 176.4k frames
      {"Fake DoP32 (DoP)", {true, true, false, false}},   // DoP: 176.4k and 352.8k frames
      {"Fake U8", {true, true, true, true}},
  };
  const double rates[4] = {2822400.0, 5644800.0, 11289600.0, 22579200.0};
  for (const Case& c : cases) {
    Open(c.device);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Fell_ASIO_CheckRate(rates[i]) != 0, c.rates[i]) << c.device << " " << rates[i];
      if (!c.rates[i]) {
        EXPECT_EQ(Fell_ASIO_ErrorGetCode(), 25);
      }
    }
    EXPECT_EQ(Fell_ASIO_SetRate(rates[3]) != 0, c.rates[3]);
    // PCM mode asks for PCM formats: the DoP fake takes 32-bit PCM, the U8 fake none.
    ASSERT_TRUE(Fell_ASIO_SetDSD(0));
    EXPECT_EQ(Fell_ASIO_CheckRate(176400.0) != 0, std::string(c.device) == "Fake DoP32 (DoP)");
    ASSERT_TRUE(Fell_ASIO_Free());
  }
}

struct FormatCase {
  const char* device;
  Layout layout;
  const char* pcm;
  double rate;
};

// Every format a device can be driven in, bit for bit: lead-in silence, then exactly the
// callbacks' bytes with every unwritten byte as silence, then the tail; DoP markers unbroken.
TEST_F(AlsaDevices, EveryFormatCarriesTheCallbackBytesExactly) {
  const FormatCase cases[] = {
      {"Fake U8", Layout::kU8, "fake_u8", 2822400.0},
      {"Fake U16LE", Layout::kU16Le, "fake_u16le", 2822400.0},
      {"Fake U16BE", Layout::kU16Be, "fake_u16be", 2822400.0},
      {"Fake U32LE", Layout::kU32Le, "fake_u32le", 5644800.0},
      {"Fake U32BE", Layout::kU32Be, "fake_u32be", 2822400.0},
      {"Fake DoP24 (DoP)", Layout::kDop24, "fake_dop24", 2822400.0},
      {"Fake DoP32 (DoP)", Layout::kDop32, "fake_dop32", 5644800.0},
      // The order of choice: the widest native word first; S32_LE before S24_3LE for DoP.
      {"Fake both", Layout::kU32Le, "fake_both", 2822400.0},
      {"Fake both (DoP)", Layout::kDop32, "fake_both", 2822400.0},
      // The unpaced file sink, native and DoP.
      {"Test sink: raw bytes to a file", Layout::kU32Be, "dsdfile", 2822400.0},
      {"Test sink: raw bytes to a file (DoP)", Layout::kDop32, "dsdfile", 22579200.0},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.device);
    fell_test::TruncateFile(Out(c.pcm));
    Open(c.device);
    ASSERT_TRUE(Fell_ASIO_SetRate(c.rate));
    Recorder r(1 << 23);
    PlayRun(r, 12);
    ASSERT_TRUE(Fell_ASIO_Free());  // closes the PCM: the sink's file is complete

    std::string error;
    const std::vector<uint8_t> got =
        fell_test::Unpack(c.layout, fell_test::ReadFile(Out(c.pcm)), &error);
    EXPECT_EQ(error, "");
    const std::vector<uint8_t> want = r.Expected();
    const size_t period = r.last_length.load();
    ASSERT_GT(period, 0u);
    const size_t lead = LeadingSilence(got);
    // A lead-in of at least 50 ms of whole periods, a tail of at least 25 ms.
    const double bytes_per_second = c.rate / 4;
    EXPECT_EQ(lead % period, 0u);
    EXPECT_GE(static_cast<double>(lead), 0.050 * bytes_per_second);
    ASSERT_GE(got.size(), lead + want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + static_cast<long>(lead)))
        << "the callbacks' stream differs";
    const size_t tail = got.size() - lead - want.size();
    EXPECT_GE(static_cast<double>(tail), 0.025 * bytes_per_second);
    EXPECT_TRUE(std::all_of(got.end() - static_cast<long>(tail), got.end(),
                            [](uint8_t b) { return b == 0x69; }));
  }
}

// Runs one after another on the open device, the second at another rate: every byte of both
// arrives, and the DoP markers run on unbroken from one run into the next.
TEST_F(AlsaDevices, RunsFollowEachOtherWithUnbrokenMarkersAndNewRates) {
  fell_test::TruncateFile(Out("fake_dop32"));
  Open("Fake DoP32 (DoP)");
  Recorder first(1 << 22), second(1 << 22);
  // 1001 DoP frames a period: an odd count, so a run ends on either marker.
  PlayRun(first, 6, 2002);
  ASSERT_TRUE(Fell_ASIO_SetRate(5644800.0));
  PlayRun(second, 7, 2002);
  ASSERT_TRUE(Fell_ASIO_Free());
  std::string error;
  const auto got =
      fell_test::Unpack(Layout::kDop32, fell_test::ReadFile(Out("fake_dop32")), &error);
  EXPECT_EQ(error, "");
  std::vector<uint8_t> want = first.Expected();
  const auto w2 = second.Expected();
  want.insert(want.end(), w2.begin(), w2.end());
  EXPECT_EQ(WithoutSilence(got), WithoutSilence(want));
}

// A stalled callback starves the paced card into an xrun; the run recovers and goes on, and no
// byte is lost or doubled, the DoP markers never break, and a pause in the middle is silence.
TEST_F(AlsaDevices, RecoversFromAnXrunAndPausesInSilence) {
  fell_test::TruncateFile(Out("fake_xrun"));
  fell_test::TruncateFile(Dir() + "/xrun.events");
  Open("Fake xrun (DoP)");
  Recorder r(1 << 23);
  r.stall_at = 4;
  r.stall_ms = 300;  // the buffer holds about 46 ms
  ASSERT_TRUE(Fell_ASIO_ChannelEnable(0, 0, Recorder::Proc, &r));
  ASSERT_TRUE(Fell_ASIO_ChannelJoin(0, 1, 0));
  ASSERT_TRUE(Fell_ASIO_Start(0, 0));
  ASSERT_TRUE(r.WaitCalls(10));
  EXPECT_TRUE(Fell_ASIO_IsStarted());
  ASSERT_TRUE(Fell_ASIO_ChannelPause(0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_TRUE(Fell_ASIO_ChannelReset(0, -1, 4));
  ASSERT_TRUE(r.WaitCalls(r.calls.load() + 5));
  ASSERT_TRUE(Fell_ASIO_Stop());
  ASSERT_TRUE(Fell_ASIO_Free());

  const auto ev = fell_test::ReadFile(Dir() + "/xrun.events");
  const std::string events(ev.begin(), ev.end());
  EXPECT_NE(events.find("xrun"), std::string::npos) << "the stall did not cause an xrun";
  // Stop let the tail play out: the card was stopped with nothing left unplayed.
  const size_t last_stop = events.rfind("stop ");
  ASSERT_NE(last_stop, std::string::npos) << events;
  EXPECT_EQ(events.substr(last_stop), "stop 0\n");
  std::string error;
  const auto got = fell_test::Unpack(Layout::kDop32, fell_test::ReadFile(Out("fake_xrun")), &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(WithoutSilence(got), WithoutSilence(r.Expected()));
}

TEST_F(AlsaDevices, AVanishedDeviceEndsTheRunWithItsReason) {
  Open("Fake gone");
  Recorder r(1 << 23);
  ASSERT_TRUE(Fell_ASIO_ChannelEnable(0, 0, Recorder::Proc, &r));
  ASSERT_TRUE(Fell_ASIO_ChannelJoin(0, 1, 0));
  ASSERT_TRUE(Fell_ASIO_Start(0, 0));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Fell_ASIO_IsStarted() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(Fell_ASIO_IsStarted());
  EXPECT_EQ(Fell_ASIO_ErrorGetCode(), 3);
  const uint64_t calls = r.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(r.calls.load(), calls);  // the device thread has ended
  // Stop and Free still clean up; a new start reports the device's state again.
  Fell_ASIO_Stop();
  EXPECT_TRUE(Fell_ASIO_Free());
}

TEST_F(AlsaDevices, AnUnpluggedDeviceAnswersNoValidDriverInEveryCallUntilOpenedAgain) {
  std::filesystem::remove(UnplugFlag());
  auto unplug = [] { std::ofstream(UnplugFlag()) << "away"; };
  auto expect_gone = [](FELL_BOOL ok, const char* call) {
    EXPECT_FALSE(ok) << call;
    EXPECT_EQ(Fell_ASIO_ErrorGetCode(), 3) << call;
  };
  auto enable = [](Recorder& r) {
    ASSERT_TRUE(Fell_ASIO_ChannelEnable(0, 0, Recorder::Proc, &r));
    ASSERT_TRUE(Fell_ASIO_ChannelJoin(0, 1, 0));
  };

  // Unplugged during a run: the run ends with the reason, and every later call that asks the
  // device says the same, instead of a rate or format error from the dead handle.
  Open("Fake unplug");
  Recorder r(1 << 23);
  enable(r);
  ASSERT_TRUE(Fell_ASIO_Start(0, 0));
  ASSERT_TRUE(r.WaitCalls(10));
  unplug();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Fell_ASIO_IsStarted() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  expect_gone(Fell_ASIO_IsStarted(), "IsStarted");
  Fell_ASIO_Stop();
  expect_gone(Fell_ASIO_CheckRate(2822400), "CheckRate");
  expect_gone(Fell_ASIO_SetRate(2822400), "SetRate");
  expect_gone(Fell_ASIO_Start(0, 0), "Start");
  expect_gone(Fell_ASIO_SetDSD(1), "SetDSD");
  ASSERT_TRUE(Fell_ASIO_Free());
  expect_gone(Fell_ASIO_Init(DeviceNumber("Fake unplug"), 1), "Init while away");

  // Plugged back and opened again, it plays; unplugged between runs, the next start says so.
  std::filesystem::remove(UnplugFlag());
  Open("Fake unplug");
  Recorder again(1 << 23);
  PlayRun(again, 10);
  unplug();
  Recorder last(1 << 23);
  enable(last);
  expect_gone(Fell_ASIO_Start(0, 0), "Start after an unplug between runs");
  std::filesystem::remove(UnplugFlag());
}

// A device that stops taking data without an error: the run ends after a bounded wait, with
// "time-out" as the reason, instead of leaving the device thread (and Stop) stuck for ever.
TEST_F(AlsaDevices, AWedgedDeviceEndsTheRunAfterABoundedWait) {
  Open("Fake wedged");
  Recorder r(1 << 23);
  ASSERT_TRUE(Fell_ASIO_ChannelEnable(0, 0, Recorder::Proc, &r));
  ASSERT_TRUE(Fell_ASIO_ChannelJoin(0, 1, 0));
  ASSERT_TRUE(Fell_ASIO_Start(0, 0));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Fell_ASIO_IsStarted() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(Fell_ASIO_IsStarted());
  EXPECT_EQ(Fell_ASIO_ErrorGetCode(), 40);
  Fell_ASIO_Stop();
  EXPECT_TRUE(Fell_ASIO_Free());
}

// The fake card, like a card, ends a drain by itself: a player that starts a non-blocking drain
// and then only watches the state (as some do) sees it end once the buffer has played out,
// and a blocking drain returns.
TEST(FakeCard, EndsADrainByItself) {
  for (int mode : {SND_PCM_NONBLOCK, 0}) {
    SCOPED_TRACE(mode ? "non-blocking" : "blocking");
    snd_pcm_t* pcm = nullptr;
    ASSERT_EQ(snd_pcm_open(&pcm, "fake_u8", SND_PCM_STREAM_PLAYBACK, mode), 0);
    // 8 x 2822400 / 8 bytes a second: a buffer of 8192 frames plays out in 23 ms.
    ASSERT_EQ(snd_pcm_set_params(pcm, SND_PCM_FORMAT_DSD_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                                 352800, 0, 23220),
              0);
    snd_pcm_uframes_t buffer = 0, period = 0;
    ASSERT_EQ(snd_pcm_get_params(pcm, &buffer, &period), 0);
    std::vector<uint8_t> data(2 * buffer, 0x69);
    ASSERT_EQ(snd_pcm_writei(pcm, data.data(), buffer), static_cast<snd_pcm_sframes_t>(buffer));
    ASSERT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_RUNNING);
    const auto start = std::chrono::steady_clock::now();
    const int drained = snd_pcm_drain(pcm);
    if (mode) {
      EXPECT_EQ(drained, -EAGAIN);
      while (snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } else {
      EXPECT_EQ(drained, 0);
    }
    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_SETUP);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    snd_pcm_close(pcm);
  }
}

// Drained before it started (an xrun's recovery shortly before the end leaves less than the
// start threshold written), a card starts and plays out what it holds, as the kernel does: the
// drain ends with nothing left unplayed, not by dropping it.
TEST(FakeCard, PlaysOutWhatItHoldsWhenDrainedBeforeItStarted) {
  const std::string events = Dir() + "/xrun.events";
  TruncateFile(events);
  snd_pcm_t* pcm = nullptr;
  ASSERT_EQ(snd_pcm_open(&pcm, "fake_xrun", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
  ASSERT_EQ(snd_pcm_set_params(pcm, SND_PCM_FORMAT_S32_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                               176400, 0, 40000),
            0);
  snd_pcm_uframes_t buffer = 0, period = 0;
  ASSERT_EQ(snd_pcm_get_params(pcm, &buffer, &period), 0);
  std::vector<uint32_t> data(buffer, 0x05696969u);  // half a buffer of two channels
  ASSERT_EQ(snd_pcm_writei(pcm, data.data(), buffer / 2),
            static_cast<snd_pcm_sframes_t>(buffer / 2));
  ASSERT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_PREPARED);
  snd_pcm_drain(pcm);
  const auto start = std::chrono::steady_clock::now();
  while (snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_SETUP);
  snd_pcm_close(pcm);
  const auto ev = ReadFile(events);
  EXPECT_EQ(std::string(ev.begin(), ev.end()), "stop 0\n");
}

}  // namespace
