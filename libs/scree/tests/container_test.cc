// Container parsing on generated files: every malformed variant is refused with the right
// code or opened with the length the data really present gives.
#include "libs/scree/src/container.h"

#include <gtest/gtest.h>

#include <map>

#include "tools/dsdgen/dsdgen.h"

namespace scree {
namespace {

// Checks ParseContainer on files the generator builds in memory. A table, keyed by variant name,
// gives each malformed variant the code it must get, and for files that open, the bytes per
// channel the data really present allows. Every refusal must also carry a reason. Two more tests
// read the layout fields of well-formed DSF and DFF files, with and without DST compression, and
// check the counts that rounding and whole frames give.
struct Expect {
  // 0 when the file opens; any other value is the refusal code, compared exactly.
  int code;
  uint64_t bytes_per_channel;  // when the file opens
};

TEST(Container, MalformedVariantsAreRefusedOrClamped) {
  // The base of every variant is a stereo DSD64 file of two full DSF block groups (8192 bytes
  // per channel).
  const std::map<std::string, Expect> expected = {
      {"empty-file", {41, 0}},
      {"not-dsd-at-all", {41, 0}},
      {"dsf-bad-magic", {41, 0}},
      {"dsf-truncated-in-header", {41, 0}},
      {"dsf-data-chunk-missing", {41, 0}},
      {"dsf-fmt-id-wrong", {41, 0}},
      {"dsf-dsd-chunk-size-huge", {41, 0}},
      {"dsf-fmt-chunk-size-huge", {41, 0}},
      {"dsf-format-id-not-raw", {41, 0}},
      {"dsf-zero-channels", {41, 0}},
      {"dsf-seven-channels", {41, 0}},
      {"dsf-rate-zero", {41, 0}},
      {"dsf-rate-48k-family", {6, 0}},
      {"dsf-bits-per-sample-4", {41, 0}},
      {"dsf-zero-block-size", {41, 0}},
      {"dsf-data-id-wrong", {41, 0}},
      {"dsf-sample-count-huge", {0, 8192}},
      {"dsf-data-chunk-smaller-than-samples", {0, 4096}},
      {"dsf-truncated-in-data", {0, 4096}},  // left has 1.5 blocks, right only one
      {"dsf-total-size-wrong", {0, 8192}},
      {"dsf-metadata-pointer-into-data", {0, 8192}},
      {"dff-bad-form-type", {41, 0}},
      {"dff-frm8-size-too-large", {0, 8192}},
      {"dff-frm8-size-too-small", {41, 0}},
      {"dff-prop-size-huge", {41, 0}},
      {"dff-prop-type-wrong", {41, 0}},
      {"dff-zero-channels", {41, 0}},
      {"dff-fs-zero", {41, 0}},
      {"dff-fs-id-wrong", {41, 0}},
      {"dff-sound-chunk-past-end", {41, 0}},
      {"dff-sound-chunk-id-unknown", {41, 0}},
      {"dff-sound-chunk-missing", {41, 0}},
      {"dff-dst-compressed-no-frames", {0, 0}},
      {"dff-compressed-unknown-type", {44, 0}},
      // DST: three frames of 4704 bytes per channel.
      {"dff-dst-frame-rate-not-75", {41, 0}},
      {"dff-dst-no-frame-count", {41, 0}},
      {"dff-dst-fewer-frames-than-count", {0, 5 * 4704}},  // the missing two play as silence
      {"dff-dst-seven-channels", {6, 0}},
      {"dff-dst-second-frame-damaged", {0, 3 * 4704}},  // it plays as silence
      {"dff-dst-cut-inside-a-frame", {0, 2 * 4704}},
      {"dff-missing-pad-byte", {0, 8192}},
      {"dff-truncated-tag-after-data", {0, 8192}},
  };
  const auto variants = dsdgen::MalformedVariants();
  // Each generated variant must find its row, and the counts must match, so a new variant in the
  // generator needs a new row here.
  ASSERT_EQ(variants.size(), expected.size());
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    auto it = expected.find(v.name);
    ASSERT_NE(it, expected.end());
    // MemorySource borrows v.bytes, which lives through this iteration, as long as the source is
    // used.
    auto source = MemorySource(v.bytes.data(), v.bytes.size());
    ParseResult r = ParseContainer(*source);
    EXPECT_EQ(r.code, it->second.code) << r.reason;
    if (r.code == 0) {
      EXPECT_EQ(r.layout.bytes_per_channel, it->second.bytes_per_channel);
    } else {
      // A refusal without a reason fails, so every refusing path in the parser must fill one in.
      EXPECT_FALSE(r.reason.empty());
    }
  }
}

TEST(Container, FieldsOfGeneratedFiles) {
  dsdgen::FileSpec desc;
  desc.container = dsdgen::Container::kDsf;
  desc.rate = dsdgen::kDsd256;
  desc.channels = 6;
  desc.samples = 100001;
  desc.id3 = true;
  dsdgen::Bytes file = dsdgen::MakeFile(desc);
  auto source = MemorySource(file.data(), file.size());
  ParseResult r = ParseContainer(*source);
  ASSERT_EQ(r.code, 0) << r.reason;
  EXPECT_EQ(r.layout.rate, dsdgen::kDsd256);
  EXPECT_EQ(r.layout.channels, 6u);
  EXPECT_EQ(r.layout.sample_count, 100001u);
  // 100001 samples are 12500 whole bytes and one sample more; the DSF count keeps the 12500 whole
  // bytes while sample_count keeps 100001.
  EXPECT_EQ(r.layout.bytes_per_channel, 12500u);
  // Pair 50 of a DSF file sits at 92 + 50 in the engine test below, which expects this same data
  // offset.
  EXPECT_EQ(r.layout.data_offset, 92u);
  // DSF data is stored LSB first, and the reader bit-reverses it by this flag when it interleaves.
  EXPECT_TRUE(r.layout.lsb_first);
  EXPECT_GT(r.layout.tag_size, 10u);
  // The tag runs to the very end of the file.
  EXPECT_EQ(r.layout.tag_offset + r.layout.tag_size, file.size());

  desc.container = dsdgen::Container::kDff;
  desc.dff_extra_chunks = true;
  file = dsdgen::MakeFile(desc);
  source = MemorySource(file.data(), file.size());
  r = ParseContainer(*source);
  ASSERT_EQ(r.code, 0) << r.reason;
  EXPECT_EQ(r.layout.channels, 6u);
  // The same 100001 samples in DFF take 12501 bytes, because the last byte is padded out.
  EXPECT_EQ(r.layout.bytes_per_channel, 12501u);  // DFF holds whole bytes: the last one padded
  EXPECT_GT(r.layout.tag_size, 10u);
  EXPECT_FALSE(r.layout.dst);
}

TEST(Container, FieldsOfDstFiles) {
  struct Case {
    bool crc, index, id3;
  };
  for (const Case c : {Case{false, false, false}, Case{true, true, true}}) {
    dsdgen::FileSpec desc;
    desc.container = dsdgen::Container::kDff;
    desc.rate = dsdgen::kDsd128;
    desc.channels = 5;
    // 2 * 9408 * 8 = 150528 samples fill two frames; the 5 more spill into a third, and the layout
    // counts it whole: 3 * 9408 = 28224 bytes and 225792 samples.
    desc.samples = 2 * 9408 * 8 + 5;  // two frames and a bit: three frames
    desc.id3 = c.id3;
    desc.dst.enabled = true;
    desc.dst.crc = c.crc;
    desc.dst.index = c.index;
    desc.dst.shape.kind = dsdgen::DstFrameKind::kPlain;  // the frames do not matter here
    const dsdgen::Bytes file = dsdgen::MakeFile(desc);
    auto source = MemorySource(file.data(), file.size());
    ParseResult r = ParseContainer(*source);
    ASSERT_EQ(r.code, 0) << r.reason;
    EXPECT_TRUE(r.layout.dst);
    EXPECT_EQ(r.layout.rate, dsdgen::kDsd128);
    EXPECT_EQ(r.layout.channels, 5u);
    EXPECT_EQ(r.layout.dst_frames, 3u);
    EXPECT_EQ(r.layout.bytes_per_channel, 3u * 9408);
    EXPECT_EQ(r.layout.sample_count, 3u * 9408 * 8);
    EXPECT_EQ(r.layout.dst_crc, c.crc);
    EXPECT_EQ(r.layout.dst_index, c.index);
    // A tag is found exactly when the spec adds one.
    EXPECT_EQ(r.layout.tag_size > 0, c.id3);
  }
}

}  // namespace
}  // namespace scree
