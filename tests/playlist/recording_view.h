// A playlist view that writes down what it was asked to draw, for tests of the logic around it.
#pragma once

#include <string>
#include <vector>

#include "playlist/playlist_view.h"

namespace ax::testing {

class RecordingView : public PlaylistView {
 public:
  void DrawPlaylist() override { Note("DrawPlaylist"); }
  void DrawAddedRow(int32_t index, const std::string& display_title,
                    const std::string& time_text) override {
    Note("DrawAddedRow(" + std::to_string(index) + "," + display_title + "," + time_text + ")");
  }
  void DrawTotalLength() override { Note("DrawTotalLength"); }
  void BlankPlaylistView() override { Note("BlankPlaylistView"); }
  void ShowCover(const std::string& path) override { Note("ShowCover(" + path + ")"); }
  void RemoveCover() override { Note("RemoveCover"); }
  void ShowRate(const std::string& text) override { Note("ShowRate(" + text + ")"); }
  void TakePendingEvents() override { Note("TakePendingEvents"); }
  // Titles are shown whole (no font here).
  std::string DisplayTitle(const std::string& title) const override { return title; }

  // The calls since the last Take(), and forgets them.
  std::vector<std::string> Take() { return std::exchange(calls_, {}); }
  // Stops writing down (for long loops).
  bool quiet = false;

 private:
  void Note(std::string call) {
    if (!quiet) calls_.push_back(std::move(call));
  }
  std::vector<std::string> calls_;
};

}  // namespace ax::testing
