// The kernel's text, read line by line. Each parser takes what it knows and passes over the rest
// (the kernel adds lines between versions: endpoints, sync settings, channel maps), so a newer
// kernel's description still yields its formats and rates.
#include "libs/fell/src/proc_asound.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fell {
namespace {

// Strips spaces, tabs and carriage returns from both ends, so "  S32_LE\r" gives "S32_LE"; text
// made only of these gives an empty view.
std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Calls `fn` once per '\n'-separated piece, the last piece included even without a newline; a
// trailing newline adds no empty call, but a blank line in the middle does, and empty text makes
// no call.
template <typename Fn>
void ForEachLine(std::string_view text, Fn fn) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    fn(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// `substr` clamps to the string's end, so a string shorter than the prefix compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The whole trimmed text must be the number: "48000 " parses, while "48000 (x)", an empty text or
// a value out of T's range give nothing.
template <typename T>
std::optional<T> Number(std::string_view s) {
  s = Trim(s);
  T value{};
  const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (err != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<std::string> ReadFile(const std::string& path) {
  // Files under /proc report a size of 0: read until the end instead.
  std::ifstream in(path);
  // A missing or unreadable file gives nothing, which the callers turn into an empty list or no
  // result.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The numbers N of the entries PREFIX N SUFFIX in a folder, lowest first.
std::vector<int> NumberedEntries(const std::string& folder, std::string_view prefix,
                                 std::string_view suffix) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // At least one character must lie between prefix and suffix: "pcm0p" passes for ("pcm", "p"),
    // "pcmp" and "pcm0c" do not.
    if (!StartsWith(name, prefix) || name.size() <= prefix.size() + suffix.size()) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const std::string_view digits =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (auto n = Number<int>(digits)) out.push_back(*n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// No listed rates means a continuous range, checked inclusively; a `rate_max` of 0 (an unparsed
// range) takes no rate at all.
bool StreamFormat::Takes(std::string_view format, uint32_t rate) const {
  if (channels != 2) return false;
  if (std::find(formats.begin(), formats.end(), format) == formats.end()) return false;
  if (rates.empty()) return rate >= rate_min && rate <= rate_max && rate_max > 0;
  return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

// Lines lacking "[...]: " or a number before the bracket, such as the long-name lines, are
// skipped. " 1 [DAC            ]: USB-Audio - USB DAC" gives index 1, id "DAC" and short name "USB
// DAC"; without " - " the whole rest is the short name.
std::vector<ProcCard> ParseCards(std::string_view text) {
  // "%2i [%-15s]: %s - %s", then the long name on a line of its own.
  std::vector<ProcCard> cards;
  ForEachLine(text, [&](std::string_view line) {
    const size_t open = line.find('[');
    const size_t close = line.find("]: ");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return;
    const std::optional<int> index = Number<int>(line.substr(0, open));
    if (!index) return;
    ProcCard card;
    card.index = *index;
    card.id = std::string(Trim(line.substr(open + 1, close - open - 1)));
    const std::string_view rest = line.substr(close + 3);
    const size_t dash = rest.find(" - ");
    card.short_name = std::string(Trim(dash == std::string_view::npos ? rest : rest.substr(dash + 3)));
    cards.push_back(std::move(card));
  });
  return cards;
}

// `playback` switches on at "Playback:" and off at "Capture:"; lines before the first "Interface"
// of the section have no setting to fill and are dropped. `current` is re-taken from `out.back()`
// after each emplace_back, so growth of `out` cannot leave it dangling.
std::vector<StreamFormat> ParsePlaybackFormats(std::string_view text) {
  std::vector<StreamFormat> out;
  bool playback = false;
  StreamFormat* current = nullptr;
  ForEachLine(text, [&](std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line == "Playback:") {
      playback = true;
      return;
    }
    if (line == "Capture:") {
      playback = false;
      current = nullptr;
      return;
    }
    if (!playback) return;
    // "Interface 1" opens a setting; the running status says "Interface = 1" instead.
    if (StartsWith(line, "Interface ") && line.find('=') == std::string_view::npos) {
      out.emplace_back();
      current = &out.back();
      return;
    }
    if (current == nullptr) return;
    if (StartsWith(line, "Format:")) {
      // "Format: S32_LE DSD_U32_BE" gives {"S32_LE", "DSD_U32_BE"}; the trim at the top of each
      // pass swallows runs of spaces.
      std::string_view names = line.substr(7);
      while (!(names = Trim(names)).empty()) {
        const size_t space = names.find(' ');
        current->formats.emplace_back(names.substr(0, space));
        if (space == std::string_view::npos) break;
        names.remove_prefix(space);
      }
    } else if (StartsWith(line, "Channels:")) {
      // An unparsable count becomes 0, which Takes rejects.
      current->channels = Number<int>(line.substr(9)).value_or(0);
    } else if (StartsWith(line, "Rates:")) {
      std::string_view rates = Trim(line.substr(6));
      if (const size_t dash = rates.find(" - "); dash != std::string_view::npos) {
        // "8000 - 192000 (continuous)"
        const std::string_view high = rates.substr(dash + 3);
        current->rate_min = Number<uint32_t>(rates.substr(0, dash)).value_or(0);
        current->rate_max = Number<uint32_t>(high.substr(0, high.find(' '))).value_or(0);
        return;
      }
      // "44100, 48000" splits on commas; Number trims each piece, and a piece that does not parse
      // is skipped rather than ending the list.
      while (!rates.empty()) {
        const size_t comma = rates.find(',');
        if (auto r = Number<uint32_t>(rates.substr(0, comma))) current->rates.push_back(*r);
        if (comma == std::string_view::npos) break;
        rates.remove_prefix(comma + 1);
      }
    }
  });
  return out;
}

// Only the first line decides whether the substream is open. When several owner_pid lines appear,
// the last one wins, and one that does not parse leaves 0.
SubstreamStatus ParseSubstreamStatus(std::string_view text) {
  SubstreamStatus status;
  const std::string_view first = Trim(text.substr(0, text.find('\n')));
  if (first.empty() || first == "closed") return status;
  status.open = true;  // "no setup", or "state: RUNNING" and the rest
  ForEachLine(text, [&](std::string_view line) {
    if (!StartsWith(line, "owner_pid")) return;
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      status.owner_pid = Number<int>(line.substr(colon + 1)).value_or(0);
    }
  });
  return status;
}

std::string InfoField(std::string_view text, std::string_view key) {
  std::string value;
  ForEachLine(text, [&](std::string_view line) {
    // The first match wins, and the key must be followed directly by ':', so "name" does not match
    // "name_x: ...".
    if (!value.empty() || !StartsWith(line, key) || line.substr(key.size(), 1) != ":") return;
    value = std::string(Trim(line.substr(key.size() + 1)));
  });
  return value;
}

// Unnamed arguments take CARD, DEV, SUBDEV by position, counted over every argument, so
// "hw:CARD=x,0" reads 0 as DEV. "hw:1,0" gives card "1", device 0. SUBDEV and unknown keys are
// ignored; a DEV that is not a number, or no card, gives nothing.
std::optional<HwAddress> ParseHwName(std::string_view pcm) {
  if (!StartsWith(pcm, "hw:")) return std::nullopt;
  std::string_view args = pcm.substr(3);
  HwAddress out;
  for (int position = 0; !args.empty(); ++position) {
    const size_t comma = args.find(',');
    std::string_view arg = args.substr(0, comma);
    std::string_view key;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      key = arg.substr(0, eq);
      arg = arg.substr(eq + 1);
    } else {
      key = position == 0 ? "CARD" : position == 1 ? "DEV" : "SUBDEV";
    }
    if (key == "CARD") {
      out.card = std::string(arg);
    } else if (key == "DEV") {
      const std::optional<int> device = Number<int>(arg);
      if (!device) return std::nullopt;
      out.device = *device;
    }
    if (comma == std::string_view::npos) break;
    args.remove_prefix(comma + 1);
  }
  if (out.card.empty()) return std::nullopt;
  return out;
}

std::string ProcAsound::DefaultRoot() {
  const char* root = std::getenv("FELL_PROC_ASOUND");
  return root != nullptr && *root != '\0' ? root : "/proc/asound";
}

std::vector<ProcCard> ProcAsound::Cards() const {
  const std::optional<std::string> text = ReadFile(root_ + "/cards");
  return text ? ParseCards(*text) : std::vector<ProcCard>{};
}

// A written number is returned as the index without checking that such a card exists; anything
// else must equal a card's id exactly.
std::optional<int> ProcAsound::CardIndex(const std::string& id_or_index) const {
  if (auto index = Number<int>(id_or_index)) return index;
  for (const ProcCard& card : Cards())
    if (card.id == id_or_index) return card.index;
  return std::nullopt;
}

// The folder's "pcmNp" entries, for example pcm0p and pcm3p giving {0, 3}; capture entries "pcmNc"
// fail the suffix test.
std::vector<int> ProcAsound::PlaybackDevices(int card) const {
  return NumberedEntries(root_ + "/card" + std::to_string(card), "pcm", "p");
}

std::string ProcAsound::PcmName(int card, int device) const {
  const std::optional<std::string> info = ReadFile(root_ + "/card" + std::to_string(card) +
                                                   "/pcm" + std::to_string(device) + "p/info");
  return info ? InfoField(*info, "name") : std::string();
}

// Substreams are visited lowest first, as NumberedEntries sorts them. A PCM without substreams or
// with any unreadable status gives nothing; the first closed one ends the search with a not-open
// status; otherwise the lowest substream's status is returned.
std::optional<SubstreamStatus> ProcAsound::Busy(int card, int device) const {
  const std::string pcm =
      root_ + "/card" + std::to_string(card) + "/pcm" + std::to_string(device) + "p";
  const std::vector<int> subs = NumberedEntries(pcm, "sub", "");
  if (subs.empty()) return std::nullopt;
  std::optional<SubstreamStatus> busy;
  for (int sub : subs) {
    const std::optional<std::string> text =
        ReadFile(pcm + "/sub" + std::to_string(sub) + "/status");
    if (!text) return std::nullopt;
    const SubstreamStatus status = ParseSubstreamStatus(*text);
    if (!status.open) return SubstreamStatus{};  // one free substream: the device can be had
    if (!busy) busy = status;
  }
  return busy;
}

// A missing stream file gives nothing, while a file with no playback section gives an empty list.
std::optional<std::vector<StreamFormat>> ProcAsound::PlaybackFormats(int card, int device) const {
  const std::optional<std::string> text =
      ReadFile(root_ + "/card" + std::to_string(card) + "/stream" + std::to_string(device));
  if (!text) return std::nullopt;
  return ParsePlaybackFormats(*text);
}

}  // namespace fell
