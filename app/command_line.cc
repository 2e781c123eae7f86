/*
 * Turns each argument into an absolute path, in argument order, skipping any it cannot resolve;
 * relative names are joined to the working folder.
 */
#include "app/command_line.h"

#include "ui/mpris.h"

namespace ax {

std::vector<std::string> CommandLinePaths(std::span<const char* const> arguments,
                                          const std::string& working_folder) {
  std::vector<std::string> paths;
  for (const char* raw : arguments) {
    const std::string argument = raw != nullptr ? raw : "";
    if (argument.empty()) continue;
    if (argument[0] == '/') {
      paths.push_back(argument);
    } else if (argument.rfind("file:", 0) == 0) {
      if (std::optional<std::string> path = PathFromFileUri(argument)) paths.push_back(*path);
    } else if (!working_folder.empty()) {
      // Exactly one slash separates folder and argument, so "/home/a" and "/home/a/" both turn
      // "x.dsf" into "/home/a/x.dsf".
      paths.push_back(working_folder + (working_folder.back() == '/' ? "" : "/") + argument);
    }
  }
  return paths;
}

}  // namespace ax
