// The playlist is a vector of records; an entry's index is its position. Changes take the lock
// for the change alone and draw afterwards, so the reading thread never waits for a redraw.
#include "playlist/playlist.h"

#include <algorithm>

#include "platform/text.h"
#include "playback/time_format.h"

namespace ax {

// Walks both texts one UTF-8 character at a time and stops at the first differing code point; only
// then are the two encoded to UTF-16 to order them. When one text runs out first the longer sorts
// after: "ab" against "abc" ends with j = 2 short of 3 and gives -1.
int CompareUtf16(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const text::Decoded x = text::DecodeUtf8(a, i);
    const text::Decoded y = text::DecodeUtf8(b, j);
    i += x.length;
    j += y.length;
    if (x.code_point == y.code_point) continue;
    // Code points of the supplementary planes (surrogate pairs, 0xD800...) sort below U+E000 to
    // U+FFFF in UTF-16 order, unlike in code point order: the units decide.
    const text::Utf16Units u = text::EncodeUtf16(x.code_point);
    const text::Utf16Units v = text::EncodeUtf16(y.code_point);
    if (u.units[0] != v.units[0]) return u.units[0] < v.units[0] ? -1 : 1;
    // Reached when the first units match, as for two supplementary characters with the same high
    // surrogate.
    return u.units[1] < v.units[1] ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string TotalLengthText(int64_t byte_total, int32_t run_rate) {
  // A total without a run rate cannot happen (the first accepted track sets both); it shows
  // nothing rather than dividing by zero.
  if (byte_total <= 0 || run_rate <= 0) return {};
  // Bytes over the rate over 8 gives seconds, truncated by the cast: 5,644,800 bytes at 705,600
  // make 8, so 1 second.
  const double seconds = static_cast<double>(byte_total) / run_rate / 8;
  return FormatDuration(static_cast<int64_t>(seconds));
}

Playlist::Playlist(PlaylistView& view, const PlaybackFlags& flags, RateState& rates,
                   uint8_t cover_mode, platform::Random random)
    : view_(view),
      flags_(flags),
      rates_(rates),
      cover_mode_(cover_mode),
      random_(std::move(random)) {}

bool Playlist::Playing() const {
  return flags_.playing.load() != kIdle;
}

void Playlist::AddToPlaylist(PlaylistRecord record) {
  // Taken before the append, so it is the new entry's index.
  const int32_t index = size();
  // The text for the total before this record's bytes, kept to see whether the summary would
  // change.
  const std::string total_before = TotalLengthText(byte_total_, rates_.run_rate);
  byte_total_ += record.byte_length;
  {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.push_back(std::move(record));
  }
  // Read without the lock: only the main thread writes entries_.
  const PlaylistRecord& added = entries_.back();
  view_.DrawAddedRow(index, added.display_title, added.time_text);
  // The summary shows whole seconds: most appends of a long add would redraw the same text.
  if (index == 0 || TotalLengthText(byte_total_, rates_.run_rate) != total_before) {
    view_.DrawTotalLength();
  }
  // A size of 1 means this record is the only entry; during a run the cover is not touched.
  if (size() == 1 && !Playing()) {
    if (NamesCover(added.cover_path)) {
      view_.ShowCover(added.cover_path);
    } else {
      view_.RemoveCover();
    }
  }
  // Comes after every drawing step of this append.
  view_.TakePendingEvents();
}

void Playlist::EmptyPlaylist() {
  byte_total_ = 0;
  current_index_ = 0;
  // byte_total_ is already 0, so TotalLengthText gives an empty text and the summary shows only
  // its background.
  view_.DrawTotalLength();
  {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.clear();
  }
  rates_.run_rate = 0;
  rates_.playlist_rate = 0;
  view_.ShowRate("");
  // Set before blanking, as the view expects of its caller.
  page_index_ = 0;
  view_.BlankPlaylistView();
  if (cover_mode_ > 0) view_.RemoveCover();
}

void Playlist::DeleteCurrentEntry() {
  // Fewer than two entries would mean deleting the last one; the index check keeps the erase
  // inside the vector.
  if (Playing() || size() < 2 || current_index_ >= size()) return;
  byte_total_ -= entries_[static_cast<size_t>(current_index_)].byte_length;
  {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.erase(entries_.begin() + current_index_);
  }
  const int32_t n = size();
  // Deleting the last entry leaves the index equal to the new size, so it steps back to the new
  // last entry.
  if (current_index_ == n) --current_index_;
  // With n = 12 entries the bound is 12 / 6 - 1 = 1; page 2 (entries 12 ... 23) would show
  // nothing, so it drops to 1.
  if (page_index_ > n / kPageStep - 1 && page_index_ > 0) --page_index_;
  view_.DrawPlaylist();
  view_.DrawTotalLength();
}

void Playlist::MoveCurrentEntry(MoveDirection direction) {
  if (Playing()) return;
  const int32_t i = current_index_;
  const int32_t n = size();
  if (direction == MoveDirection::kUp) {
    if (n <= 1 || i <= 0 || i >= n) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      std::swap(entries_[static_cast<size_t>(i)], entries_[static_cast<size_t>(i - 1)]);
    }
    // The entry sat in the top row: on page 2 index 12 moves to 11, and page 1 (entries 6 ... 17)
    // shows it in row 5.
    if (page_index_ > 0 && i == page_index_ * kPageStep) --page_index_;
    --current_index_;
  } else {
    if (n <= 1 || i < 0 || i >= n - 1) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      std::swap(entries_[static_cast<size_t>(i)], entries_[static_cast<size_t>(i + 1)]);
    }
    // The entry sat in the bottom row: on page 0 index 11 moves to 12, and page 1 shows it in row
    // 6.
    if (i == page_index_ * kPageStep + kVisibleRows - 1) ++page_index_;
    ++current_index_;
  }
  view_.DrawPlaylist();
}

// current_index_ is a position and is left unchanged, so after the sort the highlight marks
// whichever entry now sits there; equal titles keep their order.
void Playlist::SortPlaylistByName() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const PlaylistRecord& a, const PlaylistRecord& b) {
                       return CompareUtf16(a.title, b.title) < 0;
                     });
  }
  view_.DrawPlaylist();
}

void Playlist::ShufflePlaylist() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Inside-out Fisher-Yates: entry i trades places with a uniformly chosen j in 0 ... i.
    for (size_t i = 1; i < entries_.size(); ++i) {
      const auto j = static_cast<size_t>(random_.UpTo(i));
      if (j != i) std::swap(entries_[i], entries_[j]);
    }
  }
  view_.DrawPlaylist();
}

// Page p shows entries 6p ... 6p + 11, so entry c is visible on pages c / 6 - 1 and c / 6; the
// page moves to the nearer one only when it is on neither. Entry 20 gives q = 3: page 0 becomes 2
// (entries 12 ... 23), page 5 becomes 3.
void Playlist::ClampPage(int32_t c) {
  const int32_t q = c / kPageStep;
  if (page_index_ < q - 1) {
    page_index_ = q - 1;
  } else if (page_index_ > q) {
    page_index_ = q;
  }
}

void Playlist::SelectRowAt(int y_offset) {
  if (Playing() || y_offset < 0) return;
  // One-based entry number under the click: y 60 on page 1 gives 60 / 25 + 6 + 1 = 9, so index 8.
  // A row below the last entry leaves the index as it is.
  const int32_t n = y_offset / kRowHeight + page_index_ * kPageStep + 1;
  if (n <= size()) current_index_ = n - 1;
  view_.DrawPlaylist();
}

void Playlist::SelectPreviousEntry() {
  if (Playing() || size() <= 1 || current_index_ <= 0) return;
  --current_index_;
  ClampPage(current_index_);
  view_.DrawPlaylist();
}

void Playlist::SelectNextEntry() {
  if (Playing() || size() <= 1 || current_index_ >= size() - 1) return;
  ++current_index_;
  ClampPage(current_index_);
  view_.DrawPlaylist();
}

void Playlist::PreviousPage() {
  if (page_index_ <= 0) return;
  --page_index_;
  view_.DrawPlaylist();
}

void Playlist::NextPage() {
  // Advances only while entries lie past the last visible row: 13 entries on page 0 allow page 1,
  // 12 do not.
  if (size() <= page_index_ * kPageStep + kVisibleRows) return;
  ++page_index_;
  view_.DrawPlaylist();
}

void Playlist::ShowFirstPage() {
  page_index_ = 0;
  view_.DrawPlaylist();
}

std::vector<VisibleRow> Playlist::VisibleRows() const {
  std::vector<VisibleRow> rows;
  const int32_t first = page_index_ * kPageStep;
  // std::max keeps a negative first index out of the loop; it ends at the list's end or after
  // twelve rows.
  for (int32_t i = std::max(first, 0); i < size() && i < first + kVisibleRows; ++i) {
    const PlaylistRecord& r = at(i);
    rows.push_back({i - first, r.display_title, r.time_text, i == current_index_});
  }
  return rows;
}

// Locked because the reading thread calls it, unlike size().
int32_t Playlist::Size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int32_t>(entries_.size());
}

bool Playlist::CopyRecord(int32_t index, PlaylistRecord& out) const {
  std::lock_guard<std::mutex> hold(lock_);
  // An index out of range gives false and leaves out untouched.
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return false;
  out = entries_[static_cast<size_t>(index)];
  return true;
}

int32_t Playlist::IndexOfTrack(int64_t track_id) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    // The first entry with that id wins; -1 when there is none.
    if (entries_[i].track_id == track_id) return static_cast<int32_t>(i);
  }
  return -1;
}

// Unlike the selection methods this one also acts during a run, moving the highlight and the page
// to the track.
void Playlist::FollowTrack(int64_t track_id) {
  const int32_t index = IndexOfTrack(track_id);
  if (index < 0) return;
  current_index_ = index;
  ClampPage(index);
  view_.DrawPlaylist();
}

}  // namespace ax
