/* A small library for the dynamic-library tests. */
__attribute__((visibility("default"))) int tez_fixture_answer(void) { return 42; }
