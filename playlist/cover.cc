/*
 * Finds, caches and draws cover pictures. FindCover lists the track's folder and, when present,
 * its Art sub-folder, then tries png before jpg, the Art folder before the track's folder.
 * CoverFinder keys FindCover's answers by folder, empty answers included. CoverArt draws prepared
 * pictures on the cover surface inside Begin/End drawing passes.
 */
#include "playlist/cover.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/picture.h"
#include "platform/system.h"
#include "playback/extension.h"

namespace ax {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The size check comes first, so names of different lengths are never upper-cased.
  return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

// A picture named cover, front or folder with the extension `extension`, in any letter case.
// The name without its extension is everything before the last dot, so "cover.png.png" is
// "cover.png" and does not match.
bool IsCoverName(std::string_view name, std::string_view extension) {
  // The last dot splits the name, so "cover.png.png" has the stem "cover.png" and fails.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || !EqualsIgnoringCase(name.substr(dot + 1), extension)) {
    return false;
  }
  const std::string_view stem = name.substr(0, dot);
  return EqualsIgnoringCase(stem, "cover") || EqualsIgnoringCase(stem, "front") ||
         EqualsIgnoringCase(stem, "folder");
}

using Listing = std::optional<std::vector<platform::FolderEntry>>;

// The first cover picture in a listing, or nothing.
const platform::FolderEntry* FirstCover(const Listing& listing, std::string_view extension) {
  if (!listing) return nullptr;
  for (const platform::FolderEntry& e : *listing) {
    // The first match in listing order wins; folders and other non-files are skipped.
    if (e.is_file && IsCoverName(e.name, extension)) return &e;
  }
  return nullptr;
}

// The track folder's "Art" sub-folder in whatever letter case, or empty.
std::string ArtFolderName(const Listing& listing) {
  if (!listing) return {};
  const platform::FolderEntry* found = nullptr;
  for (const platform::FolderEntry& e : *listing) {
    if (!e.is_folder || !EqualsIgnoringCase(e.name, kArtFolder)) continue;
    // An exact "Art" is returned at once. Otherwise the first case-insensitive match is kept, so a
    // listing of "ART" then "Art" gives "Art", and "ART" alone gives "ART".
    if (e.name == kArtFolder) return e.name;
    if (!found) found = &e;
  }
  return found ? found->name : std::string();
}

}  // namespace

std::string FindCover(const std::string& track_path) {
  const std::string folder = platform::FolderOf(track_path);
  // A path with no folder part lists "." but keeps an empty prefix, so a cover found there comes
  // back as a bare name.
  const Listing here = platform::ListFolder(folder.empty() ? "." : folder);
  const std::string art_name = ArtFolderName(here);
  const std::string art = art_name.empty() ? std::string() : folder + art_name + "/";
  const Listing in_art = art.empty() ? Listing() : platform::ListFolder(art);
  // The search order is png in Art, png beside the track, jpg in Art, then jpg beside the track,
  // so a png beside the track beats a jpg in Art.
  for (const char* extension : {"png", "jpg"}) {
    if (const platform::FolderEntry* e = FirstCover(in_art, extension)) return art + e->name;
    if (const platform::FolderEntry* e = FirstCover(here, extension)) return folder + e->name;
  }
  return {};
}

std::string CoverFinder::Find(const std::string& track_path) {
  const std::string folder = platform::FolderOf(track_path);
  auto known = by_folder_.find(folder);
  if (known != by_folder_.end()) return known->second;
  std::string found = FindCover(track_path);
  // A miss is stored as an empty string, so a folder without a cover is not listed again within
  // the same add.
  by_folder_.emplace(folder, found);
  return found;
}

canvas::Bitmap PrepareCover(const canvas::Bitmap& picture, const canvas::Bitmap& skin_region) {
  canvas::Bitmap cover = canvas::ResizeSmooth(picture, kCoverSize, kCoverSize);
  canvas::Canvas c(cover);
  c.Blit(0, 0, skin_region, kCoverSkinOpacity);
  return cover;
}

void CoverArt::Show(const std::string& path, SurfacePasses& surfaces, const PlaylistArt& art) {
  // In any other cover mode nothing is loaded and no drawing pass begins.
  if (cover_mode_ != 1) return;
  std::optional<canvas::Bitmap> picture =
      platform::LoadPictureFile(path, nullptr, {kCoverSize, kCoverSize});
  if (!picture) return;
  shown_ = true;
  // The prepared picture is kept in `image_` after drawing for later readers of image().
  image_ = PrepareCover(*picture, art.cover_background);
  canvas::Canvas c = surfaces.Begin(PlaylistSurface::kCover);
  c.Copy(0, 0, image_);
  surfaces.End(PlaylistSurface::kCover);
}

void CoverArt::Remove(SurfacePasses& surfaces, const PlaylistArt& art) {
  // Nothing is drawn unless a picture is currently shown, so repeated removals cost nothing.
  if (cover_mode_ != 1 || !shown_) return;
  canvas::Canvas c = surfaces.Begin(PlaylistSurface::kCover);
  c.Copy(0, 0, art.cover_background);
  surfaces.End(PlaylistSurface::kCover);
  shown_ = false;
}

}  // namespace ax
