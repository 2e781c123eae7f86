// The playlist: the ordered tracks a playback run walks through, the highlighted (current) entry,
// the page the playlist surface shows, and the byte total behind the total duration. It lives
// only in memory and starts empty.
//
// Threads: every operation here runs on the main thread, the only one that changes the playlist.
// The reading thread reads it through PlaylistAccess::Size and CopyRecord. Each change of the
// entries (one append, delete, move, sort, shuffle or emptying) is made under `lock_`, and those
// two reads take it too, so the reading thread sees an entry either before or after a change.
// The main thread's own reads need no lock: nobody else writes. Indices, the page and the byte
// total are main-thread state and are not shared.
//
// Drawing goes through PlaylistView, which the main window implements with the functions of
// playlist/playlist_drawing.h. Operations never draw while holding the lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system.h"
#include "playback/playback_state.h"
#include "playback/playlist_record.h"
#include "playlist/playlist_view.h"

namespace ax {

// Pages overlap: each page shows the second half of the one before.
inline constexpr int32_t kPageStep = 6;
inline constexpr int32_t kVisibleRows = 12;
inline constexpr int kRowHeight = 25;  // pixels per row of the playlist surface

enum class MoveDirection : uint8_t { kUp = 1, kDown = 2 };

// One row of the playlist surface as the view draws it.
struct VisibleRow {
  int32_t row = 0;  // 0 ... 11, from the top of the surface
  std::string display_title;
  std::string time_text;
  bool current = false;  // drawn in the current-row colour
  bool operator==(const VisibleRow&) const = default;
};

// The summary surface's text: the total duration of `byte_total` bytes at `run_rate`
// (byte_total / run_rate / 8 seconds, truncated) as FormatDuration writes it; empty for an
// empty playlist.
std::string TotalLengthText(int64_t byte_total, int32_t run_rate);

// A cover path names a picture only when it is longer than this; shorter ones mean "no cover".
inline constexpr size_t kShortestCoverPath = 4;
inline bool NamesCover(const std::string& cover_path) {
  return cover_path.size() > kShortestCoverPath;
}

class Playlist final : public PlaylistAccess {
 public:
  // `flags` and `rates` are playback's; `cover_mode` is fixed after start-up. The shuffle draws
  // from `random` (seeded from the system unless a test gives a seed).
  Playlist(PlaylistView& view, const PlaybackFlags& flags, RateState& rates, uint8_t cover_mode,
           platform::Random random = platform::Random());

  // ---- Changes (main thread). A change that does not meet its requirement does nothing. ----

  // `AddToPlaylist`: appends the record, adds its bytes to the total, draws its row and the
  // total (only when its text changes, or for a first entry), shows the cover of a first entry
  // while idle, and lets the window take one event.
  void AddToPlaylist(PlaylistRecord record);
  // `EmptyPlaylist`: no entries, index, page, total and rates 0, rate label and playlist view
  // blank, and the cover removed in cover mode. The caller makes sure no run is active.
  void EmptyPlaylist();
  // `DeleteCurrentEntry`: removes the highlighted entry; never the last one left, and nothing
  // during a run. The entry after it (or, at the end, before it) becomes current.
  void DeleteCurrentEntry();
  // `MoveCurrentEntry`: swaps the highlighted entry with its neighbour and follows it with the
  // highlight; the page moves only when the entry was in the top (up) or bottom (down) row.
  // Nothing during a run.
  void MoveCurrentEntry(MoveDirection direction);
  // `SortPlaylistByName`: stable, ascending by title in UTF-16 code units. Allowed during a run.
  void SortPlaylistByName();
  // `ShufflePlaylist`: a uniformly random order. Allowed during a run.
  void ShufflePlaylist();

  // ---- Paging and selection (main thread), each redrawing the playlist when it acts ----

  // `SelectRowAt`: the click `y_offset` pixels below the playlist surface's top edge makes the
  // entry in that row current, when there is one; then the playlist is redrawn (whether or not
  // the index changed). Ignored during a run.
  void SelectRowAt(int y_offset);
  // `SelectPreviousEntry` and `SelectNextEntry` (Up and Down): the highlight moves one entry and
  // the page the least that keeps it visible. Nothing during a run.
  void SelectPreviousEntry();
  void SelectNextEntry();
  // `PreviousPage` and `NextPage`: one page, when there is one in that direction. The current
  // index never changes. Allowed during a run.
  void PreviousPage();
  void NextPage();
  // Page 0, redrawn: a dropped folder, a click on the summary surface.
  void ShowFirstPage();

  // ---- Reading (main thread) ----

  int32_t size() const { return static_cast<int32_t>(entries_.size()); }
  int32_t current_index() const { return current_index_; }
  int32_t page_index() const { return page_index_; }
  int64_t byte_total() const { return byte_total_; }
  const PlaylistRecord& at(int32_t index) const { return entries_[static_cast<size_t>(index)]; }
  // The rows the playlist surface shows on the current page, copied for one redraw. Allocates.
  std::vector<VisibleRow> VisibleRows() const;

  // ---- PlaylistAccess (run control and the progress display) ----

  int32_t Size() const override;
  bool CopyRecord(int32_t index, PlaylistRecord& out) const override;
  int32_t CurrentIndex() const override { return current_index_; }
  int32_t IndexOfTrack(int64_t track_id) const override;
  void FollowTrack(int64_t track_id) override;

 private:
  // The page clamp: the least page move that shows entry `c`.
  void ClampPage(int32_t c);
  bool Playing() const;

  PlaylistView& view_;
  const PlaybackFlags& flags_;
  RateState& rates_;
  const uint8_t cover_mode_;
  platform::Random random_;

  mutable std::mutex lock_;  // see the file comment
  std::vector<PlaylistRecord> entries_;
  int32_t current_index_ = 0;
  int32_t page_index_ = 0;
  int64_t byte_total_ = 0;
};

// The sort order of titles: by UTF-16 code units one after another (so "B" < "a", and a text
// before any longer text that begins with it). Negative, zero or positive. Texts are UTF-8.
int CompareUtf16(std::string_view a, std::string_view b);

}  // namespace ax
