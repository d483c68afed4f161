/* The VST 3 declarations compile as C11 with the same layout. */
#include "abi_layout.inc"

/* Gives the translation unit one symbol so the test links it in. */
int vst3AbiCheckedInC(void) {
  return (int)sizeof(struct Steinberg_Vst_ProcessData);
}
