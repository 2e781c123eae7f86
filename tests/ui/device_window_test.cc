/*
 * Tests the device picker in three layers. The first is the label text built from a device's name
 * and its four rate flags. The second is ListDevices over the fake output library. The third is
 * DeviceWindowModel's hover, press and Escape handling on three fixed labels. Each TEST_F gets a
 * fresh fixture, so no model state carries from one test to the next.
 */
#include "ui/device_window.h"

#include <gtest/gtest.h>

#include "tests/engine/fake_engine.h"
#include "ui/palette.h"

namespace ax {
namespace {

using testing::FakeDevice;
using testing::FakeOutputLibrary;

TEST(DeviceLabelText, ShowsTheThreeLowestRatesAfterTheName) {
  struct Case {
    std::u16string name;
    std::array<uint8_t, 4> rates;
    std::u16string text;
  };
  // long_name is 62 UTF-16 units and the expected text keeps 60 of them (59 'a' plus 'b'), so a
  // name is cut to 60 units before the rates are added.
  const std::u16string long_name = std::u16string(59, u'a') + u"bcd";
  // Only the first three flags appear in the text: {1,1,1,1} prints the same as {1,1,1,0}. An
  // empty name still gets the two spaces before "dsd". In the last case the emoji's two units
  // would be units 60 and 61, so a cut at 60 would keep a lone high surrogate; instead the whole
  // character goes, leaving 59 units.
  const Case cases[] = {
      {u"Virtual DSD output", {1, 1, 1, 1}, u"Virtual DSD output  dsd 2.8/5.6/11.2 MHz"},
      {u"Card", {1, 1, 1, 0}, u"Card  dsd 2.8/5.6/11.2 MHz"},
      {u"Card", {1, 1, 0, 0}, u"Card  dsd 2.8/5.6 MHz"},
      {u"Card", {1, 0, 0, 0}, u"Card  dsd 2.8 MHz"},
      {u"PCM only", {0, 0, 0, 0}, u"PCM only"},
      {u"", {1, 0, 0, 0}, u"  dsd 2.8 MHz"},
      {long_name, {1, 0, 0, 0}, std::u16string(59, u'a') + u"b  dsd 2.8 MHz"},
      // A character outside the basic plane is not cut in half.
      {std::u16string(59, u'a') + u"\U0001F3B5", {0, 0, 0, 0}, std::u16string(59, u'a')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceLabelText(DeviceEntry{0, c.name, c.rates}), c.text);
  }
}

TEST(ListDevices, ListsAtMostTwelveEachWithItsProbedRates) {
  std::vector<FakeDevice> devices;
  // Device i is named "d" plus the i-th letter, and its last field is i % 5. The expected entries
  // match that field: device 3 gives {1,1,1,0} and device 11 (11 % 5 = 1) gives {1,0,0,0}.
  for (int i = 0; i < 14; ++i)
    devices.push_back({u"d" + std::u16string(1, u'a' + i), true, true, i % 5});
  FakeOutputLibrary fake(devices);
  std::vector<DeviceEntry> listed = ListDevices(fake.entries());
  // Fourteen devices are offered, but only the first twelve are listed, in the fake's order.
  ASSERT_EQ(listed.size(), 12u);
  EXPECT_EQ(listed[3], (DeviceEntry{3, u"dd", {1, 1, 1, 0}}));
  EXPECT_EQ(listed[11], (DeviceEntry{11, u"dl", {1, 0, 0, 0}}));
  // Probing the rates must not leave any device open once listing ends.
  EXPECT_FALSE(fake.device_open());
}

class DeviceWindowModelTest : public ::testing::Test {
 protected:
  // Labels at y = 60, 92, 124: a DSD device, one without DSD, another DSD device.
  DeviceWindowModel model_{{DeviceEntry{0, u"A", {1, 1, 1, 1}}, DeviceEntry{1, u"B", {}},
                            DeviceEntry{2, u"C", {1, 0, 0, 0}}}};
  // The labels are 22 high and start 32 apart from y = 60. So 70, 100 and 130 fall 10, 8 and 6
  // pixels inside A, B and C. x = 30 is inside every label, which runs from x = 20 and is 360
  // wide.
  static constexpr int kOnA = 70, kOnB = 100, kOnC = 130, kLabelX = 30;
};

TEST_F(DeviceWindowModelTest, LabelsStartInTheirColoursAndPlaces) {
  ASSERT_EQ(model_.labels().size(), 3u);
  EXPECT_EQ(model_.labels()[0].colour, kPalette.dialog_text);
  EXPECT_EQ(model_.labels()[1].colour, kPalette.unsupported_device);
  // The third label's top is 60 + 2 × 32 = 124.
  EXPECT_EQ(model_.labels()[2].rect, (canvas::Rect{20, 124, 360, 22}));
}

TEST_F(DeviceWindowModelTest, HoverMovesFromLabelToLabelAndSkipsUnsupportedOnes) {
  // OnMouseMove returns the indices of labels whose colour changed.
  EXPECT_EQ(model_.OnMouseMove(kLabelX, kOnA), std::vector<size_t>{0});
  EXPECT_EQ(model_.labels()[0].colour, kPalette.dialog_hover);
  // Moving from A to B restores A's colour, hence {0}. B has no DSD rate, so it keeps its
  // unsupported colour.
  EXPECT_EQ(model_.OnMouseMove(kLabelX, kOnB), std::vector<size_t>{0});  // B never lights
  EXPECT_EQ(model_.labels()[1].colour, kPalette.unsupported_device);
  model_.OnMouseMove(kLabelX, kOnA);
  // Moving from A to C changes both labels, so both indices come back in ascending order.
  EXPECT_EQ(model_.OnMouseMove(kLabelX, kOnC), (std::vector<size_t>{0, 2}));
  EXPECT_EQ(model_.labels()[0].colour, kPalette.dialog_text);
  EXPECT_EQ(model_.labels()[2].colour, kPalette.dialog_hover);
  // Outside the window nothing changes, so the hover stays.
  EXPECT_EQ(model_.OnMouseMove(-5, kOnC), std::vector<size_t>{});
  EXPECT_EQ(model_.labels()[2].colour, kPalette.dialog_hover);
}

TEST_F(DeviceWindowModelTest, PressesChooseADsdDeviceOrClose) {
  model_.OnLeftPress(kLabelX, kOnB);  // no DSD: nothing
  EXPECT_EQ(model_.outcome(), DeviceWindowModel::Outcome::kOpen);
  // y = 300 lies below the last label, which ends at 124 + 22 = 146.
  model_.OnLeftPress(kLabelX, 300);  // empty space: nothing
  EXPECT_EQ(model_.outcome(), DeviceWindowModel::Outcome::kOpen);
  model_.OnLeftPress(kLabelX, kOnC);
  EXPECT_EQ(model_.outcome(), DeviceWindowModel::Outcome::kChosen);
  EXPECT_EQ(model_.chosen(), (DeviceEntry{2, u"C", {1, 0, 0, 0}}));

  // With no devices there are no labels, so the press can only meet the close mark.
  DeviceWindowModel closing({});
  closing.OnLeftPress(430, 20);  // the close mark
  EXPECT_EQ(closing.outcome(), DeviceWindowModel::Outcome::kClosed);
}

TEST_F(DeviceWindowModelTest, EscapeClosesOnlyWithTheCursorInsideTheWindow) {
  // OnEscape takes the cursor position. x = 460 counts as outside, while (459, 559) counts as
  // inside, so Escape is ignored in the first call and closes in the second.
  model_.OnEscape(460, 100);
  EXPECT_EQ(model_.outcome(), DeviceWindowModel::Outcome::kOpen);
  model_.OnEscape(459, 559);
  EXPECT_EQ(model_.outcome(), DeviceWindowModel::Outcome::kClosed);
}

}  // namespace
}  // namespace ax
