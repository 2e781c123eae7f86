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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "app/startup.h"
#include "bench/playback/run_harness.h"
#include "platform/system.h"
#include "tools/dsdgen/dsdgen.h"

// ---- What the callback does, counted -----------------------------------------------------------

namespace {
using ax::bench::in_callback;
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
using bench::CallbackWatch;
using bench::RunHarness;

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

// The highest of `speeds` that a run sustains; 0 when none does.
double HighestSpeed(RunHarness& bench, const std::pair<std::string, int64_t>& file, bool pauses,
                    CallbackWatch* worst) {
  double best = 0;
  for (double speed : {10.0, 25.0, 50.0, 75.0, 100.0, 150.0, 200.0, 300.0, 400.0, 600.0}) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", speed);
    const CallbackWatch w = bench.Play({file}, dsdgen::kDsd512, text, pauses);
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
  bench::RunHarness bench;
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

  CallbackWatch callback;
  const double with_pauses = HighestSpeed(bench, dsd512, true, &callback);
  const double without = HighestSpeed(bench, dsd512, false, &callback);
  std::printf(
      "speed at DSD512 without under-run: %gx with the reading thread's pauses "
      "(200 ms per stream, 60 ms per switch), %gx without them (goal >= 100x); "
      "ratio %.2f\n",
      with_pauses, without, with_pauses > 0 ? without / with_pauses : 0.0);

  const CallbackWatch boundaries = bench.Play(tracks, dsdgen::kDsd64, "10", false);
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
    const CallbackWatch w = bench.Play({file}, rate, "1", true, &playing_kib, &stopped_kib);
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
