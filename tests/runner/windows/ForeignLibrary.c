/* A DLL of the tests' own that is no part of the system: the plug-in that imports it must be
 * refused before any runner loads it. */
__declspec(dllexport) int trelvik_test_foreign_value(void) { return 0; }
