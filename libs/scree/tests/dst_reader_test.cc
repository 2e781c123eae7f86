// Reading DST streams with any number of worker threads: the pairs are the encoder's input,
// in order or read at random; frames the file lacks or cannot decode play as counted silence.
#include "libs/scree/src/dst_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tools/dsdgen/dsdgen.h"

namespace scree {
namespace {

using dsdgen::Bytes;

struct DstFile {
  dsdgen::FileSpec desc;
  Bytes bytes;
  Bytes expected;  // what the stream delivers
};

DstFile MakeDstFile(uint32_t channels, uint64_t frames) {
  DstFile f;
  f.desc.container = dsdgen::Container::kDff;
  f.desc.channels = channels;
  f.desc.payload = dsdgen::Payload::kChord;
  f.desc.samples = frames * 4704 * 8 - 13;  // the last frame padded with silence
  f.desc.dst.enabled = true;
  f.desc.dst.crc = channels % 2 == 0;
  f.desc.dst.shape.order = 64;
  const auto data = dsdgen::ChannelData(f.desc);
  f.bytes = dsdgen::MakeFile(f.desc, data);
  f.expected = dsdgen::ExpectedPlayback(f.desc, data);
  return f;
}

// Offset of the n-th (from 0) chunk with this id.
size_t FindChunk(const Bytes& file, const char* id, int n = 0) {
  auto at = file.begin();
  for (;; ++at) {
    at = std::search(at, file.end(), id, id + 4);
    if (at == file.end() || n-- == 0) break;
  }
  return static_cast<size_t>(at - file.begin());
}

DsdLayout Parse(const ByteSource& source) {
  ParseResult r = ParseContainer(source);
  EXPECT_EQ(r.code, 0) << r.reason;
  return r.layout;
}

TEST(DstPairs, WholeStreamWithAnyNumberOfWorkers) {
  for (uint32_t channels : {1u, 2u, 6u}) {
    const DstFile f = MakeDstFile(channels, 5);
    auto source = MemorySource(f.bytes.data(), f.bytes.size());
    const DsdLayout layout = Parse(*source);
    for (int workers : {0, 1, 3}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(workers) + " workers");
      DstPairs pairs(*source, layout, workers);
      ASSERT_EQ(2 * pairs.Pairs(), f.expected.size());
      Bytes out(f.expected.size());
      // Pieces that start and end inside frames.
      for (uint64_t at = 0; at < pairs.Pairs(); at += 3001) {
        const uint64_t n = std::min<uint64_t>(3001, pairs.Pairs() - at);
        ASSERT_TRUE(pairs.ReadPairs(at, n, out.data() + 2 * at));
      }
      EXPECT_TRUE(out == f.expected);
      EXPECT_EQ(pairs.SilencedFrames(), 0u);
    }
  }
}

TEST(DstPairs, ReadsAnywhereInAnyOrder) {
  const DstFile f = MakeDstFile(2, 12);
  auto source = MemorySource(f.bytes.data(), f.bytes.size());
  const DsdLayout layout = Parse(*source);
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int workers : {0, 2}) {
    DstPairs pairs(*source, layout, workers);
    for (int i = 0; i < 60; ++i) {
      const uint64_t first = rng() % pairs.Pairs();
      const uint64_t count = 1 + rng() % std::min<uint64_t>(3 * 4704, pairs.Pairs() - first);
      Bytes out(2 * count);
      ASSERT_TRUE(pairs.ReadPairs(first, count, out.data()));
      ASSERT_TRUE(std::equal(out.begin(), out.end(), f.expected.begin() + 2 * first))
          << "pairs " << first << " + " << count;
    }
  }
}

TEST(DstPairs, MissingAndUndecodableFramesPlayAsCountedSilence) {
  // Four frames present of the six the count promises, the second one damaged.
  DstFile f = MakeDstFile(2, 4);
  f.bytes[FindChunk(f.bytes, "FRTE") + 15] = 6;
  f.bytes[FindChunk(f.bytes, "DSTF", 1) + 12] = 0x7F;  // a plain frame with a bad header
  auto source = MemorySource(f.bytes.data(), f.bytes.size());
  const DsdLayout layout = Parse(*source);
  Bytes expected = f.expected;
  expected.resize(6 * 2 * 4704, 0x69);
  std::fill(expected.begin() + 2 * 4704, expected.begin() + 4 * 4704, 0x69);
  for (int workers : {0, 2}) {
    DstPairs pairs(*source, layout, workers);
    ASSERT_EQ(2 * pairs.Pairs(), expected.size());
    Bytes out(expected.size());
    ASSERT_TRUE(pairs.ReadPairs(0, pairs.Pairs(), out.data()));
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(pairs.SilencedFrames(), 3u);
  }
}

}  // namespace
}  // namespace scree
