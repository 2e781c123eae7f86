// Reads what a device played back into the tracks it came from. Played bytes (the output
// library's capture of everything the player's callbacks wrote) are explained as runs: each run
// plays whole tracks one after another, each from its first byte, and may end inside its last
// track (a stop, a next, the end of the program). Any byte that does not fit, a gap inside a
// track, a repeat, or a track entered in its middle, makes the parse fail, saying where.
// Pure code over memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace capture {

struct Piece {
  size_t track = 0;    // index into the tracks given
  uint64_t bytes = 0;  // how much of it was played, from its first byte
  bool whole = false;  // the whole track (only the last piece of a run may be cut)
  bool operator==(const Piece&) const = default;
};
using Run = std::vector<Piece>;

struct Parse {
  bool ok = false;
  std::vector<Run> runs;
  uint64_t fits_up_to = 0;  // on failure: the longest stretch from the start that was explained
};

// The first explanation found, preferring whole tracks to cut ones. A run that ends exactly at a
// track's end and the next run cannot be told apart: they come out as one run. `tracks` must not
// be empty and none of them may be empty.
Parse ParsePlayed(std::span<const uint8_t> played,
                  const std::vector<std::span<const uint8_t>>& tracks);

// The bytes of a run, its pieces back to back.
std::vector<uint8_t> RunBytes(const Run& run, const std::vector<std::span<const uint8_t>>& tracks);

// One run as a line: the tracks' names joined by " | ", a cut one as "NAME@BYTES".
std::string Describe(const Run& run, const std::vector<std::string>& names);

}  // namespace capture
