// The run path as the benchmarks drive it: run control, the pipeline and the callback with the
// real engine libraries (installed into a scratch folder and bound as the player binds them),
// generated files and the virtual device, with passes and buffers of the player's own sizes and
// the main event loop's part played by a loop of progress and end-of-run ticks. The callback is
// timed on every call.
//
// Main thread only, one run at a time. Allocates its buffers per run; the files it writes and
// the engine folder go with the harness.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/carried_libraries.h"
#include "app/engine_install.h"
#include "engine/entries.h"

namespace ax::bench {

// Whether this thread is inside the output callback: a benchmark may count what happens there.
extern thread_local bool in_callback;

// One run's view from the callback.
struct CallbackWatch {
  int64_t total_bytes = 0;  // what the run should deliver
  int64_t delivered = 0;
  bool underrun = false;  // a call answered short before the run's last byte
  uint64_t underruns = 0;
  uint64_t calls = 0;
  uint64_t boundary_calls = 0;
  uint64_t faulting_calls = 0;  // calls during which the thread took a page fault
  uint64_t faults = 0;
  int64_t worst_ns = 0;      // wall clock: includes the time the thread was preempted
  int64_t worst_cpu_ns = 0;  // the thread's own CPU time: the callback's work alone
  int64_t worst_boundary_ns = 0;
  int64_t worst_boundary_cpu_ns = 0;
  uint32_t request = 0;
  // Calls by wall time, in microseconds (the last bucket: 10 ms and more).
  std::array<uint64_t, 10001> by_us{};

  // Counts one call that took `ns` of wall time, `cpu_ns` of its thread's CPU time and `faults`
  // page faults.
  void Count(int64_t ns, int64_t cpu_ns, int64_t faults);
  // The time under which all but `share` of the calls stayed, in microseconds.
  int64_t PercentileUs(double share) const;
  void Add(const CallbackWatch& other);
};

// CPU ticks so far of the process's threads: the main thread, the reading thread (the one at
// nice 1) and the rest (the output library's device thread).
struct ThreadTicks {
  int64_t main = 0, reader = 0, other = 0;
};
ThreadTicks ThreadTicksNow();
int64_t ResidentKiB();

class RunHarness {
 public:
  RunHarness();
  ~RunHarness();
  RunHarness(const RunHarness&) = delete;
  RunHarness& operator=(const RunHarness&) = delete;

  bool ok() const { return ok_; }
  const std::filesystem::path& folder() const { return dir_; }
  // The length of the steady-state look of Play (with `playing_kib`): the middle half of it.
  void set_seconds(double seconds) { watch_seconds_ = seconds; }

  // A stereo DSF file of `seconds` at `rate` with the generator's pattern payload; answers its
  // path and stream bytes.
  std::pair<std::string, int64_t> File(const std::string& name, uint32_t rate, double seconds);

  // Plays `files` through device 0 at `speed` (FELL_VIRTUAL_SPEED; "1" is real time) and
  // watches the callback. `product_pauses`: the reading thread's fixed pauses; else none.
  // With `playing_kib`, prints the threads' steady-state CPU shares and fills in the resident
  // memory while playing; with `stopped_kib`, the resident memory after the stop.
  CallbackWatch Play(const std::vector<std::pair<std::string, int64_t>>& files, uint32_t rate,
                     const char* speed, bool product_pauses, int64_t* playing_kib = nullptr,
                     int64_t* stopped_kib = nullptr);

 private:
  const std::array<CarriedLibrary, 3> carried_ = CarriedEngineLibraries();
  std::filesystem::path dir_;
  LoadedEngineLibraries libraries_;
  EngineEntries engine_;
  bool ok_ = false;
  int64_t buffer_bytes_ = 0;
  double watch_seconds_ = 60;
};

}  // namespace ax::bench
