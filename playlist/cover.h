// Cover art: the album picture beside a track, found once when the track is probed (in cover
// mode) and shown softened on the cover surface whenever its track is heard.
//
// Names are compared without regard to letter case, as a user of any desktop expects: the
// pictures "cover", "front" and "folder" with the extension png or jpg, and the sub-folder
// "Art", match Cover.PNG, FOLDER.jpg, art/ or ART/ alike.
//
// Main thread only. Nothing here fails visibly: a folder that cannot be listed has no cover, a
// picture that cannot be decoded leaves the cover surface as it was.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/canvas/canvas.h"
#include "playlist/playlist_drawing.h"

namespace ax {

inline constexpr int kCoverSize = 102;             // the cover surface, square
inline constexpr uint8_t kCoverSkinOpacity = 128;  // the skin blended over the picture
inline constexpr char kArtFolder[] = "Art";

// `find cover`: the full path of the first matching picture, or empty. Searched in this order,
// each listing in name order, skipping everything that is not a regular file: "*.png" in the
// track's "Art" sub-folder, "*.png" beside the track, then "*.jpg" in the same two places. A
// file matches when its name without the last extension is cover, front or folder. Where the
// track's folder holds several sub-folders named "Art" in different letter cases, "Art" itself
// is taken, else the first in name order. Reads at most two folder listings; blocks on them.
std::string FindCover(const std::string& track_path);

// FindCover with its answers kept per folder, for an add of many tracks: the tracks of one
// folder share their cover, and the folder is listed once instead of once per track. Forget()
// at the end of each add, so that the next add sees the folders as they are then.
class CoverFinder {
 public:
  std::string Find(const std::string& track_path);
  void Forget() { by_folder_.clear(); }

 private:
  std::unordered_map<std::string, std::string> by_folder_;
};

// The picture as the cover surface shows it: resized to 102 x 102 with smoothing (the aspect is
// not kept), then `skin_region` (the skin under the cover surface) blended over it at opacity
// 128 of 255 together with the region's own alpha. Pure; allocates the result.
canvas::Bitmap PrepareCover(const canvas::Bitmap& picture, const canvas::Bitmap& skin_region);

// The cover surface's state: the last picture shown and whether one is shown. One per main
// window: the playlist's view and playback's view both show and remove covers through it.
class CoverArt {
 public:
  explicit CoverArt(uint8_t cover_mode) : cover_mode_(cover_mode) {}

  // `show cover`: loads the picture at `path` (a large JPEG at a reduced scale), prepares it
  // and draws it over the whole cover surface. Nothing, not even a drawing pass, when cover
  // mode is not 1 or the picture cannot be loaded: the surface keeps what it showed.
  void Show(const std::string& path, SurfacePasses& surfaces, const PlaylistArt& art);
  // `remove cover`: the cover surface's background again, when a picture is shown in cover
  // mode 1; otherwise nothing.
  void Remove(SurfacePasses& surfaces, const PlaylistArt& art);

  bool shown() const { return shown_; }
  const canvas::Bitmap& image() const { return image_; }  // the last picture prepared

 private:
  const uint8_t cover_mode_;
  bool shown_ = false;
  canvas::Bitmap image_;
};

}  // namespace ax
