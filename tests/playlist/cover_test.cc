// Cover art: which picture a track's folder offers, found in real folders, and the softened
// picture on the cover surface, pixel by pixel.
#include "playlist/cover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/picture.h"
#include "tests/app/temp_folder.h"
#include "tests/playlist/surface_bitmaps.h"
#include "tests/support/pictures.h"

namespace ax {
namespace {

using canvas::Bitmap;
using canvas::Rgb;

// Makes the entries of a folder: "name/" a folder, "name|" a named pipe, else an empty file.
void Make(const std::string& folder, const std::vector<std::string>& entries) {
  // The last character of an entry picks its kind. Only for '/' and '|' is that marker cut off. A
  // plain file keeps its whole name, which is why it uses folder + e rather than path.
  for (const std::string& e : entries) {
    const std::string path = folder + e.substr(0, e.size() - 1);
    if (e.back() == '/') {
      std::filesystem::create_directories(path);
    } else if (e.back() == '|') {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      // Parent folders are made so that entries like "Art/Front.JPG" can be written.
      std::filesystem::create_directories(std::filesystem::path(folder + e).parent_path());
      testing::WriteFile(folder + e, {});
    }
  }
}

// The cases fix the order. The names are cover, folder and front, in any letter case. A PNG comes
// before a JPG, and for the same kind the art folder comes before the track's own folder. Ties go
// to byte order, so capitals sort first.
TEST(FindCover, ThePngOfTheArtFolderFirstThenBesideTheTrackThenTheJpgs) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    const char* found;  // relative to the track's folder; empty: none
  };
  const Case cases[] = {
      {"png beside the track wins over jpg in Art", {"Folder.png", "Art/Front.JPG"}, "Folder.png"},
      {"Art wins over the track's folder", {"cover.png", "Art/cover.png"}, "Art/cover.png"},
      {"jpg in Art before jpg beside", {"front.jpg", "Art/folder.jpg"}, "Art/folder.jpg"},
      {"the name without its last extension", {"cover.png.png"}, ""},
      {"any letter case", {"Cover.PNG"}, "Cover.PNG"},
      {"first in name order among the three names",
       {"front.png", "cover.png", "back.png"},
       "cover.png"},
      {"capitals sort first", {"folder.png", "Cover.png"}, "Cover.png"},
      {"a folder with a picture's name is skipped", {"cover.png/", "front.jpg"}, "front.jpg"},
      {"so is a named pipe", {"cover.png|", "front.jpg"}, "front.jpg"},
      {"an art folder in small letters", {"art/cover.jpg", "folder.jpg"}, "art/cover.jpg"},
      {"\"Art\" itself among several spellings",
       {"ART/cover.png", "Art/front.png"},
       "Art/front.png"},
      {"else the first spelling in name order",
       {"aRT/cover.png", "ART/front.png"},
       "ART/front.png"},
      {"a file named Art is no folder", {"Art", "cover.jpg"}, "cover.jpg"},
      {"other names and extensions", {"back.png", "cover.gif", ".png", "cover", "covers.jpg"}, ""},
      {"nothing at all", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder folder;
    const std::string album = folder.path() + "Album/";
    std::filesystem::create_directory(album);
    Make(album, c.entries);
    const std::string expected = *c.found ? album + c.found : "";
    // FindCover is given a track path in the folder, and that track file need not exist.
    EXPECT_EQ(FindCover(album + "01 Track.dsf"), expected);
  }
  // A folder that does not exist yields no cover rather than an error.
  EXPECT_EQ(FindCover("/no/such/folder/01.dsf"), "");
}

TEST(CoverFinder, KeepsEachFoldersAnswerUntilToldToForget) {
  testing::TempFolder folder;
  Make(folder.path(), {"a/cover.png", "b/"});
  CoverFinder finder;
  EXPECT_EQ(finder.Find(folder.path() + "a/1.dsf"), folder.path() + "a/cover.png");
  EXPECT_EQ(finder.Find(folder.path() + "b/1.dsf"), "");
  Make(folder.path(), {"b/front.jpg"});
  // "b" was first answered with no cover, and that empty answer is cached like any other until
  // Forget.
  EXPECT_EQ(finder.Find(folder.path() + "b/2.dsf"), "") << "the folder's answer is kept";
  finder.Forget();
  EXPECT_EQ(finder.Find(folder.path() + "b/2.dsf"), folder.path() + "b/front.jpg");
}

// Each channel of `a` blended half and half with `b` (within 1 for rounding).
void ExpectHalfAndHalf(canvas::Color got, canvas::Color a, canvas::Color b, int tolerance = 1) {
  // The shifts 16, 8 and 0 pick red, green and blue; alpha is not compared. The weights are
  // 128/255 for `a` and 127/255 for `b`, so with a = 255 and b = 0 the expected value is 128.
  for (int shift : {16, 8, 0}) {
    const int x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), (x * 128 + y * 127) / 255.0, tolerance)
        << "channel at bit " << shift;
  }
}

class CoverArtTest : public ::testing::Test {
 protected:
  CoverArtTest() {
    // The skin under the cover surface: a gradient, opaque except its top row.
    art_.cover_background = Bitmap(102, 102);
    for (int y = 0; y < 102; ++y) {
      for (int x = 0; x < 102; ++x) {
        // Red is 2x and green 2y, at most 202 at x or y = 101, so they fit a byte. Blue is always
        // 0x40.
        const auto v =
            static_cast<uint32_t>(2 * x) << 16 | static_cast<uint32_t>(2 * y) << 8 | 0x40;
        // Row 0 is fully transparent. There the expected pixel is the cover colour blended with
        // itself.
        art_.cover_background.Set(x, y, canvas::Argb(y == 0 ? 0 : 255, v));
      }
    }
  }

  std::string WritePng(const std::string& name, const Bitmap& picture) {
    const std::string path = folder_.path() + name;
    EXPECT_TRUE(platform::WritePng(picture, path));
    return path;
  }

  testing::TempFolder folder_;
  PlaylistArt art_;
  testing::SurfaceBitmaps surfaces_{Rgb(0xFF00FF)};
};

TEST_F(CoverArtTest, AFlatCoverShowsAsTheHalfAndHalfBlendWithTheSkin) {
  constexpr uint32_t kColour = 0x3366CC;
  struct Case {
    const char* what;
    std::string path;
    int tolerance;
  };
  testing::WriteFile(folder_.path() + "wide.jpg",
                     test_pictures::FlatJpeg(1600, 1000, false, kColour, 95));
  const Case cases[] = {
      {"a PNG of another shape", WritePng("tall.png", Bitmap(30, 700, Rgb(kColour))), 1},
      {"a large JPEG, decoded at a reduced scale", folder_.path() + "wide.jpg", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoverArt cover(1);
    cover.Show(c.path, surfaces_, art_);
    ASSERT_TRUE(cover.shown());
    const Bitmap& shown = surfaces_[PlaylistSurface::kCover];
    // The surface must hold exactly the image the cover keeps.
    EXPECT_TRUE(shown == cover.image());
    for (int y = 0; y < 102; ++y) {
      for (int x = 0; x < 102; ++x) {
        SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
        const canvas::Color skin = art_.cover_background.Get(x, y);
        if (canvas::AlphaOf(skin) == 0) {
          ExpectHalfAndHalf(shown.Get(x, y), Rgb(kColour), Rgb(kColour), c.tolerance);
        } else {
          ExpectHalfAndHalf(shown.Get(x, y), skin, Rgb(kColour), c.tolerance);
        }
        // The test stops at the first wrong pixel so that one fault does not flood the output with
        // thousands of failures.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST_F(CoverArtTest, PicturesAreStretchedToTheSquare) {
  // Left half red, right half blue, twice as wide as high: each colour fills half the square.
  Bitmap picture(200, 100, Rgb(0xFF0000));
  for (int y = 0; y < 100; ++y) {
    for (int x = 100; x < 200; ++x) picture.Set(x, y, Rgb(0x0000FF));
  }
  // The skin is all zero, so fully transparent. The prepared pixels are then the stretched picture
  // alone: columns 0 to 50 red and 51 to 101 blue.
  const Bitmap prepared = PrepareCover(picture, Bitmap(102, 102, 0));  // a transparent skin
  ASSERT_EQ(prepared.width(), 102);
  ASSERT_EQ(prepared.height(), 102);
  for (int y : {0, 50, 101}) {
    EXPECT_EQ(prepared.Get(0, y), Rgb(0xFF0000));
    EXPECT_EQ(prepared.Get(50, y), Rgb(0xFF0000));
    EXPECT_EQ(prepared.Get(51, y), Rgb(0x0000FF));
    EXPECT_EQ(prepared.Get(101, y), Rgb(0x0000FF));
  }
}

TEST_F(CoverArtTest, AFailedShowKeepsThePictureAndRemoveShowsTheBackground) {
  const std::string good = WritePng("good.png", Bitmap(10, 10, Rgb(0x112233)));
  testing::WriteFile(folder_.path() + "bad.png", {'n', 'o', 't'});

  // Constructed with 0, the cover is off. Show then neither marks it shown nor draws.
  CoverArt off(0);
  off.Show(good, surfaces_, art_);
  EXPECT_FALSE(off.shown());
  EXPECT_EQ(surfaces_.passes(PlaylistSurface::kCover), 0) << "nothing while cover mode is off";

  CoverArt cover(1);
  cover.Show(good, surfaces_, art_);
  const Bitmap first = surfaces_[PlaylistSurface::kCover];
  // A file that does not decode, a missing file and a folder all fail, and the earlier picture
  // stays without a new pass.
  for (const std::string& path :
       {folder_.path() + "bad.png", folder_.path() + "missing.png", folder_.path()}) {
    cover.Show(path, surfaces_, art_);
    EXPECT_TRUE(cover.shown()) << path;
    EXPECT_TRUE(surfaces_[PlaylistSurface::kCover] == first) << path;
  }
  EXPECT_EQ(surfaces_.passes(PlaylistSurface::kCover), 1);

  cover.Remove(surfaces_, art_);
  EXPECT_FALSE(cover.shown());
  EXPECT_TRUE(surfaces_[PlaylistSurface::kCover] == art_.cover_background);
  cover.Remove(surfaces_, art_);
  // Two passes in all: the first Show and the first Remove.
  EXPECT_EQ(surfaces_.passes(PlaylistSurface::kCover), 2) << "removing nothing draws nothing";
  EXPECT_TRUE(surfaces_.all_ended());
}

}  // namespace
}  // namespace ax
