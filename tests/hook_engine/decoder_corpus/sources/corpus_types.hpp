// Fixed-width types and the one out-of-line call every corpus function makes: a function that
// calls nothing needs no stack frame and gets no entry in the exception table, so the listing
// would never see it.
#pragma once

typedef signed char i8;
typedef unsigned char u8;
typedef short i16;
typedef unsigned short u16;
typedef int i32;
typedef unsigned int u32;
typedef long long i64;
typedef unsigned long long u64;

#define CORPUS_EXPORT extern "C" __declspec(dllexport)

extern "C" void corpus_observe(const void* value);
