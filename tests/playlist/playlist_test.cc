// The playlist's operations as tables of cases: appends, deletes and moves with their pages, the
// sort order, the shuffle, paging and selection, and what each asks the view to draw.
#include "playlist/playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <thread>

#include "tests/playlist/recording_view.h"

namespace ax {
namespace {

// The path is always "/music/" + title + ".dsf". The threaded test relies on this to spot a copy
// mixed from two records. The default of 10 bytes makes byte_total 10 per entry in the delete
// cases.
PlaylistRecord Record(const std::string& title, int64_t bytes = 10, int32_t id = 0) {
  PlaylistRecord r;
  r.path = "/music/" + title + ".dsf";
  r.title = title;
  r.extension = "dsf";
  r.display_title = title;
  r.time_text = "  0:01";
  r.byte_length = bytes;
  r.track_id = id;
  r.dsd_rate = 2'822'400;
  return r;
}

const std::vector<std::string> kRedrawn = {"DrawPlaylist"};
const std::vector<std::string> kNothing;

class PlaylistTest : public ::testing::Test {
 protected:
  // An emptied playlist refilled with `n` entries "t0" ... with ids 2, 4, ..., the highlight on
  // `current` (reached with Down, as a user would) and then the page moved to `page` with the
  // page keys. Nothing of this is left in the view's record.
  void Arrange(int n, int current, int page) {
    // The view is shared by every case of a test, so setup calls are kept out of its record. The
    // Take below also drops what earlier cases left.
    view_.quiet = true;
    list_.EmptyPlaylist();
    for (int i = 0; i < n; ++i) list_.AddToPlaylist(Record("t" + std::to_string(i), 10, 2 * i + 2));
    // Down moves the page as well as the highlight (12 Downs show page 1), so the page loops below
    // start from wherever this leaves it.
    for (int i = 0; i < current; ++i) list_.SelectNextEntry();
    // NextPage leaves the page unchanged once size is not above page × 6 + 12. Without the same
    // check here, the loop would never end for an unreachable page. Example: 20 entries, page 2: 0
    // → 1 (20 > 12), 1 → 2 (20 > 18).
    while (list_.page_index() < page && list_.size() > list_.page_index() * 6 + 12) {
      list_.NextPage();
    }
    while (list_.page_index() > page) list_.PreviousPage();
    view_.quiet = false;
    view_.Take();
    // A fatal assertion in a helper only returns from Arrange; the calling test goes on.
    ASSERT_EQ(list_.current_index(), current);
    ASSERT_EQ(list_.page_index(), page);
  }

  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (int i = 0; i < list_.size(); ++i) titles.push_back(list_.at(i).title);
    return titles;
  }

  testing::RecordingView view_;
  PlaybackFlags flags_;
  RateState rates_;
  // Members are built in declaration order, so view_, flags_ and rates_ exist before the list. The
  // 1 turns on the cover handling, as the emptying test shows by comparing it with 0. The fixed
  // Random seed makes the shuffles repeatable.
  Playlist list_{view_, flags_, rates_, 1, platform::Random(1)};
};

TEST_F(PlaylistTest, AppendDrawsTheRowTheTotalAndTheFirstEntrysCover) {
  struct Case {
    const char* what;
    bool playing;
    std::string cover_path;
    const char* cover_call;  // after the first append; none for the second
  };
  const Case cases[] = {
      {"a cover", false, "/m/c.png", "ShowCover(/m/c.png)"},
      {"no cover", false, "", "RemoveCover"},
      {"4 characters are no cover", false, "c.pn", "RemoveCover"},
      {"during a run the cover is left alone", true, "/m/c.png", nullptr},
  };
  // Each case gets its own view and list, so every first append is that list's first, and
  // `playing` is set before the list sees it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RecordingView view;
    PlaybackFlags flags;
    flags.playing = c.playing ? kPlaying : kIdle;
    Playlist list(view, flags, rates_, 1);
    PlaylistRecord first = Record("one", 10);
    first.cover_path = c.cover_path;
    list.AddToPlaylist(first);
    std::vector<std::string> expected = {"DrawAddedRow(0,one,  0:01)", "DrawTotalLength"};
    if (c.cover_call) expected.push_back(c.cover_call);
    expected.push_back("TakePendingEvents");
    EXPECT_EQ(view.Take(), expected);
    PlaylistRecord second = Record("two", 20);
    second.cover_path = "/m/other.png";
    // Only the first entry decides the cover; a second entry with its own cover calls no cover
    // method.
    list.AddToPlaylist(second);
    EXPECT_EQ(view.Take(),
              (std::vector<std::string>{"DrawAddedRow(1,two,  0:01)", "TakePendingEvents"}));
    // The two appends add 10 + 20 bytes, and appending never moves the highlight from entry 0.
    EXPECT_EQ(list.byte_total(), 30);
    EXPECT_EQ(list.current_index(), 0);
  }
}

TEST_F(PlaylistTest, TheTotalIsRedrawnWhenItsTextChanges) {
  // At this rate a second of total length is 88,200 × 8 bytes. The running totals are 0, kSecond −
  // 1, kSecond, 1.5 × kSecond and 2 × kSecond, so only the fourth append leaves the text at "
  // 0:01".
  rates_.run_rate = 88'200;
  constexpr int64_t kSecond = 88'200 * 8;  // of the byte total
  struct Step {
    int64_t bytes;
    bool redrawn;
  };
  const Step steps[] = {
      {0, true},            // a first entry always draws the total ("", of an empty list)
      {kSecond - 1, true},  // "  0:00"
      {1, true},            // "  0:01"
      {kSecond / 2, false},
      {kSecond / 2, true},  // "  0:02"
  };
  for (const Step& s : steps) {
    list_.AddToPlaylist(Record("t", s.bytes));
    const std::vector<std::string> calls = view_.Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrawTotalLength"), s.redrawn ? 1 : 0)
        << list_.size() << " entries";
  }
}

TEST_F(PlaylistTest, DeletesMoveTheHighlightAndAtMostOnePage) {
  struct Case {
    const char* what;
    int size, current, page;
    bool playing;
    int new_size, new_current, new_page;
  };
  const Case cases[] = {
      {"one entry is never deleted", 1, 0, 0, false, 1, 0, 0},
      {"the next entry becomes current", 8, 3, 0, false, 7, 3, 0},
      {"the last of 8: index 6 becomes current", 8, 7, 0, false, 7, 6, 0},
      {"13 on page 1: 12 stay on page 1", 13, 12, 1, false, 12, 11, 1},
      {"20 on page 2: 19 stay on page 2", 20, 19, 2, false, 19, 18, 2},
      {"7 on page 0", 7, 6, 0, false, 6, 5, 0},
      {"nothing during a run", 8, 3, 0, true, 8, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrange(c.size, c.current, c.page);
    const std::string deleted = list_.at(c.current).title;
    // The run flag is set only around the delete, so Arrange and later cases work on an idle list.
    flags_.playing = c.playing ? kPlaying : kIdle;
    list_.DeleteCurrentEntry();
    flags_.playing = kIdle;
    EXPECT_EQ(list_.size(), c.new_size);
    EXPECT_EQ(list_.current_index(), c.new_current);
    EXPECT_EQ(list_.page_index(), c.new_page);
    // Arrange gives every entry 10 bytes, so the total must be 10 per entry left.
    EXPECT_EQ(list_.byte_total(), 10 * c.new_size);
    const std::vector<std::string> titles = Titles();
    const bool gone = std::find(titles.begin(), titles.end(), deleted) == titles.end();
    EXPECT_EQ(gone, c.new_size < c.size);
    const std::vector<std::string> redrawn = {"DrawPlaylist", "DrawTotalLength"};
    // A delete redraws the whole list and the total; a refused delete draws nothing.
    EXPECT_EQ(view_.Take(), gone ? redrawn : std::vector<std::string>{});
  }
}

// With 13 entries on page 1, deleting entry 12 leaves 12 on page 1. The next delete leaves 11, and
// floor(11 / 6) − 1 = 0 brings back page 0.
TEST_F(PlaylistTest, DeletingDownToElevenEntriesGoesBackToPageZeroOnePageAtATime) {
  Arrange(13, 12, 1);
  list_.DeleteCurrentEntry();
  EXPECT_EQ(list_.page_index(), 1);  // 12 entries: floor(12 / 6) - 1 = 1
  list_.DeleteCurrentEntry();
  EXPECT_EQ(list_.page_index(), 0);
  EXPECT_EQ(list_.size(), 11);
}

TEST_F(PlaylistTest, ByteTotalFollowsAppendsAndDeletes) {
  list_.AddToPlaylist(Record("a", 10));
  list_.AddToPlaylist(Record("b", 20));
  // The highlight is still on entry 0 after both appends, so "a" is the one deleted.
  list_.DeleteCurrentEntry();
  EXPECT_EQ(list_.byte_total(), 20);
  EXPECT_EQ(Titles(), std::vector<std::string>{"b"});
}

TEST_F(PlaylistTest, MovesSwapWithTheNeighbourAndTurnThePageOnlyAtItsEdges) {
  struct Case {
    const char* what;
    MoveDirection direction;
    int size, current, page;
    int new_current, new_page;  // unchanged when the move is refused
  };
  // Page 1 shows entries 6 to 17. Moving entry 6 up lands on 5 and needs page 0; moving 17 down
  // lands on 18 and needs page 2. Entry 3 on page 2 (entries 12 to 19) is out of view, and the
  // move leaves it out.
  const Case cases[] = {
      {"up from the top row of page 1 shows page 0", MoveDirection::kUp, 20, 6, 1, 5, 0},
      {"down from the bottom row of page 1 shows page 2", MoveDirection::kDown, 20, 17, 1, 18, 2},
      {"up inside the page", MoveDirection::kUp, 20, 10, 1, 9, 1},
      {"down inside the page", MoveDirection::kDown, 20, 10, 1, 11, 1},
      {"up while out of view stays out of view", MoveDirection::kUp, 20, 3, 2, 2, 2},
      {"not above the first entry", MoveDirection::kUp, 20, 0, 0, 0, 0},
      {"not below the last entry", MoveDirection::kDown, 20, 19, 2, 19, 2},
      {"not with one entry", MoveDirection::kDown, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrange(c.size, c.current, c.page);
    std::vector<std::string> expected = Titles();
    // A refused move is known by new_current equal to current; the expected order then stays as it
    // was.
    const bool moves = c.new_current != c.current;
    if (moves) std::swap(expected[c.current], expected[c.new_current]);
    list_.MoveCurrentEntry(c.direction);
    EXPECT_EQ(list_.current_index(), c.new_current);
    EXPECT_EQ(list_.page_index(), c.new_page);
    EXPECT_EQ(Titles(), expected);
    EXPECT_EQ(view_.Take(),
              moves ? std::vector<std::string>{"DrawPlaylist"} : std::vector<std::string>{});
  }
  flags_.playing = kPlaying;
  list_.MoveCurrentEntry(MoveDirection::kUp);
  EXPECT_EQ(list_.current_index(), 0) << "nothing moves during a run";
}

TEST_F(PlaylistTest, SortIsStableByUtf16CodeUnits) {
  struct Case {
    const char* what;
    std::vector<std::string> titles;
    std::vector<std::string> sorted;
  };
  // By code units, 'B' (0x42) sorts before 'a' (0x61) and U+00C9 before U+00E9. "1 x" sorts before
  // "10 x" because a space (0x20) is below '0' (0x30).
  const Case cases[] = {
      {"capitals before small letters", {"b", "B", "a"}, {"B", "a", "b"}},
      {"a prefix first", {"abc", "a", "ab", ""}, {"", "a", "ab", "abc"}},
      {"digits and spaces", {"10 x", "1 x", "02"}, {"02", "1 x", "10 x"}},
      {"Latin letters with accents after ASCII",
       {"\xC3\xA9t\xC3\xA9", "Zed", "\xC3\x89t\xC3\xA9", "zed"},
       {"Zed", "zed", "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}},
      // U+1F3B5 is a surrogate pair (0xD83C ...), so it sorts before U+FF21 in UTF-16, though
      // its UTF-8 bytes (F0 ...) come after those of U+FF21 (EF ...).
      {"surrogate pairs below U+E000 and above",
       {"\xEF\xBC\xA1", "\xF0\x9F\x8E\xB5"},
       {"\xF0\x9F\x8E\xB5", "\xEF\xBC\xA1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list_.EmptyPlaylist();
    for (const std::string& t : c.titles) list_.AddToPlaylist(Record(t));
    list_.SortPlaylistByName();
    EXPECT_EQ(Titles(), c.sorted);
  }

  // Equal titles keep their order.
  list_.EmptyPlaylist();
  // The titles are b, a, b, b. A stable sort puts 101 first and keeps 100, 102 and 103 in append
  // order.
  for (int32_t id : {100, 101, 102, 103})
    list_.AddToPlaylist(Record(id == 101 ? "a" : "b", 10, id));
  list_.SortPlaylistByName();
  std::vector<int32_t> ids;
  for (int i = 0; i < list_.size(); ++i) ids.push_back(list_.at(i).track_id);
  EXPECT_EQ(ids, (std::vector<int32_t>{101, 100, 102, 103}));

  // The highlight and the page stay where they were, on whatever entry is there now.
  Arrange(20, 15, 2);
  // Only the order changes: the highlight and page indices stay put, and only the list is redrawn.
  list_.SortPlaylistByName();
  EXPECT_EQ(list_.current_index(), 15);
  EXPECT_EQ(list_.page_index(), 2);
  EXPECT_EQ(list_.at(15).title, "t5");  // t0 t1 t10 ... t19 t2 t3 t4 t5
  EXPECT_EQ(view_.Take(), std::vector<std::string>{"DrawPlaylist"});
}

TEST_F(PlaylistTest, ShuffleIsAUniformPermutation) {
  // Four entries have 24 orders. Over 24,000 shuffles each should come up about 1,000 times:
  // a chi-square statistic with 23 degrees of freedom above 49.7 happens by chance once in a
  // thousand runs of a fair shuffle. The seed is fixed, so the test never fails by chance.
  const uint64_t seed = 0x5EED'2024;
  std::cout << "shuffle seed " << seed << "\n";
  // This list uses its own seed and 0 for the cover handling, so its appends touch no cover.
  Playlist list(view_, flags_, rates_, 0, platform::Random(seed));
  view_.quiet = true;
  for (int i = 0; i < 4; ++i) list.AddToPlaylist(Record(std::string(1, char('a' + i))));
  // The highlight is moved to 1 so the end can check that sorting and shuffling leave it there.
  list.SelectNextEntry();
  std::map<std::string, int> seen;
  constexpr int kRuns = 24'000;
  for (int run = 0; run < kRuns; ++run) {
    list.SortPlaylistByName();  // each shuffle starts from "abcd"
    list.ShufflePlaylist();
    std::string order;
    for (int i = 0; i < list.size(); ++i) order += list.at(i).title;
    ++seen[order];
  }
  // Exactly 24 distinct keys means that every one of the 4! orders occurred.
  ASSERT_EQ(seen.size(), 24u) << "every order occurs, and nothing else";
  for (const auto& [order, count] : seen) {
    std::string letters = order;
    std::sort(letters.begin(), letters.end());
    ASSERT_EQ(letters, "abcd") << "a permutation of the entries";
  }
  double chi_square = 0;
  for (const auto& [order, count] : seen) {
    const double expected = kRuns / 24.0;
    // The expected count is 24,000 / 24 = 1,000, so a count of 1,100 adds 100² / 1,000 = 10.
    chi_square += (count - expected) * (count - expected) / expected;
  }
  EXPECT_LT(chi_square, 49.7) << "seed " << seed;
  EXPECT_EQ(list.current_index(), 1);
  // The four entries have 10 bytes each, and shuffles keep them all.
  EXPECT_EQ(list.byte_total(), 40);
}

TEST_F(PlaylistTest, PagesTurnWhileThereIsMoreBelowAndNeverMoveTheHighlight) {
  struct Case {
    int size;
    bool next;  // NextPage, else PreviousPage
    int start_page;
    std::vector<int> pages;  // after each of three presses
  };
  // NextPage turns while size > page × 6 + 12. For 13 entries, 13 > 12 turns to page 1, but 13 >
  // 18 fails. For 12 entries, 12 > 12 already fails.
  const Case cases[] = {
      {20, true, 0, {1, 2, 2}},  // 20 is not above 2 x 6 + 12
      {12, true, 0, {0, 0, 0}},
      {13, true, 0, {1, 1, 1}},
      {20, false, 2, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Arrange(c.size, 0, c.start_page);
    for (int page : c.pages) {
      c.next ? list_.NextPage() : list_.PreviousPage();
      EXPECT_EQ(list_.page_index(), page) << c.size << (c.next ? " next" : " previous");
    }
    EXPECT_EQ(list_.current_index(), 0);
  }
  // Paging works during a run.
  flags_.playing = kPlaying;
  // The last case left 20 entries on page 0, so one press shows page 1.
  list_.NextPage();
  EXPECT_EQ(list_.page_index(), 1);
}

TEST_F(PlaylistTest, UpAndDownMoveThePageTheLeastThatShowsTheHighlight) {
  Arrange(30, 0, 0);
  struct Step {
    bool down;
    int times;
    int current, page;
  };
  // A page shows 12 rows starting at page × 6. Entry 12 needs page 1 (6 to 17) and 18 needs page 2
  // (12 to 23). Going back up, 11 needs only page 1, and 0 needs page 0.
  const Step steps[] = {
      {true, 11, 11, 0}, {true, 1, 12, 1},  {true, 6, 18, 2},
      {false, 7, 11, 1}, {false, 11, 0, 0}, {false, 1, 0, 0},  // not above the first
  };
  for (const Step& s : steps) {
    for (int i = 0; i < s.times; ++i)
      s.down ? list_.SelectNextEntry() : list_.SelectPreviousEntry();
    EXPECT_EQ(list_.current_index(), s.current);
    EXPECT_EQ(list_.page_index(), s.page) << "at " << s.current;
  }
  view_.Take();
  flags_.playing = kPlaying;
  // During a run, Down neither moves the highlight nor draws.
  list_.SelectNextEntry();
  EXPECT_EQ(list_.current_index(), 0);
  EXPECT_TRUE(view_.Take().empty());
}

TEST_F(PlaylistTest, AClickSelectsTheEntryInItsRow) {
  struct Case {
    const char* what;
    int size, page, y;
    bool playing;
    int current;  // afterwards (it starts at 0)
  };
  // The cases fit row = y / 25 and entry = page × 6 + row. For example, 124 / 25 = 4 on page 1
  // gives 10, and 125 gives 11. Row 4 of a 3-entry list has no entry, so the click is ignored.
  const Case cases[] = {
      {"fifth row on page 1", 30, 1, 100, false, 10},
      {"last pixel of the fifth row", 30, 1, 124, false, 10},
      {"first pixel of the sixth row", 30, 1, 125, false, 11},
      {"a row without an entry", 3, 0, 100, false, 0},
      {"the third row of three", 3, 0, 50, false, 2},
      {"during a run", 30, 0, 100, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrange(c.size, 0, c.page);
    flags_.playing = c.playing ? kPlaying : kIdle;
    list_.SelectRowAt(c.y);
    flags_.playing = kIdle;
    EXPECT_EQ(list_.current_index(), c.current);
    EXPECT_EQ(view_.Take(),
              c.playing ? std::vector<std::string>{} : std::vector<std::string>{"DrawPlaylist"});
  }
}

TEST_F(PlaylistTest, VisibleRowsAreThePagesEntriesWithTheHighlight) {
  Arrange(20, 14, 2);
  // Page 2 of 20 starts at entry 12, so rows are numbered from 0 on the page while titles count
  // from 12.
  const std::vector<VisibleRow> rows = list_.VisibleRows();
  ASSERT_EQ(rows.size(), 8u);  // entries 12 to 19; rows 8 to 11 stay empty
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(rows[r], (VisibleRow{r, "t" + std::to_string(12 + r), "  0:01", 12 + r == 14}));
  }
  list_.ShowFirstPage();
  EXPECT_EQ(list_.VisibleRows().size(), 12u);
  EXPECT_EQ(list_.page_index(), 0);
}

TEST_F(PlaylistTest, EmptyingResetsEverythingButTheIdCounter) {
  Arrange(13, 12, 1);
  // The two rates are set non-zero and the counter to 26, so the checks below show which fields
  // emptying clears.
  rates_ = RateState{2'822'400, 88'200, 26};
  list_.EmptyPlaylist();
  EXPECT_EQ(list_.size(), 0);
  EXPECT_EQ(list_.current_index(), 0);
  EXPECT_EQ(list_.page_index(), 0);
  EXPECT_EQ(list_.byte_total(), 0);
  EXPECT_EQ(rates_.playlist_rate, 0);
  EXPECT_EQ(rates_.run_rate, 0);
  EXPECT_EQ(rates_.track_id_counter, 26);
  EXPECT_EQ(view_.Take(), (std::vector<std::string>{"DrawTotalLength", "ShowRate()",
                                                    "BlankPlaylistView", "RemoveCover"}));
  // Without cover mode the cover is not touched.
  Playlist plain(view_, flags_, rates_, 0);
  plain.EmptyPlaylist();
  EXPECT_EQ(view_.Take(),
            (std::vector<std::string>{"DrawTotalLength", "ShowRate()", "BlankPlaylistView"}));
}

TEST_F(PlaylistTest, PlaybackFindsEntriesByIdAndTheHighlightFollowsThem) {
  Arrange(30, 0, 0);
  PlaylistAccess& access = list_;
  EXPECT_EQ(access.Size(), 30);
  PlaylistRecord copy;
  ASSERT_TRUE(access.CopyRecord(29, copy));
  EXPECT_EQ(copy, list_.at(29));
  EXPECT_FALSE(access.CopyRecord(30, copy));
  EXPECT_FALSE(access.CopyRecord(-1, copy));
  // Arrange gives entry i the id 2i + 2, so 40 is entry 19 and the odd id 3 matches none.
  EXPECT_EQ(access.IndexOfTrack(40), 19);
  EXPECT_EQ(access.IndexOfTrack(3), -1);

  // Page 1 ends at entry 17, while page 2 covers 12 to 23.
  access.FollowTrack(40);  // entry 19: page 2 is the least move from page 0 that shows it
  EXPECT_EQ(access.CurrentIndex(), 19);
  EXPECT_EQ(list_.page_index(), 2);
  EXPECT_EQ(view_.Take(), std::vector<std::string>{"DrawPlaylist"});
  access.FollowTrack(999);  // deleted meanwhile: nothing changes
  EXPECT_EQ(access.CurrentIndex(), 19);
  EXPECT_TRUE(view_.Take().empty());
}

// The reading thread copies records while the main thread appends, sorts and shuffles: every
// copy is one whole record (the thread sanitizer build checks the locking itself).
TEST_F(PlaylistTest, TheReadingThreadReadsWholeRecordsWhileTheMainThreadChangesThem) {
  view_.quiet = true;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    PlaylistAccess& access = list_;
    PlaylistRecord r;
    for (int k = 0; !done; ++k) {
      // The index is reduced modulo the size just read; CopyRecord's result is checked, so only
      // successful copies are compared.
      const int32_t n = access.Size();
      // A copy whose path doesn't match its own title holds fields from two records.
      if (n > 0 && access.CopyRecord(k % n, r) && r.path != "/music/" + r.title + ".dsf") ++torn;
    }
  });
  for (int i = 0; i < 300; ++i) {
    // 7,919 shares no factor with 300, so the titles are a permutation of 0 to 299 appended out of
    // order, and each sort really moves entries.
    list_.AddToPlaylist(Record("track " + std::to_string(i * 7919 % 300), 10, 2 * i + 2));
    // Sorts come at i = 49, 99, … and shuffles at 24, 74, …, both while the reader is copying.
    if (i % 50 == 49) list_.SortPlaylistByName();
    if (i % 50 == 24) list_.ShufflePlaylist();
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(list_.Size(), 300);
}

}  // namespace
}  // namespace ax
