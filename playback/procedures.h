// The procedure registry: the playback procedures that run control hands to other threads, kept
// by name. Start-up registers the output callback as "AsioProc()" and the reading thread's body
// as "AudioThread()"; run control looks both up by these names when it starts a run.
// Filled once on the main thread before any other thread exists, then only read.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/entries.h"

namespace ax {

struct Pipeline;
class ReaderTicket;

inline constexpr char kAsioProcName[] = "AsioProc()";
inline constexpr char kAudioThreadName[] = "AudioThread()";

// A reading thread's body: the pipeline, and the thread's hold on it, which a forced end takes
// away.
using ReadingThreadProc = void (*)(Pipeline& pipeline, ReaderTicket& ticket);

class ProcedureRegistry {
 public:
  // A later registration under the same name replaces the earlier one.
  void Register(std::string_view name, FellAsioProc procedure);
  void Register(std::string_view name, ReadingThreadProc procedure);

  // nullptr when nothing of that kind is registered under the name.
  FellAsioProc FindOutputCallback(std::string_view name) const;
  ReadingThreadProc FindReadingThread(std::string_view name) const;

 private:
  using Procedure = std::variant<FellAsioProc, ReadingThreadProc>;
  struct Entry {
    std::string name;
    Procedure procedure;
  };
  void Put(std::string_view name, Procedure procedure);
  const Procedure* Find(std::string_view name) const;

  std::vector<Entry> entries_;
};

// Registers `AsioProc` as "AsioProc()" and `AudioThread` as "AudioThread()".
void RegisterPlaybackProcedures(ProcedureRegistry& registry);

}  // namespace ax
