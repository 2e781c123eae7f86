// The player's view of the engine libraries (engine/entries.h) checked against the libraries'
// own headers, when this file compiles: every entry's type, the device info record's layout,
// and every number the player passes. The player includes none of these headers itself, so a
// change on one side that the other did not follow is found here, not as a crash.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/entries.h"
#include "engine/errors.h"
#include "libs/fell/fell.h"
#include "libs/scree/scree.h"
#include "libs/tarn/tarn.h"

namespace ax {
namespace {

// An entry's type with the player's own record types replaced by the header's, parameter by
// parameter, so that the whole signature can be compared in one go.
template <typename T>
struct AsInHeader {
  using type = T;
};
template <>
struct AsInHeader<FellDeviceInfo*> {
  using type = ::FellDeviceInfo*;
};
template <typename R, typename... Args>
struct AsInHeader<R (*)(Args...)> {
  using type = typename AsInHeader<R>::type (*)(typename AsInHeader<Args>::type...);
};

#define AX_CHECK_ENTRY(library, name)                                                     \
  static_assert(                                                                          \
      std::is_same_v<AsInHeader<decltype(EngineEntries::name)>::type, decltype(&::name)>, \
      #name ": the entry's type is not the one its library's header declares");
AX_ENGINE_OPERATIONS(AX_CHECK_ENTRY)
#undef AX_CHECK_ENTRY

static_assert(std::is_same_v<FellAsioProc, ::FellAsioProc>);
static_assert(sizeof(FellDeviceInfo) == sizeof(::FellDeviceInfo));
static_assert(offsetof(FellDeviceInfo, name) == offsetof(::FellDeviceInfo, name));
static_assert(offsetof(FellDeviceInfo, driver) == offsetof(::FellDeviceInfo, driver));

// The numbers the player passes, where a header defines them.
static_assert(kProbeStreamFlags == (SCREE_UNICODE | SCREE_DECODE));
static_assert((kRawDsdStreamFlags & SCREE_RAW) != 0 && (kProbeStreamFlags & SCREE_RAW) == 0);
static_assert(kAttribNominalFrequency == TARN_ATTRIB_FREQ);
static_assert(kAttribDsdRate == TARN_ATTRIB_DSDRATE);
static_assert(kConfigBuffer == TARN_CONFIG_BUFFER);
static_assert(kConfigUnicode == TARN_CONFIG_UNICODE);
static_assert(kConfigDsdFrequency == TARN_CONFIG_DSD_FREQ);
static_assert(kOutputInitThread == FELL_INIT_THREAD);
static_assert(kResetDisable == FELL_RESET_DISABLE);
static_assert(kResetUnjoin == FELL_RESET_UNJOIN);
static_assert(kResetUnpause == FELL_RESET_UNPAUSE);
static_assert(kDsdChannelFormat == FELL_FORMAT_DSD);

// The error codes: the stream engine's numbering is the one definition; the output library's
// codes are its own names for the same numbers.
static_assert(static_cast<int>(FELL_OK) == TARN_OK);
static_assert(static_cast<int>(FELL_ERROR_MEM) == TARN_ERROR_MEM);
static_assert(static_cast<int>(FELL_ERROR_DRIVER) == TARN_ERROR_DRIVER);
static_assert(static_cast<int>(FELL_ERROR_FORMAT) == TARN_ERROR_FORMAT);
static_assert(static_cast<int>(FELL_ERROR_INIT) == TARN_ERROR_INIT);
static_assert(static_cast<int>(FELL_ERROR_START) == TARN_ERROR_START);
static_assert(static_cast<int>(FELL_ERROR_ALREADY) == TARN_ERROR_ALREADY);
static_assert(static_cast<int>(FELL_ERROR_ILLPARAM) == TARN_ERROR_ILLPARAM);
static_assert(static_cast<int>(FELL_ERROR_DEVICE) == TARN_ERROR_DEVICE);
static_assert(static_cast<int>(FELL_ERROR_FREQ) == TARN_ERROR_FREQ);
static_assert(static_cast<int>(FELL_ERROR_NOTAVAIL) == TARN_ERROR_NOTAVAIL);
static_assert(static_cast<int>(FELL_ERROR_TIMEOUT) == TARN_ERROR_TIMEOUT);
static_assert(static_cast<int>(FELL_ERROR_UNKNOWN) == TARN_ERROR_UNKNOWN);
static_assert(kOutputChannels == FELL_OUTPUT_CHANNELS);
static_assert(kFellDeviceHolderSelector == FELL_FUTURE_DEVICE_HOLDER);

// The player's sentences (engine/errors.cc) are keyed by number: every code the libraries give
// has its own sentence, none falls to the numbered form, so a code renumbered on one side shows.
// (Code 5, a dead handle, is the one without a sentence: the player never passes one.)
TEST(EngineAbi, EveryErrorCodeOfTheLibrariesHasItsSentence) {
  const int32_t codes[] = {TARN_OK,
                           TARN_ERROR_MEM,
                           TARN_ERROR_FILEOPEN,
                           TARN_ERROR_DRIVER,
                           TARN_ERROR_FORMAT,
                           TARN_ERROR_INIT,
                           TARN_ERROR_START,
                           TARN_ERROR_ALREADY,
                           TARN_ERROR_NOCHAN,
                           TARN_ERROR_ILLPARAM,
                           TARN_ERROR_DEVICE,
                           TARN_ERROR_FREQ,
                           TARN_ERROR_FILEFORM,
                           TARN_ERROR_NOTAVAIL,
                           TARN_ERROR_TIMEOUT,
                           TARN_ERROR_FILEFORMAT,
                           TARN_ERROR_CODEC,
                           TARN_ERROR_UNKNOWN};
  for (int32_t code : codes) {
    EXPECT_NE(EngineErrorText(code), "Error code #" + std::to_string(code)) << code;
  }
  EXPECT_EQ(EngineErrorText(TARN_ERROR_HANDLE), "Error code #5");
}

// The binding table asks each library for exactly the names of the list above, in its order;
// each of those names is one the library's header declares (else this file would not compile).
TEST(EngineAbi, TheBindingTableAsksEachLibraryForItsHeadersNamesInListOrder) {
  struct Expected {
    EngineLibrary library;
    std::vector<std::string> names;
  };
  std::vector<Expected> expected = {
      {EngineLibrary::kStream, {}}, {EngineLibrary::kOutput, {}}, {EngineLibrary::kDecoder, {}}};
#define AX_NAME(library, name) \
  expected[static_cast<size_t>(EngineLibrary::library)].names.push_back(#name);
  AX_ENGINE_OPERATIONS(AX_NAME)
#undef AX_NAME
  for (const Expected& e : expected) {
    std::vector<std::string> asked;
    EngineEntries entries;
    BindEngineOperations(
        e.library,
        [&asked](const char* name) -> void* {
          asked.push_back(name);
          return nullptr;
        },
        entries);
    EXPECT_EQ(asked, e.names);
  }
}

}  // namespace
}  // namespace ax
