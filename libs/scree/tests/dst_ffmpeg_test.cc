// Our DST decoding against an independent one: the ffmpeg command decodes DST files and plain
// DFF files through the same DSD-to-PCM path, so a DST file and a plain DFF file of what we
// decoded from it must give byte-identical PCM (one wrong DSD bit changes that PCM). It decodes
// coded frames of one segment per channel only: the shapes here are those.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "libs/scree/src/container.h"
#include "libs/scree/src/dst_frame.h"
#include "libs/scree/tests/test_files.h"
#include "tools/dsdgen/dsdgen.h"

namespace scree {
namespace {

using dsdgen::Bytes;
using dsdgen::DstShape;

bool HaveFfmpeg() {
  return system("command -v ffmpeg > /dev/null 2>&1") == 0;
}

// What ffmpeg makes of a file: 32-bit float PCM; empty when it fails.
Bytes FfmpegPcm(const std::string& path) {
  const std::string command = "ffmpeg -v error -nostdin -i '" + path + "' -f f32le - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  Bytes out;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.insert(out.end(), buf, buf + n);
  return pclose(pipe) == 0 ? out : Bytes{};
}

// Every channel of every frame, as our decoder sees the file.
std::vector<Bytes> DecodeAllChannels(const Bytes& file) {
  auto source = MemorySource(file.data(), file.size());
  const ParseResult r = ParseContainer(*source);
  EXPECT_EQ(r.code, 0) << r.reason;
  const DsdLayout& l = r.layout;
  const uint32_t frame_bytes = DstFrameBytes(l.rate);
  DstFrameDecoder decoder(l.channels, frame_bytes);
  std::vector<Bytes> channels(l.channels);
  Bytes planes(uint64_t{l.channels} * frame_bytes);
  DstFrameRef frame;
  for (uint64_t pos = l.data_offset;
       FindDstFrame(*source, pos, l.data_offset + l.data_size, &frame); pos = frame.next) {
    EXPECT_TRUE(decoder.Decode(file.data() + frame.offset, frame.size, planes.data()))
        << decoder.reason();
    EXPECT_FALSE(decoder.shape().plain) << "ffmpeg cannot be trusted with plain frames";
    for (uint32_t c = 0; c < l.channels; ++c) {
      channels[c].insert(channels[c].end(), planes.begin() + c * frame_bytes,
                         planes.begin() + (c + 1) * frame_bytes);
    }
  }
  return channels;
}

struct FfmpegCase {
  const char* what;
  uint32_t rate;
  uint32_t channels;
  dsdgen::Payload payload;
  void (*shape)(DstShape&);
};

TEST(DstAgainstFfmpeg, DecodedStreamGivesTheSamePcmAsTheDstFile) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg command is not installed";
  using dsdgen::Payload;
  // clang-format off
  const FfmpegCase cases[] = {
      {"128 taps, half probability, Rice coding", dsdgen::kDsd64, 2, Payload::kChord,
       [](DstShape& s) { s.half_prob = true; }},
      {"plain coefficients and entries, 37 taps", dsdgen::kDsd64, 2, Payload::kPhrase,
       [](DstShape& s) { s.order = 37; s.coef_method = s.table_method = 0; }},
      {"tables mapped apart from the filters, shared", dsdgen::kDsd128, 2, Payload::kChord,
       [](DstShape& s) { s.tables_own_map = true; s.share = true; }},
      {"six channels, one mapping for all", dsdgen::kDsd64, 6, Payload::kChord,
       [](DstShape& s) { s.one_map = true; s.share = true; s.half_prob = true; }},
      {"five channels at 256 times 44.1 kHz", dsdgen::kDsd256, 5, Payload::kChord,
       [](DstShape& s) { s.order = 100; }},
      {"one channel, one tap, Rice coded past its end", dsdgen::kDsd64, 1, Payload::kChord,
       [](DstShape& s) { s.order = 1; s.coef_method = s.table_method = 3; }},
  };
  // clang-format on
  scree_test::TempDir dir;
  for (const FfmpegCase& c : cases) {
    SCOPED_TRACE(c.what);
    dsdgen::FileSpec desc;
    desc.container = dsdgen::Container::kDff;
    desc.rate = c.rate;
    desc.channels = c.channels;
    desc.payload = c.payload;
    desc.samples = 4ull * dsdgen::DstFrameBytes(c.rate) * 8;
    desc.dst.enabled = true;
    desc.dst.shape.kind = dsdgen::DstFrameKind::kCoded;
    c.shape(desc.dst.shape);
    const Bytes dst_file = dsdgen::MakeFile(desc);
    const std::vector<Bytes> decoded = DecodeAllChannels(dst_file);

    dsdgen::FileSpec plain = desc;
    plain.dst.enabled = false;
    plain.samples = decoded[0].size() * 8;
    const Bytes theirs = FfmpegPcm(dir.Write("dst.dff", dst_file));
    const Bytes ours = FfmpegPcm(dir.Write("plain.dff", dsdgen::MakeFile(plain, decoded)));
    ASSERT_FALSE(theirs.empty());
    EXPECT_TRUE(ours == theirs) << "PCM bytes " << ours.size() << " and " << theirs.size();

    if (&c == &cases[0]) {
      // The comparison sees a single wrong bit.
      std::vector<Bytes> wrong = decoded;
      wrong[1][5000] ^= 0x10;
      EXPECT_FALSE(FfmpegPcm(dir.Write("wrong.dff", dsdgen::MakeFile(plain, wrong))) == theirs);
    }
  }
}

}  // namespace
}  // namespace scree
