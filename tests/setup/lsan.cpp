// Under the leak checker: the font configuration library keeps its caches
// for the life of the process; they are not leaks of this program.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
