// The command line's paths, as the desktop's Open With and a shell pass them.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace ax {
namespace {

// Each case feeds its arguments and working folder to CommandLinePaths and compares the whole path
// list, order included.
TEST(CommandLinePaths, EachArgumentMadeAbsolute) {
  struct Case {
    const char* what;
    std::vector<const char*> arguments;
    std::string working_folder;
    std::vector<std::string> paths;
  };
  // The cases show relative paths joined without resolving ".." or ".", file: URIs decoded of %20
  // and kept only for an empty host or localhost, empty arguments dropped, and relative ones
  // dropped too when there is no working folder.
  const Case cases[] = {
      {"absolute paths as they are, in order",
       {"/m/b.dff", "/m/A b/", "/m/a.dsf"},
       "/home/u",
       {"/m/b.dff", "/m/A b/", "/m/a.dsf"}},
      {"relative ones against the working folder",
       {"a.dsf", "../x/B c", "./d.dff"},
       "/home/u",
       {"/home/u/a.dsf", "/home/u/../x/B c", "/home/u/./d.dff"}},
      {"the root as working folder", {"a.dsf"}, "/", {"/a.dsf"}},
      {"file: URIs as their paths",
       {"file:///m/A%20b/a.dsf", "file://localhost/m/c.dff", "file://elsewhere/m/d.dsf"},
       "/home/u",
       {"/m/A b/a.dsf", "/m/c.dff"}},
      {"empty arguments left out", {"", "/m/a.dsf", ""}, "/home/u", {"/m/a.dsf"}},
      {"no working folder: only relative ones are lost",
       {"a.dsf", "/m/b.dsf"},
       "",
       {"/m/b.dsf"}},
      {"none", {}, "/home/u", {}},
  };
  for (const Case& c : cases) {
    // c.what names the case that failed.
    EXPECT_EQ(CommandLinePaths(c.arguments, c.working_folder), c.paths) << c.what;
  }
}

}  // namespace
}  // namespace ax
