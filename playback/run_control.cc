// A run is a short fixed sequence on each side: the start prepares the engine and the device,
// opens the first track on the main thread and hands the rest to the reading thread; the stop
// ends the reading thread first, then the device, and only then touches what they used. The
// reading thread's ticket is what makes the forced end safe: whatever the thread was doing when
// its grace ran out, it no longer writes what the next run uses.
#include "playback/run_control.h"

#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/engine_path.h"
#include "engine/errors.h"
#include "playback/extension.h"
#include "playback/time_format.h"

namespace ax {
namespace {

void InitStreamEngine(const RunControl& rc) {
  const EngineEntries& e = *rc.links.engine;
  if (e.Tarn_Init != nullptr)
    e.Tarn_Init(0, static_cast<uint32_t>(RunRate(rc)), kStreamEngineInitFlags,
                rc.links.window->NativeHandle(), nullptr);
  if (e.Tarn_SetConfig != nullptr) e.Tarn_SetConfig(kConfigBuffer, 0);
}

void FreeStreamEngine(const RunControl& rc) {
  if (rc.links.engine->Tarn_Free != nullptr) rc.links.engine->Tarn_Free();
}

// The DSD rate a playback stream reports, which is its file's; 0 when it cannot say.
float StreamRate(const EngineEntries& e, uint32_t stream) {
  float rate = 0;
  if (e.Tarn_ChannelGetAttribute != nullptr)
    e.Tarn_ChannelGetAttribute(stream, kAttribDsdRate, &rate);
  return rate;
}

// The undoing of a start that plays nothing, and the end of a run after its full stop.
void EndStartWithoutRun(RunControl& rc) {
  rc.flags.playing.store(kIdle);
  rc.flags.next_load_index.store(0);
  ResetTransportButtons(rc);
}

// Ends the current reading thread: asks it to stop, gives it the grace period, and abandons it
// when it has not ended by then.
void EndReadingThread(RunControl& rc) {
  Pipeline& p = *rc.links.pipeline;
  p.stop_request.store(true);
  p.wake.Release();
  if (rc.reading_thread.JoinFor(rc.pauses.stop_grace)) {
    rc.ticket.reset();
    return;
  }
  rc.ticket->Abandon();
  rc.reading_thread.Abandon();
  if (!rc.ticket->finished()) rc.abandoned = rc.ticket;
  rc.ticket.reset();
}

// The reading thread ended (or abandoned), then the device's channels reset and the device
// stopped.
void EndReaderAndDevice(RunControl& rc) {
  EndReadingThread(rc);
  if (rc.device.engine() != nullptr) rc.device.Halt(rc.pauses.device_stop_retry);
  rc.links.pipeline->device_started.store(false);
}

// Before a run: waits (bounded) for a reading thread that a forced end left behind, and does
// the clearing a full stop had to leave to it. False when it still holds the reader buffer.
bool ReclaimReaderBuffer(RunControl& rc) {
  if (rc.abandoned != nullptr) {
    const uint64_t end = platform::MonotonicMs() + rc.pauses.reclaim;
    while (!rc.abandoned->finished() && platform::MonotonicMs() < end) platform::SleepMs(10);
    if (!rc.abandoned->finished()) return false;
    rc.abandoned.reset();
  }
  if (rc.reader_buffer_to_clear) {
    Pipeline& p = *rc.links.pipeline;
    platform::ZeroAndRelease(p.reader_buffer, static_cast<size_t>(p.track_area_size));
    rc.reader_buffer_to_clear = false;
  }
  return true;
}

// The counters the reading thread and the callback start from.
void ResetPipelineCounters(Pipeline& p) {
  p.run_active_value.store(0);
  p.reading_state.store(kReadingIdle);
  p.read_position.store(0);
  p.loads_completed.store(0);
  p.output_dry.store(false);
  p.switch_flag.store(false);
  p.device_started.store(false);
  p.b.length.store(0);
  p.b.position.store(0);
  p.a.length.store(0);
  p.a.position.store(0);
  for (OutputBuffer* buffer : {&p.a, &p.b}) {
    buffer->generation.store(0);
    buffer->start.store(0);
  }
  p.pass_start.store(0);
  p.load_generation.store(0);
  p.cut_end.store(INT64_MAX);
  p.active_marker.store(0);
  p.reading_stream.store(0);
  p.reading_left.store(0);
  p.next_fill.store(1);
}

// Takes one count of the pacing semaphore, in slices, so that a stop request (the device may be
// paused, and then no callback releases it) ends the wait.
bool TakePacing(Pipeline& p) {
  if (p.pacing == nullptr) return true;
  while (!p.pacing->TryAcquireFor(kReaderWaitSliceMs)) {
    if (p.stop_request.load()) return false;
  }
  return true;
}

// Where the first pass stands, at a look of the start timer.
enum class FirstPass { kComing, kInA, kNothing };

// The first load of the run, looked at once: in A with bytes, still coming, or never (the
// reading thread has ended, the first pass holds nothing, or it has not moved for the stall
// limit: a read that hangs).
//
// A is asked rather than the latest load: the pass after the first may land before the next
// look, and when it is empty (the data ended exactly with A, or the track after it does not
// open) the run still has A to play. A holds the first load until the callback has left it, and
// no callback comes before the device starts.
FirstPass LookAtFirstPass(RunControl& rc) {
  Pipeline& p = *rc.links.pipeline;
  PendingStart& start = rc.start;
  const bool ended = rc.ticket->finished();  // before the loads: a load comes before the end
  if (p.loads_completed.load(std::memory_order_acquire) > 0) {
    return p.a.length.load(std::memory_order_acquire) > 0 ? FirstPass::kInA : FirstPass::kNothing;
  }
  if (ended) return FirstPass::kNothing;
  const int64_t read = p.read_position.load();
  const uint64_t now = platform::MonotonicMs();
  if (read != start.seen) {
    start.seen = read;
    start.moved_at = now;
  } else if (now - start.moved_at > rc.pauses.first_pass_stall) {
    return FirstPass::kNothing;
  }
  return FirstPass::kComing;
}

// No start waits any more.
void DropPendingStart(RunControl& rc) {
  rc.start = PendingStart{};
  rc.links.window->StopTimer(kStartTimer);
}

}  // namespace

int32_t RunRate(const RunControl& rc) {
  return rc.links.rates != nullptr ? rc.links.rates->run_rate : 0;
}

bool RunControl::OpenNextTrack(ReaderTicket& reader) {
  return ax::OpenNextTrack(*this, &reader);
}

bool RunControl::OpenAppendedTrack(ReaderTicket& reader) {
  return ax::OpenAppendedTrack(*this, reader);
}

void RunControl::GoOnAfter(int64_t track_id) {
  const int32_t size = links.playlist->Size();
  const int32_t heard = links.playlist->IndexOfTrack(track_id);
  const int32_t next = heard >= 0 ? heard + 1 : size;
  flags.next_load_index.store(next);
  flags.playing.store(next < size ? kPlaying : kLastEntryOpened);
}

bool RunControl::MainWindowExists() {
  return links.window->Exists();
}

void RunControl::ArmEndOfPlayTimer() {
  links.window->StartTimer(kEndOfPlayTimer, kPlaybackTimerPeriodMs);
}

bool ReadingThreadRunning(const RunControl& rc) {
  return rc.ticket != nullptr && !rc.ticket->finished();
}

void ShowHandedMessages(RunControl& rc) {
  // Stopped before the take: a box handed after it arms the timer again.
  rc.links.window->StopTimer(kMessageTimer);
  const std::vector<Message> messages = rc.handed.Take();
  if (messages.empty()) return;
  for (const Message& message : messages) rc.links.messages->Show(message);
  rc.links.window->TakePendingEvents();
}

void FollowNewOrder(RunControl& rc) {
  if (rc.flags.playing.load() == kIdle || !ReadingThreadRunning(rc)) return;
  Pipeline& p = *rc.links.pipeline;
  p.tracks.ClaimCut();
  p.wake.Release();
}

void ResetTransportButtons(RunControl& rc) {
  rc.flags.paused.store(0);
  rc.links.view->DrawPauseButton(false);
  rc.flags.playing_indicator.store(0);
  rc.links.view->DrawPlayButton(false);
}

void FindResumePoint(RunControl& rc) {
  rc.links.view->BlankTrackDisplay();
  rc.flags.next_load_index.store(0);
  const int32_t heard = rc.links.playlist->IndexOfTrack(rc.links.pipeline->tracks.CurrentTrackId());
  if (heard >= 0) rc.flags.next_load_index.store(heard + 1);
}

bool OpenNextTrack(RunControl& rc, ReaderTicket* reader) {
  if (rc.flags.playing.load() == kIdle) {
    // A fresh start, on the main thread.
    if (rc.links.playlist->Size() < 1) return true;
    rc.flags.playing.store(kPlaying);
    return OpenTrackStream(rc, rc.links.playlist->CurrentIndex(), reader);
  }
  const int32_t next = rc.flags.next_load_index.load();
  if (next < rc.links.playlist->Size()) return OpenTrackStream(rc, next, reader);
  rc.flags.playing.store(kLastEntryOpened);
  return true;
}

bool OpenAppendedTrack(RunControl& rc, ReaderTicket& reader) {
  if (rc.flags.playing.load() != kLastEntryOpened) return true;
  for (int32_t next = rc.flags.next_load_index.load(); next < rc.links.playlist->Size(); ++next) {
    if (!OpenTrackStream(rc, next, &reader)) return false;
    if (rc.links.pipeline->stop_request.load()) return true;
    if (rc.links.pipeline->reading_stream.load() != 0) {
      rc.flags.playing.store(kPlaying);
      return true;
    }
    rc.flags.next_load_index.store(next + 1);  // refused: never tried again in this run
  }
  return true;
}

bool OpenTrackStream(RunControl& rc, int32_t index, ReaderTicket* reader) {
  Pipeline& p = *rc.links.pipeline;
  const EngineEntries& e = *rc.links.engine;
  if (!ReleaseReadingStream(p, reader)) return false;

  PlaylistRecord record;
  if (!rc.links.playlist->CopyRecord(index, record)) return true;  // gone meanwhile: nothing opened

  uint32_t stream = 0;
  int32_t code = 0;
  if (IsAudioExtension(record.extension)) {
    const std::u16string path = EnginePath(record.path);
    // Copies: once abandoned, the thread may no longer read the entries.
    auto create = e.Scree_DSD_StreamCreateFile;
    auto error_code = e.Tarn_ErrorGetCode;
    auto free_stream = e.Tarn_StreamFree;
    for (int attempt = 1; attempt <= kOpenAttempts && create != nullptr; ++attempt) {
      code = 0;
      if (p.stop_request.load()) break;
      bool readable = false;
      if (!Outside(reader, [&] { readable = platform::FileReadableExclusive(record.path); }))
        return false;
      if (!readable) break;
      if (!Outside(reader, [&] {
            stream = create(0, path.c_str(), 0, 0, kPlaybackStreamFlags, 0);
            code = error_code != nullptr ? error_code() : 0;
          })) {
        // Abandoned meanwhile: the stream is nobody's; let it go.
        if (stream != 0 && free_stream != nullptr) free_stream(stream);
        return false;
      }
      if (stream != 0 && code == 0) {
        // Only tracks of the run's rate join it; the first track of a run sets that rate. The
        // stream says what the file holds now: it may have been replaced since it was added.
        const float run_rate = rc.device_rate.load();
        if (run_rate == 0 || StreamRate(e, stream) == run_rate) break;
        code = 0;  // refused without a word, like a track of another rate in the list
        attempt = kOpenAttempts;
      } else if (stream == 0 && code == 0) {
        code = -1;  // a failure must not pass for an open stream
      }
      // Closing a file may wait on its file system: outside, like every other free here.
      if (stream != 0 && !Outside(reader, [&] {
            if (free_stream != nullptr) free_stream(stream);
          })) {
        return false;
      }
      stream = 0;
      if (attempt == kOpenAttempts) break;
      PauseUnlessStopped(p, rc.pauses.between_attempts);
    }
  }

  if (stream == 0) {
    // Nothing is shown for a stop, an unreadable file, another extension or another rate.
    if (code != 0 && !p.stop_request.load()) {
      if (reader != nullptr) {
        // A box belongs to the main thread, where it is modal to the window as every other is;
        // the reading thread goes on at once, and the run's data ends here.
        rc.handed.Hand(EngineErrorMessage(code));
        rc.links.window->StartTimer(kMessageTimer, kMessageTimerPeriodMs);
      } else {
        ShowEngineError(code, *rc.links.messages);
        rc.links.window->TakePendingEvents();
      }
    }
    return true;
  }

  if (e.Tarn_ChannelSetDevice != nullptr) e.Tarn_ChannelSetDevice(stream, 0);
  if (!TakePacing(p)) {
    // Stopped while waiting: the track does not join the run.
    auto free_stream = e.Tarn_StreamFree;
    return Outside(reader, [&] {
      if (free_stream != nullptr) free_stream(stream);
    });
  }
  const uint64_t length = e.Tarn_ChannelGetLength != nullptr ? e.Tarn_ChannelGetLength(stream, 0)
                                                             : static_cast<uint64_t>(-1);
  const int64_t bytes = length == static_cast<uint64_t>(-1) ? 0 : static_cast<int64_t>(length);
  TrackRecord track{bytes, record.title, record.track_id, record.cover_path};
  if (reader != nullptr) {
    p.tracks.Append(std::move(track));
  } else {
    p.tracks.SetCurrent(std::move(track));  // the run's first track, before the reading thread
  }
  p.reading_left.store(bytes);
  p.reading_stream.store(stream);
  rc.flags.next_load_index.store(index + 1);
  return true;
}

void StartRun(RunControl& rc, uint8_t resume) {
  Pipeline& p = *rc.links.pipeline;
  const EngineEntries& e = *rc.links.engine;

  // A reading thread left behind by a forced end may still be writing the reader buffer.
  if (rc.reading_thread.running()) EndReadingThread(rc);
  if (!ReclaimReaderBuffer(rc)) {
    EndStartWithoutRun(rc);
    return;
  }

  rc.progress.last_shown_second = -2;
  rc.device.BeginStart();
  FreeStreamEngine(rc);
  if (resume != 0) {
    FindResumePoint(rc);
    // A new run, with the flag a run has before its reading side looks past the last entry:
    // the one that goes on may have found the end of the list already, and kept, its 255 would
    // make the next NEXT end this run at the first track longer than the look-ahead.
    rc.flags.playing.store(kPlaying);
  } else {
    rc.flags.next_load_index.store(0);
  }
  p.tracks.Clear();
  InitStreamEngine(rc);
  if (e.Tarn_SetConfig != nullptr) e.Tarn_SetConfig(kConfigDsdFrequency, 0);
  if (p.pacing != nullptr) p.pacing->Release();

  ResetPipelineCounters(p);
  // Cleared here, before the reading thread exists, so that a stop given at any moment after
  // this is seen.
  p.stop_request.store(false);
  while (p.wake.TryAcquire()) {
  }
  rc.device_rate.store(0);
  p.reading_state.store(kReadingOn);

  OpenNextTrack(rc, nullptr);
  const uint32_t stream = p.reading_stream.load();
  if (stream == 0) {
    p.tracks.Clear();
    EndStartWithoutRun(rc);
    return;
  }

  rc.links.view->BlankTrackDisplay();
  const uint64_t blanked = platform::MonotonicMs();
  const float rate = StreamRate(e, stream);

  if (int32_t code = 0; !rc.device.CheckRate(rate, &code)) {
    if (e.Tarn_StreamFree != nullptr) e.Tarn_StreamFree(stream);
    p.reading_stream.store(0);
    if (code != 0) ShowEngineError(code, *rc.links.messages);
    rc.links.window->TakePendingEvents();
    platform::SleepMs(rc.pauses.refused_rate);
    p.reading_state.store(kReadingIdle);
    p.tracks.Clear();
    EndStartWithoutRun(rc);
    return;
  }

  p.run_active_value.store(RunRate(rc));
  // The run's rate is known from here, before the reading thread exists: tracks it opens while
  // the first pass is read must already be held to it.
  rc.device_rate.store(rate);
  // Both channels' bits, eight to a byte.
  p.bytes_per_second.store(static_cast<int64_t>(rate) / 4);
  rc.device.SetRate(rate);

  p.active_marker.store(kMarkerA);
  const ReadingThreadProc body = rc.links.procedures != nullptr
                                     ? rc.links.procedures->FindReadingThread(kAudioThreadName)
                                     : nullptr;
  rc.ticket = std::make_shared<ReaderTicket>();
  const bool started =
      body != nullptr &&
      rc.reading_thread.Start(rc.reading_thread_priority,
                              [&p, body, ticket = rc.ticket](const std::atomic<bool>&) {
                                body(p, *ticket);
                                ticket->Finish();
                              });
  if (!started) {
    rc.ticket.reset();
    EndRun(rc);
    return;
  }
  // The pauses pass while the first pass is read; the start timer's ticks do the rest.
  rc.start = PendingStart{true, rate, blanked + rc.pauses.after_blank + rc.pauses.after_set_rate,
                          -1, platform::MonotonicMs()};
  rc.links.window->StartTimer(kStartTimer, rc.pauses.first_pass_step);
}

void ContinueStart(RunControl& rc) {
  if (!rc.start.active) {
    rc.links.window->StopTimer(kStartTimer);
    return;
  }
  Pipeline& p = *rc.links.pipeline;
  const EngineEntries& e = *rc.links.engine;
  // No callback releases the pacing before the device runs; the tracks the first passes open
  // each take a count.
  if (p.pacing != nullptr) p.pacing->Release();
  switch (LookAtFirstPass(rc)) {
    case FirstPass::kComing:
      return;
    case FirstPass::kNothing:
      // Nothing to play: a first pass without a byte (every track from here is empty or cannot
      // be opened), or a reading side that ended or hung before its first load. It ends like a
      // first track that could not be opened.
      EndRun(rc);
      return;
    case FirstPass::kInA:
      break;
  }
  if (platform::MonotonicMs() < rc.start.due_ms) return;
  const float rate = rc.start.rate;
  DropPendingStart(rc);

  rc.flags.playing_indicator.store(1);
  rc.links.view->DrawPlayButton(true);
  rc.links.view->ShowRate(RateText(rate));

  const FellAsioProc callback = rc.links.procedures != nullptr
                                    ? rc.links.procedures->FindOutputCallback(kAsioProcName)
                                    : nullptr;
  const OutputChannels channels{rc.first_output_channel, callback, &p};
  const bool paused = rc.flags.paused.load() != 0;
  rc.device.Prepare(channels, rate, paused, rc.pauses.rate_retry);

  rc.links.window->StartTimer(kProgressTimer, kPlaybackTimerPeriodMs);
  platform::SleepMs(rc.pauses.before_start);
  int32_t code = 0;
  if (rc.device.Start(channels, rate, paused, rc.pauses.rate_retry, &code)) {
    p.device_started.store(true);
    return;
  }
  // A device that does not start would leave the run waiting for ever with nothing to hear. A
  // sound card that another program keeps is named by who keeps it.
  if (code != 0) rc.links.messages->Show(DeviceErrorMessage(code, DeviceHolder(e)));
  EndRun(rc);
}

void StopRun(RunControl& rc, uint8_t keep) {
  Pipeline& p = *rc.links.pipeline;
  const EngineEntries& e = *rc.links.engine;

  rc.start = PendingStart{};
  p.stop_request.store(true);
  p.wake.Release();
  // On the way out of the program the pauses and the clearing are pointless; ending the reading
  // thread and the device before the queue is emptied is not.
  const bool closing = rc.links.window->CloseRequested();
  if (!closing) platform::SleepMs(rc.pauses.stop_settle);

  EndReaderAndDevice(rc);

  // From here neither the callback nor a reading thread touches the pipeline.
  if (const uint32_t stream = p.reading_stream.load(); stream != 0) {
    if (e.Tarn_StreamFree != nullptr) e.Tarn_StreamFree(stream);
    p.reading_stream.store(0);
  }
  if (keep == 0 && !closing) {
    const bool reader_free = rc.abandoned == nullptr || rc.abandoned->finished();
    ClearBuffers(p, reader_free);
    if (!reader_free) rc.reader_buffer_to_clear = true;
  }

  if (keep != 0) {
    p.tracks.KeepOnlyCurrent();
  } else {
    p.tracks.Clear();
  }
  platform::SleepMs(rc.pauses.after_queue);

  ResetPipelineCounters(p);
  rc.device_rate.store(0);
  rc.progress.last_shown_track_id = 0;
  if (keep == 0) rc.flags.next_load_index.store(0);

  rc.links.view->BlankTrackDisplay();
  FreeStreamEngine(rc);
  if (rc.links.window->Exists()) {
    rc.links.window->StopTimer(kProgressTimer);
    rc.links.window->StopTimer(kEndOfPlayTimer);
    rc.links.window->StopTimer(kStartTimer);
    InitStreamEngine(rc);
  }
}

void EndRun(RunControl& rc) {
  StopRun(rc, 0);
  EndStartWithoutRun(rc);
}

bool EndPlayback(RunControl& rc) {
  if (rc.links.pipeline == nullptr) return true;
  EndReaderAndDevice(rc);
  return rc.abandoned == nullptr || rc.abandoned->finished();
}

}  // namespace ax
