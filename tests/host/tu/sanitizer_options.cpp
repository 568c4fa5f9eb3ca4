// The sanitized build: allocation stacks unwound in full in this test
// program (it opens sound devices), so that the sound libraries' own leaks
// are matched by module in .ci/lsan.supp.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
