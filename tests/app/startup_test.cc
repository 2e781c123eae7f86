// The start-up flow with the real engine libraries in a private folder, and scripted windows
// and system facts in place of the screen and the machine.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/carried_libraries.h"
#include "tests/app/temp_folder.h"

namespace ax {
namespace {

// Query returns whatever facts holds, so a test can change facts_ between starts; the default
// values pass the start-up checks and serve as the "enough" case later.
class FixedFacts : public SystemFactsSource {
 public:
  SystemFacts facts{8, 8, 16'000'000'000, 8'000'000'000};
  SystemFacts Query() override { return facts; }
};

// Keeps every shown message in the order it came.
class RecordingSink : public MessageSink {
 public:
  std::vector<Message> shown;
  void Show(const Message& message) override { shown.push_back(message); }
};

// Plays the user's part: how the splash ends, and what each window answers. The device window
// lists through the real output library and picks the device with the given number.
class ScriptedUi : public StartupUi {
 public:
  SplashEnd splash_end = SplashEnd::kTimer;
  std::optional<uint32_t> pick_device = 0;  // nothing: left with Escape
  std::optional<uint8_t> cover_answer = 1;  // nothing: left with Escape
  // Each hook pushes its own label, so a test can compare the full sequence of hooks the flow
  // called.
  std::vector<std::string> calls;

  void LoadFonts() override { calls.push_back("fonts"); }
  void OpenSplash() override { calls.push_back("splash"); }
  SplashEnd WaitSplashAndClose() override {
    calls.push_back("wait");
    return splash_end;
  }
  // Gives nullopt both when the user left with Escape and when the real library has no name for
  // that number; otherwise the index is narrowed to uint8_t and the rates come from probing the
  // device.
  std::optional<DeviceEntry> ChooseAudioDevice(const EngineEntries& engine) override {
    calls.push_back("device window");
    if (!pick_device) return std::nullopt;
    std::optional<std::u16string> name = QueryDeviceName(engine, *pick_device);
    if (!name) return std::nullopt;
    return DeviceEntry{static_cast<uint8_t>(*pick_device), *name,
                       ProbeDeviceRates(engine, *pick_device).rates};
  }
  // The mode passed in is ignored; the answer alone decides the cover mode, so the default 1 shows
  // up as "main window 1".
  std::optional<uint8_t> EditOptions(uint8_t cover_mode) override {
    calls.push_back("options window");
    return cover_answer;
  }
  void OpenMainWindow(uint8_t cover_mode, const PlaybackFlags&) override {
    // The label carries the cover mode, so tests can see which mode the flow settled on.
    calls.push_back("main window " + std::to_string(cover_mode));
  }
  void TakePendingEvents() override { calls.push_back("drain"); }
};

using Calls = std::vector<std::string>;

class StartupTest : public ::testing::Test {
 protected:
  // The lambdas capture this, so changes to processes_ or fail_allocation_ made after construction
  // take effect on the next Start.
  StartupTest() {
    env_.facts = &facts_;
    env_.process_names = [this] { return processes_; };
    env_.messages = &sink_;
    env_.ui = &ui_;
    env_.app_data_folder = home_.path();
    env_.settings_folder = program_folder_.path();
    env_.carried_libraries = carried_;
    // Every requested size is recorded, even when the allocation is made to fail; a failure
    // returns an empty ZeroedBlock.
    env_.allocate_buffer = [this](size_t size) {
      allocations_.push_back(size);
      if (fail_allocation_) return ZeroedBlock{};
      // A small stand-in block: the flow only keeps it.
      return AllocateZeroedBlock(16);
    };
  }

  // Each call builds a fresh ShellState, so only the files on disk carry over between starts; the
  // fields the tests need are copied out before the state is destroyed on return.
  StartupOutcome Start() {
    ShellState state;
    StartupOutcome outcome = RunStartup(state, env_);
    last_device_ = state.saved_device;
    last_cover_mode_ = state.cover_mode;
    last_device_index_ = state.device_index;
    // Registration counts only if looking up each name gives back the address of the real
    // function.
    procedures_registered_ = state.procedures.FindOutputCallback("AsioProc()") == &AsioProc &&
                             state.procedures.FindReadingThread("AudioThread()") == &AudioThread;
    const Pipeline& p = state.pipeline;
    // True only when the pipeline points at the state's own engine, semaphore and three buffers,
    // the semaphore starts at 0, no tracks are queued, the limits hold the expected sizes and the
    // reading thread is set below normal priority.
    pipeline_wired_ = p.engine == &state.engine && p.pacing == state.pacing.get() &&
                      p.pacing != nullptr && p.pacing->Value() == 0 &&
                      p.reader_buffer == state.reader_buffer.data.get() &&
                      p.a.data == state.output_buffer_a.data.get() &&
                      p.b.data == state.output_buffer_b.data.get() && p.a.data != nullptr &&
                      p.track_read_limit == 81'607'680 && p.track_area_size == 86'929'920 &&
                      p.tracks.QueuedCount() == 0 &&
                      state.reading_thread_priority == platform::ThreadPriority::kBelowNormal;
    return outcome;
  }

  // The settings file lives in program_folder_, which the fixture passes as the settings folder.
  std::string SettingsPath() const { return program_folder_.path() + kSettingsFileName; }

  std::array<CarriedLibrary, 3> carried_ = CarriedEngineLibraries();
  testing::TempFolder home_;
  testing::TempFolder program_folder_;
  FixedFacts facts_;
  RecordingSink sink_;
  ScriptedUi ui_;
  // One entry named "Ardent-X" lets the start go on; the early-end cases add a second copy or drop
  // it.
  std::vector<std::string> processes_ = {"bash", "Ardent-X"};
  std::vector<size_t> allocations_;
  bool fail_allocation_ = false;
  StartupEnvironment env_;
  DeviceEntry last_device_;
  uint8_t last_cover_mode_ = 0;
  uint8_t last_device_index_ = 0;
  bool procedures_registered_ = false;
  bool pipeline_wired_ = false;
};

// The exact bytes a save writes for the virtual device: four leading bytes, the device name with a
// zero byte after each character, then the trailing bytes.
const std::vector<uint8_t> kVirtualDeviceSettings = [] {
  std::vector<uint8_t> bytes = {0x2C, 0x62, 0x34, 0x01};
  for (char c : std::string("Virtual DSD output")) bytes.insert(bytes.end(), {uint8_t(c), 0});
  bytes.insert(bytes.end(), {0x0D, 0x00, 0x0A, 0x00, 0, 1, 1, 1, 1, 0, 0xFF});
  return bytes;
}();

// The first start finds no file, opens both windows and saves; the second, with the same folders,
// reads the file, finds the device again and goes straight to the main window.
TEST_F(StartupTest, FirstRunConfiguresAndSavesSecondRunFindsTheDeviceAgain) {
  EXPECT_EQ(Start(), StartupOutcome::kReady);
  EXPECT_EQ(ui_.calls, (Calls{"fonts", "splash", "wait", "device window", "options window",
                              "main window 1", "drain"}));
  EXPECT_EQ(testing::ReadFile(SettingsPath()), kVirtualDeviceSettings);
  // One request for each of the three buffers, all of the same size.
  EXPECT_EQ(allocations_, (std::vector<size_t>{553'528'320, 553'528'320, 553'528'320}));
  EXPECT_TRUE(sink_.shown.empty());
  EXPECT_TRUE(procedures_registered_);
  EXPECT_TRUE(pipeline_wired_) << "the pipeline holds the buffers, the semaphore and the engine";

  ui_.calls.clear();
  EXPECT_EQ(Start(), StartupOutcome::kReady);
  EXPECT_EQ(ui_.calls, (Calls{"fonts", "splash", "wait", "main window 1", "drain"}));
  EXPECT_EQ(last_device_, (DeviceEntry{0, u"Virtual DSD output", {1, 1, 1, 1}}));
  EXPECT_EQ(last_cover_mode_, 1);
}

// Space on a first run goes to the main window with cover mode 0; Enter opens the windows even
// though the saved device is found.
TEST_F(StartupTest, TheSplashDecidesOverTheSettings) {
  struct Case {
    const char* what;
    bool settings_present;
    SplashEnd end;
    Calls calls;
  };
  const Case cases[] = {
      {"Space on a first run skips the windows",
       false,
       SplashEnd::kSkip,
       {"fonts", "splash", "wait", "main window 0", "drain"}},
      {"Enter with the device found opens them",
       true,
       SplashEnd::kForce,
       {"fonts", "splash", "wait", "device window", "options window", "main window 1", "drain"}},
  };
  for (const Case& c : cases) {
    // Removed first so a file written by an earlier case cannot change the next one.
    std::filesystem::remove(SettingsPath());
    if (c.settings_present) testing::WriteFile(SettingsPath(), kVirtualDeviceSettings);
    ui_.calls.clear();
    ui_.splash_end = c.end;
    EXPECT_EQ(Start(), StartupOutcome::kReady) << c.what;
    EXPECT_EQ(ui_.calls, c.calls) << c.what;
  }
  // After Space on a first run nothing was chosen and nothing saved.
  ui_.splash_end = SplashEnd::kSkip;
  std::filesystem::remove(SettingsPath());
  Start();
  EXPECT_EQ(last_device_, DeviceEntry{});
  EXPECT_EQ(last_device_index_, 0);
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

// Both altered files fail to match what the real library reports, so the windows open again and
// the save rewrites the file to the expected bytes.
TEST_F(StartupTest, ChangedRatesOrAnUnknownDeviceOpenTheWindows) {
  std::vector<uint8_t> fewer_rates = kVirtualDeviceSettings;
  fewer_rates[fewer_rates.size() - 5] = 0;  // 11.2896 MHz stored as unsupported
  std::vector<uint8_t> other_name = kVirtualDeviceSettings;
  // Index 4 is the first name byte after the four leading bytes, so the stored name no longer
  // matches the device's.
  other_name[4] = 'v';
  for (const std::vector<uint8_t>& bytes : {fewer_rates, other_name}) {
    testing::WriteFile(SettingsPath(), bytes);
    ui_.calls.clear();
    EXPECT_EQ(Start(), StartupOutcome::kReady);
    EXPECT_EQ(ui_.calls, (Calls{"fonts", "splash", "wait", "device window", "options window",
                                "main window 1", "drain"}));
    EXPECT_EQ(testing::ReadFile(SettingsPath()), kVirtualDeviceSettings);
  }
}

// Escape in the device window ends the start before the options window; Escape in the options
// window ends it too.
TEST_F(StartupTest, LeavingAWindowEndsTheStartWithoutSaving) {
  ui_.pick_device.reset();
  EXPECT_EQ(Start(), StartupOutcome::kSetupAbandoned);
  EXPECT_EQ(ui_.calls, (Calls{"fonts", "splash", "wait", "device window"}));

  ui_.pick_device = 0;
  ui_.cover_answer.reset();
  EXPECT_EQ(Start(), StartupOutcome::kSetupAbandoned);
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
  // No allocation in either abandoned start: buffers are asked for only after the windows succeed.
  EXPECT_TRUE(allocations_.empty());
  EXPECT_TRUE(sink_.shown.empty());
}

// Each case must end before any window, show exactly the listed texts, and leave the checked
// folder under the app-data folder uncreated.
TEST_F(StartupTest, EarlyEndsShowTheirMessageAndInstallNothing) {
  struct Case {
    const char* what;
    SystemFacts facts;
    std::vector<std::string> processes;
    StartupOutcome outcome;
    std::vector<std::string> texts;
  };
  const SystemFacts enough = facts_.facts;
  const Case cases[] = {
      {"one processor",
       {1, 1, enough.total_memory, enough.available_memory},
       {"Ardent-X"},
       StartupOutcome::kSlowSystem,
       {"Slow system #B (CPU count)"}},
      {"little memory",
       {8, 8, 1'000'000'000, 500'000'000},
       {"Ardent-X"},
       StartupOutcome::kSlowSystem,
       {"Slow system #C (memory status)"}},
      {"second copy", enough, {"Ardent-X", "Ardent X"}, StartupOutcome::kNotSoleCopy, {}},
      {"another name", enough, {"player"}, StartupOutcome::kNotSoleCopy, {}},
  };
  // The desktop's name is taken only by the one copy that goes on.
  int guard_passed = 0;
  // Counts the starts that got past the single-copy guard.
  env_.after_guard = [&] { ++guard_passed; };
  for (const Case& c : cases) {
    facts_.facts = c.facts;
    processes_ = c.processes;
    sink_.shown.clear();
    ui_.calls.clear();
    EXPECT_EQ(Start(), c.outcome) << c.what;
    std::vector<std::string> texts;
    for (const Message& m : sink_.shown) texts.push_back(m.text);
    EXPECT_EQ(texts, c.texts) << c.what;
    EXPECT_TRUE(ui_.calls.empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(home_.path() + "Marwenholt")) << c.what;
  }
  // None of the four cases reached the guard; the one start below with a single "Ardent-X" and
  // enough resources passes it once.
  EXPECT_EQ(guard_passed, 0);
  processes_ = {"Ardent-X"};
  facts_.facts = enough;
  Start();
  EXPECT_EQ(guard_passed, 1);
}

// A failed allocation ends the start as a slow system with the memory text as the only message.
TEST_F(StartupTest, BuffersThatCannotBeHadEndTheStartWithTheMemoryMessage) {
  fail_allocation_ = true;
  EXPECT_EQ(Start(), StartupOutcome::kSlowSystem);
  ASSERT_EQ(sink_.shown.size(), 1u);
  EXPECT_EQ(sink_.shown[0].text, "Slow system #C (memory status)");
  // The main window came first (the buffers are allocated after its fade-in); no drain follows.
  EXPECT_EQ(ui_.calls.back(), "main window 1");
}

}  // namespace
}  // namespace ax
