// What the playlist's operations ask the main window to draw. The main window (ui/) implements
// it with the playlist's drawing functions on its surfaces; tests use canvas bitmaps or a fake.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace ax {

class PlaylistView {
 public:
  virtual ~PlaylistView() = default;
  // `DrawPlaylist`: the playlist surface redrawn from the playlist's state.
  virtual void DrawPlaylist() = 0;
  // `DrawAddedRow`: the row of an entry just appended, over what the surface shows; at index 12
  // the page arrows get their chevrons; beyond that nothing is drawn.
  virtual void DrawAddedRow(int32_t index, const std::string& display_title,
                            const std::string& time_text) = 0;
  // `DrawTotalLength`: the summary surface from the playlist byte total and the run rate.
  virtual void DrawTotalLength() = 0;
  // `blank the playlist view` (the caller has set the page index to 0): the playlist surface's
  // background alone, and both page arrows without chevrons.
  virtual void BlankPlaylistView() = 0;
  // A title as a row of the playlist surface shows it: cut to the row's width in the font the
  // rows are drawn with when it is long (DisplayTitle of playlist_drawing.h).
  virtual std::string DisplayTitle(const std::string& title) const = 0;
  // `show cover`, `remove cover` and `show rate`, as for playback.
  virtual void ShowCover(const std::string& path) = 0;
  virtual void RemoveCover() = 0;
  virtual void ShowRate(const std::string& text) = 0;
  // Keeps the window alive during a long add: takes every pending event without acting on it;
  // a close request is kept and handled when the add ends.
  virtual void TakePendingEvents() = 0;
};

}  // namespace ax
