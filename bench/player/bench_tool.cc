// Small helpers of the player benchmark (bench/player_figures.sh), with no figures of their own:
//
//   ax-bench-tool first-byte FILE COMMAND...
//       runs COMMAND (the key press) and prints the milliseconds from just before it until the
//       first byte other than DSD silence (0x69) appears in FILE beyond its size at the start
//       (a paced fake card's output); "none" after 60 s.
//   ax-bench-tool mpd SOCKET COMMAND...
//       sends each COMMAND to the music player daemon listening on the unix socket SOCKET and
//       prints the answers; fails at the first error answer.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kSilence = 0x69;

off_t SizeOf(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 ? st.st_size : 0;
}

int FirstByte(const char* path, char** command) {
  off_t at = SizeOf(path);
  const Clock::time_point t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, command[0], nullptr, nullptr, command, environ) != 0) {
    std::perror(command[0]);
    return 1;
  }
  std::vector<unsigned char> buf(1 << 16);
  int fd = -1;
  bool reaped = false;
  while (Clock::now() - t0 < std::chrono::seconds(60)) {
    if (!reaped && waitpid(pid, nullptr, WNOHANG) == pid) reaped = true;
    if (fd < 0) fd = open(path, O_RDONLY);
    if (fd >= 0) {
      const ssize_t n = pread(fd, buf.data(), buf.size(), at);
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[static_cast<size_t>(i)] == kSilence) continue;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::printf("%.0f\n", ms);
        if (!reaped) waitpid(pid, nullptr, 0);
        return 0;
      }
      if (n > 0) {
        at += n;
        continue;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::printf("none\n");
  if (!reaped) waitpid(pid, nullptr, 0);
  return 1;
}

// One answer of the daemon: lines up to "OK" or "ACK ..."; false on an error or a lost link.
bool Answer(int fd, std::string& pending, bool print) {
  for (;;) {
    const size_t eol = pending.find('\n');
    if (eol == std::string::npos) {
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
      continue;
    }
    const std::string line = pending.substr(0, eol);
    pending.erase(0, eol + 1);
    if (line == "OK" || line.rfind("OK MPD", 0) == 0) return true;
    if (line.rfind("ACK", 0) == 0) {
      std::fprintf(stderr, "%s\n", line.c_str());
      return false;
    }
    if (print) std::printf("%s\n", line.c_str());
  }
}

int Mpd(const char* socket_path, int count, char** commands) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror(socket_path);
    return 1;
  }
  std::string pending;
  bool ok = Answer(fd, pending, false);  // the greeting
  for (int i = 0; ok && i < count; ++i) {
    const std::string line = std::string(commands[i]) + "\n";
    ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
         Answer(fd, pending, true);
  }
  close(fd);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "first-byte" && argc > 3) return FirstByte(argv[2], argv + 3);
  if (what == "mpd" && argc > 3) return Mpd(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr,
               "usage: ax-bench-tool first-byte FILE COMMAND...\n"
               "       ax-bench-tool mpd SOCKET COMMAND...\n");
  return 2;
}
