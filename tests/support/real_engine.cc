/*
 * Installs the engine libraries carried in the program into a temporary home folder, then loads
 * and binds them. The result lives in a function-local static, so it is built once, on the first
 * call, and every later caller gets the same entries and the same error text.
 */
#include "tests/support/real_engine.h"

#include "app/carried_libraries.h"
#include "app/engine_install.h"
#include "tests/app/temp_folder.h"

namespace ax::testing {
namespace {

struct Installed {
  TempFolder home;
  LoadedEngineLibraries libraries;
  EngineEntries entries;
  std::string error;

  Installed() {
    const std::array<CarriedLibrary, 3> carried = CarriedEngineLibraries();
    InstallEngineLibraries(home.path(), carried);
    if (std::optional<Message> failed =
            LoadAndBindEngine(EngineFolderPath(home.path()), libraries, entries)) {
      error = failed->text;
      // A partly bound set is replaced by all-null entries, so a failure always looks the same to
      // callers whatever step failed.
      entries = EngineEntries{};
    }
  }
};

}  // namespace

const EngineEntries& RealEngine(std::string* error) {
  static Installed installed;
  if (error) *error = installed.error;
  return installed.entries;
}

}  // namespace ax::testing
