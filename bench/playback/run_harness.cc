/*
 * Plays generated DSF files through the real engine and a rig of the player's run path, timing
 * each output callback along the way. Play points the file-wide `watch` at a local CallbackWatch
 * and registers TimedAsioProc in place of AsioProc; every call then feeds timings, page faults,
 * track-boundary and underrun counts into it. ResidentKiB and ThreadTicksNow read /proc for the
 * memory and per-thread CPU figures. The constructor installs and binds the engine into a
 * per-process scratch folder, File writes inputs there, and the destructor removes it.
 */
#include "bench/playback/run_harness.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "app/startup.h"
#include "platform/system.h"
#include "playback/pipeline.h"
#include "playback/run_control.h"
#include "tests/playback/support/playback_fakes.h"
#include "tools/dsdgen/dsdgen.h"

namespace ax::bench {

thread_local bool in_callback = false;

namespace {

using Clock = std::chrono::steady_clock;

// Non-null only while Play runs; TimedAsioProc dereferences it unchecked, so the callback must
// only fire inside Play.
CallbackWatch* watch = nullptr;

// Both fault kinds of the calling thread; TimedAsioProc subtracts a reading taken before the call
// from one taken after.
int64_t MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt + u.ru_majflt;
}

uint32_t TimedAsioProc(EngineBool input, uint32_t channel, void* buffer, uint32_t length,
                       void* user) {
  const Pipeline& p = *static_cast<const Pipeline*>(user);
  // A different id after the call means this call crossed into the next track, so it is also
  // counted as a boundary call.
  const int64_t id_before = p.tracks.CurrentTrackId();
  const int64_t faults_before = MinorFaults();
  timespec c0{}, c1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
  in_callback = true;
  const Clock::time_point t0 = Clock::now();
  const uint32_t wrote = AsioProc(input, channel, buffer, length, user);
  const Clock::time_point t1 = Clock::now();
  in_callback = false;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
  const int64_t faults = MinorFaults() - faults_before;
  CallbackWatch& w = *watch;
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
  // A negative nanosecond difference is covered by the seconds term: {1 s, 900,000,000 ns} to {2
  // s, 100,000,000 ns} gives 1e9 - 8e8 = 200 ms.
  const int64_t cpu_ns = (c1.tv_sec - c0.tv_sec) * 1'000'000'000 + (c1.tv_nsec - c0.tv_nsec);
  w.Count(ns, cpu_ns, faults);
  if (p.tracks.CurrentTrackId() != id_before) {
    ++w.boundary_calls;
    w.worst_boundary_ns = std::max(w.worst_boundary_ns, ns);
    w.worst_boundary_cpu_ns = std::max(w.worst_boundary_cpu_ns, cpu_ns);
  }
  // A short answer at the very end is not an underrun: with 1000 bytes in total, 900 delivered and
  // 100 written of 200 asked, 1000 is not below 1000.
  if (wrote < length && w.delivered + wrote < w.total_bytes) {
    w.underrun = true;
    ++w.underruns;
  }
  w.delivered += wrote;
  w.request = length;
  return wrote;
}

}  // namespace

void CallbackWatch::Count(int64_t ns, int64_t cpu_ns, int64_t faults) {
  ++calls;
  worst_ns = std::max(worst_ns, ns);
  worst_cpu_ns = std::max(worst_cpu_ns, cpu_ns);
  // Buckets are whole microseconds, clamped to the last one: 2,500 ns lands in bucket 2 and 20 ms
  // in bucket 10000.
  ++by_us[std::min<size_t>(static_cast<size_t>(ns / 1000), by_us.size() - 1)];
  if (faults > 0) {
    ++faulting_calls;
    this->faults += static_cast<uint64_t>(faults);
  }
}

int64_t CallbackWatch::PercentileUs(double share) const {
  // `left` is how many calls may lie above the answer; the scan goes down from the slowest bucket.
  // With 100 calls and share 0.01, left is 1, so if bucket 50 holds the top two calls the answer
  // is 51. With no calls it answers 0.
  uint64_t left = static_cast<uint64_t>(share * static_cast<double>(calls));
  for (size_t us = by_us.size(); us-- > 0;) {
    if (by_us[us] > left) return static_cast<int64_t>(us) + 1;
    left -= by_us[us];
  }
  return 0;
}

// Only the timing, call, fault and histogram fields are merged; `request` takes the other's value,
// and the byte, underrun and boundary fields stay as they are.
void CallbackWatch::Add(const CallbackWatch& other) {
  worst_ns = std::max(worst_ns, other.worst_ns);
  worst_cpu_ns = std::max(worst_cpu_ns, other.worst_cpu_ns);
  calls += other.calls;
  faulting_calls += other.faulting_calls;
  faults += other.faults;
  request = other.request;
  for (size_t i = 0; i < by_us.size(); ++i) by_us[i] += other.by_us[i];
}

int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

ThreadTicks ThreadTicksNow() {
  ThreadTicks t;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The thread name in parentheses may contain spaces, so fields are split after the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::vector<std::string> fields;  // from field 3 (state) on
    std::string field;
    for (char c : text.substr(close + 2)) {
      if (c == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    if (fields.size() < 17) continue;
    // With field 3 at index 0, indices 11, 12 and 16 are fields 14 (utime), 15 (stime) and 19
    // (nice).
    const int64_t ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
    const int nice = std::atoi(fields[16].c_str());
    if (entry.path().filename() == self) {
      t.main += ticks;
    } else if (nice == 1) {  // the nice value of a below-normal thread
      t.reader += ticks;
    } else {
      t.other += ticks;
    }
  }
  return t;
}

RunHarness::RunHarness()
    : dir_(std::filesystem::temp_directory_path() /
           ("ax-bench-run-" + std::to_string(static_cast<long>(getpid())))) {
  // Clears leftovers of an earlier process that had the same pid.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_ / "engine");
  const std::string engine_folder = (dir_ / "engine").string() + "/";
  InstallEngineLibraries(engine_folder, carried_);
  // ok_ is true only when LoadAndBindEngine returns false.
  ok_ = !LoadAndBindEngine(EngineFolderPath(engine_folder), libraries_, engine_);
  buffer_bytes_ = PlaybackBufferSize(static_cast<int64_t>(platform::QueryMemoryStatus().total));
}

RunHarness::~RunHarness() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::pair<std::string, int64_t> RunHarness::File(const std::string& name, uint32_t rate,
                                                 double seconds) {
  dsdgen::FileSpec desc;
  desc.rate = rate;
  desc.samples = static_cast<uint64_t>(seconds * rate) / 8 * 8;
  const std::string path = (dir_ / name).string();
  dsdgen::WriteFile(path, dsdgen::MakeFile(desc));
  return {path, static_cast<int64_t>(desc.samples / 8 * 2)};
}

CallbackWatch RunHarness::Play(const std::vector<std::pair<std::string, int64_t>>& files,
                               uint32_t rate, const char* speed, bool product_pauses,
                               int64_t* playing_kib, int64_t* stopped_kib) {
  setenv("FELL_VIRTUAL_SPEED", speed, 1);
  CallbackWatch w;
  for (const auto& f : files) w.total_bytes += f.second;
  watch = &w;
  {
    testing::PlaybackRig rig(engine_, kTrackReadLimit, kTrackAreaSize, buffer_bytes_);
    rig.procedures.Register(kAsioProcName, &TimedAsioProc);
    if (!product_pauses) {
      rig.pipeline.release_pause_ms = 0;
      rig.pipeline.switch_pause_ms = 0;
    }
    for (const auto& f : files) {
      rig.playlist.Add(
          PlaylistRecord{f.first, "t", "dsf", "", "", 0, 0, static_cast<int32_t>(rate), ""});
    }
    engine_.Fell_ASIO_Init(0, 1);
    engine_.Fell_ASIO_SetDSD(1);
    StartRun(rig.rc, 0);
    testing::FinishStart(rig.rc, rig.window);
    if (playing_kib != nullptr) {
      // The steady state, by thread, over the middle of the run; the progress timer ticks.
      const uint32_t span = static_cast<uint32_t>(watch_seconds_ * 1000 / 2);
      testing::DriveRunToItsEnd(rig.rc, rig.window, span / 4, 200);
      const ThreadTicks t0 = ThreadTicksNow();
      testing::DriveRunToItsEnd(rig.rc, rig.window, span, 200);
      const ThreadTicks t1 = ThreadTicksNow();
      *playing_kib = ResidentKiB();
      // Ticks one fully busy core would use over the span: at 100 ticks/s and 30,000 ms that is
      // 3000, so 1500 ticks print as 50%.
      const double hz = static_cast<double>(sysconf(_SC_CLK_TCK)) * span / 1000.0;
      std::printf(
          "  steady state, %% of a core: main thread %.2f, reading thread %.2f, "
          "device thread %.2f\n",
          100 * (t1.main - t0.main) / hz, 100 * (t1.reader - t0.reader) / hz,
          100 * (t1.other - t0.other) / hz);
    }
    testing::DriveRunToItsEnd(rig.rc, rig.window, 3'600'000, product_pauses ? 200 : 20);
    if (stopped_kib != nullptr) *stopped_kib = ResidentKiB();
    // Freed inside the scope, before the rig is destroyed; `watch` is cleared only after that.
    engine_.Fell_ASIO_Free();
  }
  watch = nullptr;
  return w;
}

}  // namespace ax::bench
