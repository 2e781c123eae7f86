// The program's command line: the files and folders to open, as the desktop's Open With (the
// desktop entry's %F) or a shell passes them. There are no options.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace ax {

// Each argument as an absolute path: one beginning with "/" as it is, a "file:" URI as the path
// it names, any other against `working_folder`. Empty arguments, URIs of other schemes or hosts
// and relative paths without a working folder are left out; nothing is checked on disk (adding
// refuses what cannot be played). Pure.
std::vector<std::string> CommandLinePaths(std::span<const char* const> arguments,
                                          const std::string& working_folder);

}  // namespace ax
