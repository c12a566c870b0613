// The little of <stdlib.h> that clang's <immintrin.h> needs; the corpus links no C runtime.
#pragma once
typedef decltype(sizeof 0) size_t;
extern "C" void* malloc(size_t size);
extern "C" void free(void* block);
