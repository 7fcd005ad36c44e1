// What the leak checker is to leave out, built into every sanitized program (platform/CMakeLists.txt
// makes each one that links this library take it): its own place, not a file to pass along, so a
// test program run by hand is checked as ./run checks it.

#if defined(__SANITIZE_ADDRESS__)
// cairo's and fontconfig's font caches live until the process ends and are never handed back:
// cairo's hand-back asserts that no font is held, and at the close one may still be (canvas.h).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libcairo.so\n"; }
#endif
