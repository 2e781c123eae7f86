// A sound card that the desktop's sound server holds, as far as this machine can show it
// without sound hardware: the kernel's /proc/asound is a fixture tree in its own format
// (proc_fixture.h: an HDA card and a USB DAC, both open by another process), alsa-lib's `hw`
// PCM is the test tree's fake card made exclusive as a hardware device is (an open while another
// holder has it fails with EBUSY), and the sound server is a stand-in program on a private
// session bus that holds the card and its reservation name and answers as it is told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/fell/fell.h"
#include "libs/fell/tests/alsa_env.h"
#include "libs/fell/tests/proc_fixture.h"
#include "libs/fell/tests/support.h"
#include "tests/support/private_bus.h"

namespace {

using namespace fell_test;

std::string LockFile(const std::string& card) {
  return Dir() + "/card-" + card + ".lock";
}

// The HDA card stays held by this test process all along (it has no description, so it must
// not be listed at all); the DAC is held by whoever the test starts.
class CardEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::create_directories(Dir());
    std::ofstream rc(Dir() + "/.asoundrc");
    rc << "pcm_type.fakecard { lib \"" << FELL_FAKECARD_LIB << "\" }\n"
       << "pcm.!hw {\n"
          "  @args [ CARD DEV SUBDEV ]\n"
          "  @args.CARD { type string }\n"
          "  @args.DEV { type integer default 0 }\n"
          "  @args.SUBDEV { type integer default -1 }\n"
          "  type fakecard\n"
          "  formats \"DSD_U32_BE,S32_LE\"\n"
          "  speed \"8\"\n"
          "  lock { @func concat strings [ \""
       << Dir() << "/card-\" $CARD \".lock\" ] }\n"
       << "  file { @func concat strings [ \"" << Dir() << "/card-\" $CARD \".raw\" ] }\n"
       << "}\n";
    rc.close();
    setenv("HOME", Dir().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    WriteProcTree(Dir() + "/proc", getpid());
    setenv("FELL_PROC_ASOUND", (Dir() + "/proc").c_str(), 1);
    hda_lock_ = open(LockFile("PCH").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(flock(hda_lock_, LOCK_EX), 0);
  }
  void TearDown() override {
    close(hda_lock_);
    std::error_code ignored;
    std::filesystem::remove_all(Dir(), ignored);
  }

 private:
  int hda_lock_ = -1;
};

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new CardEnvironment);

constexpr const char* kDac = "Test DAC, USB Audio";
constexpr const char* kServer = "Stand-in sound server";

class CardTest : public testing::Test {
 protected:
  void TearDown() override {
    Fell_ASIO_Free();
    Fell_ASIO_SetUnicode(0);
  }
  // The stand-in server, holding card 1 and its name; it answers RequestRelease with `answer`.
  static std::unique_ptr<axtest::Child> Server(const char* answer) {
    auto server = std::make_unique<axtest::Child>(
        std::vector<std::string>{FELL_RESERVE_OWNER, "1", answer, kServer, LockFile("DAC")});
    EXPECT_TRUE(server->WaitFor("owner")) << "the stand-in server did not start";
    return server;
  }
  // Whether the server has been asked by now: a request is answered before the call that made
  // it returns, and the stand-in says so before it answers, so the line is there already.
  static bool Asked(axtest::Child& server) { return server.WaitFor("asked 10", 0); }
  // Opens the DAC in DSD mode with the player's channel set-up, ready to start.
  static void OpenDac(Recorder& r) {
    Open(kDac);
    ASSERT_TRUE(Fell_ASIO_ChannelEnable(0, 0, Recorder::Proc, &r));
    ASSERT_TRUE(Fell_ASIO_ChannelJoin(0, 1, 0));
    ASSERT_TRUE(Fell_ASIO_ChannelSetFormat(0, 0, FELL_FORMAT_DSD));
  }
  static std::string Holder() {
    const void* name = nullptr;
    if (!Fell_ASIO_Future(FELL_FUTURE_DEVICE_HOLDER, &name)) {
      return "(none: code " + std::to_string(Fell_ASIO_ErrorGetCode()) + ")";
    }
    return static_cast<const char*>(name);
  }
  // Plays a few periods, then stops.
  static void Play(Recorder& r) {
    const uint64_t before = r.calls.load();
    ASSERT_TRUE(Fell_ASIO_Start(0, 0)) << "code " << Fell_ASIO_ErrorGetCode();
    ASSERT_TRUE(r.WaitCalls(before + 8));
    while (Fell_ASIO_IsStarted()) Fell_ASIO_Stop();
  }
};

class HeldCard : public CardTest {
 protected:
  axtest::PrivateBus bus_;
};

// Listing, the start-up check of the saved device and the main loop's open take nothing from
// the desktop; the first run asks the server, which lets go; the free gives the card back.
TEST_F(HeldCard, IsListedByItsDescriptionAndChangesHandsAtTheFirstRun) {
  ASSERT_TRUE(bus_.ok());
  auto server = Server("yes");
  const std::vector<std::string> names = DeviceNames();
  EXPECT_NE(std::find(names.begin(), names.end(), kDac), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), std::string(kDac) + " (DoP)"), names.end());
  for (const std::string& n : names) {
    EXPECT_FALSE(n.find("(PCM)") != std::string::npos && n.find("Test DAC") != std::string::npos)
        << n << ": the server's own entry plays PCM";
    EXPECT_EQ(n.find("HDA Intel"), std::string::npos) << n << ": held, and no description";
  }

  Recorder r(1 << 22);
  OpenDac(r);
  const double rates[] = {2822400, 5644800, 11289600, 22579200};
  const bool declared[] = {true, true, true, false};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Fell_ASIO_CheckRate(rates[i]) != 0, declared[i]) << rates[i];
  EXPECT_FALSE(Asked(*server)) << "the server was asked before anything played";

  ASSERT_TRUE(Fell_ASIO_SetRate(5644800));
  Play(r);
  EXPECT_TRUE(server->WaitFor("asked 10"));
  EXPECT_TRUE(server->WaitFor("released"));
  EXPECT_GT(std::filesystem::file_size(Dir() + "/card-DAC.raw"), 0u) << "nothing reached the card";
  // A second run on the open device asks nobody.
  Play(r);
  EXPECT_FALSE(Asked(*server));
  ASSERT_TRUE(Fell_ASIO_Free());
  EXPECT_TRUE(server->WaitFor("back")) << "the server did not get its card back";
}

TEST_F(HeldCard, ARefusalNamesTheHolder) {
  ASSERT_TRUE(bus_.ok());
  auto server = Server("no");
  Recorder r(1 << 16);
  OpenDac(r);
  EXPECT_FALSE(Fell_ASIO_Start(0, 0));
  EXPECT_EQ(Fell_ASIO_ErrorGetCode(), 3);
  EXPECT_TRUE(server->WaitFor("asked 10"));
  EXPECT_EQ(Holder(), kServer);
  Fell_ASIO_SetUnicode(1);
  const void* name16 = nullptr;
  ASSERT_TRUE(Fell_ASIO_Future(FELL_FUTURE_DEVICE_HOLDER, &name16));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(name16)), u"Stand-in sound server");
  Fell_ASIO_SetUnicode(0);
  // Asked again at the next start, and refused again; the free forgets the holder.
  EXPECT_FALSE(Fell_ASIO_Start(0, 0));
  EXPECT_TRUE(server->WaitFor("asked 10"));
  EXPECT_FALSE(std::any_of(server->lines().begin(), server->lines().end(),
                           [](const std::string& l) { return l == "released"; }));
  ASSERT_TRUE(Fell_ASIO_Free());
  EXPECT_EQ(Holder(), "(none: code 37)");
  EXPECT_FALSE(Fell_ASIO_Future(7, &name16));
  EXPECT_EQ(Fell_ASIO_ErrorGetCode(), 20);
}

// A server whose process ends while it is asked holds nothing any more.
TEST_F(HeldCard, AServerThatEndsWhenAskedLeavesTheCardFree) {
  ASSERT_TRUE(bus_.ok());
  auto server = Server("vanish");
  Recorder r(1 << 22);
  OpenDac(r);
  Play(r);
  EXPECT_TRUE(Asked(*server));
  server->Kill();
}

// Without a session bus nobody can be asked: a free card is opened as it is; a held one fails,
// named by the process the kernel says has it open (the fixture names this test's own).
TEST_F(CardTest, WithoutASessionBusTheCardIsOpenedAsItIs) {
  axtest::NoSessionBus no_bus;
  Recorder r(1 << 22);
  OpenDac(r);
  Play(r);
  ASSERT_TRUE(Fell_ASIO_Free());

  const int lock = open(LockFile("DAC").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  OpenDac(r);
  EXPECT_FALSE(Fell_ASIO_Start(0, 0));
  EXPECT_EQ(Fell_ASIO_ErrorGetCode(), 3);
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  EXPECT_EQ(Holder(), comm);
  close(lock);
}

}  // namespace
