// The player controls' behaviour. Every method goes through MainLoopModel::OnCommand with the
// command of the key that does the same, so the Parts' conditions are checked in one place; the
// states the controls can see map onto the playing and paused flags:
//
//   playing flag 0 -> "Stopped";  non-zero, paused -> "Paused";  non-zero -> "Playing"
//   (255, the last entry opened and the output still playing, is "Playing" too)
//
// Properties are computed when asked, never cached, except the values last signalled, against
// which ChangedPlayerProperties finds what to tell.
#include "ui/mpris.h"

#include <algorithm>
#include <cctype>

#include "playlist/playlist.h"

namespace ax {
namespace {

using platform::BusDict;
using platform::BusInterface;
using platform::BusObjectPath;
using platform::BusValue;
using platform::PropertyChange;

// The Player interface's properties that PropertiesChanged tells about.
constexpr const char* kSignalled[] = {"PlaybackStatus", "Metadata", "CanGoNext", "CanPlay",
                                      "CanPause",       "Rate",     "Volume"};

// The characters FileUri writes as they are: letters, digits, '-', '.', '_' and '~'. Taking an
// unsigned char means bytes above 127 fail every test and so are escaped.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The value of one hex digit of either case, or -1 for any other character, which PathFromFileUri
// treats as a malformed escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FileUri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : path) {
    // The byte is made unsigned so that c >> 4 stays within kHex's sixteen digits; a byte of 0xC3,
    // for instance, is written as "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c) || c == '/') {
      out.push_back(ch);
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 0xF]};
    }
  }
  return out;
}

std::optional<std::string> PathFromFileUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), uri.begin(),
                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  const size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  // Only an empty host or "localhost" names this machine; any other host gives nothing.
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string path;
  // The loop starts at the slash, so the path keeps its leading '/'.
  for (size_t i = slash; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path.push_back(uri[i]);
      continue;
    }
    // Both digits must exist before they are read. A trailing "%" or "%4" gets -1 and so gives
    // nothing.
    const int high = i + 2 < uri.size() ? HexValue(uri[i + 1]) : -1;
    const int low = i + 2 < uri.size() ? HexValue(uri[i + 2]) : -1;
    // "%00" is refused along with bad digits. For example, "%2f" gives 2 * 16 + 15 = 47, which is
    // '/'.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    path.push_back(static_cast<char>(high * 16 + low));
    // Together with the loop's ++i, this steps past both digits of the escape.
    i += 2;
  }
  return path;
}

MprisModel::MprisModel(MainLoopModel& loop, const PlaybackFlags& flags, DesktopPlayer& player,
                       DesktopWindow& window, uint8_t cover_mode)
    : loop_(loop), flags_(flags), player_(player), window_(window), cover_mode_(cover_mode) {}

// Space in any state, so the main loop alone decides whether it pauses, resumes or is refused.
void MprisModel::PlayPause() {
  loop_.OnCommand(kSpaceCommand, {});
}

void MprisModel::Play() {
  // When idle, PLAY starts a run; when paused, Space resumes. While playing and not paused nothing
  // is sent, because Space would pause.
  if (Idle()) {
    loop_.OnCommand(kPlayCommand, {});
  } else if (flags_.paused.load() != 0) {
    loop_.OnCommand(kSpaceCommand, {});
  }
}

void MprisModel::Pause() {
  // Space is sent only while playing and not paused, so Pause never resumes a paused run.
  if (!Idle() && flags_.paused.load() == 0) loop_.OnCommand(kSpaceCommand, {});
}

void MprisModel::Stop() {
  loop_.OnCommand(kStopCommand, {});
}

void MprisModel::Next() {
  loop_.OnCommand(kNextCommand, {});
}

void MprisModel::OpenPaths(const std::vector<std::string>& paths) {
  const int32_t first = player_.AddPaths(paths);
  // Adding never starts or ends a run, so "idle" is the state the paths were handed over in.
  if (first < 0 || !Idle()) return;
  // The first added entry is selected before PLAY, so the run starts from it.
  player_.SelectEntry(first);
  loop_.OnCommand(kPlayCommand, {});
}

void MprisModel::HandOver(const std::vector<std::string>& paths) {
  // The window comes forward before the paths are added.
  window_.RaiseAndRestore();
  OpenPaths(paths);
}

BusDict MprisModel::Metadata() const {
  // No metadata while idle or while no track is being heard; the controls then get an empty
  // dictionary.
  const std::optional<HeardTrack> heard = Idle() ? std::nullopt : player_.Heard();
  if (!heard) return {};
  BusDict m = {
      {"mpris:trackid", BusObjectPath{"/org/ardentx/track/" + std::to_string(heard->track_id)}},
      {"xesam:title", heard->title},
      {"mpris:length", heard->length_us},
  };
  // The URL is left out when the track's entry has left the playlist.
  if (!heard->path.empty()) m.emplace_back("xesam:url", FileUri(heard->path));
  // Any cover mode from 1 upward shows the cover, provided NamesCover accepts the path.
  if (cover_mode_ >= 1 && NamesCover(heard->cover_path)) {
    m.emplace_back("mpris:artUrl", FileUri(heard->cover_path));
  }
  return m;
}

BusValue MprisModel::Get(std::string_view interface, std::string_view property) const {
  // Only the root interface is matched by name; any other interface name is answered from the
  // Player's properties. An unknown root property answers false.
  if (interface == kMprisRootInterface) {
    if (property == "CanQuit" || property == "CanRaise") return true;
    if (property == "HasTrackList") return false;
    if (property == "Identity") return std::string("Ardent X");
    if (property == "DesktopEntry") return std::string("ardent-x");
    if (property == "SupportedUriSchemes") return std::vector<std::string>{"file"};
    if (property == "SupportedMimeTypes") {
      return std::vector<std::string>{"audio/x-dsf", "audio/x-dff"};
    }
    return false;
  }
  if (property == "PlaybackStatus") {
    // The paused flag is read only when not idle, so a stale paused flag still gives "Stopped"
    // between runs.
    return std::string(Idle() ? "Stopped" : flags_.paused.load() != 0 ? "Paused" : "Playing");
  }
  if (property == "Metadata") return Metadata();
  if (property == "Position") {
    const std::optional<HeardTrack> heard = Idle() ? std::nullopt : player_.Heard();
    // The position is capped at the track's length and is 0 when nothing is heard.
    return heard ? std::min(heard->played_us, heard->length_us) : int64_t{0};
  }
  if (property == "Rate" || property == "MinimumRate" || property == "MaximumRate" ||
      property == "Volume") {
    // The stream goes out as it is: one speed, and no volume but the DAC's own.
    return 1.0;
  }
  if (property == "CanGoNext" || property == "CanPause") return !Idle();
  // CanPlay is true when idle with a non-empty playlist, since Play then sends PLAY.
  if (property == "CanPlay") return !Idle() || player_.PlaylistSize() > 0;
  if (property == "CanControl") return true;
  return false;  // CanGoPrevious, CanSeek
}

std::vector<std::string> MprisModel::ChangedPlayerProperties() {
  // The first call fills told_ in kSignalled's order and answers nothing. Later calls compare by
  // index, so told_[i] must stay matched to kSignalled[i].
  const bool first = told_.empty();
  std::vector<std::string> changed;
  for (size_t i = 0; i < std::size(kSignalled); ++i) {
    BusValue now = Get(kMprisPlayerInterface, kSignalled[i]);
    if (first) {
      told_.emplace_back(kSignalled[i], std::move(now));
    } else if (!(told_[i].second == now)) {
      told_[i].second = std::move(now);
      changed.emplace_back(kSignalled[i]);
    }
  }
  return changed;
}

std::vector<BusInterface> MprisModel::Interfaces() {
  auto constant = [](const char* name, const char* signature) {
    return platform::BusProperty{name, signature, PropertyChange::kConstant, false};
  };
  BusInterface root{kMprisRootInterface, {{"Raise", "", ""}, {"Quit", "", ""}}, {}, {}};
  root.properties = {constant("CanQuit", "b"),        constant("CanRaise", "b"),
                     constant("HasTrackList", "b"),   constant("Identity", "s"),
                     constant("DesktopEntry", "s"),   constant("SupportedUriSchemes", "as"),
                     constant("SupportedMimeTypes", "as")};

  // One signal, Seeked, with a single int64 argument.
  BusInterface player{kMprisPlayerInterface, {}, {}, {{"Seeked", "x"}}};
  player.methods = {{"Next", "", ""},
                    {"Previous", "", ""},
                    {"Pause", "", ""},
                    {"PlayPause", "", ""},
                    {"Stop", "", ""},
                    {"Play", "", ""},
                    {"Seek", "x", std::string("Offset\0", 7)},
                    {"SetPosition", "ox", std::string("TrackId\0Position\0", 17)},
                    {"OpenUri", "s", std::string("Uri\0", 4)}};
  // Only Rate and Volume pass writable as true; Get still answers 1.0 for both.
  auto signalled = [](const char* name, const char* signature, bool writable = false) {
    return platform::BusProperty{name, signature, PropertyChange::kSignalled, writable};
  };
  player.properties = {signalled("PlaybackStatus", "s"),
                       signalled("Rate", "d", true),
                       signalled("Metadata", "a{sv}"),
                       signalled("Volume", "d", true),
                       {"Position", "x", PropertyChange::kSilent, false},
                       constant("MinimumRate", "d"),
                       constant("MaximumRate", "d"),
                       signalled("CanGoNext", "b"),
                       constant("CanGoPrevious", "b"),
                       signalled("CanPlay", "b"),
                       signalled("CanPause", "b"),
                       constant("CanSeek", "b"),
                       constant("CanControl", "b")};

  return {root, player};
}

BusInterface MprisModel::HandOverInterface() {
  // The hand-over interface has one method, taking the string array "Paths", and no properties or
  // signals.
  return {kHandOverInterface, {{kHandOverMethod, "as", std::string("Paths\0", 6)}}, {}, {}};
}

}  // namespace ax
