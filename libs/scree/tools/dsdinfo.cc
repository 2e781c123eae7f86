// dsdinfo [--decode] FILE...: prints what the decoder sees in each DSF or DFF file, for people
// debugging files: container, rate, channels, sample count, exact duration, where the data
// lies, the tag, DST compression (frames, checks, index), and what a playback stream of it
// delivers (or why the file is refused). --decode also decodes every DST frame and says which
// ones cannot be decoded, and why.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "libs/scree/src/container.h"
#include "libs/scree/src/dst_frame.h"
#include "libs/scree/src/source.h"

namespace {

// Decodes every frame of a DST file in order; prints the plain and the undecodable ones.
void DecodeDstFrames(const scree::ByteSource& source, const scree::DsdLayout& l) {
  const uint32_t frame_bytes = scree::DstFrameBytes(l.rate);
  scree::DstFrameDecoder decoder(l.channels, frame_bytes);
  std::vector<uint8_t> frame, planes(uint64_t{l.channels} * frame_bytes);
  uint64_t found = 0, plain = 0, broken = 0, pos = l.data_offset;
  scree::DstFrameRef ref;
  while (found < l.dst_frames &&
         scree::FindDstFrame(source, pos, l.data_offset + l.data_size, &ref)) {
    frame.resize(ref.size);
    const bool read = source.ReadAt(ref.offset, frame.data(), ref.size) ==
                      static_cast<int64_t>(ref.size);
    if (!read || !decoder.Decode(frame.data(), frame.size(), planes.data())) {
      if (++broken <= 10) {
        std::printf("  frame %-7" PRIu64 " at %" PRIu64 ": %s\n", found, ref.offset,
                    read ? decoder.reason() : "cannot be read");
      }
    } else {
      plain += decoder.shape().plain;
    }
    ++found;
    pos = ref.next;
  }
  std::printf("  decoded       %" PRIu64 " frames (%" PRIu64 " plain), %" PRIu64
              " undecodable, %" PRIu64 " missing: %" PRIu64 " play as silence\n",
              found - broken, plain, broken, l.dst_frames - found, broken + l.dst_frames - found);
}

}  // namespace

int main(int argc, char** argv) {
  bool decode = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--decode") == 0) {
    decode = true;
    first = 2;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: dsdinfo [--decode] FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    int error = 0;
    auto source = scree::OpenFileSource(argv[i], 0, 0, &error);
    std::printf("%s\n", argv[i]);
    if (!source) {
      std::printf("  refused: code %d (cannot open or read the file)\n", error);
      status = 1;
      continue;
    }
    scree::ParseResult r = scree::ParseContainer(*source);
    const scree::DsdLayout& l = r.layout;
    if (r.code != 0) {
      std::printf("  refused: code %d (%s)\n", r.code, r.reason.c_str());
      status = 1;
      continue;
    }
    const bool dsf = l.container == scree::Container::kDsf;
    std::printf(
        "  format        %s%s\n", dsf ? "DSF" : "DFF",
        dsf ? (l.lsb_first ? ", 1 bit per sample (LSB first)" : ", 8 bits per sample (MSB first)")
            : "");
    std::printf("  rate          %u Hz (DSD%u)\n", l.rate, l.rate / 44100);
    std::printf("  channels      %u\n", l.channels);
    std::printf("  samples       %" PRIu64 " per channel\n", l.sample_count);
    std::printf("  duration      %.9f s\n", static_cast<double>(l.sample_count) / l.rate);
    std::printf("  file size     %" PRIu64 " bytes\n", source->Size());
    std::printf("  data          offset %" PRIu64 ", %" PRIu64 " bytes present", l.data_offset,
                l.data_size);
    if (dsf) std::printf(", blocks of %u bytes per channel", l.block_size);
    std::printf("\n");
    if (l.dst) {
      std::printf("  compression   DST, %" PRIu64 " frames of 1/75 s", l.dst_frames);
      if (l.dst_frames < l.dst_header_frames) {
        std::printf(" (the header says %" PRIu64 ": the file is cut short)", l.dst_header_frames);
      }
      std::printf(", %s, %s\n", l.dst_crc ? "with checks (DSTC)" : "no checks",
                  l.dst_index ? "with an index (DSTI)" : "no index");
    }
    std::printf("  tag           ");
    if (l.tag_size) {
      std::printf("ID3v2 at %" PRIu64 ", %" PRIu64 " bytes\n", l.tag_offset, l.tag_size);
    } else {
      std::printf("none\n");
    }
    std::printf(
        "  playback      %" PRIu64 " bytes per channel, stream length %" PRIu64 " bytes%s\n",
        l.bytes_per_channel, 2 * l.bytes_per_channel,
        l.bytes_per_channel < l.header_bytes ? " (the file holds less than the header says)" : "");
    if (l.dst && decode) DecodeDstFrames(*source, l);
  }
  return status;
}
