// DST decoding, side by side with the ffmpeg command's own DST decoding of the same files
// (`ffmpeg -i F.dff -f f32le`, to /dev/null; it decodes on one thread, and its time includes
// its start, about a tenth of a second), in one run:
//
// - DSD64 stereo (120 s), DSD128 stereo (30 s) and DSD64 six channels (30 s) of a music-like
//   payload coded with 128-tap filters, as real encoders code: ours read through the stream
//   engine as the player reads (pieces of 1 MiB), on one processor and on two, against ffmpeg
//   on one. Goals: at least 3 x ffmpeg's speed on one processor, at least 1.8 x that on two;
//   DSD128 stereo and DSD64 six channels at least 15 x real time on two. Beside them, the
//   machine's own ceiling for two processors on this work: two one-processor decodes at once,
//   each on its own processor, against one alone. What the pair loses there (shared caches and
//   memory, a host that runs the two virtual processors on one core) no decoder can win back.
// - A first pass of the player (81,607,680 bytes, 115 s at DSD64) on two processors, and the
//   time to its first piece.
// - Opening an hour-long DST file as the playlist's probe does, beside a three-minute one and
//   the same hour-long file cut short (only then are its frames walked).
//
// The files repeat a few seconds of coded frames (frames are independent, so this costs the
// decoders what unique frames would) and are removed at the end. Each measurement is the best of
// a few rounds that alternate with the others, so that a busy machine slows them alike. The
// machine is shared while engineers work: final figures come from a quiet machine.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "libs/scree/scree.h"
#include "libs/tarn/tarn.h"
#include "tools/dsdgen/dsdgen.h"

namespace {

using Clock = std::chrono::steady_clock;
using dsdgen::Bytes;
constexpr uint32_t kPiece = 1 << 20;  // the reading thread's read
constexpr uint32_t kPass = 81607680;  // the player's largest pass
constexpr int kRounds = 2;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

uint64_t BigEndian(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// A DST file of `seconds`, its frames those of `loop` (a DST file the generator made) over and
// over. Written straight to `path`, as it may be large.
bool Lengthen(const Bytes& loop, double seconds, const std::string& path) {
  // The sound chunk holds FRTE (id, size, count, rate), then the frames.
  const size_t frte =
      static_cast<size_t>(std::search(loop.begin(), loop.end(), "FRTE", "FRTE" + 4) - loop.begin());
  const size_t sound = frte - 12, first = frte + 18;
  const size_t end = sound + 12 + BigEndian(&loop[sound + 4], 8);
  const uint64_t loop_frames = BigEndian(&loop[frte + 12], 4);
  const uint64_t loops = static_cast<uint64_t>(seconds * 75) / loop_frames;
  const uint64_t loop_bytes = end - first;
  const uint64_t body = 18 + loops * loop_bytes;
  Bytes head(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(first));
  for (int i = 0; i < 8; ++i) head[4 + i] = static_cast<uint8_t>((sound + body) >> (56 - 8 * i));
  for (int i = 0; i < 8; ++i) head[sound + 4 + i] = static_cast<uint8_t>(body >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) {
    head[frte + 12 + i] = static_cast<uint8_t>((loops * loop_frames) >> (24 - 8 * i));
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  for (uint64_t i = 0; ok && i < loops; ++i) {
    ok = std::fwrite(&loop[first], 1, loop_bytes, f) == loop_bytes;
  }
  return std::fclose(f) == 0 && ok;
}

// The process (and the threads and programs it starts from now on) on the first `n`
// processors it may use; false when it may use fewer.
bool UseProcessors(const cpu_set_t& all, int n) {
  cpu_set_t some;
  CPU_ZERO(&some);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  }
  return taken == n && sched_setaffinity(0, sizeof some, &some) == 0;
}

// Seconds to read the whole raw stream (or its first `limit` bytes) in the reading thread's
// pieces; the first piece's time in `first`. 0 on failure.
double ReadStream(const std::string& path, uint64_t limit = ~uint64_t{0}, double* first = nullptr) {
  thread_local std::vector<uint8_t> buf(kPiece);
  const auto start = Clock::now();
  uint32_t h = Scree_DSD_StreamCreateFile(0, path.c_str(), 0, 0, 0x00200200, 0);
  if (!h) return 0;
  uint64_t total = 0;
  int32_t got;
  while (total < limit && (got = Tarn_ChannelGetData(h, buf.data(), kPiece)) > 0) {
    if (total == 0 && first) *first = Since(start);
    total += static_cast<uint64_t>(got);
  }
  const double seconds = Since(start);
  Tarn_StreamFree(h);
  return total > 0 ? seconds : 0;
}

// Two one-processor decodes of `path` at once, the k-th on the k-th processor of `all`; the
// slower one's seconds, 0 on failure. A stream decodes on as many processors as its opening
// thread may use, so each decodes on its own thread alone.
double TwoAtOnce(const cpu_set_t& all, const std::string& path) {
  double seconds[2] = {0, 0};
  std::thread pair[2];
  for (int k = 0; k < 2; ++k) {
    pair[k] = std::thread([&all, &path, &seconds, k] {
      cpu_set_t one;
      CPU_ZERO(&one);
      for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all) && seen++ == k) CPU_SET(cpu, &one);
      }
      if (sched_setaffinity(0, sizeof one, &one) == 0) seconds[k] = ReadStream(path);
    });
  }
  for (std::thread& t : pair) t.join();
  return std::min(seconds[0], seconds[1]) > 0 ? std::max(seconds[0], seconds[1]) : 0;
}

double Ffmpeg(const std::string& path) {
  const std::string command =
      "ffmpeg -v error -nostdin -i '" + path + "' -f f32le -y /dev/null > /dev/null 2>&1";
  const auto start = Clock::now();
  return std::system(command.c_str()) == 0 ? Since(start) : 0;
}

double OpenForProbe(const std::string& path) {
  double best = 1e9;
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    uint32_t h = Scree_DSD_StreamCreateFile(0, path.c_str(), 0, 0, 0x00200000, 0);
    const uint64_t length = Tarn_ChannelGetLength(h, 0);
    best = std::min(best, Since(start));
    Tarn_StreamFree(h);
    if (!h || length == 0) return 0;
  }
  return best;
}

struct BenchFile {
  const char* what;
  uint32_t rate, channels;
  double loop_seconds, seconds;
  double goal_realtime;  // on two processors; 0: none
  std::string path;
};

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / "ax-bench-dst";
  std::filesystem::create_directories(dir);
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  const bool two = CPU_COUNT(&all) >= 2;
  const bool have_ffmpeg = std::system("command -v ffmpeg > /dev/null 2>&1") == 0;

  BenchFile files[] = {
      {"DSD64 stereo", dsdgen::kDsd64, 2, 4, 120, 0, ""},
      {"DSD128 stereo", dsdgen::kDsd128, 2, 2, 30, 15, ""},
      {"DSD64 6 channels", dsdgen::kDsd64, 6, 2, 30, 15, ""},
  };
  std::printf("making the files (music-like, 128-tap filters; compression ratio):\n");
  for (BenchFile& f : files) {
    dsdgen::FileSpec desc;
    desc.container = dsdgen::Container::kDff;
    desc.rate = f.rate;
    desc.channels = f.channels;
    desc.payload = dsdgen::Payload::kChord;
    desc.samples = static_cast<uint64_t>(f.loop_seconds * f.rate);
    desc.dst.enabled = true;
    dsdgen::DstStats stats;
    const Bytes loop = dsdgen::MakeFile(desc, dsdgen::ChannelData(desc), &stats);
    f.path = (dir / (std::to_string(f.rate) + "-" + std::to_string(f.channels) + ".dff")).string();
    if (!Lengthen(loop, f.seconds, f.path)) {
      std::printf("cannot write %s\n", f.path.c_str());
      return 1;
    }
    std::printf("  %-17s %5.0f s  ratio %.2f\n", f.what, f.seconds,
                static_cast<double>(stats.dsd_bytes) / stats.frame_bytes);
  }

  std::printf("\nseconds to decode (best of %d); x = times real time\n", kRounds);
  std::printf("  %-17s %16s %16s %16s %9s %9s\n", "", "ffmpeg, 1 cpu", "ours, 1 cpu",
              "ours, 2 cpus", "1 cpu", "2 cpus");
  bool met = true;
  for (const BenchFile& f : files) {
    const bool stereo64 = f.rate == dsdgen::kDsd64 && f.channels == 2;
    double ff = 1e9, one = 1e9, both = 1e9, pair = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      UseProcessors(all, 1);
      if (have_ffmpeg) ff = std::min(ff, Ffmpeg(f.path));
      one = std::min(one, ReadStream(f.path));
      if (two && UseProcessors(all, 2)) {
        both = std::min(both, ReadStream(f.path));
        if (stereo64) pair = std::min(pair, TwoAtOnce(all, f.path));
      }
    }
    const double ratio_one = ff / one, ratio_two = one / both;
    std::printf("  %-17s %7.2f (%4.0fx) %7.2f (%4.0fx) %7.2f (%4.0fx)", f.what, ff, f.seconds / ff,
                one, f.seconds / one, both, f.seconds / both);
    if (have_ffmpeg) std::printf(" %5.2fx ff", ratio_one);
    if (two) std::printf(" %5.2fx 1cpu", ratio_two);
    std::printf("\n");
    if (stereo64 && two && pair > 0) {
      std::printf(
          "    two 1-cpu decodes at once, one on each cpu: %.2f s against %.2f s alone: the "
          "machine gives two cpus %.2f x one on this work (the ceiling of the 2-cpu figure)\n",
          pair, one, 2 * one / pair);
    }
    if (stereo64) {
      const bool ok_one = !have_ffmpeg || ratio_one >= 3.0, ok_two = !two || ratio_two >= 1.8;
      std::printf("    goals: 1 cpu >= 3.0 x ffmpeg %s; 2 cpus >= 1.8 x 1 cpu %s\n",
                  have_ffmpeg ? (ok_one ? "met" : "NOT MET") : "(no ffmpeg)",
                  two ? (ok_two ? "met" : "NOT MET") : "(one processor)");
      met = met && ok_one && ok_two;
    }
    if (f.goal_realtime > 0 && two) {
      const bool ok = f.seconds / both >= f.goal_realtime;
      std::printf("    goal: >= %.0f x real time on 2 cpus %s\n", f.goal_realtime,
                  ok ? "met" : "NOT MET");
      met = met && ok;
    }
  }

  UseProcessors(all, two ? 2 : 1);
  double pass = 1e9, first = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    double piece = 0;
    pass = std::min(pass, ReadStream(files[0].path, kPass, &piece));
    first = std::min(first, piece);
  }
  std::printf(
      "\na first pass of %u bytes (%.0f s of DSD64 stereo) on %d cpus: %.2f s; its "
      "first 1 MiB piece after %.0f ms\n",
      kPass, kPass / (dsdgen::kDsd64 / 4.0), two ? 2 : 1, pass, first * 1e3);

  // Opening as the probe does: an hour, three minutes, and the hour cut short.
  const Bytes loop = [] {
    dsdgen::FileSpec desc;
    desc.container = dsdgen::Container::kDff;
    desc.payload = dsdgen::Payload::kChord;
    desc.samples = dsdgen::kDsd64;  // one second
    desc.dst.enabled = true;
    desc.dst.shape.order = 16;
    return dsdgen::MakeFile(desc);
  }();
  const std::string hour = (dir / "hour.dff").string(), minutes = (dir / "minutes.dff").string();
  if (!Lengthen(loop, 3600, hour) || !Lengthen(loop, 180, minutes)) return 1;
  const double open_hour = OpenForProbe(hour), open_minutes = OpenForProbe(minutes);
  std::filesystem::resize_file(hour, std::filesystem::file_size(hour) * 6 / 10);
  const double open_cut = OpenForProbe(hour);
  std::printf(
      "opening for the probe: 1 hour %.0f us, 3 minutes %.0f us, the hour cut short "
      "(its frames walked) %.0f ms\n",
      open_hour * 1e6, open_minutes * 1e6, open_cut * 1e3);

  std::filesystem::remove_all(dir);
  std::printf("%s\n", met ? "all goals met" : "goals NOT met");
  return 0;
}
