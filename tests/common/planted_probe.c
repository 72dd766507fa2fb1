/* A library that lies beside the test program, where a planted DLL would lie. */
__declspec(dllexport) int vcPlantedProbe(void) { return 42; }
