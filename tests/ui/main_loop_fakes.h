// Fakes of the main loop's two interfaces that log each call, for the tests of the loop's
// model and of what drives it (the desktop's player controls). The window stands at kOrigin
// unless moved.
#pragma once

#include <string>
#include <vector>

#include "ui/main_loop.h"

namespace ax::loop_fakes {

using Log = std::vector<std::string>;
using platform::Point;

// The fake window's screen origin. Tests add it to client coordinates to make screen press
// positions, so client (200, 200) becomes (300, 250).
constexpr Point kOrigin{100, 50};

// Logs window calls into the shared Log in call order, alongside FakePlayer's entries. A test can
// then compare one ordered list covering both interfaces.
class FakeWindow : public MainWindowControl {
 public:
  explicit FakeWindow(Log& log) : log_(log) {}
  // Public so a test can reset or move the window; Origin() reports this value to the model.
  Point origin = kOrigin;
  Point drag;  // how far the next move loop moves the window

  // Calls with no visible effect are not logged, so they never show up in expected logs.
  void EnterEventLoop(std::vector<platform::Accelerator>) override {}
  bool Exists() const override { return true; }
  void* NativeHandle() const override { return nullptr; }
  void Close() override { log_.push_back("close window"); }
  // Applies drag once and then clears it. Only the first move loop after a test sets drag moves
  // the window, and later loops leave origin where it is.
  void RunMoveLoop() override {
    origin = {origin.x + drag.x, origin.y + drag.y};
    drag = {};
  }
  Point Origin() const override { return origin; }
  // The point is logged exactly as the model passes it, so tests see any offset the model applies.
  void ShowPlaylistMenu(Point at) override {
    log_.push_back("menu at " + std::to_string(at.x) + "," + std::to_string(at.y));
  }
  void SetEnabled(bool enabled) override { log_.push_back(enabled ? "enable" : "disable"); }
  void DrawButton(int id, bool hover) override {
    log_.push_back("button " + std::to_string(id) + (hover ? " hover" : " normal"));
  }
  void DrawCloseButton(CloseState state) override {
    // The state is logged as its integer value; the tests expect 1 on hover, 0 on leave and 2 on a
    // press.
    log_.push_back("close mark " + std::to_string(static_cast<int>(state)));
  }
  void BlankTrackDisplay() override { log_.push_back("blank track display"); }
  void ShowCover(const std::string& path) override { log_.push_back("show cover " + path); }
  void RemoveCover() override { log_.push_back("remove cover"); }

 private:
  // A reference to the test-owned log, which must outlive the fake.
  Log& log_;
};

// Logs each player command by name. The queries answer from the public fields below, which a test
// sets before building the model.
class FakePlayer : public PlayerCommands {
 public:
  explicit FakePlayer(Log& log) : log_(log) {}
  int32_t size = 0;
  int32_t page = 0;
  std::string first_cover;

  void StartRun() override { log_.push_back("StartRun"); }
  void ContinueStart() override { log_.push_back("ContinueStart"); }
  void StopRun() override { log_.push_back("StopRun"); }
  void TogglePause() override { log_.push_back("TogglePause"); }
  void NextTrack() override { log_.push_back("NextTrack"); }
  void StopCommand() override { log_.push_back("StopCommand"); }
  void CheckEndOfRun() override { log_.push_back("CheckEndOfRun"); }
  void UpdateProgress() override { log_.push_back("UpdateProgress"); }
  void ShowHandedMessages() override { log_.push_back("ShowHandedMessages"); }
  void WaitForReadingThread() override { log_.push_back("WaitForReadingThread"); }
  int32_t PlaylistSize() const override { return size; }
  int32_t PageIndex() const override { return page; }
  // With an empty playlist no cover path is given, whatever first_cover holds.
  std::string FirstEntryCoverPath() const override { return size > 0 ? first_cover : ""; }
  void DeleteCurrentEntry() override { log_.push_back("DeleteCurrentEntry"); }
  void MoveCurrentEntryUp() override { log_.push_back("MoveCurrentEntryUp"); }
  void MoveCurrentEntryDown() override { log_.push_back("MoveCurrentEntryDown"); }
  void SortByName() override { log_.push_back("SortByName"); }
  void Shuffle() override { log_.push_back("Shuffle"); }
  void EmptyPlaylist() override { log_.push_back("EmptyPlaylist"); }
  void OpenFilesDialog() override { log_.push_back("OpenFilesDialog"); }
  void DropFiles(const std::string& text) override { log_.push_back("DropFiles " + text); }
  void SelectRowAt(int32_t y) override { log_.push_back("SelectRowAt " + std::to_string(y)); }
  void SelectPreviousEntry() override { log_.push_back("SelectPreviousEntry"); }
  void SelectNextEntry() override { log_.push_back("SelectNextEntry"); }
  void PreviousPage() override { log_.push_back("PreviousPage"); }
  void NextPage() override { log_.push_back("NextPage"); }
  // Also resets page to 0, so PageIndex agrees with the logged call if the model asks again.
  void ShowFirstPage() override {
    page = 0;
    log_.push_back("ShowFirstPage");
  }

 private:
  // A reference to the test-owned log, which must outlive the fake.
  Log& log_;
};

}  // namespace ax::loop_fakes
