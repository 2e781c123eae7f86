// The reading of played bytes into tracks, on small made-up tracks: what it accepts is exactly
// runs of tracks from their first bytes, cut only at a run's end; a lost, repeated or foreign
// byte fails. The demo and the end-to-end tests rely on it to say that the player played the
// files' own bytes.
#include "tools/capture-check/capture_parse.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

TEST(CaptureCheck, RunsOfTracksFromTheirStartsAreReadAndAnythingElseFails) {
  const std::vector<Bytes> tracks = {Noise(5000, 1), Noise(3000, 2), Noise(4000, 3)};
  // Two tracks that begin alike, as quiet starts through the same modulator do.
  Bytes alike = tracks[1];
  std::copy(tracks[0].begin(), tracks[0].begin() + 40, alike.begin());
  const std::vector<std::string> names = {"a", "b", "c"};
  auto part = [&](size_t k, size_t from, size_t to) {
    return Bytes(tracks[k].begin() + static_cast<long>(from),
                 tracks[k].begin() + static_cast<long>(to));
  };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    Bytes played;
    std::vector<std::string> runs;  // empty: the parse fails
  };
  const Case cases[] = {
      {"the album once", join({tracks[0], tracks[1], tracks[2]}), {"a | b | c"}},
      {"play cut by next, the next cut by stop, then the album to its end",
       join({part(0, 0, 1234), part(1, 0, 777), tracks[0], tracks[1], tracks[2]}),
       {"a@1234", "b@777", "a | b | c"}},
      {"a shuffled order", join({tracks[2], tracks[0], part(1, 0, 10)}), {"c | a | b@10"}},
      {"a byte lost inside a track", join({part(0, 0, 2000), part(0, 2001, 5000), tracks[1]}), {}},
      {"a stretch played twice", join({part(0, 0, 2000), part(0, 1000, 5000)}), {}},
      {"a track entered in its middle", join({tracks[0], part(1, 500, 3000)}), {}},
      {"a foreign byte", join({tracks[0], Bytes{0x69}, tracks[1]}), {}},
  };
  std::vector<std::span<const uint8_t>> spans(tracks.begin(), tracks.end());
  for (const Case& c : cases) {
    const capture::Parse parse = capture::ParsePlayed(c.played, spans);
    std::vector<std::string> runs;
    for (const capture::Run& run : parse.runs) runs.push_back(capture::Describe(run, names));
    EXPECT_EQ(parse.ok, !c.runs.empty()) << c.what;
    EXPECT_EQ(runs, c.runs) << c.what;
  }

  // A cut followed by a run whose first bytes are what the cut track would have played next.
  std::vector<std::span<const uint8_t>> with_alike = {tracks[0], alike};
  const Bytes played = join({part(0, 0, 100), alike});
  const capture::Parse parse = capture::ParsePlayed(played, with_alike);
  ASSERT_TRUE(parse.ok);
  ASSERT_EQ(parse.runs.size(), 2u);
  EXPECT_EQ(parse.runs[0], (capture::Run{{0, 100, false}}));
  EXPECT_EQ(capture::RunBytes(parse.runs[1], with_alike), alike);
}

}  // namespace
