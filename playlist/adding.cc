/*
 * Implements the ways of adding tracks. Each entry point opens an AddScope, collects candidate
 * paths and passes each one to AddFile. AddFile probes the file with `probe_`, whose hooks route
 * back into this adder and whose message sink is the first-box filter. Scopes count their nesting,
 * so a folder added inside AddPaths shares the outer add's cover answers and its single box.
 */
#include "playlist/adding.h"

#include "platform/system.h"

namespace ax {

// What lasts for one add: the cover finder's answers (the next add sees the folders as they
// are then) and the one box it may show.
class TrackAdder::AddScope {
 public:
  explicit AddScope(TrackAdder& adder) : adder_(adder) {
    // Only the outermost scope starts a fresh add. With AddPaths given a folder, depth goes 0 to 1
    // here (clearing and resetting), then AddFolder's scope goes 1 to 2 and returns early.
    if (adder_.add_depth_++ > 0) return;
    adder_.covers_.Forget();
    adder_.boxes_.Reset();
  }
  ~AddScope() {
    // Only the outermost scope's end forgets the cover answers; the box stays used until the next
    // add resets it.
    if (--adder_.add_depth_ == 0) adder_.covers_.Forget();
  }
  AddScope(const AddScope&) = delete;
  AddScope& operator=(const AddScope&) = delete;

 private:
  TrackAdder& adder_;
};

void TrackAdder::FirstBoxOnly::Show(const Message& message) {
  // With no target sink every box is dropped, the first one included.
  if (shown_ || target_ == nullptr) return;
  shown_ = true;
  target_->Show(message);
}

const FileDialogRequest& OpenAudioFilesRequest() {
  static const FileDialogRequest request{
      "Open Audio files", "*.*", "*.DSF,*.DFF", {"*.DSF", "*.DFF"}, true};
  return request;
}

std::string ExtensionOf(std::string_view path) {
  // The last dot seen wins, and a later space or separator voids it. "Vol.2" leaves dot at 3 and
  // yields "2"; "a/.dsf" has its dot right after "/" and yields nothing.
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '.') {
      dot = i;
    } else if (c == ' ' || c == '/' || c == '\\') {
      dot = std::string_view::npos;
    }
  }
  if (dot == std::string_view::npos || dot == 0 || path[dot - 1] == '/' || path[dot - 1] == '\\') {
    return {};
  }
  const std::string_view rest = path.substr(dot + 1);
  // Text from a closing quote on is cut off, so `x.dsf"` yields "dsf"; "a.dsf." yields an empty
  // rest.
  return std::string(rest.substr(0, rest.find('"')));
}

TrackAdder::TrackAdder(Playlist& playlist, PlaylistView& view, AddingWindow& window,
                       const ProbeSetup& probe, RateState& rates, const PlaybackFlags& flags)
    : playlist_(playlist),
      view_(view),
      window_(window),
      probe_(probe),
      rates_(rates),
      flags_(flags),
      boxes_(probe.messages) {
  // `boxes_` was already built around the caller's original sink, so redirecting `probe_.messages`
  // here wraps that sink rather than losing it.
  probe_.hooks = this;
  probe_.messages = &boxes_;
}

void TrackAdder::AddFile(const std::string& path, const std::string& extension) {
  if (std::optional<PlaylistRecord> record = ProbeTrack(probe_, rates_, path, extension)) {
    playlist_.AddToPlaylist(std::move(*record));  // takes a pending event itself
  } else {
    // A refused file still lets the window take its pending events, so a long run of refusals
    // keeps the window alive.
    view_.TakePendingEvents();
  }
}

std::string TrackAdder::FindCover(const std::string& track_path) {
  return covers_.Find(track_path);
}

void TrackAdder::ShowRate(const std::string& text) {
  view_.ShowRate(text);
}

std::string TrackAdder::DisplayTitle(const std::string& title) {
  return view_.DisplayTitle(title);
}

void TrackAdder::OpenAudioFiles() {
  AddScope add(*this);
  const std::vector<std::string> paths = window_.ChooseFiles(OpenAudioFilesRequest());
  for (size_t k = 0; k < paths.size(); ++k) {
    // The events are taken before every file but the first; AddFile takes them again after each
    // file.
    if (k > 0) window_.TakePendingEvents();
    AddFile(paths[k], ExtensionOf(paths[k]));
  }
}

void TrackAdder::EmptyAndOpenAudioFiles() {
  // OPEN is ignored during a run, so the playlist is never emptied under a playing run.
  if (flags_.playing.load() != kIdle) return;
  playlist_.EmptyPlaylist();
  OpenAudioFiles();
}

void TrackAdder::AddDroppedItems(std::string_view text) {
  if (text.empty()) return;
  if (text.find('\n') == std::string_view::npos) {
    // One line: a folder when the file system says so (a folder named "Vol.2" has what looks
    // like an extension) or when the name has no extension.
    const std::string line(text);
    if (ExtensionOf(line).empty() || platform::FolderExists(line)) {
      std::string folder = line;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      if (folder != "/") folder += '/';
      playlist_.ShowFirstPage();
      AddFolder(folder);
      return;
    }
  }
  AddScope add(*this);
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    // A final line without a line feed takes the rest of the text. Text ending in a line feed
    // gives one more, empty line, which the probe refuses silently.
    const std::string line(text.substr(start, end == std::string_view::npos ? end : end - start));
    AddFile(line, ExtensionOf(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

int32_t TrackAdder::AddPaths(const std::vector<std::string>& paths) {
  AddScope add(*this);
  const int32_t before = playlist_.size();
  for (size_t k = 0; k < paths.size(); ++k) {
    if (k > 0) window_.TakePendingEvents();
    const std::string& path = paths[k];
    if (platform::FolderExists(path)) {
      std::string folder = path;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      if (folder != "/") folder += '/';
      AddFolder(folder);
    } else {
      AddFile(path, ExtensionOf(path));
    }
  }
  // Appends go to the end, so the old size is the new first index. For example, with before 5 and
  // two tracks accepted, the size is 7 and the answer is 5.
  return playlist_.size() > before ? before : -1;
}

void TrackAdder::AddFolder(const std::string& folder) {
  AddScope add(*this);
  struct Found {
    std::string path;
    std::string extension;  // upper case
  };
  std::vector<Found> found;
  {
    // The listing lives only in this block and is freed before any file is probed.
    const std::optional<std::vector<platform::FolderEntry>> listing = platform::ListFolder(folder);
    if (!listing) return;
    for (const platform::FolderEntry& e : *listing) {
      if (!e.is_file || e.name.empty() || e.name[0] == '.') continue;
      const std::string extension = ExtensionOf(e.name);
      // The extension is upper-cased before AddFile gets it.
      if (IsAudioExtension(extension)) found.push_back({folder + e.name, AsciiUpper(extension)});
    }
  }
  for (const Found& f : found) AddFile(f.path, f.extension);
}

}  // namespace ax
