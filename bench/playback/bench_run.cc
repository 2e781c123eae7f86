// The whole run path's figures, measured in one run: run control, the pipeline and the callback
// with the real engine libraries, generated files and the virtual device, passes and buffers of
// the player's own sizes.
//
// - Speed: the highest multiple of real time at DSD512 that a run of BENCH_SECONDS (60) of
//   audio sustains with no under-run (a callback answering short before the last byte), with
//   the reading thread's fixed pauses as the player has them and, side by side, without them.
//   Goal: at least 100 x.
// - The callback: its worst time per call over the whole of those runs and in the calls that
//   cross a track boundary (30 tracks), against a memcpy of the same request; and the
//   allocations, lock operations and semaphore posts made inside it, counted by wrappers of the
//   C library's functions in this program. Goals: at most 50 microseconds; 0 allocations and
//   0 lock operations.
// - CPU time of the whole process per hour of audio and wake-ups per second, playing DSD64 and
//   DSD512 at real time for BENCH_SECONDS. Goals: below 0.5 % of a core at DSD64 and 2 % at
//   DSD512, fewer than 150 wake-ups a second.
// - Resident memory while playing DSD64 and after the full stop that ends it.
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/carried_libraries.h"
#include "app/engine_install.h"
#include "app/startup.h"
#include "platform/system.h"
#include "playback/pipeline.h"
#include "playback/run_control.h"
#include "tests/playback/support/playback_fakes.h"
#include "tools/dsdgen/dsdgen.h"

// ---- What the callback does, counted -----------------------------------------------------------

namespace {
thread_local bool in_callback = false;
std::atomic<uint64_t> callback_allocations{0};
std::atomic<uint64_t> callback_locks{0};
std::atomic<uint64_t> callback_posts{0};

template <typename F>
F Next(F, const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  if (in_callback) callback_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  if (in_callback) callback_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  if (in_callback) callback_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (in_callback && p != nullptr) callback_allocations.fetch_add(1, std::memory_order_relaxed);
  __libc_free(p);
}

#define AX_COUNT_LOCK(ret, name, params, args)                               \
  ret name params {                                                          \
    static auto real = Next(static_cast<ret(*) params>(nullptr), #name);     \
    if (in_callback) callback_locks.fetch_add(1, std::memory_order_relaxed); \
    return real args;                                                        \
  }
AX_COUNT_LOCK(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
AX_COUNT_LOCK(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
AX_COUNT_LOCK(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
AX_COUNT_LOCK(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
AX_COUNT_LOCK(int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
AX_COUNT_LOCK(int, sem_wait, (sem_t * s), (s))
AX_COUNT_LOCK(int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
AX_COUNT_LOCK(int, sem_clockwait, (sem_t * s, clockid_t c, const struct timespec* t), (s, c, t))
#undef AX_COUNT_LOCK

int sem_post(sem_t* s) {
  static auto real = Next(static_cast<int (*)(sem_t*)>(nullptr), "sem_post");
  if (in_callback) callback_posts.fetch_add(1, std::memory_order_relaxed);
  return real(s);
}
}

namespace ax {
namespace {

using Clock = std::chrono::steady_clock;

// One run's view from the callback.
struct Watch {
  int64_t total_bytes = 0;  // what the run should deliver
  int64_t delivered = 0;
  bool underrun = false;
  uint64_t calls = 0;
  uint64_t boundary_calls = 0;
  int64_t worst_ns = 0;      // wall clock: includes the time the thread was preempted
  int64_t worst_cpu_ns = 0;  // the thread's own CPU time: the callback's work alone
  int64_t worst_boundary_ns = 0;
  int64_t worst_boundary_cpu_ns = 0;
  uint32_t request = 0;
  // Calls by time, in microseconds (the last bucket: 1 ms and more).
  std::array<uint64_t, 1001> by_us{};

  // The time under which all but `share` of the calls stayed, in microseconds.
  int64_t PercentileUs(double share) const {
    uint64_t left = static_cast<uint64_t>(share * static_cast<double>(calls));
    for (size_t us = by_us.size(); us-- > 0;) {
      if (by_us[us] > left) return static_cast<int64_t>(us) + 1;
      left -= by_us[us];
    }
    return 0;
  }
  void Add(const Watch& other) {
    worst_ns = std::max(worst_ns, other.worst_ns);
    worst_cpu_ns = std::max(worst_cpu_ns, other.worst_cpu_ns);
    calls += other.calls;
    request = other.request;
    for (size_t i = 0; i < by_us.size(); ++i) by_us[i] += other.by_us[i];
  }
};
Watch* watch = nullptr;

uint32_t TimedAsioProc(EngineBool input, uint32_t channel, void* buffer, uint32_t length,
                       void* user) {
  const Pipeline& p = *static_cast<const Pipeline*>(user);
  const int64_t id_before = p.tracks.CurrentTrackId();
  timespec c0{}, c1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
  in_callback = true;
  const Clock::time_point t0 = Clock::now();
  const uint32_t wrote = AsioProc(input, channel, buffer, length, user);
  const Clock::time_point t1 = Clock::now();
  in_callback = false;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
  Watch& w = *watch;
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
  const int64_t cpu_ns = (c1.tv_sec - c0.tv_sec) * 1'000'000'000 + (c1.tv_nsec - c0.tv_nsec);
  w.worst_ns = std::max(w.worst_ns, ns);
  w.worst_cpu_ns = std::max(w.worst_cpu_ns, cpu_ns);
  ++w.by_us[std::min<size_t>(static_cast<size_t>(ns / 1000), w.by_us.size() - 1)];
  if (p.tracks.CurrentTrackId() != id_before) {
    ++w.boundary_calls;
    w.worst_boundary_ns = std::max(w.worst_boundary_ns, ns);
    w.worst_boundary_cpu_ns = std::max(w.worst_boundary_cpu_ns, cpu_ns);
  }
  if (wrote < length && w.delivered + wrote < w.total_bytes) w.underrun = true;
  w.delivered += wrote;
  w.request = length;
  ++w.calls;
  return wrote;
}

int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

// CPU ticks so far of the process's threads: the main thread, the reading thread (the one at
// nice 10) and the rest (the output library's device thread).
struct ThreadTicks {
  int64_t main = 0, reader = 0, other = 0;
};
ThreadTicks ThreadTicksNow() {
  ThreadTicks t;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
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
    const int64_t ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
    const int nice = std::atoi(fields[16].c_str());
    if (entry.path().filename() == self) {
      t.main += ticks;
    } else if (nice == 10) {
      t.reader += ticks;
    } else {
      t.other += ticks;
    }
  }
  return t;
}

struct Usage {
  double cpu_seconds;
  int64_t switches;
};
Usage UsageNow() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const double cpu =
      u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  return {cpu, u.ru_nvcsw + u.ru_nivcsw};
}

class Bench {
 public:
  Bench() : dir_(std::filesystem::temp_directory_path() / "ax-bench-run") {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "engine");
    const std::string engine_folder = (dir_ / "engine").string() + "/";
    InstallEngineLibraries(engine_folder, carried_);
    ok_ = !LoadAndBindEngine(EngineFolderPath(engine_folder), libraries_, engine_);
    buffer_bytes_ = PlaybackBufferSize(static_cast<int64_t>(platform::QueryMemoryStatus().total));
  }
  ~Bench() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool ok() const { return ok_; }
  void set_seconds(double seconds) { watch_seconds_ = seconds; }

  // A stereo DSF file of `seconds` at `rate`; answers its path and stream bytes.
  std::pair<std::string, int64_t> File(const std::string& name, uint32_t rate, double seconds) {
    dsdgen::FileSpec desc;
    desc.rate = rate;
    desc.samples = static_cast<uint64_t>(seconds * rate) / 8 * 8;
    const std::string path = (dir_ / name).string();
    dsdgen::WriteFile(path, dsdgen::MakeFile(desc));
    return {path, static_cast<int64_t>(desc.samples / 8 * 2)};
  }

  // Plays `paths` through device 0 at `speed` (0: the device's own pace) and watches the
  // callback. `product_pauses`: the reading thread's fixed pauses; else none.
  Watch Play(const std::vector<std::pair<std::string, int64_t>>& files, uint32_t rate,
             const char* speed, bool product_pauses, int64_t* playing_kib = nullptr,
             int64_t* stopped_kib = nullptr) {
    setenv("FELL_VIRTUAL_SPEED", speed, 1);
    Watch w;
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
        const double hz = static_cast<double>(sysconf(_SC_CLK_TCK)) * span / 1000.0;
        std::printf(
            "  steady state, %% of a core: main thread %.2f, reading thread %.2f, "
            "device thread %.2f\n",
            100 * (t1.main - t0.main) / hz, 100 * (t1.reader - t0.reader) / hz,
            100 * (t1.other - t0.other) / hz);
      }
      testing::DriveRunToItsEnd(rig.rc, rig.window, 3'600'000, product_pauses ? 200 : 20);
      if (stopped_kib != nullptr) *stopped_kib = ResidentKiB();
      engine_.Fell_ASIO_Free();
    }
    watch = nullptr;
    return w;
  }

 private:
  const std::array<CarriedLibrary, 3> carried_ = CarriedEngineLibraries();
  std::filesystem::path dir_;
  LoadedEngineLibraries libraries_;
  EngineEntries engine_;
  bool ok_ = false;
  int64_t buffer_bytes_ = 0;
  double watch_seconds_ = 60;
};

// The highest of `speeds` that a run sustains; 0 when none does.
double HighestSpeed(Bench& bench, const std::pair<std::string, int64_t>& file, bool pauses,
                    Watch* worst) {
  double best = 0;
  for (double speed : {10.0, 25.0, 50.0, 75.0, 100.0, 150.0, 200.0, 300.0, 400.0, 600.0}) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", speed);
    const Watch w = bench.Play({file}, dsdgen::kDsd512, text, pauses);
    worst->Add(w);
    std::printf("  %s pauses, %gx: %s\n", pauses ? "with" : "without", speed,
                w.underrun                     ? "under-run"
                : w.delivered != w.total_bytes ? "did not play to its end"
                                               : "sustained");
    if (w.underrun || w.delivered != w.total_bytes) break;
    best = speed;
  }
  return best;
}

int64_t MemcpyNs(uint32_t bytes) {
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  int64_t worst = 0;
  for (int i = 0; i < 2000; ++i) {
    from[static_cast<size_t>(i) % bytes] = static_cast<uint8_t>(i);
    const Clock::time_point t0 = Clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    const Clock::time_point t1 = Clock::now();
    worst = std::max<int64_t>(
        worst, std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
  }
  return worst + (to[7] == 1 ? 1 : 0);
}

}  // namespace
}  // namespace ax

int main() {
  using namespace ax;
  const char* env = std::getenv("BENCH_SECONDS");
  const double seconds = env != nullptr && std::atof(env) > 0 ? std::atof(env) : 60.0;
  Bench bench;
  bench.set_seconds(seconds);
  if (!bench.ok()) {
    std::printf("the engine libraries did not load\n");
    return 1;
  }
  const auto dsd512 = bench.File("dsd512.dsf", dsdgen::kDsd512, seconds);
  const auto dsd64 = bench.File("dsd64.dsf", dsdgen::kDsd64, seconds);
  std::vector<std::pair<std::string, int64_t>> tracks;
  for (int i = 0; i < 30; ++i)
    tracks.push_back(bench.File("t" + std::to_string(i) + ".dsf", dsdgen::kDsd64, 2.0));

  std::printf("run path, %g s of audio per run, passes of %lld bytes\n", seconds,
              static_cast<long long>(kTrackReadLimit));

  Watch callback;
  const double with_pauses = HighestSpeed(bench, dsd512, true, &callback);
  const double without = HighestSpeed(bench, dsd512, false, &callback);
  std::printf(
      "speed at DSD512 without under-run: %gx with the reading thread's pauses "
      "(200 ms per stream, 60 ms per switch), %gx without them (goal >= 100x); "
      "ratio %.2f\n",
      with_pauses, without, with_pauses > 0 ? without / with_pauses : 0.0);

  const Watch boundaries = bench.Play(tracks, dsdgen::kDsd64, "10", false);
  const int64_t copy_ns = MemcpyNs(callback.request);
  std::printf(
      "callback, worst per call over %llu calls (DSD512, %u-byte requests): %.1f us "
      "of its own CPU time, %.1f us of wall time with preemption (half under %lld us, "
      "all but 1 in 10000 under %lld us); in the %llu calls crossing one of 29 track "
      "boundaries: %.1f us of CPU, %.1f us of wall time (goal <= 50 us); memcpy of "
      "the request alone, worst wall time of 2000: %.1f us, callback CPU / memcpy "
      "%.2f\n",
      static_cast<unsigned long long>(callback.calls), callback.request,
      callback.worst_cpu_ns / 1000.0, callback.worst_ns / 1000.0,
      static_cast<long long>(callback.PercentileUs(0.5)),
      static_cast<long long>(callback.PercentileUs(0.0001)),
      static_cast<unsigned long long>(boundaries.boundary_calls),
      boundaries.worst_boundary_cpu_ns / 1000.0, boundaries.worst_boundary_ns / 1000.0,
      copy_ns / 1000.0, copy_ns > 0 ? static_cast<double>(callback.worst_cpu_ns) / copy_ns : 0.0);
  std::printf(
      "inside the callback: %llu allocations, %llu lock operations (goal 0 and 0), "
      "%llu semaphore posts (never waiting)\n",
      static_cast<unsigned long long>(callback_allocations.load()),
      static_cast<unsigned long long>(callback_locks.load()),
      static_cast<unsigned long long>(callback_posts.load()));

  for (const auto& [name, file, goal] :
       {std::tuple{"DSD64", dsd64, 0.5}, std::tuple{"DSD512", dsd512, 2.0}}) {
    const uint32_t rate = file.first == dsd64.first ? dsdgen::kDsd64 : dsdgen::kDsd512;
    int64_t playing_kib = 0, stopped_kib = 0;
    const Usage u0 = UsageNow();
    const Clock::time_point t0 = Clock::now();
    const Watch w = bench.Play({file}, rate, "1", true, &playing_kib, &stopped_kib);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const Usage u1 = UsageNow();
    const double cpu = u1.cpu_seconds - u0.cpu_seconds;
    std::printf(
        "%s at real time: %.3f %% of a core (goal < %g %%), %.1f s of CPU per audio "
        "hour, %.0f wake-ups a second (goal < 150)%s; callback worst %.1f us of CPU, "
        "%.1f us of wall time, all but 1 in 10000 under %lld us\n",
        name, 100 * cpu / wall, goal, cpu * 3600 / seconds, (u1.switches - u0.switches) / wall,
        w.underrun ? ", UNDER-RUN" : "", w.worst_cpu_ns / 1000.0, w.worst_ns / 1000.0,
        static_cast<long long>(w.PercentileUs(0.0001)));
    if (rate == dsdgen::kDsd64) {
      std::printf(
          "resident memory: %.1f MiB while playing DSD64, %.1f MiB after the full stop "
          "(buffers of 3 x %.0f MiB allocated)\n",
          playing_kib / 1024.0, stopped_kib / 1024.0,
          PlaybackBufferSize(static_cast<int64_t>(platform::QueryMemoryStatus().total)) /
              1048576.0);
    }
  }
  return 0;
}
