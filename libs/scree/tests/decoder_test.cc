// The decoder and the stream engine through their C interface: generated files at every rate
// and layout come back byte for byte, lengths and time relations hold, failures keep codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "libs/rill/tests/tone_fit.h"
#include "libs/scree/scree.h"
#include "libs/scree/tests/test_files.h"
#include "libs/tarn/tarn.h"
#include "tools/dsdgen/dsdgen.h"

namespace {

using dsdgen::Container;
using scree_test::ReadAll;
using scree_test::TempDir;

// Drives the decoder and stream engine through the C calls on generated files. Raw streams must
// read back ExpectedPlayback byte for byte, whatever the read size. The PCM measuring streams,
// opened with kProbeFlags as their lengths show, must have the length FramesFor gives and must
// reproduce a sine. After a seek they must give the same frames as a straight read. Memory
// sources, windows of a file, UTF-16 paths and escaped paths must all open, failures must keep
// their codes, and the engine's own calls must behave. Every stream is opened with freq 0, so the
// decoder uses 88200 Hz.
constexpr uint32_t kRawFlags = 0x80200210 & ~0x80000000u;  // what the player asks, UTF-8 path
constexpr uint32_t kProbeFlags = 0x00200000;

uint32_t OpenRaw(const std::string& path) {
  // Freq 0 makes the decoder fall back to 88200 Hz, which the attribute checks below expect.
  return Scree_DSD_StreamCreateFile(0, path.c_str(), 0, 0, kRawFlags, 0);
}

std::string Describe(const dsdgen::FileSpec& s) {
  return std::string(s.container == Container::kDsf ? "DSF" : "DFF") + " rate " +
         std::to_string(s.rate) + " ch " + std::to_string(s.channels) + " samples " +
         std::to_string(s.samples) + " bits " + std::to_string(s.dsf_bits);
}

TEST(Decoder, GeneratedFilesComeBackByteForByte) {
  TempDir dir;
  const uint64_t block_samples = 4096 * 8;
  // Sample counts around one 4096-byte DSF block (32768 samples): empty, just under, at and over a
  // byte, one byte short of a block, a whole block, 3 samples past it, and two blocks plus 13
  // bytes and 5 samples.
  const uint64_t counts[] = {0,
                             7,
                             8,
                             9,
                             block_samples - 8,
                             block_samples,
                             block_samples + 3,
                             2 * block_samples + 8 * 13 + 5};
  int checked = 0;
  for (Container container : {Container::kDsf, Container::kDff}) {
    for (uint32_t rate : dsdgen::kRates) {
      for (uint32_t channels : {1u, 2u, 3u, 6u}) {
        for (int bits : {1, 8}) {
          // DFF runs only with bits 1, so each DFF file is made once per count.
          if (container == Container::kDff && bits == 8) continue;
          for (uint64_t samples : counts) {
            dsdgen::FileSpec desc;
            desc.container = container;
            desc.rate = rate;
            desc.channels = channels;
            desc.dsf_bits = bits;
            desc.samples = samples;
            desc.seed = static_cast<uint32_t>(++checked);
            // Odd counts add an ID3 tag and extra DFF chunks, so half the files carry trailing
            // data that the reader must skip.
            desc.id3 = samples % 2 == 1;
            desc.dff_extra_chunks = samples % 2 == 1;
            SCOPED_TRACE(Describe(desc));
            const auto data = dsdgen::ChannelData(desc);
            const auto expected = dsdgen::ExpectedPlayback(desc, data);
            const std::string path = dir.Write("f", dsdgen::MakeFile(desc, data));
            uint32_t h = OpenRaw(path);
            ASSERT_NE(h, 0u) << Tarn_ErrorGetCode();
            // A raw stream is bytes_per_channel * 2 bytes long: one byte per side per pair.
            EXPECT_EQ(Tarn_ChannelGetLength(h, 0), expected.size());
            float value = 0;
            // The attribute read with 81921 must equal the file's DSD rate, and the one read with
            // 1 must equal 88200.
            ASSERT_TRUE(Tarn_ChannelGetAttribute(h, 81921, &value));
            EXPECT_EQ(value, static_cast<float>(rate));
            ASSERT_TRUE(Tarn_ChannelGetAttribute(h, 1, &value));
            EXPECT_EQ(value, 88200.0f);
            // An odd read size exercises reads that start and end inside a byte pair.
            bool failed = false;
            // 4099 is odd, so successive chunks start alternately on and inside a pair, which
            // sends the edge pairs through ReadOp's small buffer.
            EXPECT_EQ(ReadAll(h, 4099, &failed), expected);
            EXPECT_FALSE(failed);
            // Past the end a read returns 0 and leaves no error code.
            EXPECT_EQ(Tarn_ChannelGetData(h, &value, 1), 0) << "the clean end reads 0";
            EXPECT_EQ(Tarn_ErrorGetCode(), 0);
            EXPECT_TRUE(Tarn_StreamFree(h));
          }
        }
      }
    }
  }
}

TEST(Decoder, MeasuringStreamLengthAndSeconds) {
  TempDir dir;
  for (uint32_t rate : dsdgen::kRates) {
    // At a ratio of 32 (2822400 Hz), 31 samples give 31 / 32 = 0 frames, and 3 * 2822400 + 12345
    // samples give 264600 + 385 = 264985 frames.
    for (uint64_t samples : {uint64_t{0}, uint64_t{31}, uint64_t{rate} * 3 + 12345}) {
      dsdgen::FileSpec desc;
      desc.rate = rate;
      desc.samples = samples;
      const std::string path = dir.Write("m.dsf", dsdgen::MakeFile(desc));
      uint32_t h = Scree_DSD_StreamCreateFile(0, path.c_str(), 0, 0, kProbeFlags, 0);
      ASSERT_NE(h, 0u);
      // This equals FramesFor's whole-ratio division only because every rate is a whole multiple
      // of 88200.
      const uint64_t frames = samples * 88200 / rate;
      const uint64_t length = Tarn_ChannelGetLength(h, 0);
      EXPECT_EQ(length, frames * 4) << rate << " " << samples;
      // 88200 frames of 4 bytes each make 352800 bytes per second.
      EXPECT_DOUBLE_EQ(Tarn_ChannelBytes2Seconds(h, length), length / 352800.0);
      float value = 0;
      ASSERT_TRUE(Tarn_ChannelGetAttribute(h, 81921, &value));
      EXPECT_EQ(value, static_cast<float>(rate));
      ASSERT_TRUE(Tarn_ChannelGetAttribute(h, 1, &value));
      EXPECT_EQ(value, 88200.0f);
      Tarn_StreamFree(h);
    }
  }
}

TEST(Decoder, MeasuringStreamTurnsAToneBackIntoTheTone) {
  TempDir dir;
  for (uint32_t rate : {dsdgen::kDsd64, dsdgen::kDsd512}) {
    dsdgen::FileSpec desc;
    desc.rate = rate;
    desc.channels = 2;
    desc.payload = dsdgen::Payload::kSine;
    desc.frequency = 1000;
    desc.amplitude = 0.5;
    // rate / 10 samples make 100 ms, which at 88200 Hz is 8820 frames.
    desc.samples = rate / 10;  // 100 ms
    desc.container = rate == dsdgen::kDsd64 ? Container::kDsf : Container::kDff;
    const std::string path = dir.Write("tone", dsdgen::MakeFile(desc));
    uint32_t h = Scree_DSD_StreamCreateFile(0, path.c_str(), 0, 0, kProbeFlags, 0);
    ASSERT_NE(h, 0u);
    std::vector<uint8_t> bytes = ReadAll(h, 10000);
    ASSERT_EQ(bytes.size(), Tarn_ChannelGetLength(h, 0));
    Tarn_StreamFree(h);
    // Skip the first and last 10 ms (filter run-in), then fit 80 whole periods per channel.
    for (int ch = 0; ch < 2; ++ch) {
      std::vector<double> x;
      // 882 frames are 10 ms, and 7056 frames are 80 ms, or 80 whole periods of 1000 Hz, which
      // leaves 882 frames at the end as well.
      for (size_t f = 882; f < 882 + 7056; ++f) {
        int16_t s;
        std::memcpy(&s, &bytes[f * 4 + ch * 2], 2);
        // Dividing by 32767 undoes the scale the converter applies before rounding to 16 bits.
        x.push_back(s / 32767.0);
      }
      const rill_test::ToneFit fit = rill_test::FitTone(x.data(), x.size(), 1000, 88200);
      SCOPED_TRACE("rate " + std::to_string(rate) + " channel " + std::to_string(ch));
      EXPECT_NEAR(20 * std::log10(fit.amplitude / 0.5), 0.0, 0.2);  // level within 0.2 dB
      // The residual must lie more than 50 dB below the RMS of a 0.5-amplitude sine (0.5 / sqrt
      // 2).
      EXPECT_LT(20 * std::log10(fit.residual / (0.5 / std::sqrt(2))), -50.0);
    }
  }
}

// A reader that jumps (a seek, or reads that skip) gets the same frames as one that reads the
// stream through: a fresh start converts enough of the bytes before the position.
TEST(Decoder, MeasuringStreamGivesTheSameFramesAfterAJump) {
  TempDir dir;
  dsdgen::FileSpec desc;
  desc.rate = dsdgen::kDsd128;
  desc.payload = dsdgen::Payload::kSine;
  desc.samples = desc.rate / 5;
  const std::string path = dir.Write("tone.dsf", dsdgen::MakeFile(desc));
  uint32_t h = Scree_DSD_StreamCreateFile(0, path.c_str(), 0, 0, kProbeFlags, 0);
  ASSERT_NE(h, 0u);
  const std::vector<uint8_t> whole = ReadAll(h, 1 << 16);
  // After ReadAll the converter sits at the end, so even frame 0 restarts it with a warm-up. The
  // last position leaves 10 frames, so only 40 bytes are read there.
  for (uint64_t frame : {uint64_t{0}, uint64_t{1}, uint64_t{3001}, whole.size() / 4 - 10}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    // The position is frame * 4 bytes. Any frame other than the next one makes ReadFrames reset
    // and convert warm_up_ frames before the target.
    ASSERT_TRUE(Tarn_ChannelSetPosition(h, frame * 4, 0));
    std::vector<uint8_t> part(std::min<size_t>(4000, whole.size() - frame * 4));
    ASSERT_EQ(Tarn_ChannelGetData(h, part.data(), static_cast<uint32_t>(part.size())),
              static_cast<int32_t>(part.size()));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + frame * 4));
  }
  Tarn_StreamFree(h);
}

TEST(Decoder, MemoryAndPartOfAFileAndUtf16Paths) {
  TempDir dir;
  dsdgen::FileSpec desc;
  desc.container = Container::kDff;
  desc.samples = 5000 * 8;
  const auto data = dsdgen::ChannelData(desc);
  const auto file = dsdgen::MakeFile(desc, data);
  const auto expected = dsdgen::ExpectedPlayback(desc, data);

  // With mem set, `file` must stay alive while the stream is used, because the source only borrows
  // it.
  uint32_t h = Scree_DSD_StreamCreateFile(1, file.data(), 0, file.size(), kRawFlags, 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ReadAll(h, 1 << 20), expected);
  Tarn_StreamFree(h);

  // The same file inside a bigger one, selected by offset and length.
  dsdgen::Bytes outer(1000 + file.size() + 500, 0xCD);
  // The 0xAB bytes before the window and the 0xCD bytes after it are not DSD data, so any read
  // outside [1000, 1000 + size) would show up as a mismatch.
  std::fill_n(outer.begin(), 1000, 0xAB);
  std::copy(file.begin(), file.end(), outer.begin() + 1000);
  const std::string outer_path = dir.Write("outer.bin", outer);
  h = Scree_DSD_StreamCreateFile(0, outer_path.c_str(), 1000, file.size(), kRawFlags, 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ReadAll(h, 777), expected);
  Tarn_StreamFree(h);

  // A UTF-16 path with characters outside ASCII and outside the basic plane.
  const std::string name = "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xB5.dff";
  const std::string path = dir.Write(name, file);
  // The UTF-16 spelling of the name written above. The character outside the basic plane takes a
  // surrogate pair, which Utf16ToUtf8 joins into one four-byte sequence.
  std::u16string wide = u"/Gr\u00FC\u00DF \U0001F3B5.dff";
  wide = std::u16string(dir.path().begin(), dir.path().end()) + wide;
  // These are the flags without the bit that kRawFlags clears, so the path is read as UTF-16.
  h = Scree_DSD_StreamCreateFile(0, wide.c_str(), 0, 0, 0x80200210, 0);
  ASSERT_NE(h, 0u) << Tarn_ErrorGetCode();
  EXPECT_EQ(Tarn_ChannelGetLength(h, 0), expected.size());
  Tarn_StreamFree(h);

  // A name that is not UTF-8 (Latin-1 bytes), its bytes escaped as U+DC00 + byte.
  dir.Write("caf\xE9 \xFF.dff", file);
  std::u16string escaped = std::u16string(dir.path().begin(), dir.path().end()) + u"/caf";
  // 0xE9 and 0xFF are not valid UTF-8 on their own, so they travel as U+DCE9 and U+DCFF and become
  // those bytes again in the path.
  escaped += char16_t{0xDCE9};
  escaped += u' ';
  escaped += char16_t{0xDCFF};
  escaped += u".dff";
  h = Scree_DSD_StreamCreateFile(0, escaped.c_str(), 0, 0, 0x80200210, 0);
  ASSERT_NE(h, 0u) << Tarn_ErrorGetCode();
  EXPECT_EQ(ReadAll(h, 4096), expected);
  Tarn_StreamFree(h);

  // The engine's own opener reaches the decoder.
  h = Tarn_StreamCreateFile(0, path.c_str(), 0, 0, SCREE_RAW);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ReadAll(h, 4096), expected);
  Tarn_StreamFree(h);
}

TEST(Decoder, FailuresKeepTheirCodes) {
  TempDir dir;
  EXPECT_EQ(OpenRaw(dir.path() + "/missing.dsf"), 0u);
  // Code 2 is the file-open code that OpenFileSource sets for anything it cannot open as a regular
  // file.
  EXPECT_EQ(Tarn_ErrorGetCode(), 2);
  EXPECT_EQ(OpenRaw(dir.path()), 0u) << "a folder";
  EXPECT_EQ(Tarn_ErrorGetCode(), 2);
  const std::string pipe = dir.path() + "/pipe.dsf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The open uses O_NONBLOCK, so it returns at once and the fstat check refuses the pipe.
  EXPECT_EQ(OpenRaw(pipe), 0u) << "a named pipe, refused without waiting for a writer";
  EXPECT_EQ(Tarn_ErrorGetCode(), 2);
  const std::string text = dir.Write("text.dsf", dsdgen::Bytes{'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(OpenRaw(text), 0u);
  // Five bytes of text reach the parser, which refuses them with the same code the
  // "not-dsd-at-all" variant gets.
  EXPECT_EQ(Tarn_ErrorGetCode(), 41);
  if (geteuid() != 0) {  // root reads anything
    const std::string locked = dir.Write("locked.dsf", dsdgen::MakeFile(dsdgen::FileSpec{}));
    chmod(locked.c_str(), 0);
    EXPECT_EQ(OpenRaw(locked), 0u);
    EXPECT_EQ(Tarn_ErrorGetCode(), 2);
  }

  // A handle that died answers "invalid handle" everywhere, and stays dead.
  dsdgen::FileSpec desc;
  desc.samples = 8 * 100000;
  const std::string path = dir.Write("ok.dsf", dsdgen::MakeFile(desc));
  uint32_t h = OpenRaw(path);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(Tarn_StreamFree(h));
  uint8_t buf[16];
  EXPECT_EQ(Tarn_ChannelGetData(h, buf, sizeof buf), -1);
  EXPECT_EQ(Tarn_ErrorGetCode(), 5);
  // A dead handle reports all ones as its length, with code 5.
  EXPECT_EQ(Tarn_ChannelGetLength(h, 0), ~0ull);
  EXPECT_EQ(Tarn_ErrorGetCode(), 5);
  EXPECT_FALSE(Tarn_StreamFree(h));
  uint32_t h2 = OpenRaw(path);
  EXPECT_NE(h2, h) << "handles are never reused";

  // The file shrinks under an open stream: the read fails instead of delivering garbage.
  std::vector<uint8_t> first(1000);
  EXPECT_EQ(Tarn_ChannelGetData(h2, first.data(), 1000), 1000);
  // After the first 1000 bytes, the next 1 MiB read needs data beyond 4096 bytes. pread comes back
  // short, ReadDsf returns false, and ReadOp sets an error and returns -1.
  ASSERT_EQ(truncate(path.c_str(), 4096), 0);
  std::vector<uint8_t> rest(1 << 20);
  EXPECT_EQ(Tarn_ChannelGetData(h2, rest.data(), static_cast<uint32_t>(rest.size())), -1);
  EXPECT_NE(Tarn_ErrorGetCode(), 0);
  Tarn_StreamFree(h2);
}

TEST(Engine, InitConfigAndPositions) {
  // Freeing first lets Init start from a clean engine; a second Init must then fail with code 14.
  Tarn_Free();
  EXPECT_TRUE(Tarn_Init(0, 44100, 4096, nullptr, nullptr));
  EXPECT_FALSE(Tarn_Init(0, 44100, 4096, nullptr, nullptr));
  EXPECT_EQ(Tarn_ErrorGetCode(), 14);
  EXPECT_TRUE(Tarn_SetConfig(42, 1));
  EXPECT_TRUE(Tarn_SetConfig(1, 0));
  EXPECT_TRUE(Tarn_SetConfig(67584, 0));
  // An option the engine does not know is refused with code 20.
  EXPECT_FALSE(Tarn_SetConfig(12345, 0));
  EXPECT_EQ(Tarn_ErrorGetCode(), 20);
  EXPECT_TRUE(Tarn_SetDevice(0));

  TempDir dir;
  dsdgen::FileSpec desc;
  desc.samples = 8 * 20000;
  const auto data = dsdgen::ChannelData(desc);
  const auto expected = dsdgen::ExpectedPlayback(desc, data);
  const std::string path = dir.Write("p.dsf", dsdgen::MakeFile(desc, data));
  uint32_t h = OpenRaw(path);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(Tarn_ChannelSetDevice(h, 0));
  uint8_t buf[100];
  ASSERT_EQ(Tarn_ChannelGetData(h, buf, 100), 100);
  EXPECT_EQ(Tarn_ChannelGetPosition(h, 0), 100u);
  // 100 bytes are 50 pairs. In DSF, pair 50 lies in block group 0, so its left byte is at data
  // offset 92 + 50.
  EXPECT_EQ(Tarn_StreamGetFilePosition(h, 0), 92u + 50);
  // Raw streams have an align of 2, so a byte position inside a pair moves back to the pair's
  // start.
  EXPECT_TRUE(Tarn_ChannelSetPosition(h, 20001, 0));  // rounds down to a whole pair
  EXPECT_EQ(Tarn_ChannelGetPosition(h, 0), 20000u);
  ASSERT_EQ(Tarn_ChannelGetData(h, buf, 100), 100);
  EXPECT_EQ(0, std::memcmp(buf, expected.data() + 20000, 100));
  EXPECT_TRUE(Tarn_ChannelUpdate(h, 0));
  EXPECT_TRUE(Tarn_ChannelStop(h));
  EXPECT_EQ(Tarn_ChannelGetData(h, buf, 100), -1) << "a stopped stream delivers nothing";
  // Freeing the engine frees its streams.
  EXPECT_TRUE(Tarn_Free());
  // Tarn_Free frees the stream too, so the handle now answers as invalid.
  EXPECT_EQ(Tarn_ChannelGetLength(h, 0), ~0ull);
  EXPECT_EQ(Tarn_ErrorGetCode(), 5);
}

}  // namespace
