// The output callback's hand-over between the two output buffers, and the track ledger's byte
// counting, on small buffers with known bytes.
#include "playback/pipeline.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/system.h"
#include "playback/procedures.h"

namespace ax {
namespace {

struct BufferState {
  int64_t length;
  int64_t position;
};

std::vector<uint8_t> Bytes(uint8_t first, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

class CallbackTest : public ::testing::Test {
 protected:
  CallbackTest() {
    pipeline_.a.data = a_.data();
    pipeline_.b.data = b_.data();
    pipeline_.pacing = &pacing_;
  }

  void Set(int marker, BufferState a, BufferState b) {
    pipeline_.active_marker = marker;
    pipeline_.a.length = a.length;
    pipeline_.a.position = a.position;
    pipeline_.b.length = b.length;
    pipeline_.b.position = b.position;
  }

  // Calls the callback with a device buffer of `n` bytes prefilled with 0xEE, so bytes it did
  // not write show.
  std::vector<uint8_t> Call(uint32_t n, uint32_t* result) {
    std::vector<uint8_t> device(n, 0xEE);
    *result = AsioProc(0, 0, device.data(), n, &pipeline_);
    return device;
  }

  std::vector<uint8_t> a_ = Bytes(0x10, 10);  // A holds 10..19
  std::vector<uint8_t> b_ = Bytes(0x80, 8);   // B holds 80..87
  platform::Semaphore pacing_{0};
  Pipeline pipeline_;
};

TEST_F(CallbackTest, PlaysFromTheActiveBufferAndHandsOverToAFreshOne) {
  struct Case {
    const char* what;
    int marker;
    BufferState a, b;
    uint32_t n;
    std::vector<uint8_t> written;  // what the device buffer holds afterwards
    uint32_t result;
    int marker_after;
    BufferState a_after, b_after;
    bool dry, switched;
  };
  const uint8_t E = 0xEE;
  // clang-format off
  const Case cases[] = {
      // what, marker, A {length, position}, B, n,
      //   device buffer after, result, marker after, A after, B after, dry, switched
      {"enough left in A", kMarkerA, {10, 2}, {0, 0}, 4,
       {0x12, 0x13, 0x14, 0x15}, 4, kMarkerA, {10, 6}, {0, 0}, false, false},
      {"rest of A, then fresh B", kMarkerA, {10, 7}, {8, 0}, 5,
       {0x17, 0x18, 0x19, 0x80, 0x81}, 5, kMarkerB, {7, 7}, {8, 2}, false, true},
      {"exactly the rest of A, B fresh: B becomes active at 0", kMarkerA, {10, 6}, {8, 0}, 4,
       {0x16, 0x17, 0x18, 0x19}, 4, kMarkerB, {6, 6}, {8, 0}, false, true},
      {"exactly the rest of A, B not fresh: dry, but all n written", kMarkerA, {10, 6}, {0, 0}, 4,
       {0x16, 0x17, 0x18, 0x19}, 4, kMarkerA, {6, 6}, {0, 0}, true, false},
      {"more than the rest of A, B not fresh: only the rest", kMarkerA, {10, 7}, {8, 3}, 5,
       {0x17, 0x18, 0x19, E, E}, 3, kMarkerA, {7, 7}, {8, 3}, true, false},
      {"A used up exactly, B fresh", kMarkerA, {10, 10}, {8, 0}, 4,
       {0x80, 0x81, 0x82, 0x83}, 4, kMarkerB, {10, 10}, {8, 4}, false, true},
      {"A used up, B still being loaded", kMarkerA, {10, 10}, {0, 0}, 4,
       {E, E, E, E}, 0, kMarkerA, {10, 10}, {0, 0}, true, false},
      {"nothing loaded at all", kMarkerA, {0, 0}, {0, 0}, 4,
       {E, E, E, E}, 0, kMarkerA, {0, 0}, {0, 0}, true, false},
      {"rest of A, then a fresh B shorter than the rest of the request", kMarkerA, {10, 8}, {3, 0}, 8,
       {0x18, 0x19, 0x80, 0x81, 0x82, E, E, E}, 5, kMarkerB, {8, 8}, {3, 3}, false, true},
      {"A used up, fresh B shorter than the request", kMarkerA, {10, 10}, {2, 0}, 4,
       {0x80, 0x81, E, E}, 2, kMarkerB, {10, 10}, {2, 2}, false, true},
      {"B active, hands over to fresh A", kMarkerB, {10, 0}, {8, 6}, 4,
       {0x86, 0x87, 0x10, 0x11}, 4, kMarkerA, {10, 2}, {6, 6}, false, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    Set(c.marker, c.a, c.b);
    pipeline_.output_dry = false;
    pipeline_.switch_flag = false;
    const int semaphore_before = pacing_.Value();
    const int wake_before = pipeline_.wake.Value();
    uint32_t result = 0;
    EXPECT_EQ(Call(c.n, &result), c.written) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(pipeline_.active_marker.load(), c.marker_after) << c.what;
    EXPECT_EQ(pipeline_.a.length.load(), c.a_after.length) << c.what;
    EXPECT_EQ(pipeline_.a.position.load(), c.a_after.position) << c.what;
    EXPECT_EQ(pipeline_.b.length.load(), c.b_after.length) << c.what;
    EXPECT_EQ(pipeline_.b.position.load(), c.b_after.position) << c.what;
    EXPECT_EQ(pipeline_.output_dry.load(), c.dry) << c.what;
    EXPECT_EQ(pipeline_.switch_flag.load(), c.switched) << c.what;
    EXPECT_EQ(pacing_.Value(), semaphore_before + 1) << c.what << ": one release per call";
    EXPECT_EQ(pipeline_.wake.Value(), wake_before + (c.switched || c.dry ? 1 : 0))
        << c.what << ": the reading thread is woken at a switch and at the first dry request";
  }
}

TEST_F(CallbackTest, CountsTrackBoundariesByBytesAndStopsCountingOnceDry) {
  // Long buffers so that only the counting matters.
  std::vector<uint8_t> big(1000, 0x69);
  pipeline_.a.data = big.data();
  Set(kMarkerA, {1000, 0}, {0, 0});
  pipeline_.tracks.SetCurrent(TrackRecord{10, "one", 1, ""});
  pipeline_.tracks.Append(TrackRecord{6, "two", 2, "/covers/two.png"});
  pipeline_.tracks.Append(TrackRecord{2, "three", 3, ""});
  pipeline_.tracks.Append(TrackRecord{20, "four", 4, ""});

  struct Step {
    int64_t track_id;
    int64_t played;
  };
  // Requests of 4 bytes: the move to the next track happens in the call whose count reaches
  // the end, the excess counts for the next one, and at most one move is made per call (so the
  // 2-byte track is passed over one call late).
  const Step steps[] = {{1, 4}, {1, 8}, {2, 2}, {3, 0}, {4, 2}, {4, 6}};
  for (const Step& s : steps) {
    uint32_t result = 0;
    Call(4, &result);
    EXPECT_EQ(pipeline_.tracks.CurrentTrackId(), s.track_id);
    EXPECT_EQ(pipeline_.tracks.CurrentPlayed(), s.played);
  }
  EXPECT_EQ(pipeline_.tracks.Current().record.title, "four");
  EXPECT_EQ(pipeline_.tracks.QueuedCount(), 0u);

  // The last track's count goes past its length while nothing is queued.
  for (int i = 0; i < 5; ++i) {
    uint32_t result = 0;
    Call(4, &result);
  }
  EXPECT_EQ(pipeline_.tracks.CurrentPlayed(), 26);

  // Once a request found no data the count no longer means anything: it stops.
  pipeline_.a.position = 1000;
  uint32_t result = 0;
  Call(4, &result);
  EXPECT_EQ(result, 0u);
  Set(kMarkerA, {1000, 0}, {0, 0});
  Call(4, &result);
  EXPECT_EQ(result, 4u) << "playback goes on when data comes back";
  EXPECT_EQ(pipeline_.tracks.CurrentPlayed(), 26);
}

TEST(TrackLedgerTest, AReaderAlwaysSeesAWholeRecordWhileTheQueueMoves) {
  // One producer appends, one consumer counts, a third thread reads: every copy it takes must
  // be one of the records appended, whole, with its own id in its title.
  TrackLedger ledger;
  ledger.SetCurrent(TrackRecord{3, "track 0", 0, "cover 0"});
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 1; i <= 2000; ++i)
      ledger.Append(TrackRecord{3, "track " + std::to_string(i), i, "cover " + std::to_string(i)});
  });
  std::thread consumer([&] {
    while (ledger.CurrentTrackId() < 2000) ledger.CountPlayed(2);
    done = true;
  });
  int64_t last = 0;
  while (!done) {
    const CurrentTrack t = ledger.Current();
    ASSERT_EQ(t.record.title, "track " + std::to_string(t.record.track_id));
    ASSERT_EQ(t.record.cover_path, "cover " + std::to_string(t.record.track_id));
    ASSERT_GE(t.record.track_id, last);
    last = t.record.track_id;
  }
  producer.join();
  consumer.join();
  ledger.Clear();
  EXPECT_EQ(ledger.Current().record, TrackRecord{});
  EXPECT_EQ(ledger.QueuedCount(), 0u);
}

TEST(ProcedureRegistryTest, FindsEachProcedureByItsNameAndKind) {
  ProcedureRegistry registry;
  EXPECT_EQ(registry.FindOutputCallback(kAsioProcName), nullptr);
  RegisterPlaybackProcedures(registry);
  EXPECT_EQ(registry.FindOutputCallback("AsioProc()"), &AsioProc);
  EXPECT_EQ(registry.FindReadingThread("AudioThread()"), &AudioThread);
  // The names are exact, and a name answers only for its own kind.
  EXPECT_EQ(registry.FindOutputCallback("AsioProc"), nullptr);
  EXPECT_EQ(registry.FindReadingThread("AsioProc()"), nullptr);
  EXPECT_EQ(registry.FindOutputCallback("AudioThread()"), nullptr);
}

}  // namespace
}  // namespace ax
