// Sanitizer settings of the desktop tests.
//
// The desktop tests run SDL, X11 and D-Bus threads that are still alive when the process ends;
// LeakSanitizer's end-of-process thread stop then sometimes crashes in its tracer under load
// ("Tracer caught signal 11") and fails a test that passed. Leak checking of our own code is
// done by every test that opens no display; here it is switched off.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

// Thread-sanitizer reports inside the software GL driver that SDL may load to show a window's
// pixels (the same ones the end-to-end test sets aside in tests/app/desktop_races.supp): the
// driver's worker threads and the main thread share state in ways the sanitizer cannot see
// through, and under load a window's first present reports a race between the driver's own
// mutex calls. None of our code is in those stacks but the present that enters the driver.
extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "race:libgallium\n"
         "race:libLLVM\n";
}
