// PCM entries through alsa-lib itself, with the private configuration of alsa_env.h: which
// outputs get one and in what order, the four DSD rates accepted, a tone coming out at its
// frequency and level in every sample format and rate family, and no click where the sound
// starts, pauses, runs short or stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libs/fell/fell.h"
#include "libs/fell/tests/alsa_env.h"
#include "libs/fell/tests/support.h"
#include "libs/rill/tests/tone_fit.h"
#include "tools/dsdgen/dsdgen.h"

namespace {

using namespace fell_test;

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new AlsaEnvironment);

// Plays DSD bytes from memory; the calls in [starve_from, starve_to) deliver nothing, as a
// player's callback does when its data is late.
struct Player {
  explicit Player(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
  static uint32_t Proc(FELL_BOOL, uint32_t, void* buffer, uint32_t length, void* user) {
    auto* p = static_cast<Player*>(user);
    const uint64_t call = p->calls.load(std::memory_order_relaxed);
    uint32_t n = 0;
    if (call < p->starve_from || call >= p->starve_to) {
      n = static_cast<uint32_t>(std::min<size_t>(length, p->data.size() - p->at));
      std::memcpy(buffer, p->data.data() + p->at, n);
      p->at += n;
    }
    // Pairs with the acquire loads in the test thread's waits.
    p->calls.store(call + 1, std::memory_order_release);
    if (p->at == p->data.size()) p->done.store(true, std::memory_order_release);
    return n;
  }
  bool WaitCalls(uint64_t n) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (calls.load(std::memory_order_acquire) < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool WaitDone() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.load(std::memory_order_acquire)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  const std::vector<uint8_t> data;
  size_t at = 0;  // device thread only
  uint64_t starve_from = ~uint64_t{0}, starve_to = ~uint64_t{0};
  std::atomic<uint64_t> calls{0};
  std::atomic<bool> done{false};
};

std::vector<uint8_t> Tone(uint32_t rate, double seconds) {
  dsdgen::FileSpec desc;
  desc.rate = rate;
  desc.payload = dsdgen::Payload::kSine;
  desc.frequency = 1000;
  desc.amplitude = 0.5;  // the SACD reference level: -6 dBFS
  desc.samples = static_cast<uint64_t>(rate * seconds);
  return dsdgen::ExpectedPlayback(desc, dsdgen::ChannelData(desc));
}

void StartPlayer(Player& p) {
  ASSERT_TRUE(Fell_ASIO_ChannelEnable(0, 0, Player::Proc, &p));
  ASSERT_TRUE(Fell_ASIO_ChannelJoin(0, 1, 0));
  ASSERT_TRUE(Fell_ASIO_ChannelSetFormat(0, 0, FELL_FORMAT_DSD));
  ASSERT_TRUE(Fell_ASIO_Start(0, 0)) << Fell_ASIO_ErrorGetCode();
}

void StopPlayer() {
  ASSERT_TRUE(Fell_ASIO_ChannelReset(0, -1, 3));
  while (Fell_ASIO_IsStarted()) Fell_ASIO_Stop();
  ASSERT_TRUE(Fell_ASIO_Free());  // closes the PCM: the sink's file is complete
}

class PcmDevices : public testing::Test {
 protected:
  void TearDown() override { Fell_ASIO_Free(); }
};

TEST_F(PcmDevices, OutputsWithoutDsdGetPcmEntriesAfterTheOthersTheDefaultFirst) {
  const std::vector<std::string> names = DeviceNames();
  auto has = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  for (const char* listed :
       {"Test server (PCM)", "Fake S32 176k (PCM)", "Fake S16 88k (PCM)", "Fake float (PCM)",
        "Fake 48k (PCM)", "Fake DoP32 (PCM)", "Fake 16-bit only (PCM)"}) {
    EXPECT_TRUE(has(listed)) << listed;
  }
  // A device that takes DSD natively keeps its native (and DoP) entry and gets no PCM entry.
  for (const char* absent :
       {"Fake U8 (PCM)", "Fake both (PCM)", "Test sink: raw bytes to a file (PCM)", "Test server",
        "Test server (DoP)", "Must not be listed (PCM)"}) {
    EXPECT_FALSE(has(absent)) << absent;
  }
  EXPECT_TRUE(has("Fake both") && has("Fake both (DoP)"));

  // Order: the virtual device, native entries, DoP entries, PCM entries with the default first.
  auto group = [](const std::string& n) {
    auto ends = [&](const char* s) {
      return n.size() > std::strlen(s) &&
             n.compare(n.size() - std::strlen(s), std::string::npos, s) == 0;
    };
    return ends(" (PCM)") ? 2 : ends(" (DoP)") ? 1 : 0;
  };
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "Virtual DSD output");
  int defaults = 0;
  size_t first_pcm = 0;
  FellDeviceInfo info{};
  for (uint32_t i = 1; i < names.size(); ++i) {
    if (i > 1) {
      EXPECT_LE(group(names[i - 1]), group(names[i])) << names[i - 1] << " / " << names[i];
    }
    if (group(names[i]) == 2 && first_pcm == 0) first_pcm = i;
    ASSERT_TRUE(Fell_ASIO_GetDeviceInfo(i, &info));
    defaults += std::string(static_cast<const char*>(info.driver)) == "default";
  }
  EXPECT_EQ(defaults, 1);
  ASSERT_GT(first_pcm, 0u);
  EXPECT_EQ(names[first_pcm], "Test server (PCM)");

  // Each takes the four DSD rates in DSD mode, and nothing else.
  for (const std::string& n : names) {
    if (group(n) != 2 || !(n.rfind("Fake", 0) == 0 || n.rfind("Test", 0) == 0)) continue;
    SCOPED_TRACE(n);
    Open(n);
    for (double r : {2822400.0, 5644800.0, 11289600.0, 22579200.0})
      EXPECT_TRUE(Fell_ASIO_CheckRate(r)) << r;
    EXPECT_FALSE(Fell_ASIO_CheckRate(3000000.0));
    EXPECT_EQ(Fell_ASIO_ErrorGetCode(), 25);
    ASSERT_TRUE(Fell_ASIO_Free());
  }
}

TEST_F(PcmDevices, EveryEntryPlaysTheToneAtItsFrequencyAndLevel) {
  struct Case {
    const char* device;
    const char* pcm;
    Sample sample;
    double rate;  // the device's
    uint32_t dsd_rate;
    double residual_db;  // what is not the tone, below it (DSD64 carries -100 dB of its own)
  };
  const Case cases[] = {
      {"Test server (PCM)", "default", Sample::kS32, 88200, dsdgen::kDsd512, -100},
      {"Fake S32 176k (PCM)", "fake_s32", Sample::kS32, 176400, dsdgen::kDsd64, -95},
      {"Fake S16 88k (PCM)", "fake_s16", Sample::kS16, 88200, dsdgen::kDsd128, -85},
      {"Fake float (PCM)", "fake_float", Sample::kFloat, 88200, dsdgen::kDsd64, -95},
      {"Fake 48k (PCM)", "fake_48k", Sample::kS32, 48000, dsdgen::kDsd64, -95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    TruncateFile(Out(c.pcm));
    Open(c.device);
    ASSERT_TRUE(Fell_ASIO_SetRate(c.dsd_rate));
    Player p(Tone(c.dsd_rate, 0.3));
    StartPlayer(p);
    ASSERT_TRUE(p.WaitDone());
    StopPlayer();
    const auto ch = Decode(c.sample, ReadFile(Out(c.pcm)));
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE("channel " + std::to_string(k));
      // 100 whole periods from 20 ms after the sound starts (past the fade-in).
      const size_t from = FirstSound(ch[k]) + static_cast<size_t>(0.02 * c.rate);
      const size_t n = static_cast<size_t>(0.1 * c.rate);
      ASSERT_LE(from + n, ch[k].size());
      const rill_test::ToneFit fit = rill_test::FitTone(&ch[k][from], n, 1000, c.rate);
      // The level, and what is left relative to the tone's RMS.
      EXPECT_NEAR(20 * std::log10(fit.amplitude), -6.02, 0.05);
      EXPECT_LT(20 * std::log10(fit.residual / (fit.amplitude / std::sqrt(2.0))), c.residual_db);
    }
  }
}

// The sound stops and starts four times: the start of the run, a callback that delivers nothing
// for a while, a pause, and the stop. At none of them may the signal jump: no step between two
// samples exceeds the tone's own steepest step plus what a fade adds.
TEST_F(PcmDevices, NoClickWhereTheSoundStartsPausesRunsShortOrStops) {
  TruncateFile(Out("fake_s32"));
  Open("Fake S32 176k (PCM)");
  // Long enough that the stop below comes before the tone's end even when this thread is held
  // up for a while: the device runs at eight times real time.
  Player p(Tone(dsdgen::kDsd64, 6.0));
  p.starve_from = 20;
  p.starve_to = 26;
  StartPlayer(p);
  ASSERT_TRUE(p.WaitCalls(45));
  ASSERT_TRUE(Fell_ASIO_ChannelPause(0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(Fell_ASIO_ChannelReset(0, -1, 4));
  ASSERT_TRUE(p.WaitCalls(p.calls.load() + 20));
  StopPlayer();
  ASSERT_FALSE(p.done.load()) << "the stop came after the end of the tone";

  const double rate = 176400, amplitude = 0.5;
  const double tone_step = amplitude * 2 * M_PI * 1000 / rate;
  const double fade_step = amplitude * M_PI / (2 * 0.005 * rate);
  const double limit = 1.05 * (tone_step + fade_step);
  const auto ch = Decode(Sample::kS32, ReadFile(Out("fake_s32")));
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("channel " + std::to_string(k));
    const std::vector<double>& x = ch[k];
    ASSERT_GT(x.size(), static_cast<size_t>(0.3 * rate));
    double worst = 0;
    size_t at = 0;
    for (size_t i = 1; i < x.size(); ++i) {
      if (std::fabs(x[i] - x[i - 1]) > worst) {
        worst = std::fabs(x[i] - x[i - 1]);
        at = i;
      }
    }
    EXPECT_LT(worst, limit) << "a step of " << worst << " at sample " << at;
    // Not vacuous: the tone is there, and it is interrupted by silence twice (the short
    // callbacks and the pause) before the final silence.
    EXPECT_GT(worst, 0.9 * tone_step);
    int gaps = 0;
    size_t quiet = 0;
    bool sounded = false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i] == 0) {
        ++quiet;
        continue;
      }
      if (sounded && quiet > static_cast<size_t>(0.005 * rate)) ++gaps;
      sounded = true;
      quiet = 0;
    }
    EXPECT_EQ(gaps, 2);
    EXPECT_GT(quiet, static_cast<size_t>(0.01 * rate)) << "the recording ends in silence";
  }
}

}  // namespace
