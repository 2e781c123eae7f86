// The dialog programs: message boxes and the open-files dialog, run as child processes (zenity,
// else kdialog; SDL's own box as the last resort for messages). While one runs on the main
// thread, our windows stay painted and input meant for them is dropped, as a modal dialog's
// owner gets none.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/display_impl.h"
#include "platform/system.h"

extern char** environ;

namespace platform {
namespace {

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0 && FileSize(candidate) >= 0) return candidate;
  }
  return "";
}

// Each pattern in lower and upper case ("*.dsf" -> "*.dsf", "*.DSF"), without repeats.
std::vector<std::string> BothCases(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (const std::string& p : patterns) {
    std::string lower = p, upper = p;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& v : {p, lower, upper}) {
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
  }
  return out;
}

}  // namespace

// Makes a zenity dialog modal for our window (on the main thread, where the window may be
// asked for its handle).
void Display::AttachTo(Window* parent, std::vector<std::string>& args) const {
  if (!parent || SDL_ThreadID() != impl_->main_thread) return;
  auto xid = reinterpret_cast<uintptr_t>(parent->NativeHandle());
  if (!xid) return;
  args.push_back("--modal");
  args.push_back("--attach=" + std::to_string(xid));
}

// Runs a dialog program and collects its standard output; answers its exit status (-1 when it
// could not run or ended by a signal). On the main thread our windows stay painted meanwhile and
// input meant for them is dropped, as a modal dialog's owner gets none, but a close request is
// kept; other threads just wait.
int Display::RunDialogProgram(std::vector<std::string> args, std::string* output) {
  const bool main_thread = SDL_ThreadID() == impl_->main_thread;
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    return -1;
  }
  for (;;) {
    pollfd p{out_pipe[0], POLLIN, 0};
    int r = poll(&p, 1, 50);
    if (r > 0) {
      char buf[4096];
      ssize_t n = read(out_pipe[0], buf, sizeof(buf));
      if (n > 0) {
        if (output) output->append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;  // end of output
    }
    if (r < 0 && errno != EINTR) break;
    if (main_thread) {
      SDL_PumpEvents();
      SDL_Event e;
      while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0) {
        // Painting goes on; a close request waits for the owner, which decides once the
        // dialog is over (a user who closes the player meanwhile means it).
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_CLOSE) {
          Translate(&e);
        }
      }
      SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
    }
  }
  close(out_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- Message box ----

void Display::ShowMessageBox(Window* parent, const std::string& title, const std::string& text,
                             MessageIcon icon) {
  // zenity first: SDL's own box on X11 draws from a child forked off this (threaded) process,
  // which was seen to hang now and then before the box appeared.
  if (std::string zenity = FindOnPath("zenity"); !zenity.empty()) {
    const char* kind = icon == MessageIcon::kError ? "--error" : "--info";
    std::vector<std::string> args = {zenity, kind, "--no-markup", "--title=" + title,
                                     "--text=" + text};
    if (icon == MessageIcon::kNone) args.push_back("--icon-name=");
    AttachTo(parent, args);
    if (RunDialogProgram(args, nullptr) >= 0) return;
  }
  SDL_MessageBoxButtonData ok{};
  ok.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  ok.buttonid = 1;
  ok.text = "OK";
  SDL_MessageBoxData data{};
  data.flags = icon == MessageIcon::kError         ? SDL_MESSAGEBOX_ERROR
               : icon == MessageIcon::kInformation ? SDL_MESSAGEBOX_INFORMATION
                                                   : 0;
  data.window = parent && SDL_ThreadID() == impl_->main_thread ? Sdl(parent->sdl_) : nullptr;
  data.title = title.c_str();
  data.message = text.c_str();
  data.numbuttons = 1;
  data.buttons = &ok;
  int pressed = 0;
  SDL_ShowMessageBox(&data, &pressed);
}

// ---- Open-files dialog ----

std::vector<std::string> Display::OpenFilesDialog(Window* parent, const std::string& title,
                                                  const std::string& filter_name,
                                                  const std::vector<std::string>& patterns) {
  std::string globs;
  for (const std::string& p : BothCases(patterns)) globs += (globs.empty() ? "" : " ") + p;
  std::vector<std::string> args;
  if (std::string zenity = FindOnPath("zenity"); !zenity.empty()) {
    args = {zenity,           "--file-selection", "--multiple",
            "--separator=\n", "--title=" + title, "--file-filter=" + filter_name + " | " + globs};
    AttachTo(parent, args);
  } else if (std::string kdialog = FindOnPath("kdialog"); !kdialog.empty()) {
    args = {kdialog, "--getopenfilename",      "--multiple", "--separate-output", "--title", title,
            ".",     globs + "|" + filter_name};
  } else {
    ShowMessageBox(parent, title,
                   "No file dialog program was found. Please install the package \"zenity\".",
                   MessageIcon::kError);
    return {};
  }

  // Windows kept on top would cover the dialog.
  std::vector<Window*> lowered;
  for (Window* w : impl_->windows) {
    if (w->always_on_top_) {
      SDL_SetWindowAlwaysOnTop(Sdl(w->sdl_), SDL_FALSE);
      lowered.push_back(w);
    }
  }
  std::string output;
  std::vector<std::string> chosen;
  if (RunDialogProgram(args, &output) == 0) {
    size_t at = 0;
    while (at < output.size()) {
      size_t eol = output.find('\n', at);
      std::string line = output.substr(at, eol == std::string::npos ? eol : eol - at);
      if (!line.empty()) chosen.push_back(line);
      if (eol == std::string::npos) break;
      at = eol + 1;
    }
  }
  for (Window* w : lowered) SDL_SetWindowAlwaysOnTop(Sdl(w->sdl_), SDL_TRUE);
  return chosen;
}

}  // namespace platform
