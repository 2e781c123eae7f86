// A depth-first search over the places where a piece may end. A track matches from a position
// for as long as its bytes agree with the played ones; the run may have been cut anywhere up to
// that length, and a few bytes earlier too, when the next run happens to begin with what the cut
// track would have played next. Positions that lead nowhere are remembered, so each is tried once.
#include "tools/capture-check/capture_parse.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace capture {
namespace {

// How far back from the longest match a cut is still looked for.
constexpr uint64_t kCutSlack = 256;

class Search {
 public:
  Search(std::span<const uint8_t> played, const std::vector<std::span<const uint8_t>>& tracks)
      : played_(played), tracks_(tracks) {}

  bool From(uint64_t pos) {
    best_ = std::max(best_, pos);
    if (pos == played_.size()) return true;
    if (dead_.count(pos) != 0) return false;
    std::vector<uint64_t> match(tracks_.size());
    for (size_t k = 0; k < tracks_.size(); ++k) match[k] = Match(pos, tracks_[k]);
    for (size_t k = 0; k < tracks_.size(); ++k) {
      if (match[k] != tracks_[k].size()) continue;
      pieces_.push_back({k, match[k], true});
      if (From(pos + match[k])) return true;
      pieces_.pop_back();
    }
    for (size_t k = 0; k < tracks_.size(); ++k) {
      const uint64_t longest = std::min<uint64_t>(match[k], tracks_[k].size() - 1);
      for (uint64_t m = longest; m >= 1 && m + kCutSlack >= longest; --m) {
        pieces_.push_back({k, m, false});
        if (From(pos + m)) return true;
        pieces_.pop_back();
      }
    }
    dead_.insert(pos);
    return false;
  }

  const std::vector<Piece>& pieces() const { return pieces_; }
  uint64_t best() const { return best_; }

 private:
  uint64_t Match(uint64_t pos, std::span<const uint8_t> track) const {
    const uint64_t n = std::min<uint64_t>(track.size(), played_.size() - pos);
    const auto first = played_.begin() + static_cast<long>(pos);
    return static_cast<uint64_t>(
        std::mismatch(first, first + static_cast<long>(n), track.begin()).first - first);
  }

  std::span<const uint8_t> played_;
  const std::vector<std::span<const uint8_t>>& tracks_;
  std::vector<Piece> pieces_;
  std::unordered_set<uint64_t> dead_;
  uint64_t best_ = 0;
};

}  // namespace

Parse ParsePlayed(std::span<const uint8_t> played,
                  const std::vector<std::span<const uint8_t>>& tracks) {
  Search search(played, tracks);
  Parse parse;
  parse.ok = search.From(0);
  parse.fits_up_to = parse.ok ? played.size() : search.best();
  if (!parse.ok) return parse;
  Run run;
  for (const Piece& piece : search.pieces()) {
    run.push_back(piece);
    if (!piece.whole) parse.runs.push_back(std::exchange(run, {}));
  }
  if (!run.empty()) parse.runs.push_back(std::move(run));
  return parse;
}

std::vector<uint8_t> RunBytes(const Run& run, const std::vector<std::span<const uint8_t>>& tracks) {
  std::vector<uint8_t> bytes;
  for (const Piece& piece : run) {
    const std::span<const uint8_t> track = tracks[piece.track];
    bytes.insert(bytes.end(), track.begin(), track.begin() + static_cast<long>(piece.bytes));
  }
  return bytes;
}

std::string Describe(const Run& run, const std::vector<std::string>& names) {
  std::string line;
  for (const Piece& piece : run) {
    if (!line.empty()) line += " | ";
    line += names[piece.track];
    if (!piece.whole) line += "@" + std::to_string(piece.bytes);
  }
  return line;
}

}  // namespace capture
