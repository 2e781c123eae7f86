// Adding a dropped folder of 1,000 DSF tracks, as the player does it (the real decoder, the
// playlist drawn on bitmaps of the surfaces with the player's font), against the floor measured
// in the same run: open each file, read its first 4 KiB, close it. Once with cover mode on (the
// cover is a "cover.jpg" in "Art/", so a search lists the track folder too) and once off.
// Goal: at most 3 x the floor with cover mode on.
//
// Then `show cover` of a 3000 x 3000 JPEG and of a 1000 x 1000 PNG, in ms per call, beside a
// full-size decode of the same JPEG. Goal: under 30 ms for the JPEG.
//
// Rounds alternate the measurements so that a busy machine slows all of them alike; the best
// round of each counts.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/font.h"
#include "platform/picture.h"
#include "playlist/adding.h"
#include "playlist/cover.h"
#include "playlist/playlist_drawing.h"
#include "tests/app/temp_folder.h"
#include "tests/playlist/surface_bitmaps.h"
#include "tests/support/pictures.h"
#include "tests/support/real_engine.h"
#include "tools/dsdgen/dsdgen.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTracks = 1000;
constexpr int kRounds = 15;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The playlist's surfaces as bitmaps, drawn as the main window draws them.
class BitmapView : public ax::PlaylistView, public ax::testing::SurfaceBitmaps {
 public:
  BitmapView(const ax::PlaylistArt& art, const ax::RateState& rates)
      : SurfaceBitmaps(0), art_(art), rates_(rates) {}
  void DrawPlaylist() override { ax::DrawPlaylist(*this, art_, list->VisibleRows()); }
  void DrawAddedRow(int32_t index, const std::string& title, const std::string& time) override {
    ax::DrawAddedRow(*this, art_, index, title, time);
  }
  void DrawTotalLength() override {
    ax::DrawTotalLength(*this, art_, list->byte_total(), rates_.run_rate);
  }
  void BlankPlaylistView() override { ax::BlankPlaylistView(*this, art_); }
  void ShowCover(const std::string&) override {}
  void RemoveCover() override {}
  void ShowRate(const std::string&) override {}
  void TakePendingEvents() override {}
  std::string DisplayTitle(const std::string& title) const override {
    return ax::DisplayTitle(title, art_.font);
  }

  const ax::Playlist* list = nullptr;

 private:
  const ax::PlaylistArt& art_;
  const ax::RateState& rates_;
};

class NoBoxes : public ax::MessageSink {
 public:
  void Show(const ax::Message& m) override { std::printf("unexpected box: %s\n", m.text.c_str()); }
};

class NoWindow : public ax::AddingWindow {
 public:
  std::vector<std::string> ChooseFiles(const ax::FileDialogRequest&) override { return {}; }
  void TakePendingEvents() override {}
};

// Seconds to add the folder by dropping it; the playlist must hold every track.
double AddByDrop(const std::string& folder, const ax::PlaylistArt& art, uint8_t cover_mode) {
  NoBoxes boxes;
  NoWindow window;
  ax::PlaybackFlags flags;
  ax::RateState rates;
  BitmapView view(art, rates);
  ax::Playlist list(view, flags, rates, cover_mode);
  view.list = &list;
  ax::ProbeSetup probe;
  probe.engine = &ax::testing::RealEngine();
  probe.messages = &boxes;
  probe.rate_flags = {1, 1, 1, 1};
  probe.cover_mode = cover_mode;
  ax::TrackAdder adder(list, view, window, probe, rates, flags);
  const auto start = Clock::now();
  adder.AddDroppedItems(folder);
  const double seconds = Since(start);
  if (list.size() != kTracks || (cover_mode && list.at(kTracks - 1).cover_path.empty())) {
    std::printf("the drop added %d tracks\n", list.size());
    return 1e9;
  }
  return seconds;
}

// Seconds to probe every file alone, without the playlist.
double ProbeAlone(const std::vector<std::string>& paths) {
  NoBoxes boxes;
  ax::RateState rates;
  ax::ProbeSetup probe;
  probe.engine = &ax::testing::RealEngine();
  probe.messages = &boxes;
  probe.rate_flags = {1, 1, 1, 1};
  const auto start = Clock::now();
  for (const std::string& p : paths) ax::ProbeTrack(probe, rates, p, "dsf");
  return Since(start);
}

// Seconds to open, read the first 4 KiB of and close every file.
double Floor(const std::vector<std::string>& paths) {
  char buffer[4096];
  const auto start = Clock::now();
  for (const std::string& p : paths) {
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || read(fd, buffer, sizeof buffer) <= 0) std::printf("cannot read %s\n", p.c_str());
    if (fd >= 0) close(fd);
  }
  return Since(start);
}

// A picture with detail everywhere, so that neither codec has it easy.
canvas::Bitmap Photo(int w, int h) {
  std::mt19937 noise(7);
  canvas::Bitmap b(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t n = noise() & 0x1F;
      b.Set(x, y, canvas::Rgb(((x * 255 / w) << 16) | ((y * 255 / h) << 8) | (n * 4 + 64)));
    }
  }
  return b;
}

// Milliseconds per `show cover` of `path`, the best of a few calls.
double ShowCoverMs(const std::string& path, const ax::PlaylistArt& art) {
  ax::testing::SurfaceBitmaps surface(0);
  double best = 1e9;
  for (int i = 0; i < 8; ++i) {
    ax::CoverArt cover(1);
    const auto start = Clock::now();
    cover.Show(path, surface, art);
    best = std::min(best, Since(start) * 1e3);
    if (!cover.shown()) return -1;
  }
  return best;
}

}  // namespace

int main() {
  std::string error;
  ax::testing::RealEngine(&error);
  if (!error.empty()) {
    std::printf("engine libraries: %s\n", error.c_str());
    return 1;
  }
  const ax::testing::TempFolder temp;
  const std::filesystem::path root = temp.path();
  const std::string album = (root / "Album").string();
  std::filesystem::create_directories(root / "Album" / "Art");

  // 1,000 stereo DSD64 tracks of one block group (11.6 ms) each, and the album's cover.
  dsdgen::FileSpec desc;
  desc.samples = 4096 * 8;
  const dsdgen::Bytes track = dsdgen::MakeFile(desc);
  std::vector<std::string> paths;
  for (int i = 1; i <= kTracks; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%04d Track.dsf", i);
    paths.push_back(album + name);
    dsdgen::WriteFile(paths.back(), track);
  }
  const std::vector<uint8_t> jpeg_cover = test_pictures::EncodeJpeg(Photo(500, 500), 90);
  dsdgen::WriteFile(album + "/Art/cover.jpg", jpeg_cover);

  ax::PlaylistArt art;
  art.list_background = canvas::Bitmap(444, 300, canvas::Rgb(0x14171B));
  art.overlay = canvas::Bitmap(444, 400, 0);
  art.page_up_background = art.page_down_background = canvas::Bitmap(36, 36);
  art.summary_background = canvas::Bitmap(68, 22);
  art.cover_background = canvas::Bitmap(102, 102, canvas::Rgb(0x2C323A));
  const std::unique_ptr<platform::Font> font = platform::Font::Load("Segoe UI Light", 11);
  art.font = font.get();
  art.text = canvas::Rgb(0xC1CED1);

  Floor(paths);  // everything into the page cache
  double floor = 1e9, cover_on = 1e9, cover_off = 1e9, find_cover = 1e9, probe = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    floor = std::min(floor, Floor(paths));
    cover_on = std::min(cover_on, AddByDrop(album, art, 1));
    cover_off = std::min(cover_off, AddByDrop(album, art, 0));
    probe = std::min(probe, ProbeAlone(paths));
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i) ax::FindCover(paths[static_cast<size_t>(i)]);
    find_cover = std::min(find_cover, Since(start) * kTracks / 100);
  }
  const auto per_track = [](double seconds) { return seconds / kTracks * 1e6; };
  std::printf("adding a dropped folder of %d DSF tracks, microseconds per track:\n", kTracks);
  std::printf("  floor (open, read 4 KiB, close)   %7.1f\n", per_track(floor));
  std::printf("  cover mode on                     %7.1f  = %.2f x floor (goal <= 3) %s\n",
              per_track(cover_on), cover_on / floor, cover_on <= 3 * floor ? "met" : "NOT MET");
  std::printf("  cover mode off                    %7.1f  = %.2f x floor\n", per_track(cover_off),
              cover_off / floor);
  std::printf("  of which probing                  %7.1f\n", per_track(probe));
  std::printf("  one cover search of its own       %7.1f  (lists the folder of %d tracks)\n",
              per_track(find_cover), kTracks);

  const std::string big_jpeg = (root / "big.jpg").string();
  const std::string png = (root / "cover.png").string();
  dsdgen::WriteFile(big_jpeg, test_pictures::EncodeJpeg(Photo(3000, 3000), 90));
  platform::WritePng(Photo(1000, 1000), png);
  const double jpeg_ms = ShowCoverMs(big_jpeg, art);
  const double png_ms = ShowCoverMs(png, art);
  double full_ms = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    std::optional<canvas::Bitmap> full = platform::LoadPictureFile(big_jpeg);
    if (full) ax::PrepareCover(*full, art.cover_background);
    full_ms = std::min(full_ms, Since(start) * 1e3);
  }
  std::printf("show cover, milliseconds per call:\n");
  std::printf("  3000 x 3000 JPEG (%zu KiB)       %7.1f  (goal < 30) %s\n",
              static_cast<size_t>(std::filesystem::file_size(big_jpeg) / 1024), jpeg_ms,
              jpeg_ms >= 0 && jpeg_ms < 30 ? "met" : "NOT MET");
  std::printf("  the same JPEG decoded full size   %7.1f\n", full_ms);
  std::printf("  1000 x 1000 PNG (%zu KiB)        %7.1f\n",
              static_cast<size_t>(std::filesystem::file_size(png) / 1024), png_ms);
  return 0;
}
