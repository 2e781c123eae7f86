// A playlist entry as probing fills it, and what playback needs of the playlist.
//
// The playlist itself lives in playlist/, above playback/; run control and the progress display
// reach it only through PlaylistAccess, which playlist/ implements. The reading thread may read
// the playlist while the main thread appends, sorts or shuffles it, so the calls marked "any
// thread" hold the playlist lock for the one read (never across anything else).
#pragma once

#include <cstdint>
#include <string>

namespace ax {

// One playlist entry. Texts are UTF-8 except `path`, which holds the file system's bytes as they
// are (a name that is not UTF-8 still opens; see engine/engine_path.h).
struct PlaylistRecord {
  std::string path;           // full path of the DSF or DFF file
  std::string title;          // file name without the dot and the extension
  std::string extension;      // the extension of `path`, any letter case
  std::string display_title;  // `title`, cut to 386 pixels when longer than 42 characters
  std::string time_text;      // the track length as "mmm:ss", minutes right-aligned in 3
  int64_t byte_length = 0;    // twice the measuring stream's length: the playlist total's share
  int32_t track_id = 0;       // 2, 4, 6, ...: unique for the life of the process
  int32_t dsd_rate = 0;       // Hz
  std::string cover_path;     // the cover picture, or empty

  bool operator==(const PlaylistRecord&) const = default;
};

class PlaylistAccess {
 public:
  virtual ~PlaylistAccess() = default;

  // Any thread, under the playlist lock: the number of entries.
  virtual int32_t Size() const = 0;
  // Any thread, under the playlist lock: a deep copy of entry `index`; false (and `out`
  // untouched) when there is no such entry. Allocates.
  virtual bool CopyRecord(int32_t index, PlaylistRecord& out) const = 0;

  // Main thread: the highlighted entry, where a fresh run starts.
  virtual int32_t CurrentIndex() const = 0;
  // Any thread, under the playlist lock: the index of the entry with this id, or -1 when none
  // has it (it was deleted).
  virtual int32_t IndexOfTrack(int64_t track_id) const = 0;
  // Main thread, the progress display's follow step: makes the entry with this id the current
  // one, moves the page the least that shows it, and redraws the playlist. Nothing when no entry
  // has the id.
  virtual void FollowTrack(int64_t track_id) = 0;
};

}  // namespace ax
