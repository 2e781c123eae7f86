// demo-album: writes the demo album into a folder: its tracks and "Art/cover.png". With a second
// folder, also each track's expected playback stream there ("NAME.raw": the bytes a player must
// hand the device, left then right, as the decoder's raw stream delivers them), for checking
// what a device played.
// Usage: demo-album [--scale X] ALBUM-FOLDER [EXPECTED-FOLDER]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/picture.h"
#include "tools/demo-album/album.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: demo-album [--scale X] ALBUM-FOLDER [EXPECTED-FOLDER]\n"
               "  --scale X   every track X times its usual length (about 20 s in all)\n");
  return 2;
}

bool Write(const std::string& path, const dsdgen::Bytes& bytes) {
  if (dsdgen::WriteFile(path, bytes)) return true;
  std::fprintf(stderr, "demo-album: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1.0;
  std::string album, expected;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--scale" && i + 1 < argc) {
      scale = std::atof(argv[++i]);
      if (!(scale > 0 && scale <= 100)) return Usage();
    } else if (album.empty()) {
      album = a;
    } else if (expected.empty()) {
      expected = a;
    } else {
      return Usage();
    }
  }
  if (album.empty()) return Usage();

  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(fs::path(album) / "Art", error);
  if (!expected.empty()) fs::create_directories(expected, error);
  if (error) {
    std::fprintf(stderr, "demo-album: %s\n", error.message().c_str());
    return 1;
  }
  for (const demo::Track& track : demo::MakeTracks(scale)) {
    if (!Write((fs::path(album) / track.file_name).string(),
               dsdgen::MakeFile(track.desc, track.channels))) {
      return 1;
    }
    if (!expected.empty()) {
      const std::string name = fs::path(track.file_name).stem().string() + ".raw";
      if (!Write((fs::path(expected) / name).string(),
                 dsdgen::ExpectedPlayback(track.desc, track.channels))) {
        return 1;
      }
    }
  }
  std::string why;
  const std::string cover = (fs::path(album) / "Art" / "cover.png").string();
  if (!platform::WritePng(demo::DrawCover(480), cover, &why)) {
    std::fprintf(stderr, "demo-album: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
