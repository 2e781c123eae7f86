// The demo album: a few short tracks of generated music in both containers, and a cover picture
// drawn here, so that a newcomer (and the demo's test) can see the player play something real.
// Everything is computed; the same album comes out on every machine, byte for byte. Pure code
// over memory; main.cc writes the files.
#pragma once

#include <string>
#include <vector>

#include "platform/canvas/canvas.h"
#include "tools/dsdgen/dsdgen.h"

namespace demo {

struct Track {
  std::string file_name;  // with its extension: ".dsf" or ".dff"
  dsdgen::FileSpec desc;  // container, rate, channels and length
  std::vector<dsdgen::Bytes> channels;
};

// The album's tracks in their order, DSD64 stereo. `seconds_scale` shortens (or lengthens)
// every track; 1 gives about 20 seconds in all.
std::vector<Track> MakeTracks(double seconds_scale = 1.0);

// The cover: a square picture of `size` pixels.
canvas::Bitmap DrawCover(int size);

}  // namespace demo
