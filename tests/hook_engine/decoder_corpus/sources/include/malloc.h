// The little of <malloc.h> that clang's <mm_malloc.h> needs on Windows.
#pragma once
#include <stdlib.h>
extern "C" void* _aligned_malloc(size_t size, size_t alignment);
extern "C" void _aligned_free(void* block);
