// Under the leak checker: the font configuration library keeps its caches
// for the life of the process; they are not leaks of this program.
extern "C" const char* LsanDefaultSuppressions();
extern "C" const char* LsanDefaultSuppressions() { return "leak:libfontconfig\n"; }
