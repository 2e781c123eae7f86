// The ALSA tests' private configuration: a `file` sink (bit-exact, unpaced), paced fake cards
// (the test tree's ioplug plugin) that offer only the formats and rates named, and a `default`
// PCM standing for the sound server, all under a HOME of the test process's own (alsa-lib reads
// it once per process). Plus helpers that drive the library through its C interface.
#ifndef LIBS_FELL_TESTS_ALSA_ENV_H_
#define LIBS_FELL_TESTS_ALSA_ENV_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/fell/fell.h"
#include "libs/fell/tests/support.h"

namespace fell_test {

inline std::string Dir() {
  static const std::string dir =
      std::string(FELL_TEST_TMP) + "/" + std::to_string(static_cast<long>(getpid()));
  return dir;
}
inline std::string Out(const std::string& pcm) {
  return Dir() + "/" + pcm + ".raw";
}
// While this file exists, the "Fake unplug" card is unplugged.
inline std::string UnplugFlag() {
  return Dir() + "/unplugged";
}

// One configuration for the whole process (alsa-lib reads it once).
class AlsaEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::create_directories(Dir());
    std::ofstream rc(Dir() + "/.asoundrc");
    rc << "pcm_type.fakecard { lib \"" << FELL_FAKECARD_LIB << "\" }\n";
    rc << "pcm.dsdfile { type file slave.pcm \"null\" file \"" << Out("dsdfile")
       << "\" format \"raw\" truncate true\n"
          "  hint { show on description \"Test sink: raw bytes to a file\" } }\n";
    auto fake = [&](const std::string& name, const std::string& desc, const std::string& extra) {
      rc << "pcm." << name << " { type fakecard file \"" << Out(name) << "\" " << extra
         << "\n  hint { show on description \"" << desc << "\" } }\n";
    };
    fake("fake_u8", "Fake U8", "formats \"DSD_U8\" speed \"8\"");
    fake("fake_u16le", "Fake U16LE", "formats \"DSD_U16_LE\" speed \"8\"");
    fake("fake_u16be", "Fake U16BE", "formats \"DSD_U16_BE\" speed \"8\"");
    fake("fake_u32le", "Fake U32LE", "formats \"DSD_U32_LE\" speed \"8\"");
    fake("fake_u32be", "Fake U32BE", "formats \"DSD_U32_BE\" speed \"8\"");
    fake("fake_dop24", "Fake DoP24", "formats \"S24_3LE\" speed \"8\"");
    fake("fake_dop32", "Fake DoP32", "formats \"S32_LE\" speed \"8\" rate_max 400000");
    fake("fake_both", "Fake both",
         "formats \"DSD_U8,S24_3LE,DSD_U32_LE,S32_LE,DSD_U16_BE\" speed \"8\"");
    fake("fake_dsd128", "Fake up to DSD128", "formats \"DSD_U32_BE\" rate_max 176400 speed \"8\"");
    fake("fake_16bit", "Fake 16-bit only", "formats \"S16_LE\"");
    fake("fake_xrun", "Fake xrun",
         "formats \"S32_LE\" speed \"1\" events \"" + Dir() + "/xrun.events\"");
    fake("fake_gone", "Fake gone", "formats \"DSD_U32_BE\" speed \"8\" fail_after 200000");
    fake("fake_unplug", "Fake unplug",
         "formats \"DSD_U32_BE\" speed \"8\" unplugged \"" + UnplugFlag() + "\"");
    fake("fake_wedged", "Fake wedged", "formats \"DSD_U32_BE\" speed \"8\" freeze_after 200000");
    // Devices that take PCM only; with the DoP fake and the 16-bit fake they get PCM entries.
    fake("fake_s32", "Fake S32 176k",
         "formats \"S32_LE\" rate_min 176400 rate_max 176400 speed \"8\"");
    fake("fake_s16", "Fake S16 88k",
         "formats \"S16_LE\" rate_min 88200 rate_max 88200 speed \"8\"");
    fake("fake_float", "Fake float",
         "formats \"FLOAT_LE\" rate_min 88200 rate_max 176400 speed \"8\"");
    fake("fake_48k", "Fake 48k", "formats \"S32_LE\" rate_min 48000 rate_max 48000 speed \"8\"");
    rc << "pcm.nohint { type null }\n";
    // The sound server's default output: a file sink, which would take DSD too, but is offered
    // for PCM only.
    rc << "pcm.!default { type file slave.pcm \"null\" file \"" << Out("default")
       << "\" format \"raw\" truncate true\n"
          "  hint { show on description \"Test server\" } }\n";
    // PCMs that would take DSD but must not be offered at all: other ways to the same server.
    for (const char* skip : {"!sysdefault", "!pulse", "!pipewire", "!jack"}) {
      rc << "pcm." << skip << " { type file slave.pcm \"null\" file \"/dev/null\" format \"raw\"\n"
         << "  hint { show on description \"Must not be listed\" } }\n";
    }
    rc.close();
    setenv("HOME", Dir().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(Dir(), ignored);
  }
};

inline std::vector<std::string> DeviceNames() {
  std::vector<std::string> names;
  FellDeviceInfo info{};
  for (uint32_t n = 0; Fell_ASIO_GetDeviceInfo(n, &info); ++n) {
    names.push_back(static_cast<const char*>(info.name));
  }
  return names;
}

inline int DeviceNumber(const std::string& name) {
  const auto names = DeviceNames();
  auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

inline void Open(const std::string& name) {
  const int n = DeviceNumber(name);
  ASSERT_GE(n, 1) << name;
  ASSERT_TRUE(Fell_ASIO_Init(n, 1)) << name << " code " << Fell_ASIO_ErrorGetCode();
  ASSERT_TRUE(Fell_ASIO_SetDSD(1)) << name;
}

// A run of the player's shape: enable, join, format, start; `calls` callbacks; reset 3, stop.
inline void PlayRun(Recorder& r, uint64_t calls, uint32_t buflen = 0) {
  ASSERT_TRUE(Fell_ASIO_ChannelEnable(0, 0, Recorder::Proc, &r));
  ASSERT_TRUE(Fell_ASIO_ChannelJoin(0, 1, 0));
  ASSERT_TRUE(Fell_ASIO_ChannelSetFormat(0, 0, FELL_FORMAT_DSD));
  ASSERT_TRUE(Fell_ASIO_Start(buflen, 0)) << Fell_ASIO_ErrorGetCode();
  ASSERT_TRUE(r.WaitCalls(calls));
  ASSERT_TRUE(Fell_ASIO_ChannelReset(0, -1, 3));
  while (Fell_ASIO_IsStarted()) Fell_ASIO_Stop();
  r.stopped.store(true, std::memory_order_release);
}

}  // namespace fell_test

#endif  // LIBS_FELL_TESTS_ALSA_ENV_H_
