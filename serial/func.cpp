/*
 * Builds the base state of each call; direction starts as reply (0) until set.
 */
#include "serial/func.h"

CZTFunc::CZTFunc(uint32_t callCode, uint32_t key, uint32_t scrambleFlag)
    : WireClass(SectionTag('f', 'o')), code(callCode), scramble(scrambleFlag), requestKey(key) {}
