// Tests on the session bus without touching the user's: a private bus daemon for the life of
// the object, and helper programs started with their stdout read line by line.
//
// Child: a program started with its stdout on a pipe; WaitFor reads its lines until one equals
// the text or the deadline passes (a loaded machine takes its time: deadlines are generous and
// nothing waits a fixed time). Killed (SIGKILL) and reaped by the destructor.
// PrivateBus: `dbus-daemon --session` on a socket of its own, whose address is set in
// DBUS_SESSION_BUS_ADDRESS while the object lives. NoSessionBus: neither the address nor the
// runtime folder where a session bus's socket would be, for the tests without a bus.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.h"

extern char** environ;

namespace axtest {

class Child {
 public:
  // `quiet`: its stderr goes nowhere (a daemon's chatter).
  explicit Child(const std::vector<std::string>& argv, bool quiet = false) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    Kill();
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Every line read so far.
  const std::vector<std::string>& lines() const { return lines_; }

  // Reads lines until one after those already waited for equals `line` (true), or `seconds`
  // pass or the output ends (false).
  bool WaitFor(const std::string& line, double seconds = 20) {
    return WaitForMatch([&](const std::string& l) { return l == line; }, seconds);
  }
  // Like WaitFor, for the first such line that `match` accepts.
  template <typename Match>
  bool WaitForMatch(Match match, double seconds = 20) {
    return ReadUntil(
        [&] {
          for (; seen_ < lines_.size(); ++seen_) {
            if (match(lines_[seen_])) {
              ++seen_;
              return true;
            }
          }
          return false;
        },
        seconds);
  }
  // The first line, however long it takes to come (up to `seconds`); empty when none came.
  std::string FirstLine(double seconds = 20) {
    ReadUntil([&] { return !lines_.empty(); }, seconds);
    return lines_.empty() ? std::string() : lines_.front();
  }

  // The exit code once the program has ended (-1 when it did not within `seconds`, or was
  // killed by a signal).
  int ExitCode(double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (r < 0 || std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  template <typename Done>
  bool ReadUntil(Done done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      // What has come already is read even when the time is up.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (out_ < 0) return false;
      if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) {
        if (left.count() <= 0) return false;
        continue;
      }
      char buf[256];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      partial_.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back(partial_.substr(0, nl));
        partial_.erase(0, nl + 1);
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  size_t seen_ = 0;
};

class PrivateBus {
 public:
  PrivateBus()
      : daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                true),
        address_(daemon_.FirstLine()),
        env_("DBUS_SESSION_BUS_ADDRESS", address_.empty() ? nullptr : address_.c_str()) {}
  bool ok() const { return !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  Child daemon_;
  std::string address_;
  ScopedEnv env_;
};

class NoSessionBus {
 public:
  NoSessionBus() : address_("DBUS_SESSION_BUS_ADDRESS", nullptr), runtime_("XDG_RUNTIME_DIR", nullptr) {}

 private:
  ScopedEnv address_;
  ScopedEnv runtime_;
};

}  // namespace axtest
