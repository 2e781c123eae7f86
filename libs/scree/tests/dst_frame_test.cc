// The DST frame decoder against the generator's encoder: every shape of frame the encoder
// makes comes back bit for bit (with both bit decoders, one decoder reused across shapes, alone
// and two at once), and frames broken in one field each are refused with the check that
// failed, never read or written outside their buffers.
#include "libs/scree/src/dst_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/dsdgen/dsdgen.h"
#include "tools/dsdgen/dst_encoder.h"

namespace scree {
namespace {

using dsdgen::Bytes;
using dsdgen::DstFrameKind;
using dsdgen::DstShape;
using dsdgen::Payload;

// One frame of the generator's audio, as the decoder's planes (channel after channel).
Bytes Planes(uint32_t rate, uint32_t channels, Payload payload, uint32_t seed,
             uint32_t frame_bytes = 0) {
  dsdgen::FileSpec desc;
  desc.rate = rate;
  desc.channels = channels;
  desc.payload = payload;
  desc.seed = seed;
  desc.frequency = 1000.0 + 300 * seed;
  desc.samples = uint64_t{frame_bytes ? frame_bytes : DstFrameBytes(rate)} * 8;
  Bytes planes;
  for (const Bytes& c : dsdgen::ChannelData(desc)) planes.insert(planes.end(), c.begin(), c.end());
  return planes;
}

// What the decoder must find in a frame: plain, segments of channel 0 (filters, tables),
// filters and tables in use.
struct Found {
  bool plain;
  uint32_t filter_segments, table_segments, filters, tables;
};

struct ShapeCase {
  const char* what;
  uint32_t rate;
  uint32_t channels;
  Payload payload;
  void (*shape)(DstShape&);  // changes to the encoder's default shape
  Found found;
};

TEST(DstFrame, EveryShapeTheEncoderMakesComesBackBitForBit) {
  using dsdgen::kDsd128;
  using dsdgen::kDsd256;
  using dsdgen::kDsd64;
  // clang-format off
  const ShapeCase cases[] = {
      {"one segment, 128 taps, music, half probability at the start", kDsd64, 2, Payload::kPhrase,
       [](DstShape& s) { s.half_prob = true; },
       {false, 1, 1, 2, 2}},
      {"one tap, Rice coded past its end", kDsd64, 1, Payload::kChord,
       [](DstShape& s) { s.order = 1; s.coef_method = 3; s.table_method = 3; },
       {false, 1, 1, 1, 1}},
      {"plain coefficients and entries", kDsd128, 5, Payload::kChord,
       [](DstShape& s) { s.order = 37; s.coef_method = 0; s.table_method = 0; },
       {false, 1, 1, 5, 5}},
      {"Rice coding, first predictor", kDsd64, 2, Payload::kChord,
       [](DstShape& s) { s.coef_method = 1; s.table_method = 1; },
       {false, 1, 1, 2, 2}},
      {"Rice coding, second predictor", kDsd64, 2, Payload::kPhrase,
       [](DstShape& s) { s.coef_method = 2; s.table_method = 2; },
       {false, 1, 1, 2, 2}},
      {"random bits, coded all the same", kDsd64, 2, Payload::kPattern,
       [](DstShape& s) { s.kind = DstFrameKind::kCoded; s.order = 20; },
       {false, 1, 1, 2, 2}},
      {"random bits fall back to a plain frame", kDsd64, 2, Payload::kPattern,
       [](DstShape& s) { s.order = 20; },
       {true, 0, 0, 0, 0}},
      {"plain frame of six channels", kDsd128, 6, Payload::kChord,
       [](DstShape& s) { s.kind = DstFrameKind::kPlain; },
       {true, 0, 0, 0, 0}},
      {"four filter segments, lengths in units of 7 bytes", kDsd64, 2, Payload::kPhrase,
       [](DstShape& s) { s.filter_segments = 4; s.resolution = 7; },
       {false, 4, 4, 8, 8}},
      {"channels with 4, 3, 2, 1, 4, 3 segments", kDsd64, 6, Payload::kChord,
       [](DstShape& s) { s.filter_segments = 4; s.channels_differ = true; },
       {false, 4, 4, 17, 17}},
      {"tables with segments and mapping of their own", kDsd256, 5, Payload::kChord,
       [](DstShape& s) {
         s.filter_segments = 3; s.table_segments = 8; s.tables_own_segments = true;
         s.tables_own_map = true; s.half_prob = true;
       },
       {false, 3, 8, 15, 40}},
      {"tables with segments of their own, mapped as the filters", kDsd64, 2, Payload::kChord,
       [](DstShape& s) { s.filter_segments = 4; s.tables_own_segments = true; s.resolution = 3; },
       {false, 4, 4, 8, 8}},
      {"one mapping for all channels, filters shared", kDsd64, 6, Payload::kPhrase,
       [](DstShape& s) { s.filter_segments = 3; s.one_map = true; s.share = true; },
       {false, 3, 3, 2, 2}},
      {"filters and tables shared between channels and segments", kDsd128, 4, Payload::kChord,
       [](DstShape& s) {
         s.filter_segments = 4; s.table_segments = 6; s.tables_own_segments = true;
         s.tables_own_map = true; s.channels_differ = true; s.share = true;
       },
       {false, 4, 6, 4, 6}},
  };
  // clang-format on
  for (DstBits bits : {DstBits::kFastest, DstBits::kPortable}) {
    for (uint32_t rate : {kDsd64, kDsd128, kDsd256}) {
      for (uint32_t channels = 1; channels <= 6; ++channels) {
        // One decoder for every case of its layout: nothing of one frame may leak into the next.
        std::unique_ptr<DstFrameDecoder> decoder;
        const uint32_t frame_bytes = DstFrameBytes(rate);
        std::vector<Bytes> inputs, frames;
        for (const ShapeCase& c : cases) {
          if (c.rate != rate || c.channels != channels) continue;
          SCOPED_TRACE(std::string(c.what) +
                       (bits == DstBits::kPortable ? " (portable)" : " (fastest)"));
          if (!decoder) decoder = std::make_unique<DstFrameDecoder>(channels, frame_bytes, bits);
          inputs.push_back(Planes(rate, channels, c.payload, static_cast<uint32_t>(frames.size())));
          DstShape shape;
          c.shape(shape);
          frames.push_back(
              dsdgen::EncodeDstFrame(inputs.back().data(), channels, frame_bytes, shape));
          Bytes out(inputs.back().size(), 0xEE);
          ASSERT_TRUE(decoder->Decode(frames.back().data(), frames.back().size(), out.data()))
              << decoder->reason();
          EXPECT_TRUE(out == inputs.back());
          const DstFrameShape& found = decoder->shape();
          EXPECT_EQ(found.plain, c.found.plain);
          EXPECT_EQ(found.filter_segments[0], c.found.filter_segments);
          EXPECT_EQ(found.table_segments[0], c.found.table_segments);
          EXPECT_EQ(found.filters, c.found.filters);
          EXPECT_EQ(found.tables, c.found.tables);
        }
        // Two frames at once, each with the other's successor (segments that change at other
        // bytes, plain beside coded), and one with a frame cut short: each as alone.
        for (size_t i = 0; i < frames.size(); ++i) {
          const size_t j = (i + 1) % frames.size();
          SCOPED_TRACE("frames " + std::to_string(i) + " and " + std::to_string(j) + " at once");
          const bool cut = j == 0;
          const uint8_t* in[2] = {frames[i].data(), frames[j].data()};
          const size_t size[2] = {frames[i].size(), cut ? 3 : frames[j].size()};
          Bytes out[2] = {Bytes(inputs[i].size()), Bytes(inputs[j].size())};
          uint8_t* const to[2] = {out[0].data(), out[1].data()};
          bool ok[2];
          decoder->DecodeTwo(in, size, to, ok);
          EXPECT_TRUE(ok[0] && out[0] == inputs[i]);
          EXPECT_EQ(ok[1], !cut) << decoder->reason(1);
          EXPECT_TRUE(cut || out[1] == inputs[j]);
        }
      }
    }
  }
}

// Header fields, written MSB first, for frames made by hand.
class Bits {
 public:
  Bits& Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
    return *this;
  }
  Bytes Frame(size_t extra_zero_bytes = 600) const {
    Bytes out((bits_.size() + 7) / 8 + extra_zero_bytes, 0);
    for (size_t i = 0; i < bits_.size(); ++i) out[i / 8] |= bits_[i] << (7 - i % 8);
    return out;
  }

 private:
  std::vector<int> bits_;
};

// A coded frame of three channels, one segment each, one mapping for all, up to the filter.
Bits Header() {
  Bits b;
  b.Put(1, 1);            // coded
  b.Put(1, 1);            // tables use the filters' segments
  b.Put(1, 1).Put(1, 1);  // one segmentation for all channels; end of channel at once
  b.Put(1, 1);            // tables mapped as the filters
  b.Put(1, 1);            // one mapping for all channels
  b.Put(0, 3);            // no half probability
  return b;
}

TEST(DstFrame, BrokenFramesAreRefusedWithTheCheckThatFailed) {
  constexpr uint32_t kFrameBytes = 4704;
  // A filter of one tap and a table of one entry, both plain, then the code.
  auto valid_rest = [](Bits b) {
    return b.Put(0, 7).Put(0, 1).Put(100, 9).Put(0, 6).Put(0, 1).Put(20, 7);
  };
  struct Case {
    const char* what;
    Bytes frame;
    const char* reason;
  };
  const Case cases[] = {
      {"nothing at all", Bytes{}, "empty frame"},
      {"a plain frame whose reserved bits are set", Bytes(1 + 3 * kFrameBytes, 0x01),
       "plain frame with a bad header"},
      {"a plain frame one byte short", Bytes(3 * kFrameBytes, 0x00), "plain frame too short"},
      {"a coded frame cut inside its first segment", Bytes{0xE0},
       "frame ends inside the segmentation"},
      {"a coded frame cut after one byte", Bytes{0xFF}, "frame ends inside a filter"},
      {"a segment of zero bytes' resolution",
       Bits().Put(1, 1).Put(1, 1).Put(1, 1).Put(0, 1).Put(0, 13).Frame(),
       "segment resolution out of range"},
      {"a segment shorter than a filter segment may be",
       Bits().Put(1, 1).Put(1, 1).Put(1, 1).Put(0, 1).Put(1, 13).Put(100, 13).Frame(),
       "segment length out of range"},
      {"a fifth filter segment",
       [] {
         Bits b;
         b.Put(1, 1).Put(1, 1).Put(1, 1);
         b.Put(0, 1).Put(16, 13).Put(10, 9);  // resolution 16 bytes, then 160 bytes
         for (int i = 0; i < 3; ++i) b.Put(0, 1).Put(10, 9);
         return b.Frame();
       }(),
       "too many segments in a channel"},
      {"a mapping index beyond the next new one",
       [] {
         Bits b;
         b.Put(1, 1).Put(1, 1).Put(1, 1).Put(1, 1);  // one segment for all
         b.Put(1, 1).Put(0, 1);                      // channels mapped one by one
         b.Put(1, 1).Put(3, 2);                      // channel 1: new; channel 2: 3 of 2
         return b.Frame();
       }(),
       "mapping index out of range"},
      {"a filter coding method of 3", Header().Put(0, 7).Put(1, 1).Put(3, 2).Frame(),
       "filter coding method out of range"},
      {"a coefficient beyond 9 bits",
       Header()
           .Put(1, 7)  // two taps
           .Put(1, 1)
           .Put(0, 2)    // Rice coded after one plain tap
           .Put(255, 9)  // the plain tap: 255, which predicts 255 next
           .Put(0, 3)
           .Put(0, 1)
           .Put(1, 1)
           .Put(0, 1)  // m = 0; residual +1: 256
           .Frame(),
       "filter coefficient out of range"},
      {"a table entry above 128",
       Header()
           .Put(0, 7)
           .Put(0, 1)
           .Put(5, 9)  // one plain tap
           .Put(1, 6)
           .Put(1, 1)
           .Put(0, 2)    // two entries, Rice coded after one plain
           .Put(127, 7)  // the plain entry: 128
           .Put(0, 3)
           .Put(0, 1)
           .Put(1, 1)
           .Put(0, 1)  // m = 0; residual +1: 129
           .Frame(),
       "table entry out of range"},
      {"a code not preceded by a 0 bit", valid_rest(Header()).Put(1, 1).Frame(),
       "arithmetic code not preceded by a 0 bit"},
      {"a header that runs past the frame", valid_rest(Header()).Frame(0),
       "frame ends inside the header"},
      {"a code whose first value lies outside the interval",
       valid_rest(Header()).Put(0, 1).Put(0xFFF, 12).Frame(), "arithmetic code out of range"},
  };
  for (DstBits bits : {DstBits::kFastest, DstBits::kPortable}) {
    DstFrameDecoder decoder(3, kFrameBytes, bits);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Exactly as large as the frame, so that a read past it shows under the sanitizer.
      std::vector<uint8_t> frame(c.frame);
      Bytes out(3 * kFrameBytes);
      EXPECT_FALSE(decoder.Decode(frame.data(), frame.size(), out.data()));
      EXPECT_STREQ(decoder.reason(), c.reason);
    }
    // The same frame without its fault decodes.
    Bytes frame = valid_rest(Header()).Put(0, 1).Frame();
    Bytes out(3 * kFrameBytes);
    EXPECT_TRUE(decoder.Decode(frame.data(), frame.size(), out.data())) << decoder.reason();
  }
}

TEST(DstFrame, DamagedFramesStayInsideTheirBuffers) {
  // Valid frames with random bytes changed or cut short: decoding may succeed or fail, but
  // reads only the frame and writes only the planes (the sanitizer builds watch both).
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  constexpr uint32_t kFrameBytes = 300;  // short frames: many tries in little time
  for (uint32_t channels : {1u, 2u, 6u}) {
    const Bytes planes = Planes(dsdgen::kDsd64, channels, Payload::kPhrase, channels, kFrameBytes);
    DstShape shape;
    shape.filter_segments = 2;
    shape.tables_own_segments = true;
    shape.table_segments = 5;
    shape.tables_own_map = true;
    const Bytes frame = dsdgen::EncodeDstFrame(planes.data(), channels, kFrameBytes, shape);
    DstFrameDecoder decoder(channels, kFrameBytes);
    for (int i = 0; i < 300; ++i) {
      Bytes damaged(frame);
      for (int k = rng() % 4; k >= 0; --k) damaged[rng() % damaged.size()] ^= 1 << (rng() % 8);
      damaged.resize(rng() % 2 ? damaged.size() : rng() % damaged.size());
      std::vector<uint8_t> in(damaged);
      std::vector<uint8_t> out(channels * kFrameBytes);
      decoder.Decode(in.data(), in.size(), out.data());
    }
  }
}

}  // namespace
}  // namespace scree
