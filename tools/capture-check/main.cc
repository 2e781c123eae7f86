// capture-check: says which tracks a device played, from the output library's capture, and
// fails when the played bytes are not the tracks' own. Prints one line per run (see
// capture_parse.h). With --stream, also checks that the last run is found, back to back and
// without a gap, in the stream the device heard (the capture holds no silence, the stream does).
// Usage: capture-check [--stream STREAM] CAPTURE TRACK.raw...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tools/capture-check/capture_parse.h"

namespace {

bool Read(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "capture-check: cannot read %s\n", path.c_str());
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string stream_path;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--stream" && i + 1 < argc) {
      stream_path = argv[++i];
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() < 2) {
    std::fprintf(stderr, "usage: capture-check [--stream STREAM] CAPTURE TRACK.raw...\n");
    return 2;
  }
  std::vector<uint8_t> played;
  if (!Read(paths[0], played)) return 2;
  std::vector<std::vector<uint8_t>> tracks(paths.size() - 1);
  std::vector<std::span<const uint8_t>> spans;
  std::vector<std::string> names;
  for (size_t i = 1; i < paths.size(); ++i) {
    if (!Read(paths[i], tracks[i - 1])) return 2;
    if (tracks[i - 1].empty()) {
      std::fprintf(stderr, "capture-check: %s is empty\n", paths[i].c_str());
      return 2;
    }
    spans.emplace_back(tracks[i - 1]);
    names.push_back(std::filesystem::path(paths[i]).stem().string());
  }

  const capture::Parse parse = capture::ParsePlayed(played, spans);
  if (!parse.ok) {
    std::fprintf(stderr,
                 "capture-check: the played bytes are not the tracks' own: byte %llu of %zu "
                 "continues no track and starts none\n",
                 static_cast<unsigned long long>(parse.fits_up_to), played.size());
    return 1;
  }
  for (const capture::Run& run : parse.runs) {
    std::printf("%s\n", capture::Describe(run, names).c_str());
  }
  if (!stream_path.empty() && !parse.runs.empty()) {
    std::vector<uint8_t> stream;
    if (!Read(stream_path, stream)) return 2;
    const std::vector<uint8_t> last = capture::RunBytes(parse.runs.back(), spans);
    const auto found = std::search(stream.begin(), stream.end(),
                                   std::boyer_moore_horspool_searcher(last.begin(), last.end()));
    if (found == stream.end()) {
      std::fprintf(stderr, "capture-check: the last run is not heard back to back: a gap\n");
      return 1;
    }
  }
  return 0;
}
