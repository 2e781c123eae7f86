// What the tests of the real main window share: one X session for the whole test program (its own
// Xvfb and openbox: starting them is the slow part), the display opened on it and the player's
// fonts, and the pixels of a surface as the window presents them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/display.h"
#include "tests/platform/x_session.h"
#include "ui/fonts.h"
#include "ui/layout.h"
#include "ui/main_window.h"

namespace ax {

class WindowTest : public ::testing::Test {
 protected:
  // The session on a 1024 x `screen_height` screen; when it cannot start, every test fails in
  // SetUp with its error.
  static void StartSession(int screen_height) {
    alarm(300);  // a hung test ends itself (and its X server with it)
    session_ = new axtest::XSession(1024, screen_height);
    if (!session_->ok()) return;
    display_ = platform::Display::Open().release();
    axtest::PinLoadedLibraries();
    fonts_ = new Fonts(LoadFonts());
  }
  static void EndSession() {
    axtest::PinLoadedLibraries();
    delete fonts_;
    delete display_;
    delete session_;
  }

  void SetUp() override {
    ASSERT_TRUE(session_->ok()) << session_->error();
    ASSERT_NE(display_, nullptr);
  }

  // The pixels of a surface in the window's framebuffer.
  static canvas::Bitmap Region(MainWindow& w, int id) {
    return canvas::Crop(w.window()->framebuffer(), layout::RectOf(id));
  }

  static inline axtest::XSession* session_ = nullptr;
  static inline platform::Display* display_ = nullptr;
  static inline Fonts* fonts_ = nullptr;
};

}  // namespace ax
