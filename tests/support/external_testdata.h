// The sample files of other projects (read only), quirks and all. Their folder is the build's
// AX_EXTERNAL_TESTDATA setting, which ctest hands every test in the environment variable of the
// same name. A clone without that folder still passes its tests: the ones that need the files
// skip, saying how to point the build at them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace axtest {

// The folder from the environment, else `fallback`; empty when it is not an existing folder.
inline std::string ExternalTestdata(const char* fallback = "") {
  const char* env = std::getenv("AX_EXTERNAL_TESTDATA");
  std::string dir = env != nullptr && *env != '\0' ? env : fallback;
  std::error_code error;
  return !dir.empty() && std::filesystem::is_directory(dir, error) ? dir : std::string();
}

inline std::string ExternalTestdataMissing() {
  const char* env = std::getenv("AX_EXTERNAL_TESTDATA");
  return std::string("the external sample files are not there (AX_EXTERNAL_TESTDATA is \"") +
         (env != nullptr ? env : "") +
         "\"): configure the build with -DAX_EXTERNAL_TESTDATA=<folder of the sample files> "
         "to run this test";
}

}  // namespace axtest

// Declares `dir` as the sample files' folder, or skips the calling test when there is none.
#define AX_EXTERNAL_TESTDATA_OR_SKIP(dir, ...)                     \
  const std::string dir = ::axtest::ExternalTestdata(__VA_ARGS__); \
  if (dir.empty()) GTEST_SKIP() << ::axtest::ExternalTestdataMissing()
