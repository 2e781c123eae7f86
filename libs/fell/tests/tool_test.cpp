// The device tool plays real DSF and DFF files through the virtual device (what reaches the
// device is exactly the file's playback stream, as the decoder delivers it) and through a PCM
// entry, and converts a file into a WAVE file of what a PCM entry plays.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "libs/fell/tests/support.h"
#include "libs/rill/tests/tone_fit.h"
#include "libs/scree/scree.h"
#include "libs/tarn/tarn.h"
#include "tests/support/external_testdata.h"
#include "tools/dsdgen/dsdgen.h"

namespace {

std::vector<uint8_t> StreamBytes(const std::string& path) {
  std::vector<uint8_t> out;
  const uint32_t h = Scree_DSD_StreamCreateFile(0, path.c_str(), 0, 0, 0x00200200, 0);
  if (!h) return out;
  std::vector<uint8_t> chunk(1 << 16);
  for (;;) {
    const int32_t n = Tarn_ChannelGetData(h, chunk.data(), static_cast<uint32_t>(chunk.size()));
    if (n <= 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  Tarn_StreamFree(h);
  return out;
}

TEST(FellTool, PlaysAFileThroughTheVirtualDeviceUnchanged) {
  AX_EXTERNAL_TESTDATA_OR_SKIP(data);
  std::filesystem::create_directories(FELL_TEST_TMP);
  for (const char* leaf : {"music-metadata/DSD64.dff", "dhowden-tag/sample.dsf"}) {
    SCOPED_TRACE(leaf);
    const std::string file = data + "/" + leaf;
    const std::vector<uint8_t> want = StreamBytes(file);
    ASSERT_FALSE(want.empty());
    const std::string cap = std::string(FELL_TEST_TMP) + "/tool.cap";
    fell_test::TruncateFile(cap);
    setenv("FELL_VIRTUAL_SPEED", "20", 1);
    setenv("FELL_VIRTUAL_CAPTURE", cap.c_str(), 1);
    const std::string cmd = std::string(FELL_TOOL) + " play 0 '" + file + "' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(fell_test::ReadFile(cap) == want);
  }
}

std::string Tmp(const std::string& leaf) {
  std::filesystem::create_directories(FELL_TEST_TMP);
  return std::string(FELL_TEST_TMP) + "/" + leaf;
}

std::string ToneFile(uint32_t rate) {
  dsdgen::FileSpec desc;
  desc.rate = rate;
  desc.payload = dsdgen::Payload::kSine;
  desc.amplitude = 0.5;
  desc.samples = rate / 2;
  const std::string path = Tmp("tone" + std::to_string(rate) + ".dsf");
  dsdgen::WriteFile(path, dsdgen::MakeFile(desc));
  return path;
}

// Runs the tool through the shell, `env` being variable assignments for it; returns its output.
std::string Tool(const std::string& args, int* rc, const std::string& env = "") {
  const std::string cmd = env + " " + FELL_TOOL + " " + args + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  const int status = p ? pclose(p) : -1;
  *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

uint32_t Le(const std::vector<uint8_t>& v, size_t at, int n) {
  uint32_t x = 0;
  for (int i = 0; i < n; ++i) x |= static_cast<uint32_t>(v[at + i]) << (8 * i);
  return x;
}

// Level in dB of a 1 kHz tone in the left channel of 32-bit stereo samples, measured over
// 100 ms from 100 ms into the sound.
double ToneLevelDb(const std::vector<uint8_t>& bytes, size_t offset, double rate) {
  const std::vector<double> left =
      fell_test::Decode(fell_test::Sample::kS32, std::span(bytes).subspan(offset))[0];
  const size_t from = fell_test::FirstSound(left) + static_cast<size_t>(0.1 * rate);
  const size_t n = static_cast<size_t>(0.1 * rate);
  if (from + n > left.size()) return -999;
  return 20 * std::log10(rill_test::FitTone(&left[from], n, 1000, rate).amplitude);
}

TEST(FellTool, ConvertsToAWaveFileOfWhatAPcmEntryPlays) {
  const std::string dsf = ToneFile(dsdgen::kDsd128);
  struct Case {
    const char* options;
    uint32_t rate, bits, tag;
  };
  for (const Case& c : {Case{"", 88200, 32, 1}, Case{"--rate 48000 --format S16_LE", 48000, 16, 1},
                        Case{"--format FLOAT_LE --rate 176400", 176400, 32, 3}}) {
    SCOPED_TRACE(c.options);
    const std::string wav = Tmp("out.wav");
    int rc = 0;
    const std::string out = Tool("convert '" + dsf + "' '" + wav + "' " + c.options, &rc);
    ASSERT_EQ(rc, 0) << out;
    const std::vector<uint8_t> w = fell_test::ReadFile(wav);
    ASSERT_GT(w.size(), 44u);
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    EXPECT_EQ(Le(w, 4, 4), w.size() - 8);
    EXPECT_EQ(Le(w, 20, 2), c.tag);
    EXPECT_EQ(Le(w, 22, 2), 2u);
    EXPECT_EQ(Le(w, 24, 4), c.rate);
    EXPECT_EQ(Le(w, 34, 2), c.bits);
    EXPECT_EQ(Le(w, 40, 4), w.size() - 44);
    // Half a second of sound, with the lead-in (50 ms) and the tail (25 ms) of a run.
    const double seconds = (w.size() - 44) / (c.rate * 2.0 * c.bits / 8);
    EXPECT_NEAR(seconds, 0.575, 0.03);
    if (c.tag == 1 && c.bits == 32) {
      EXPECT_NEAR(ToneLevelDb(w, 44, c.rate), -6.02, 0.05);
    }
  }
  // Music files are only read: the tool refuses to write over the file it converts.
  const auto before = fell_test::ReadFile(dsf);
  int rc = 0;
  Tool("convert '" + dsf + "' '" + dsf + "'", &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(fell_test::ReadFile(dsf) == before);
  Tool("convert '" + dsf + "' '" + Tmp("x.wav") + "' --format DSD_U8", &rc);
  EXPECT_EQ(rc, 2) << "a format a PCM entry never plays is a usage error";
}

// The tool finds the sound server's default among its devices and plays through it: the file
// sink standing for the server receives the tone at its level.
TEST(FellTool, PlaysThroughAPcmEntry) {
  const std::string home = Tmp("home");
  std::filesystem::create_directories(home);
  const std::string sink = Tmp("server.raw");
  std::ofstream(home + "/.asoundrc")
      << "pcm.!default { type file slave.pcm \"null\" file \"" << sink
      << "\" format \"raw\" truncate true hint { show on description \"Test server\" } }\n";
  const std::string dsf = ToneFile(dsdgen::kDsd64);
  const std::string env = "HOME='" + home + "' XDG_CONFIG_HOME=";
  int rc = 0;
  const std::string listing = Tool("list", &rc, env);
  const size_t at = listing.find("Test server (PCM)");
  ASSERT_NE(at, std::string::npos) << listing;
  const size_t line = listing.rfind('\n', at);
  const int device = std::atoi(listing.c_str() + (line == std::string::npos ? 0 : line + 1));
  ASSERT_GT(device, 0);
  EXPECT_NE(listing.find("PCM S32_LE at 88200 Hz", at), std::string::npos) << listing;
  const std::string out = Tool("play " + std::to_string(device) + " '" + dsf + "'", &rc, env);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NEAR(ToneLevelDb(fell_test::ReadFile(sink), 0, 88200), -6.02, 0.05);
}

}  // namespace
