// The memory buffer pipeline: the data path of a playback run between the files and the device.
//
// The reading thread (`AudioThread`) reads the tracks' playback streams into the reader buffer
// in fill passes of up to the track read limit; a pass runs on from the end of one track into
// the next. Each pass is copied into output buffer A or B in turn. The output callback
// (`AsioProc`) feeds the device from the active one and moves to the other when it runs out;
// the track ledger tells it where one track ends and the next begins.
//
// Threads and who writes what (nothing here takes a lock):
// - main thread (run control): sets up a run before the reading thread exists (the stop request
//   included), sets the stop request, and resets everything once the reading thread has ended
//   (or been abandoned, see ReaderTicket) and the device has stopped;
// - reading thread: the reader buffer, the read position, next fill, clearing the switch flag,
//   the loads of A and B (with their start and generation), the pass start, the load
//   generation, the reading state and stream, and appends to the track ledger (through run
//   control's OpenNextTrack);
// - output callback: positions of A and B, the length of a buffer it has used up, the active
//   marker, the switch flag, the output dry flag and the ledger's current track.
// The reading thread writes a buffer only after the callback has left it (the active marker
// moved on), or, after a new order of the list, a loaded buffer that lies wholly beyond the heard
// track's end and that the callback has not entered (it never enters one of an older generation
// past that end); the callback enters a buffer only when it is fresh (position 0, length above
// 0); a load keeps the buffer's length at 0 until its bytes and its position 0 are in place.
//
// A new order of the list (a sort or a shuffle during a run) is marked on the heard track in the
// ledger by the main thread. The reading thread takes it up at its next look (between two reads
// of a pass, or while it waits): it drops what it had read beyond the heard track, stamps the
// loads from then on with the cut's generation and reads on from the heard track's new place.
// The callback plays the heard track to its end and then only a load of that generation, so the
// old order's bytes beyond it are never heard, whether or not they were loaded.
//
// Waiting: the reading thread sleeps on `wake`, which the callback posts when it switches
// buffers or first runs dry, and run control posts with every stop request. Each of its waits
// also ends after kReaderWaitSliceMs, so that it notices a device that failed on its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/entries.h"
#include "platform/system.h"
#include "playback/track_ledger.h"

namespace ax {

inline constexpr int kMarkerA = 6;  // active marker while A plays
inline constexpr int kMarkerB = 8;  // while B plays

inline constexpr int kReadingIdle = 0;
inline constexpr int kReadingOn = 1;
inline constexpr int kReadingEnded = 2;  // no more bytes will come in this run

// The most one read of the stream engine asks for: a stop or a forced end is seen between two
// such reads, so a whole pass never stands between a stop request and the reading thread.
inline constexpr int64_t kReadPiece = 1 << 20;
// The longest the reading thread sleeps before it looks at the device again.
inline constexpr uint32_t kReaderWaitSliceMs = 250;

// A reading thread's hold on the run's shared state, shared by the thread and run control.
//
// The thread holds it ("inside") while it works, and steps out only around calls that may block
// for long: reads and opens of files, message boxes. A forced end takes it away while the thread
// is out; from then on the thread touches nothing shared (not even to read it), and once the
// call returns it ends. The only shared memory it may still write is the reader buffer, into
// which the read in progress delivers: so no run may start before such a thread has finished.
// Every wait the thread makes inside ends at the stop request, which run control sets before a
// forced end, so a forced end never waits long for the thread to step out.
class ReaderTicket {
 public:
  // Reading thread: before a call that may block.
  void StepOut();
  // Reading thread: after it. False once the thread has been abandoned: it must then return
  // at once.
  [[nodiscard]] bool StepIn();
  // Main thread, the forced end: waits until the thread is out (or has ended), then takes the
  // hold away for good. After it returns the thread writes nothing shared but the reader buffer.
  void Abandon();
  // Called by whoever runs the thread's body, once the body has returned.
  void Finish();
  bool finished() const;

 private:
  enum : int { kInside, kOutside, kAbandoned };
  // CAS by both sides. StepOut's release store pairs with Abandon's acquire: everything the
  // thread did inside happens before what the main thread does after the forced end.
  std::atomic<int> state_{kInside};
  std::atomic<bool> finished_{false};  // release by Finish, acquire by finished()
};

// Runs `call`, which may block, with the ticket stepped out. False when the thread was
// abandoned meanwhile: the caller returns at once. A null ticket is the main thread, which is
// never abandoned.
template <typename Call>
[[nodiscard]] bool Outside(ReaderTicket* ticket, Call&& call) {
  if (ticket == nullptr) {
    call();
    return true;
  }
  ticket->StepOut();
  call();
  return ticket->StepIn();
}

// What the pipeline needs of run control and the main window. Called on the reading thread,
// holding its ticket.
class PipelineHooks {
 public:
  virtual ~PipelineHooks() = default;
  // Opens the next playlist entry as the reading stream and appends its record to the ledger,
  // or leaves no reading stream (the list is exhausted, or the track is refused or cannot be
  // opened). False when the thread was abandoned meanwhile.
  virtual bool OpenNextTrack(ReaderTicket& ticket) = 0;
  // Once the run's data has ended at the end of the list, while its output still plays: when
  // entries were appended since, opens the first of them that opens as the reading stream and
  // appends its record, as OpenNextTrack does; else leaves no reading stream. False when the
  // thread was abandoned meanwhile.
  virtual bool OpenAppendedTrack(ReaderTicket& ticket) = 0;
  // After the list was put in a new order: the reading side goes on after the track with id
  // `track_id` in the new order (the run's last entry opened when it is the last).
  virtual void GoOnAfter(int64_t track_id) = 0;
  // Whether the main window still exists.
  virtual bool MainWindowExists() = 0;
  // Arms the end-of-play timer (119) on the main window.
  virtual void ArmEndOfPlayTimer() = 0;
};

struct OutputBuffer {
  uint8_t* data = nullptr;
  // Bytes of it already given to the device. Release stores (the callback's progress, the
  // load's 0) pair with the acquire loads of the freshness test and of the drain.
  std::atomic<int64_t> position{0};
  // Bytes of data in it. The load's last release store (the new length) pairs with the
  // callback's acquire load in Fresh(), which thereby sees the copied bytes and position 0.
  std::atomic<int64_t> length{0};

  // The cut generation of the order the load was read in (see TrackLedger): a buffer of an
  // older generation than the heard track's cut holds nothing that is played past that cut.
  // Stored by the load before its length.
  std::atomic<int> generation{0};
  // Where the load begins in the run's stream. Reading thread only.
  std::atomic<int64_t> start{0};

  bool Fresh() const;     // position 0 and length above 0: loaded and not yet played from
  bool Consumed() const;  // position at or past length
};

// The pipeline's state, one per process, zeroed at start and set up once by start-up.
struct Pipeline {
  // Set once (by start-up; `hooks` by run control), only read afterwards.
  const EngineEntries* engine = nullptr;
  PipelineHooks* hooks = nullptr;
  platform::Semaphore* pacing = nullptr;  // the callback releases it once per call
  uint8_t* reader_buffer = nullptr;       // at least track_area_size bytes, like A and B
  int64_t track_read_limit = 0;           // the most bytes one fill pass reads
  int64_t track_area_size = 0;            // nothing past this is ever written in any buffer
  int64_t read_piece = kReadPiece;        // the most bytes one stream engine read asks for
  uint32_t release_pause_ms = 200;        // after releasing a stream
  uint32_t switch_pause_ms = 60;          // after a buffer switch, before the next fill
  uint32_t first_pass_ms = 100;           // the first pass's reading time (see PassDue)
  uint32_t least_pass_ms = 1000;          // the least sound of a pass that ends early

  OutputBuffer a;
  OutputBuffer b;
  std::atomic<int64_t> read_position{0};  // bytes read in the current pass
  // Where the current pass (or, between passes, the next one) begins in the run's stream.
  // Reading thread only, reset between runs.
  std::atomic<int64_t> pass_start{0};
  // The cut generation the loads are stamped with: the latest cut the reading thread has taken
  // up. Reading thread only, reset between runs.
  std::atomic<int> load_generation{0};
  // Where the heard track of that cut ends in the run's stream, when bytes beyond it were
  // dropped (a loaded buffer of an older generation plays up to there); else INT64_MAX.
  // Reading thread only, reset between runs.
  std::atomic<int64_t> cut_end{INT64_MAX};
  // Loads made in this run. Release by LoadOutputBuffer, acquire by run control's wait for the
  // first pass, which then sees A's bytes and length.
  std::atomic<int64_t> loads_completed{0};
  std::atomic<int> active_marker{0};  // kMarkerA, kMarkerB, or 0 between runs
  std::atomic<int> next_fill{1};      // 1: the next load goes to A, 2: to B
  std::atomic<int> reading_state{kReadingIdle};
  std::atomic<bool> switch_flag{false};      // set by the callback at each change of buffer
  std::atomic<bool> output_dry{false};       // the callback had no data for a request
  std::atomic<bool> stop_request{false};     // the reading thread ends when it sees it
  std::atomic<bool> device_started{false};   // run control started the device for this run
  std::atomic<int32_t> run_active_value{0};  // the run rate while a run is active, else 0
  // The run's stream bytes per second of sound (both channels), set by run control before the
  // reading thread starts; 0 leaves every pass to the track read limit.
  std::atomic<int64_t> bytes_per_second{0};
  std::atomic<uint32_t> reading_stream{0};   // the playback stream being read, 0 = none
  // Bytes the reading stream has yet to deliver by its reported length (which its ledger record
  // holds). Set with the stream by run control, counted down by the reading thread.
  std::atomic<int64_t> reading_left{0};
  TrackLedger tracks;
  // The reading thread's wake-up: posted by the callback at a switch and at its first dry
  // request, and by run control with a stop request.
  platform::Semaphore wake{0};
};

// The output callback, registered as "AsioProc()". `user` is the Pipeline. Runs on the output
// library's thread: it never locks, allocates, frees, logs, does I/O or calls an engine
// operation; it copies at most three pieces, moves counters and posts semaphores (a post never
// blocks: an atomic add, and a futex wake only when a thread waits). At a cut of the heard track
// (a new order of the list) it waits, writing nothing, until the new order's first load is in,
// without counting that as running dry.
// Answers the bytes written into `buffer` (the library plays silence for the rest); it never
// copies past a buffer's data, even when a short last pass holds less than the request.
uint32_t AsioProc(EngineBool input, uint32_t channel, void* buffer, uint32_t length, void* user);

// The reading thread's body, registered as "AudioThread()". Ends on the stop request, when its
// ticket is taken away (it then touches nothing shared any more), after arming the end-of-play
// timer once the run's last bytes have been played, or, arming it too, when the device that
// run control started has stopped on its own. While the last bytes play it looks for entries
// appended to the list, and reads on into them: gapless when they are read before the output
// runs out. A new order of the list is taken up at once (see above): gapless when the new
// order's first pass is read before the heard track ends.
void AudioThread(Pipeline& pipeline, ReaderTicket& ticket);

// One fill pass: reads from the reading stream into the reader buffer, a piece at a time,
// opening the next track through run control whenever one ends inside the pass, until the pass
// is full, a stop is requested, the data of the run has ended (reading state 2; the reader
// buffer then reads as zero from the read position up to the track area size), or it is past
// `due_ms` (platform::MonotonicMs) with least_pass_ms of sound in it and a stream open: then it
// ends after a whole piece or a track's open, and the next pass goes on from there. A read error
// ends the run's data, and so does a stream that ends short of its reported length (its file was
// cut while it played): the tracks after it would otherwise be counted at the wrong bytes. A new
// order of the list taken up during the pass keeps the pass up to the heard track's end (none of
// it when that lies in a buffer already loaded) and reads on from the heard track's new place.
// Reading thread. False when the thread was abandoned.
bool FillReaderBuffer(Pipeline& pipeline, ReaderTicket& ticket, uint64_t due_ms = UINT64_MAX);

// When pass `pass` (1, 2, ...) of a run should end, read from now. A pass is read while the
// device plays the other buffer, and every track it opens costs the release pause, so a pass of
// many short tracks can take longer than the sound ahead of it: the first pass is cut short
// (first_pass_ms), so that the device starts soon whatever the list, and each later one is given
// half the sound the other buffer holds when it begins. Passes thus grow from the first one to
// the track read limit as fast as the reading side can keep ahead. Reading thread.
uint64_t PassDue(const Pipeline& pipeline, int pass);

// Copies the pass into `target` and makes it fresh; `target` cannot be entered until the copy
// and its position 0 are in place. Reading thread.
void LoadOutputBuffer(Pipeline& pipeline, OutputBuffer& target);

// Stops and frees the reading stream, pauses (release_pause_ms, cut short by a stop request),
// and clears it. The reading thread with its ticket, or the main thread with none. False when
// the thread was abandoned.
bool ReleaseReadingStream(Pipeline& pipeline, ReaderTicket* ticket);

// Waits `ms` milliseconds, or less when the stop request is set. The reading thread, or the
// main thread before a reading thread exists.
void PauseUnlessStopped(Pipeline& pipeline, uint32_t ms);

// Sets the track areas of A and B to zero (and of the reader buffer when `reader_buffer`),
// giving their pages back to the system. Main thread, between runs.
void ClearBuffers(Pipeline& pipeline, bool reader_buffer);

// Whether the run's output has nothing more to play: all data read and both buffers used up.
// An output that ran dry earlier (an underrun) is not drained while a loaded pass waits. Any
// thread.
bool OutputDrained(const Pipeline& pipeline);

// Whether the output device runs (false when the library cannot say). Any thread.
bool DeviceRunning(const EngineEntries& engine);

// Copies exactly `count` bytes; nothing for a count of 0 or less.
void CopyBytes(const uint8_t* source, uint8_t* destination, int64_t count);

}  // namespace ax
