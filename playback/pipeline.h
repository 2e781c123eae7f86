// The memory buffer pipeline: the data path of a playback run between the files and the device.
//
// The reading thread (`AudioThread`) reads the tracks' playback streams into the reader buffer
// in fill passes of up to the track read limit; a pass runs on from the end of one track into
// the next. Each pass is copied into output buffer A or B in turn. The output callback
// (`AsioProc`) feeds the device from the active one and moves to the other when it runs out;
// the track ledger tells it where one track ends and the next begins.
//
// Threads and who writes what (nothing here takes a lock):
// - main thread (run control): sets up a run before the reading thread exists, sets the stop
//   request, and resets everything after the reading thread has ended and the device stopped;
// - reading thread: the reader buffer, the read position, next fill, clearing the switch flag,
//   the loads of A and B (data, then length, then position 0), the reading state and stream,
//   and appends to the track ledger (through run control's OpenNextTrack);
// - output callback: positions of A and B, the length of a buffer it has used up, the active
//   marker, the switch flag, the output dry flag and the ledger's current track.
// The reading thread writes a buffer only after the callback has left it (the active marker
// moved on), and the callback enters a buffer only when it is fresh (position 0, length above
// 0); a load stores the length before it sets the position to 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/entries.h"
#include "playback/track_ledger.h"

namespace platform {
class Semaphore;
}

namespace ax {

inline constexpr int kMarkerA = 6;  // active marker while A plays
inline constexpr int kMarkerB = 8;  // while B plays

inline constexpr int kReadingIdle = 0;
inline constexpr int kReadingOn = 1;
inline constexpr int kReadingEnded = 2;  // no more bytes will come in this run

// What the pipeline needs of run control and the main window. Called on the reading thread.
class RunControl {
 public:
  virtual ~RunControl() = default;
  // Opens the next playlist entry as the reading stream and appends its record to the ledger,
  // or leaves no reading stream (the list is exhausted, or the track is refused or cannot be
  // opened).
  virtual void OpenNextTrack() = 0;
  // Whether the main window still exists.
  virtual bool MainWindowExists() = 0;
  // Arms the end-of-play timer (119) on the main window.
  virtual void ArmEndOfPlayTimer() = 0;
};

struct OutputBuffer {
  uint8_t* data = nullptr;
  // Bytes of it already given to the device. Release stores (the load's 0, the callback's
  // progress) pair with the acquire loads of the callback's freshness test and of the drain.
  std::atomic<int64_t> position{0};
  // Bytes of data in it. The load's release store pairs with the callback's acquire load, which
  // thereby sees the copied bytes.
  std::atomic<int64_t> length{0};

  bool Fresh() const;     // position 0 and length above 0: loaded and not yet played from
  bool Consumed() const;  // position at or past length
};

// The pipeline's state, one per process, zeroed at start and set up once by start-up.
struct Pipeline {
  // Set once (by start-up; `run` by run control before its first run), only read afterwards.
  const EngineEntries* engine = nullptr;
  RunControl* run = nullptr;
  platform::Semaphore* pacing = nullptr;  // the callback releases it once per call
  uint8_t* reader_buffer = nullptr;       // at least track_area_size bytes, like A and B
  int64_t track_read_limit = 0;           // the most bytes one fill pass reads
  int64_t track_area_size = 0;            // the reader buffer is zeroed up to here at the end

  OutputBuffer a;
  OutputBuffer b;
  std::atomic<int64_t> read_position{0};   // bytes read in the current pass
  std::atomic<int64_t> last_fill_size{0};  // bytes of the latest load; 0 until the first
  std::atomic<int> active_marker{0};       // kMarkerA, kMarkerB, or 0 between runs
  std::atomic<int> next_fill{1};           // 1: the next load goes to A, 2: to B
  std::atomic<int> reading_state{kReadingIdle};
  std::atomic<bool> switch_flag{false};      // set by the callback at each change of buffer
  std::atomic<bool> output_dry{false};       // the callback had no data for a request
  std::atomic<bool> stop_request{false};     // the reading thread ends when it sees it
  std::atomic<int32_t> run_active_value{0};  // the run rate while a run is active, else 0
  std::atomic<uint32_t> reading_stream{0};   // the playback stream being read, 0 = none
  TrackLedger tracks;
};

// The output callback, registered as "AsioProc()". `user` is the Pipeline. Runs on the output
// library's thread: it never locks, allocates, frees, logs, does I/O or calls an engine
// operation; it copies at most two pieces, moves counters and releases the pacing semaphore once.
// Answers the bytes written into `buffer` (the library plays silence for the rest); it never
// copies past a buffer's data, even when a short last pass holds less than the request.
uint32_t AsioProc(EngineBool input, uint32_t channel, void* buffer, uint32_t length, void* user);

// The reading thread's body, registered as "AudioThread()". Ends on the stop request, when
// `abandoned` is raised (it then touches nothing shared any more), or after arming the
// end-of-play timer once the run's last bytes have been played.
void AudioThread(Pipeline& pipeline, const std::atomic<bool>& abandoned);

// One fill pass: reads from the reading stream into the reader buffer, opening the next track
// through run control whenever one ends inside the pass, until the pass is full or the data of
// the run has ended (reading state 2; the buffer is then zeroed from the read position up to the
// track area size). Reading thread.
void FillReaderBuffer(Pipeline& pipeline, const std::atomic<bool>& abandoned);

// Copies the pass into `target` and makes it fresh: data, then length, then position 0.
// Reading thread.
void LoadOutputBuffer(Pipeline& pipeline, OutputBuffer& target);

// Stops and frees the reading stream, waits 200 ms, and clears it. Reading thread.
void ReleaseReadingStream(Pipeline& pipeline);

// Copies exactly `count` bytes; nothing for a count of 0 or less.
void CopyBytes(const uint8_t* source, uint8_t* destination, int64_t count);

}  // namespace ax
