// The kernel's texts under /proc/asound, as a USB DAC writes them: what is read of each, and
// what a card that only its description speaks for would play, rate by rate.
#include <gtest/gtest.h>

#include "libs/fell/src/alsa_device.h"
#include "libs/fell/src/proc_asound.h"
#include "libs/fell/tests/proc_fixture.h"

namespace fell {
namespace {

TEST(ProcAsound, CardsFile) {
  EXPECT_EQ(ParseCards(fell_test::kCardsText),
            (std::vector<ProcCard>{{0, "PCH", "HDA Intel PCH"}, {1, "DAC", "Test DAC"}}));
  EXPECT_TRUE(ParseCards("--- no soundcards ---\n").empty());
}

TEST(ProcAsound, PlaybackSettingsOfAStreamDescription) {
  const StreamFormat pcm{{"S32_LE"}, 2, {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000}};
  const StreamFormat dsd{{"DSD_U32_BE"}, 2, {88200, 176400, 352800}};
  struct Case {
    const char* what;
    std::string text;
    std::vector<StreamFormat> expected;
  };
  const Case cases[] = {
      // The capture section's formats and the running status's "Interface = 1" are not
      // settings of the playback side.
      {"a DAC at rest: PCM and native DSD settings", fell_test::StreamText(false), {pcm, dsd}},
      {"the same DAC while the server plays through it", fell_test::StreamText(true), {pcm, dsd}},
      {"several formats in one setting, a continuous range",
       "X : USB Audio\n\nPlayback:\n  Status: Stop\n  Interface 1\n    Altset 1\n"
       "    Format: S16_LE S24_3LE\n    Channels: 2\n    Rates: 8000 - 96000 (continuous)\n",
       {{{"S16_LE", "S24_3LE"}, 2, {}, 8000, 96000}}},
      {"capture only", "X : USB Audio\n\nCapture:\n  Interface 2\n    Format: S32_LE\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePlaybackFormats(c.text), c.expected) << c.what;
}

TEST(ProcAsound, SubstreamStatusInfoAndHardwareNames) {
  EXPECT_EQ(ParseSubstreamStatus("closed\n"), (SubstreamStatus{false, 0}));
  EXPECT_EQ(ParseSubstreamStatus("no setup\n"), (SubstreamStatus{true, 0}));
  EXPECT_EQ(ParseSubstreamStatus(fell_test::BusyStatusText(4242)), (SubstreamStatus{true, 4242}));
  EXPECT_EQ(InfoField(fell_test::PcmInfoText(), "name"), "USB Audio");
  EXPECT_EQ(InfoField(fell_test::PcmInfoText(), "subname"), "subdevice #0");
  EXPECT_EQ(InfoField(fell_test::PcmInfoText(), "class"), "0");

  struct Case {
    const char* name;
    std::optional<HwAddress> expected;
  };
  const Case cases[] = {
      {"hw:CARD=DAC,DEV=1", HwAddress{"DAC", 1}},
      {"hw:CARD=DAC", HwAddress{"DAC", 0}},
      {"hw:1,0", HwAddress{"1", 0}},
      {"hw:2,3,0", HwAddress{"2", 3}},
      {"hw:CARD=DAC,DEV=x", std::nullopt},
      {"plughw:CARD=DAC,DEV=0", std::nullopt},
      {"dsdfile", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHwName(c.name), c.expected) << c.name;
}

// What a run at each DSD rate would use, from the description alone: the same order of
// preference as a probed device, each word's frame rate looked up in the declared rates.
TEST(ProcAsound, DeclaredFormatsPerRate) {
  const std::vector<StreamFormat> declared = ParsePlaybackFormats(fell_test::StreamText(false));
  struct Case {
    double rate;
    const char* native;  // nullptr: not declared
    const char* dop;
  };
  const Case cases[] = {
      {2822400, "DSD_U32_BE", "DoP S32_LE"},  // 88.2 kHz words; DoP at 176.4 kHz
      {5644800, "DSD_U32_BE", "DoP S32_LE"},
      {11289600, "DSD_U32_BE", nullptr},  // DoP would need 705.6 kHz
      {22579200, nullptr, nullptr},       // 705.6 kHz words are not declared
  };
  for (const Case& c : cases) {
    for (auto [kind, expected] : {std::pair{DeviceEntry::Kind::kAlsaNative, c.native},
                                  std::pair{DeviceEntry::Kind::kAlsaDop, c.dop}}) {
      const std::optional<WireFormat> f = DeclaredWireFormat(declared, kind, c.rate);
      EXPECT_EQ(f ? std::string(WireFormatName(*f)) : std::string("none"),
                expected ? expected : "none")
          << c.rate;
    }
  }
  EXPECT_TRUE(DeclaresPcmRate(declared, 384000));
  EXPECT_FALSE(DeclaresPcmRate(declared, 22050));
  // One channel is not a stereo device.
  EXPECT_FALSE(DeclaredWireFormat({{{"DSD_U32_BE"}, 1, {88200}}}, DeviceEntry::Kind::kAlsaNative,
                                  2822400));
}

}  // namespace
}  // namespace fell
