// Adding tracks: the open-files dialog (OPEN and JOIN), dropped files, and a dropped folder.
// Each way comes down to the same step per candidate file: its extension must be DSF or DFF
// (any letter case), `ProbeTrack` measures and accepts it, and `AddToPlaylist` appends it.
// Nothing sorts, filters by content or removes duplicates; a refused file shows what the probe
// shows and the rest are still added.
//
// One add (a dialog's choice, a drop, a dropped folder) shows at most one box: the first
// refusal's. A folder of files the device cannot play would otherwise ask for one click each.
//
// Main thread only. The window stays alive during a long add (it takes its pending events after
// every file, accepted or refused, and before each further file of the dialog's list), but the
// player does not act on those events; a close request among them is kept by the main window
// and handled when the add has ended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "playback/playback_state.h"
#include "playback/probe.h"
#include "playlist/cover.h"
#include "playlist/playlist.h"
#include "playlist/playlist_view.h"

namespace ax {

// The open-files dialog as the player asks for it.
struct FileDialogRequest {
  std::string title;
  std::string initial_name;
  std::string filter_name;            // what the filter is called in the dialog
  std::vector<std::string> patterns;  // the names it shows, in either letter case
  bool multiple = true;
  bool operator==(const FileDialogRequest&) const = default;
};
const FileDialogRequest& OpenAudioFilesRequest();  // "Open Audio files", "*.DSF;*.DFF", ...

// What adding needs of the main window besides the playlist view.
class AddingWindow {
 public:
  virtual ~AddingWindow() = default;
  // Shows the open-files dialog and blocks until it closes: the chosen full paths in the
  // dialog's order, none when it was cancelled.
  virtual std::vector<std::string> ChooseFiles(const FileDialogRequest& request) = 0;
  // Takes every pending window event without acting on it (a close request is kept).
  virtual void TakePendingEvents() = 0;
};

// The extension of a path: the characters after its last ".", up to the end or a double quote;
// none (empty) when a space, "/" or "\" stands between that dot and the end, when the dot is the
// first character or directly follows "/" or "\". So "Vol.2" has the extension "2", "a.dsf."
// and ".dsf" have none. Pure.
std::string ExtensionOf(std::string_view path);

class TrackAdder final : private ProbeHooks {
 public:
  // `probe` is the probe's setup; its hooks are this adder (covers and the rate label).
  TrackAdder(Playlist& playlist, PlaylistView& view, AddingWindow& window, const ProbeSetup& probe,
             RateState& rates, const PlaybackFlags& flags);

  // `OpenAudioFiles` (JOIN): appends the files chosen in the dialog, in the dialog's order,
  // also during a run.
  void OpenAudioFiles();
  // The OPEN button: empties the playlist, then `OpenAudioFiles`. Nothing at all during a run.
  void EmptyAndOpenAudioFiles();
  // `AddDroppedItems`: `text` holds the dropped paths, one a line (line feeds between them).
  // One line naming a folder (with or without a trailing "/"; by the file system, or by having
  // no extension) adds that folder's tracks, showing page 0 first. Otherwise each line with a
  // DSF or DFF extension is added in order; folders among several lines are skipped.
  void AddDroppedItems(std::string_view text);
  // Paths given from outside the window (the command line, a second copy, the desktop's player
  // controls), in their order: a folder (by the file system) adds its tracks as a dropped folder
  // does, anything else is added as a file chosen in the open dialog would be; also during a
  // run. Answers the playlist index of the first track added, -1 when none was.
  int32_t AddPaths(const std::vector<std::string>& paths);
  // `AddFolder`: the DSF and DFF files directly in `folder` (which ends with "/"), in name
  // order; not those of sub-folders, nor names beginning with "." or anything that is not a
  // regular file. The listing is finished before the first file is probed.
  void AddFolder(const std::string& folder);

 private:
  // Shows the first box it is given since the last Reset, and drops the others.
  class FirstBoxOnly final : public MessageSink {
   public:
    explicit FirstBoxOnly(MessageSink* target) : target_(target) {}
    void Show(const Message& message) override;
    void Reset() { shown_ = false; }

   private:
    MessageSink* target_;
    bool shown_ = false;
  };
  // The span of one add; nested adds (a dropped folder) belong to the outer one.
  class AddScope;

  // Probes the file and appends it when accepted; a refused file lets the window take its
  // pending events, as an append does. The probe refuses any extension but DSF and DFF without a
  // word, so callers need not check it first.
  void AddFile(const std::string& path, const std::string& extension);
  std::string FindCover(const std::string& track_path) override;
  void ShowRate(const std::string& text) override;
  std::string DisplayTitle(const std::string& title) override;

  Playlist& playlist_;
  PlaylistView& view_;
  AddingWindow& window_;
  ProbeSetup probe_;
  RateState& rates_;
  const PlaybackFlags& flags_;
  CoverFinder covers_;  // answers kept for one add
  FirstBoxOnly boxes_;  // the probe's boxes, one per add
  int add_depth_ = 0;
};

}  // namespace ax
