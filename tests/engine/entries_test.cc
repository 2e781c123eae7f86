/*
 * Checks that binding the stream library's operations stores a looked-up address in its matching
 * entry, leaves entries whose lookup returned null empty, and leaves another library's entries
 * untouched.
 */
#include "engine/entries.h"

#include <gtest/gtest.h>

#include <string>

namespace ax {
namespace {

int32_t FakeErrorGetCode() {
  return 7;
}

TEST(BindEngineOperations, StoresEachAddressInItsOwnEntryAndLeavesMissingOnesEmpty) {
  EngineEntries entries;
  BindEngineOperations(
      EngineLibrary::kStream,
      [](const char* name) -> void* {
        // The lookup knows only this one name and answers null for every other name it is asked.
        return std::string(name) == "Tarn_ErrorGetCode" ? reinterpret_cast<void*>(&FakeErrorGetCode)
                                                        : nullptr;
      },
      entries);
  ASSERT_NE(entries.Tarn_ErrorGetCode, nullptr);
  // Calling through the entry reaches the fake, so the address went to the right field with a
  // usable type.
  EXPECT_EQ(entries.Tarn_ErrorGetCode(), 7);
  EXPECT_EQ(entries.Tarn_Init, nullptr);
  EXPECT_EQ(entries.Tarn_ChannelGetData, nullptr);
  EXPECT_EQ(entries.Fell_ASIO_Init, nullptr);  // another library's entries are not touched
}

}  // namespace
}  // namespace ax
