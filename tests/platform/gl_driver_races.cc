// ThreadSanitizer reports inside the software GL driver that SDL may load to show a window's
// pixels: its worker threads and the main thread share state in ways the sanitizer cannot see
// through, and none of our code is in those stacks. Linked into the tests that open windows (the
// real program's end-to-end test names the same in tests/app/desktop_races.supp).
extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "race:libgallium\n"
         "race:libLLVM\n";
}
