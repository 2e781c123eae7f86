// The output device's life over a scripted output library: the main loop's open and its ways
// out, and a start that finds the device gone.
#include "playback/output_device.h"

#include <gtest/gtest.h>

#include "tests/engine/fake_engine.h"

namespace ax {
namespace {

using testing::FakeDevice;
using testing::FakeOutputLibrary;
using Log = std::vector<std::string>;

// The calls since `from`.
Log Since(const FakeOutputLibrary& fake, size_t from) {
  return Log(fake.log().begin() + static_cast<long>(from), fake.log().end());
}

TEST(OutputDeviceTest, TheLoopOpensItInDsdModeOrReleasesTheEngine) {
  struct Case {
    const char* what;
    FakeDevice device;
    bool opens;
    Log log;
  };
  const Log set_up = {"Tarn_Init(0, 44100, 4096)", "Tarn_SetDevice(0)", "Tarn_SetConfig(1, 0)",
                      "Init(0)"};
  auto with = [&](Log tail) {
    Log all = set_up;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  const Case cases[] = {
      {"a DSD device", {u"A"}, true, with({"SetDSD(1)"})},
      {"a device that does not open", {u"A", false}, false, with({})},
      {"a device without DSD", {u"A", true, false}, false, with({"SetDSD(1)"})},
  };
  int handle = 0;
  for (const Case& c : cases) {
    FakeOutputLibrary fake({c.device});
    OutputDevice device;
    device.Choose(fake.entries(), 0, u"A");
    EXPECT_EQ(device.Open(&handle), c.opens) << c.what;
    EXPECT_EQ(fake.log(), c.log) << c.what;
    EXPECT_EQ(fake.init_window(), &handle) << c.what;
  }
  // The way out: a started device is stopped first, then freed, then the stream engine. One that
  // never stops does not hold up the end.
  for (bool stops : {true, false}) {
    FakeOutputLibrary fake({{u"A"}});
    OutputDevice device;
    device.Choose(fake.entries(), 0, u"A");
    fake.SetStarted(true, stops);
    device.Release(1);
    const Log& log = fake.log();
    if (stops) {
      EXPECT_EQ(log, (Log{"IsStarted", "Stop", "IsStarted", "IsStarted", "Free", "Tarn_Free"}));
    }
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Free");
    EXPECT_EQ(log.back(), "Tarn_Free");
    EXPECT_LE(std::count(log.begin(), log.end(), "Stop"), kDeviceStopAttempts);
  }
}

TEST(OutputDeviceTest, AStartThatFindsTheDeviceGoneOpensItAgainByItsNameOncePerStart) {
  // The DAC is the second device when the player starts.
  FakeOutputLibrary fake({{u"Card"}, {u"DAC"}});
  OutputDevice device;
  device.Choose(fake.entries(), 1, u"DAC");
  ASSERT_TRUE(device.Open(nullptr));
  int32_t code = -1;
  device.BeginStart();
  EXPECT_TRUE(device.CheckRate(2822400, &code));

  // Unplugged: the start looks for it once, finds it away, and says so.
  fake.Unplug({{u"Card"}});
  size_t at = fake.log().size();
  device.BeginStart();
  EXPECT_FALSE(device.CheckRate(2822400, &code));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(Since(fake, at),
            (Log{"CheckRate(2822400)", "Free", "GetDeviceInfo(0)", "GetDeviceInfo(1)"}));
  at = fake.log().size();
  EXPECT_FALSE(device.CheckRate(2822400, &code));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(Since(fake, at), Log{}) << "one look per start";

  // Plugged back, and listed first now: the next start opens it by its name and goes on.
  fake.Unplug({{u"DAC"}, {u"Card"}});
  at = fake.log().size();
  device.BeginStart();
  EXPECT_TRUE(device.CheckRate(2822400, &code));
  EXPECT_EQ(Since(fake, at),
            (Log{"Free", "GetDeviceInfo(0)", "Init(0)", "SetDSD(1)", "CheckRate(2822400)"}));

  // Gone and back between two runs, found gone by the rate check or by the start itself: the
  // same start opens it again and goes on.
  for (bool at_start : {false, true}) {
    SCOPED_TRACE(at_start ? "found by the start" : "found by the rate check");
    device.BeginStart();
    if (!at_start) fake.Unplug({{u"DAC"}, {u"Card"}});
    EXPECT_TRUE(device.CheckRate(2822400, &code));
    if (at_start) fake.Unplug({{u"DAC"}, {u"Card"}});
    at = fake.log().size();
    EXPECT_TRUE(device.Start({}, 2822400, false, 1, &code));
    EXPECT_EQ(Since(fake, at).back(), "Start");
    fake.SetStarted(false);
  }
}

}  // namespace
}  // namespace ax
