// The output callback over a long run at DSD512 and real time, through the whole run path (the
// real engine libraries, run control, the pipeline and the virtual device): its worst time per
// call and the times under which all but a share of the calls stayed, the calls that answered
// short before the run's last byte (under-runs: the device played silence there), and the calls
// that took a page fault. Goal: at most 100 us worst on a quiet machine.
//
// Beside it, the machine's own baseline: a plain 64 KiB copy at the callback's pace, from a
// buffer the size of a pass, with nothing of the player's around it. What that copy's worst
// time shows is the machine's (a virtual machine's host, its memory, its clock), not ours.
//
// Usage: bench_callback [--seconds N] [--baseline N] [--load] [--stream]
//   --seconds N  the run's length (BENCH_SECONDS, else 600); played as tracks of at most 60 s of
//                one file, back to back, so the callback also crosses track boundaries
//   --baseline N the baseline's length before the run (else 60 s; 0: none)
//   --load       two busy loops and a disk writer (dd of a 1 GiB file, over and over) run
//                beside it, at normal priority, for the whole run
//   --stream     the virtual device's whole-stream capture is written and, afterwards, read
//                back: between the first and the last byte of the tracks nothing but the tracks'
//                bytes may have been played (no silence inserted), and all of them
// The exit status is 1 when a run had an under-run or its capture shows inserted silence.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/playback/run_harness.h"
#include "tools/dsdgen/dsdgen.h"

extern char** environ;

namespace ax {
namespace {

constexpr double kTrackSeconds = 60;
constexpr uint8_t kSilence = 0x69;
// A run of silence bytes this long cannot come from the tracks' pattern (each byte is silence
// with a chance of 1 in 256): the library filled it in.
constexpr uint64_t kInsertedRun = 64;

// Programs started in a process group of their own, ended with it.
class Load {
 public:
  explicit Load(const std::filesystem::path& folder) {
    Start("while :; do :; done");
    Start("while :; do :; done");
    Start("while :; do dd if=/dev/zero of='" + (folder / "load.bin").string() +
          "' bs=1M count=1024 conv=fdatasync 2>/dev/null; done");
  }
  ~Load() {
    for (pid_t pid : pids_) kill(-pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  void Start(const std::string& script) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::string text = script;
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), text.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ) == 0) pids_.push_back(pid);
    posix_spawnattr_destroy(&attr);
  }
  std::vector<pid_t> pids_;
};

// What the whole-stream capture shows between the tracks' first and last byte.
struct StreamCheck {
  bool found = false;
  uint64_t first = 0, last = 0;  // of the bytes that are not silence
  uint64_t longest_silence = 0;  // inside
  uint64_t inserted_runs = 0;    // inside, of kInsertedRun bytes or more
  uint64_t first_inserted_at = 0;
};

StreamCheck CheckStream(const std::string& path) {
  StreamCheck c;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  uint64_t at = 0, run = 0, run_start = 0;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<size_t>(in.gcount());
    for (size_t i = 0; i < got; ++i, ++at) {
      if (static_cast<uint8_t>(chunk[i]) == kSilence) {
        if (run++ == 0) run_start = at;
        continue;
      }
      if (c.found && run > 0) {
        c.longest_silence = std::max(c.longest_silence, run);
        if (run >= kInsertedRun && c.inserted_runs++ == 0) c.first_inserted_at = run_start;
      }
      if (!c.found) c.first = at;
      c.found = true;
      c.last = at;
      run = 0;
    }
  }
  return c;
}

// The machine's steal time so far, in seconds: what a hypervisor gave its other guests while
// this one had work to run. A guest kernel counts it into the thread that was running, so a
// callback held up that way shows as much CPU time as wall time.
double StealSeconds() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  uint64_t v[8] = {};
  stat >> cpu;
  for (uint64_t& x : v) stat >> x;
  const long hz = sysconf(_SC_CLK_TCK);
  return cpu == "cpu" && hz > 0 ? static_cast<double>(v[7]) / static_cast<double>(hz) : -1;
}

// A plain copy of `request` bytes every `period_s`, for `seconds`, from a buffer of `span` bytes
// written beforehand (the next piece each time, as the callback walks a pass), timed as the
// callback is timed.
bench::CallbackWatch BaselineCopies(double seconds, uint32_t request, double period_s,
                                    size_t span) {
  bench::CallbackWatch w;
  w.request = request;
  std::vector<uint8_t> source(span, kSilence), target(request);
  for (size_t i = 0; i < span; i += 4096) source[i] = static_cast<uint8_t>(i >> 12);
  const auto period = std::chrono::nanoseconds(static_cast<int64_t>(period_s * 1e9));
  const auto end =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  auto next = std::chrono::steady_clock::now();
  size_t at = 0;
  while ((next += period) < end) {
    std::this_thread::sleep_until(next);
    rusage u0{}, u1{};
    getrusage(RUSAGE_THREAD, &u0);
    timespec c0{}, c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(target.data(), source.data() + at, request);
    asm volatile("" : : "r"(target.data()) : "memory");  // the copy is used
    const auto t1 = std::chrono::steady_clock::now();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    getrusage(RUSAGE_THREAD, &u1);
    at = at + 2 * request <= span ? at + request : 0;
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
    const int64_t cpu_ns = (c1.tv_sec - c0.tv_sec) * 1'000'000'000 + (c1.tv_nsec - c0.tv_nsec);
    const int64_t faults = (u1.ru_minflt + u1.ru_majflt) - (u0.ru_minflt + u0.ru_majflt);
    w.Count(ns, cpu_ns, faults);
  }
  return w;
}

void PrintCalls(const bench::CallbackWatch& w) {
  std::printf(
      "  all but a share of the calls under: 50 %% %lld us, 1 %% %lld us, 0.1 %% %lld us, "
      "0.01 %% %lld us\n",
      static_cast<long long>(w.PercentileUs(0.5)), static_cast<long long>(w.PercentileUs(0.01)),
      static_cast<long long>(w.PercentileUs(0.001)),
      static_cast<long long>(w.PercentileUs(0.0001)));
}

int Main(int argc, char** argv) {
  const char* env = std::getenv("BENCH_SECONDS");
  double seconds = env != nullptr && std::atof(env) > 0 ? std::atof(env) : 600;
  double baseline = 60;
  bool load = false, stream = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::max(1.0, std::atof(argv[++i]));
    } else if (a == "--baseline" && i + 1 < argc) {
      baseline = std::max(0.0, std::atof(argv[++i]));
    } else if (a == "--load") {
      load = true;
    } else if (a == "--stream") {
      stream = true;
    } else {
      std::fprintf(stderr,
                   "usage: bench_callback [--seconds N] [--baseline N] [--load] [--stream]\n");
      return 2;
    }
  }
  bench::RunHarness harness;
  if (!harness.ok()) {
    std::printf("the engine libraries did not load\n");
    return 1;
  }
  const int tracks = static_cast<int>(std::ceil(seconds / kTrackSeconds));
  const auto file = harness.File("dsd512.dsf", dsdgen::kDsd512, seconds / tracks);
  const std::vector<std::pair<std::string, int64_t>> list(static_cast<size_t>(tracks), file);
  const std::string capture = (harness.folder() / "stream.raw").string();
  if (stream) {
    setenv("FELL_VIRTUAL_STREAM", capture.c_str(), 1);
  } else {
    unsetenv("FELL_VIRTUAL_STREAM");
  }
  unsetenv("FELL_VIRTUAL_CAPTURE");

  std::printf("DSD512 at real time, %g s of audio (%d tracks of %.1f s), %s%s\n", seconds, tracks,
              seconds / tracks,
              load ? "beside two busy loops and a disk writer" : "nothing else started",
              stream ? ", whole-stream capture written" : "");
  std::fflush(stdout);
  bench::CallbackWatch w;
  const double steal_before = StealSeconds();
  {
    std::unique_ptr<Load> beside = load ? std::make_unique<Load>(harness.folder()) : nullptr;
    if (baseline > 0) {
      // The callback's pace at DSD512: its request of 65,536 bytes is 11.6 ms of sound.
      constexpr uint32_t kRequest = 65536;
      constexpr size_t kSpan = 81607680;  // the largest pass
      const auto b = BaselineCopies(baseline, kRequest, kRequest / (dsdgen::kDsd512 / 4.0), kSpan);
      std::printf(
          "baseline, %g s: %llu plain copies of %u bytes at the same pace; worst %.1f us of wall "
          "time, %.1f us of its own CPU time; calls with a page fault: %llu\n",
          baseline, static_cast<unsigned long long>(b.calls), b.request, b.worst_ns / 1000.0,
          b.worst_cpu_ns / 1000.0, static_cast<unsigned long long>(b.faulting_calls));
      PrintCalls(b);
      std::fflush(stdout);
    }
    w = harness.Play(list, dsdgen::kDsd512, "1", true);
  }
  std::printf(
      "callback: %llu calls of %u bytes; worst %.1f us of wall time (goal <= 100 us on a quiet "
      "machine), %.1f us of its own CPU time\n",
      static_cast<unsigned long long>(w.calls), w.request, w.worst_ns / 1000.0,
      w.worst_cpu_ns / 1000.0);
  PrintCalls(w);
  std::printf(
      "  under-runs (short answers before the last byte): %llu; calls with a page fault: "
      "%llu (%llu faults)\n",
      static_cast<unsigned long long>(w.underruns),
      static_cast<unsigned long long>(w.faulting_calls), static_cast<unsigned long long>(w.faults));
  if (const double steal = StealSeconds(); steal >= 0 && steal_before >= 0) {
    std::printf(
        "  steal time on this machine during the run: %.2f s (a virtual machine's CPU "
        "taken away; it shows in a call as its own CPU time)\n",
        steal - steal_before);
  }
  bool silence = false;
  if (stream) {
    const StreamCheck c = CheckStream(capture);
    const uint64_t expected = static_cast<uint64_t>(file.second) * static_cast<uint64_t>(tracks);
    const uint64_t span = c.found ? c.last - c.first + 1 : 0;
    // The tracks' own first and last bytes may be silence: a few bytes fewer are theirs.
    silence = !c.found || c.inserted_runs > 0 || span > expected || span + kInsertedRun < expected;
    std::printf(
        "stream capture: the tracks' bytes span %llu bytes for %llu expected; longest silence "
        "inside %llu bytes; %s\n",
        static_cast<unsigned long long>(span), static_cast<unsigned long long>(expected),
        static_cast<unsigned long long>(c.longest_silence),
        silence ? "SILENCE INSERTED OR BYTES MISSING" : "no silence inserted");
    if (c.inserted_runs > 0) {
      std::printf("  %llu runs of %llu silence bytes or more, the first at byte %llu (%.3f s)\n",
                  static_cast<unsigned long long>(c.inserted_runs),
                  static_cast<unsigned long long>(kInsertedRun),
                  static_cast<unsigned long long>(c.first_inserted_at),
                  static_cast<double>(c.first_inserted_at - c.first) / (dsdgen::kDsd512 / 4.0));
    }
  }
  return w.underruns > 0 || silence ? 1 : 0;
}

}  // namespace
}  // namespace ax

int main(int argc, char** argv) {
  return ax::Main(argc, argv);
}
