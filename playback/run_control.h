// Run control: starting a playback run (engine and device prepared for the run's DSD rate, the
// first track opened, the reading thread started, the device started), opening each further
// track for the reading side with its checks and retries, and taking a run down again.
//
// Threads: everything here runs on the main thread, except OpenNextTrack and OpenTrackStream,
// which also run on the reading thread (through the pipeline's hooks) for every track after the
// first. The values both threads write (the playing flag, the next load index, the reading
// stream, the ledger) are written by the main thread only while no reading thread holds its
// ticket: before it is created, or after it has ended or been abandoned. An abandoned reading
// thread never writes them again (see ReaderTicket), so a stop never waits longer than its
// grace, and an abandoned thread cannot disturb the next run.
//
// One RunControl per process, created once, wired before the first run and passed by
// reference; nothing here keeps hidden state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/entries.h"
#include "engine/message.h"
#include "platform/system.h"
#include "playback/handed_messages.h"
#include "playback/output_device.h"
#include "playback/pipeline.h"
#include "playback/playback_state.h"
#include "playback/playback_view.h"
#include "playback/playlist_record.h"
#include "playback/procedures.h"

namespace ax {

// Attempts to open a track through the DSD decoder before its error is shown.
inline constexpr int kOpenAttempts = 17;

// The fixed pauses of the run sequences, in milliseconds. Tests shorten them; the player keeps
// these values.
struct RunPauses {
  // A start's first byte reaches the device no sooner than these two after the track display
  // was blanked and the run's rate set: the blank stays a moment, and the device settles at its
  // new rate. They pass while the first pass is read, and the window answers meanwhile.
  uint32_t after_blank = 200;
  uint32_t after_set_rate = 200;
  uint32_t refused_rate = 800;        // StartRun: after a refused rate's message
  uint32_t first_pass_step = 20;      // the start timer's period: the looks at the first pass
  uint32_t first_pass_stall = 20000;  // a start gives up when the first pass stops moving
  uint32_t rate_retry = 50;           // StartRun: after setting a rate the device did not keep
  uint32_t before_start = 20;         // StartRun: between the progress timer and the start
  uint32_t between_attempts = 120;    // OpenTrackStream: between decoder attempts
  uint32_t stop_settle = 20;          // StopRun: after the stop request
  uint32_t stop_grace = 4000;         // StopRun: the reading thread's time to end by itself
  uint32_t device_stop_retry = kDeviceStopRetryMs;  // StopRun, CheckEndOfRun: device stops
  uint32_t after_queue = 200;                       // StopRun: after emptying the track queue
  uint32_t reclaim = 2000;       // StartRun: the wait for an abandoned reader to finish
  uint32_t end_check = 100;      // CheckEndOfRun: before stopping the drained device
  uint32_t underrun_end = 2000;  // UpdateProgress: before ending a run that ran dry
};

// A start that waits for its first pass, between StartRun and the tick of the start timer that
// starts the device (main thread).
struct PendingStart {
  bool active = false;
  float rate = 0;       // the run's DSD rate
  uint64_t due_ms = 0;  // the device starts no sooner (platform::MonotonicMs)
  int64_t seen = -1;    // the first pass's read position at the last look
  uint64_t moved_at = 0;
};

// The progress display's memory between ticks (main thread).
struct ProgressState {
  int64_t last_shown_second = 0;    // -2 at a run's start, so that its first tick draws
  int64_t last_shown_track_id = 0;  // 0 after a full stop, so that the next run draws its title
};

// What run control reaches: set once, whole, before the first run (by the Player, once the main
// window and the playlist exist), and only read afterwards. Until then every pointer is null and
// no run can start; the common exit's EndPlayback then has nothing to end.
struct RunLinks {
  Pipeline* pipeline = nullptr;
  const EngineEntries* engine = nullptr;
  const ProcedureRegistry* procedures = nullptr;
  const RateState* rates = nullptr;  // the run rate
  PlaylistAccess* playlist = nullptr;
  PlaybackView* view = nullptr;
  MainWindowLink* window = nullptr;
  MessageSink* messages = nullptr;
};

struct RunControl final : PipelineHooks {
  RunLinks links;
  // The output device, chosen at start-up, opened by the main loop and used by every run.
  OutputDevice device;
  // Set at start-up, before the first run; only read afterwards.
  platform::ThreadPriority reading_thread_priority = platform::ThreadPriority::kBelowNormal;
  uint8_t first_output_channel = 0;  // the next channel is joined to it
  RunPauses pauses;

  PlaybackFlags flags;
  // The run's DSD rate in Hz, 0 between runs. Written by the main thread while no reading
  // thread exists; the reading thread reads it to refuse tracks of another rate. Atomic for
  // that read; creating the thread orders the write before it.
  std::atomic<float> device_rate{0};
  ProgressState progress;  // main thread
  PendingStart start;      // main thread
  // Boxes of the reading thread, for the main thread to show (ShowHandedMessages).
  HandedMessages handed;

  // The current run's reading thread and its ticket (main thread).
  platform::Thread reading_thread;
  std::shared_ptr<ReaderTicket> ticket;
  // A reading thread that a forced end abandoned before it had finished: it may still be
  // writing the reader buffer, so no run starts until it has.
  std::shared_ptr<ReaderTicket> abandoned;
  bool reader_buffer_to_clear = false;  // a full stop's clearing waits for `abandoned`

  // The pipeline's hooks (reading thread).
  bool OpenNextTrack(ReaderTicket& reader) override;
  bool OpenAppendedTrack(ReaderTicket& reader) override;
  void GoOnAfter(int64_t track_id) override;
  bool MainWindowExists() override;
  void ArmEndOfPlayTimer() override;
};

// The run rate, 0 when none is wired.
int32_t RunRate(const RunControl& rc);

// Starts a run. `resume` 0: a fresh run from the current index (the PLAY button, key P, Space,
// only while the playing flag is 0). 1: only NextTrack, right after StopRun(1), to go on after
// the track being heard, as a new run (playing flag 1 until its reading side looks past the last
// entry, whatever the run before had reached). When nothing can be played (empty playlist, no
// further entry, the first track refused or unopenable, a first pass without a byte, a refused
// rate, a device that does not start) the start is undone: playing flag 0, next load index 0,
// buttons reset; a refused rate and a device that does not start show the output library's error.
//
// Main thread. It does not wait for the first pass: it opens the first track, sets the device's
// rate, starts the reading thread and the start timer, and returns; ContinueStart, at the
// timer's ticks, starts the device once the first pass is in. So the window answers while the
// first pass is read. Blocks only for the first track's open (its decoder attempts, and the box
// when they all fail) and for a refused rate's box.
void StartRun(RunControl& rc, uint8_t resume);

// Every tick of the start timer: once the first pass is in buffer A and the start's pauses have
// passed, enables and starts the device (the playing look, the rate and the progress timer
// with it) and stops the timer; undoes the start when the first pass holds nothing or stops
// moving. Nothing while no start waits. Main thread; blocks only for the device's own calls.
void ContinueStart(RunControl& rc);

// Ends the run (a start that waits for its first pass too): the reading thread first (4000 ms
// to end by itself, then abandoned), then the device, then the queue, counters and stream
// engine. `keep` 1 keeps the current-track info and the next load index (for NextTrack); 0 is
// the full reset, which also clears the buffers. Never changes the playing flag or the paused
// flag; the caller does. When the next pending event is the main window's close request, the
// pauses and the clearing are skipped, but the reading thread and the device are still ended
// first. It takes no event: the close request, and any other, stays for the event loop. Never
// called holding the playlist lock: the reading thread may be waiting for it, and a forced end
// waits until the thread has let go.
void StopRun(RunControl& rc, uint8_t keep);

// A full stop, then back to idle: playing flag 0, next load index 0, buttons reset.
void EndRun(RunControl& rc);

// Opens the entry the run plays next: on a fresh start the current index (playing flag 0 -> 1),
// else the next load index, or sets the playing flag to 255 when there is none. `reader` is the
// reading thread's ticket, null on the main thread. False when the reading thread was abandoned.
bool OpenNextTrack(RunControl& rc, ReaderTicket* reader);

// The reading thread, once the reading side has opened the last entry (playing flag 255): when
// entries were appended since, opens the first of them that opens (a refused one is passed
// over, with its box when it has one), and the run is playing (flag 1) again. Else nothing.
// False when the reading thread was abandoned.
bool OpenAppendedTrack(RunControl& rc, ReaderTicket& reader);

// Releases the reading stream and opens playlist entry `index` as the new one (up to 17
// attempts, 120 ms apart, for a file the decoder refuses; none for a file that is not
// readable or of another extension; a stream of another rate than the run's, whatever the entry
// said when it was added, is refused silently), then records it: into the current-track info on
// the main thread, appended to the queue on the reading thread. When every attempt failed, the
// decoder's error is shown on the main thread; the reading thread hands it over
// (ShowHandedMessages) and goes on at once, ending the run's data there. A stop request ends the
// attempts silently. False when the reading thread was abandoned.
bool OpenTrackStream(RunControl& rc, int32_t index, ReaderTicket* reader);

// After the list was sorted or shuffled during a run, where the order on the screen is the order
// of play: the track being heard plays to its end, then the entries below it in the new order.
// What the reading side had read beyond the heard track is dropped, and it goes on from the
// heard track's new place; gapless when it has read the next track before the heard one ends.
// Nothing while no run's reading side is at work. Main thread; does not wait for the reading
// side.
void FollowNewOrder(RunControl& rc);

// Blanks the track display and sets the next load index to the entry after the one being heard
// (0 when it is no longer in the playlist).
void FindResumePoint(RunControl& rc);

// Every tick of the message timer: shows the boxes the reading thread handed over, modal, one
// after the other, and drops the window events that came while they were open, as after every
// box of a run. The run goes on meanwhile. Main thread.
void ShowHandedMessages(RunControl& rc);

// PAUSE and PLAY back to their idle look: paused flag 0, playing indicator 0, both redrawn.
void ResetTransportButtons(RunControl& rc);

// Whether the current run's reading thread is still at work (not yet returned).
bool ReadingThreadRunning(const RunControl& rc);

// The common exit's part: the reading thread ended (or abandoned after its grace) and the
// device stopped, whatever state the run was in, so that the pipeline, the buffers and the
// engine libraries can go. False when a reading thread could not be ended: it may still be
// inside an engine library and writing the reader buffer, which must then stay.
bool EndPlayback(RunControl& rc);

}  // namespace ax
