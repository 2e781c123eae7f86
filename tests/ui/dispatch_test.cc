/*
 * Checks how Dispatch routes events. An event whose window id matches the given window reaches
 * exactly one WindowBehaviour handler. Recorder turns that call into text, and Dispatch returns
 * whether any handler was called. Events for another window, for window 0, or of type kNone reach
 * no handler and return false.
 */
#include "ui/dispatch.h"

#include <gtest/gtest.h>

namespace ax {
namespace {

using platform::Event;
using platform::EventType;
using platform::Point;

// Recorder logs each call as its name and arguments. Pointer handlers log the point Dispatch was
// given, since Make sets no position on the event.
class Recorder : public WindowBehaviour {
 public:
  std::string log;
  void OnLeftPress(Point at) override { Add("press", at); }
  void OnDoubleClick(Point at) override { Add("double", at); }
  void OnRightPress(Point at) override { Add("right", at); }
  void OnMouseMove(Point at) override { Add("move", at); }
  void OnMouseEnter(int element) override { log += "enter " + std::to_string(element); }
  void OnMouseLeave(int element) override { log += "leave " + std::to_string(element); }
  void OnCommand(int command, Point at) override { Add("command " + std::to_string(command), at); }
  void OnFilesDropped(const std::string& text) override { log += "drop " + text; }
  void OnTimer(int timer) override { log += "timer " + std::to_string(timer); }
  void OnMinimised() override { log += "minimised"; }
  void OnRestored() override { log += "restored"; }
  void OnCloseRequest() override { log += "close"; }
  bool Done() const override { return false; }

 private:
  void Add(const std::string& what, Point at) {
    log += what + " " + std::to_string(at.x) + "," + std::to_string(at.y);
  }
};

// Make fills command, timer and text on every event whatever its type. If a handler read a field
// of another event type, 213, 117 or the text would turn up in a log where the table does not
// expect it.
Event Make(EventType type, int window, int element = 0) {
  Event e;
  e.type = type;
  e.window = window;
  e.element = element;
  e.command = 213;
  e.timer = 117;
  e.text = "/a\n/b";
  return e;
}

TEST(Dispatch, EachEventOfTheWindowReachesItsOneHandlerWithThePressPosition) {
  struct Case {
    Event event;
    std::string log;  // empty: not the window's, nothing called
  };
  const Case cases[] = {
      {Make(EventType::kLeftPress, 20), "press 5,7"},
      {Make(EventType::kLeftDoubleClick, 20), "double 5,7"},
      {Make(EventType::kRightPress, 20), "right 5,7"},
      {Make(EventType::kMouseMove, 20), "move 5,7"},
      {Make(EventType::kMouseEnter, 20, 33), "enter 33"},
      {Make(EventType::kMouseLeave, 20, 30), "leave 30"},
      {Make(EventType::kCommand, 20), "command 213 5,7"},
      {Make(EventType::kFilesDropped, 20), "drop /a\n/b"},
      {Make(EventType::kTimer, 20), "timer 117"},
      {Make(EventType::kMinimised, 20), "minimised"},
      {Make(EventType::kRestored, 20), "restored"},
      {Make(EventType::kCloseRequest, 20), "close"},
      {Make(EventType::kLeftPress, 21), ""},    // another window's
      {Make(EventType::kCloseRequest, 0), ""},  // nobody's
      {Make(EventType::kNone, 20), ""},         // a time-out
  };
  for (const Case& c : cases) {
    // A fresh Recorder per case means each log holds exactly one call or nothing.
    Recorder r;
    // 20 is the window being dispatched for, and {5, 7} is the position passed to pointer
    // handlers. The boolean result must agree with whether the log is non-empty.
    EXPECT_EQ(Dispatch(c.event, 20, {5, 7}, r), !c.log.empty()) << c.log;
    EXPECT_EQ(r.log, c.log);
  }
}

}  // namespace
}  // namespace ax
