// DST-compressed DFF files through the C interface, as the player opens them: the playback
// stream is the encoder's input byte for byte at every rate and channel count, the measuring
// stream has the length the frames give, and a file cut inside a frame ends after its last
// whole one.
#include <gtest/gtest.h>

#include <algorithm>

#include "libs/scree/scree.h"
#include "libs/scree/tests/test_files.h"
#include "libs/tarn/tarn.h"
#include "tools/dsdgen/dsdgen.h"

namespace {

using scree_test::ReadAll;
using scree_test::TempDir;

constexpr uint32_t kRawFlags = 0x00200200;
constexpr uint32_t kProbeFlags = 0x00200000;

dsdgen::FileSpec DstSpec(uint32_t rate, uint32_t channels, uint64_t frames) {
  dsdgen::FileSpec desc;
  desc.container = dsdgen::Container::kDff;
  desc.rate = rate;
  desc.channels = channels;
  desc.payload = dsdgen::Payload::kChord;
  desc.samples = frames * dsdgen::DstFrameBytes(rate) * 8 - 77;  // the last frame padded
  desc.dst.enabled = true;
  return desc;
}

TEST(DstStream, ComesBackByteForByteAtEveryRateAndChannelCount) {
  TempDir dir;
  int n = 0;
  for (uint32_t rate : {dsdgen::kDsd64, dsdgen::kDsd128, dsdgen::kDsd256}) {
    for (uint32_t channels : {1u, 2u, 5u, 6u}) {
      dsdgen::FileSpec desc = DstSpec(rate, channels, 3);
      // Checks, an index and chunks after the sound on some, segments on others.
      ++n;
      desc.dst.crc = desc.dst.index = desc.id3 = n % 2 == 0;
      desc.dff_extra_chunks = n % 3 == 0;
      desc.dst.shape.filter_segments = 1 + n % 4;
      SCOPED_TRACE("rate " + std::to_string(rate) + ", " + std::to_string(channels) + " channels");
      const auto data = dsdgen::ChannelData(desc);
      const auto expected = dsdgen::ExpectedPlayback(desc, data);
      ASSERT_EQ(expected.size(), 3u * 2 * dsdgen::DstFrameBytes(rate));
      const std::string path = dir.Write("f.dff", dsdgen::MakeFile(desc, data));

      uint32_t h = Scree_DSD_StreamCreateFile(0, path.c_str(), 0, 0, kRawFlags, 0);
      ASSERT_NE(h, 0u) << Tarn_ErrorGetCode();
      const uint64_t length = Tarn_ChannelGetLength(h, 0);
      EXPECT_EQ(length, expected.size());
      EXPECT_DOUBLE_EQ(Tarn_ChannelBytes2Seconds(h, length), 3 / 75.0);
      bool failed = false;
      EXPECT_TRUE(ReadAll(h, 4099, &failed) == expected);
      EXPECT_FALSE(failed);
      Tarn_StreamFree(h);

      // The measuring stream: PCM frames for the frames' samples, all of them readable.
      h = Scree_DSD_StreamCreateFile(0, path.c_str(), 0, 0, kProbeFlags, 0);
      ASSERT_NE(h, 0u);
      const uint64_t pcm = Tarn_ChannelGetLength(h, 0);
      EXPECT_EQ(pcm, 3 * 88200 / 75 * 4);
      if (rate == dsdgen::kDsd64 && channels == 2) {
        EXPECT_EQ(ReadAll(h, 1 << 16, &failed).size(), pcm);
        EXPECT_FALSE(failed);
      }
      Tarn_StreamFree(h);
    }
  }
}

TEST(DstStream, ACutFileEndsAfterItsLastWholeFrame) {
  TempDir dir;
  const dsdgen::FileSpec desc = DstSpec(dsdgen::kDsd64, 2, 4);
  const auto data = dsdgen::ChannelData(desc);
  const auto expected = dsdgen::ExpectedPlayback(desc, data);
  dsdgen::Bytes file = dsdgen::MakeFile(desc, data);
  // Cut 100 bytes into the fourth frame's data.
  auto at = file.begin();
  for (int i = 0; i < 4; ++i) at = std::search(at + 1, file.end(), "DSTF", "DSTF" + 4);
  file.resize(static_cast<size_t>(at - file.begin()) + 12 + 100);
  const std::string path = dir.Write("cut.dff", file);
  uint32_t h = Scree_DSD_StreamCreateFile(0, path.c_str(), 0, 0, kRawFlags, 0);
  ASSERT_NE(h, 0u);
  const uint64_t three_frames = 3u * 2 * 4704;
  EXPECT_EQ(Tarn_ChannelGetLength(h, 0), three_frames);
  EXPECT_TRUE(ReadAll(h, 1 << 20) ==
              std::vector<uint8_t>(expected.begin(), expected.begin() + three_frames));
  Tarn_StreamFree(h);
}

}  // namespace
