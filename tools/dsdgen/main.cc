// dsdgen: writes DSD test files. Run without arguments for help.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/dsdgen/dsdgen.h"

namespace {

// Prints the help to stderr and returns 2. main returns this status for an unknown option, an
// unknown payload name, a missing option value and an invalid combination of options.
int Usage() {
  std::fprintf(
      stderr,
      "usage: dsdgen [options] -o FILE       one file\n"
      "       dsdgen --malformed DIR          every malformed variant, named for its fault\n"
      "       dsdgen --dst-frames DIR         inputs for the DST frame fuzz target\n"
      "options: --dff (else DSF)  --rate HZ (2822400)  --channels N (2)\n"
      "         --samples N | --seconds S  --bits 1|8 (DSF)  --id3  --extra (DFF chunks)\n"
      "         --payload pattern|sine|phrase|chord  --freq HZ (1000)  --amp A (0.5)\n"
      "         --seed N\n"
      "DST (DFF only): --dst  --order N (128)  --segments N (1-4)  --table-segments N (1-8)\n"
      "         --own-table-map  --differ (segment counts per channel)  --one-map  --share\n"
      "         --half-prob  --plain-frames | --coded-frames  --crc  --index\n"
      "         prints the frames' compression ratio\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  dsdgen::FileSpec desc;
  std::string out, malformed_dir, dst_frames_dir;
  double seconds = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the argument after the option and advances i so the loop does not read it as an
    // option. When the option is the last argument, the process exits with the usage status.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) std::exit(Usage());
      return argv[++i];
    };
    if (a == "--dff")
      desc.container = dsdgen::Container::kDff;
    else if (a == "--rate")
      desc.rate = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    else if (a == "--channels")
      desc.channels = static_cast<uint32_t>(std::atoi(value()));
    else if (a == "--samples")
      desc.samples = std::strtoull(value(), nullptr, 10);
    else if (a == "--seconds")
      seconds = std::atof(value());
    else if (a == "--bits")
      desc.dsf_bits = std::atoi(value());
    else if (a == "--id3")
      desc.id3 = true;
    else if (a == "--extra")
      desc.dff_extra_chunks = true;
    else if (a == "--freq")
      desc.frequency = std::atof(value());
    else if (a == "--amp")
      desc.amplitude = std::atof(value());
    else if (a == "--seed")
      desc.seed = static_cast<uint32_t>(std::atoi(value()));
    else if (a == "--dst")
      desc.dst.enabled = true;
    else if (a == "--order")
      desc.dst.shape.order = std::atoi(value());
    else if (a == "--segments")
      desc.dst.shape.filter_segments = std::atoi(value());
    else if (a == "--table-segments") {
      desc.dst.shape.table_segments = std::atoi(value());
      // Giving a table segment count also gives the tables their own segments, because the count
      // is only used in that mode.
      desc.dst.shape.tables_own_segments = true;
    } else if (a == "--own-table-map")
      desc.dst.shape.tables_own_map = true;
    else if (a == "--differ")
      desc.dst.shape.channels_differ = true;
    else if (a == "--one-map")
      desc.dst.shape.one_map = true;
    else if (a == "--share")
      desc.dst.shape.share = true;
    else if (a == "--half-prob")
      desc.dst.shape.half_prob = true;
    else if (a == "--plain-frames")
      desc.dst.shape.kind = dsdgen::DstFrameKind::kPlain;
    else if (a == "--coded-frames")
      desc.dst.shape.kind = dsdgen::DstFrameKind::kCoded;
    else if (a == "--crc")
      desc.dst.crc = true;
    else if (a == "--index")
      desc.dst.index = true;
    else if (a == "--dst-frames")
      dst_frames_dir = value();
    else if (a == "--payload") {
      // Only the four listed payload names are accepted; any other name ends the run with the
      // usage status.
      std::string p = value();
      if (p == "pattern")
        desc.payload = dsdgen::Payload::kPattern;
      else if (p == "sine")
        desc.payload = dsdgen::Payload::kSine;
      else if (p == "phrase")
        desc.payload = dsdgen::Payload::kPhrase;
      else if (p == "chord")
        desc.payload = dsdgen::Payload::kChord;
      else
        return Usage();
    } else if (a == "-o")
      out = value();
    else if (a == "--malformed")
      malformed_dir = value();
    else
      return Usage();
  }
  // Writes each variant as dir/name plus the chosen extension. It stops at the first failed write
  // and returns 1, so the variants after it are not written.
  auto write_all = [](const std::string& dir, const std::vector<dsdgen::Variant>& files,
                      const char* (*extension)(const std::string&)) {
    for (const auto& v : files) {
      const std::string path = dir + "/" + v.name + extension(v.name);
      if (!dsdgen::WriteFile(path, v.bytes)) {
        std::fprintf(stderr, "dsdgen: cannot write %s\n", path.c_str());
        return 1;
      }
    }
    return 0;
  };
  // The --malformed mode is checked before --dst-frames and -o and returns at once, so the file
  // options and the checks below do not apply to it.
  if (!malformed_dir.empty()) {
    return write_all(malformed_dir, dsdgen::MalformedVariants(), [](const std::string& name) {
      // rfind at position 0 is a prefix test: names that start with "dff" get .dff, and all others
      // get .dsf.
      return name.rfind("dff", 0) == 0 ? ".dff" : ".dsf";
    });
  }
  if (!dst_frames_dir.empty()) {
    return write_all(dst_frames_dir, dsdgen::DstFuzzInputs(),
                     [](const std::string&) { return ".dstf"; });
  }
  // Checked only when writing a single file: an output path is required, there must be 1 to 6
  // channels, --bits must be 1 or 8 (even for DFF), and DST is allowed only in DFF.
  if (out.empty() || desc.channels < 1 || desc.channels > 6 ||
      (desc.dsf_bits != 1 && desc.dsf_bits != 8) ||
      (desc.dst.enabled && desc.container != dsdgen::Container::kDff)) {
    return Usage();
  }
  // --seconds replaces --samples whatever their order, truncated toward zero. For example, 2.5 s
  // at 2822400 Hz gives 7056000 samples. A negative value means --seconds was not given.
  if (seconds >= 0) desc.samples = static_cast<uint64_t>(seconds * desc.rate);
  dsdgen::DstStats stats;
  if (!dsdgen::WriteFile(out, dsdgen::MakeFile(desc, dsdgen::ChannelData(desc), &stats))) {
    std::fprintf(stderr, "dsdgen: cannot write %s\n", out.c_str());
    return 1;
  }
  // Requiring frame_bytes > 0 keeps the ratio from dividing by zero. For example, 1000000 bytes of
  // DSD in 400000 coded bytes prints ratio 2.500.
  if (desc.dst.enabled && stats.frame_bytes > 0) {
    std::printf("DST: %llu frames (%llu plain), %llu bytes of DSD in %llu: ratio %.3f\n",
                static_cast<unsigned long long>(stats.frames),
                static_cast<unsigned long long>(stats.plain_frames),
                static_cast<unsigned long long>(stats.dsd_bytes),
                static_cast<unsigned long long>(stats.frame_bytes),
                static_cast<double>(stats.dsd_bytes) / stats.frame_bytes);
  }
  return 0;
}
