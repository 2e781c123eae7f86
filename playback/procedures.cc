/*
 * Keeps each procedure under its name in a vector that is searched in order. A name is stored
 * once: a new registration under it overwrites the old procedure, even one of the other kind. The
 * finders return the procedure only when it is of the kind they ask for, so a name registered as
 * the other kind gives nullptr.
 */
#include "playback/procedures.h"

#include "playback/pipeline.h"

namespace ax {

void ProcedureRegistry::Put(std::string_view name, Procedure procedure) {
  for (Entry& entry : entries_) {
    if (entry.name == name) {
      entry.procedure = procedure;
      return;
    }
  }
  entries_.push_back(Entry{std::string(name), procedure});
}

const ProcedureRegistry::Procedure* ProcedureRegistry::Find(std::string_view name) const {
  for (const Entry& entry : entries_) {
    // The pointer is into entries_, so a later Put that appends, and makes the vector grow,
    // invalidates it.
    if (entry.name == name) return &entry.procedure;
  }
  return nullptr;
}

void ProcedureRegistry::Register(std::string_view name, FellAsioProc procedure) {
  Put(name, procedure);
}

void ProcedureRegistry::Register(std::string_view name, ReadingThreadProc procedure) {
  Put(name, procedure);
}

FellAsioProc ProcedureRegistry::FindOutputCallback(std::string_view name) const {
  const Procedure* found = Find(name);
  // get_if gives null for the other alternative: after RegisterPlaybackProcedures,
  // FindOutputCallback("AudioThread()") returns nullptr.
  const FellAsioProc* proc = found != nullptr ? std::get_if<FellAsioProc>(found) : nullptr;
  return proc != nullptr ? *proc : nullptr;
}

ReadingThreadProc ProcedureRegistry::FindReadingThread(std::string_view name) const {
  const Procedure* found = Find(name);
  const ReadingThreadProc* proc =
      found != nullptr ? std::get_if<ReadingThreadProc>(found) : nullptr;
  return proc != nullptr ? *proc : nullptr;
}

void RegisterPlaybackProcedures(ProcedureRegistry& registry) {
  registry.Register(kAsioProcName, &AsioProc);
  registry.Register(kAudioThreadName, &AudioThread);
}

}  // namespace ax
