// Code around the vector work, as a game has it: jump tables, RIP-relative constants and tables,
// direct, indirect and tail calls, recursion, 8/16/64-bit integer forms, atomics and string moves.
#include <immintrin.h>

#include "corpus_types.hpp"

namespace {

// total_weight indexes this table with kind & 15, so any kind lands within its 16 entries.
const float curve[16] = {0.0f, 0.1f, 0.3f, 0.6f, 1.0f, 1.5f, 2.1f, 2.8f,
                         3.6f, 4.5f, 5.5f, 6.6f, 7.8f, 9.1f, 10.5f, 12.0f};
const u64 primes[8] = {2, 3, 5, 7, 11, 13, 17, 19};
// name_of reads this table only for kinds below 6; any other kind gets "unknown".
const char* const names[6] = {"sword", "shield", "potion", "arrow", "ring", "scroll"};
// Declared volatile so that each interlocked update in bump works on the value in memory.
volatile long counter;
float tuning = 1.25f;

// Kinds outside 0 to 9 price at 0. noinline keeps every call from total_price a real call.
__declspec(noinline) int price_of(int kind, int level) {
    switch (kind) {
    case 0: return 10 * level;
    case 1: return 15 * level + 3;
    case 2: return 7;
    case 3: return level * level;
    case 4: return 250 + level;
    case 5: return 40 - level;
    case 6: return level << 4;
    case 7: return level / 3;
    case 8: return -level;
    case 9: return level ^ 0x55;
    default: return 0;
    }
}

// Only kinds 10 to 16 have fixed weights. Any other kind returns the writable global tuning.
__declspec(noinline) float weight_of(int kind) {
    switch (kind) {
    case 10: return 1.5f;
    case 11: return 2.25f;
    case 12: return 0.125f;
    case 13: return 9.0f;
    case 14: return 3.5f;
    case 15: return 0.75f;
    case 16: return 4.0f;
    default: return tuning;
    }
}

typedef int (*Handler)(int);
int on_buy(int x) { return x + 1; }
int on_sell(int x) { return x - 1; }
int on_drop(int x) { return x * 2; }
// dispatch calls through this table. For example, action 4 picks on_sell, which returns value - 1.
Handler handlers[3] = {on_buy, on_sell, on_drop};

}  // namespace

CORPUS_EXPORT int total_price(const int* kinds, const int* levels, int n) {
    int total = 0;
    for (int i = 0; i < n; ++i) total += price_of(kinds[i], levels[i]);
    corpus_observe(&total);
    return total;
}

CORPUS_EXPORT float total_weight(const int* kinds, int n) {
    float total = 0;
    for (int i = 0; i < n; ++i) total += weight_of(kinds[i]) * curve[kinds[i] & 15];
    corpus_observe(&total);
    return total;
}

CORPUS_EXPORT int dispatch(int action, int value) {
    int result = handlers[action % 3](value);
    corpus_observe(&result);
    return result;
}

CORPUS_EXPORT const char* name_of(unsigned kind) {
    const char* name = kind < 6 ? names[kind] : "unknown";
    corpus_observe(name);
    return name;
}

CORPUS_EXPORT u64 prime_hash(const u8* data, int n) {
    u64 hash = 0xcbf29ce484222325ull;
    // Each byte is xored into the hash, the result is multiplied, and then the table prime chosen
    // by the byte's low three bits is added.
    for (int i = 0; i < n; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull + primes[data[i] & 7];
    corpus_observe(&hash);
    return hash;
}

CORPUS_EXPORT int fibonacci(int n) {
    // Plain double recursion: fibonacci(3) is fibonacci(2) + fibonacci(1) = 1 + 1 = 2. A negative
    // n returns n itself.
    int result = n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2);
    corpus_observe(&result);
    return result;
}

CORPUS_EXPORT long bump(long by) {
    // Returns the counter's value from before the add. Example: with the counter at 5 and by 3,
    // before is 5 and the counter becomes 8. The compare-exchange swaps only when the counter
    // equals 3, so nothing changes, and the increment leaves 9.
    long before = _InterlockedExchangeAdd(&counter, by);
    _InterlockedCompareExchange(&counter, before, by);
    _InterlockedIncrement(&counter);
    corpus_observe(&before);
    return before;
}

CORPUS_EXPORT short narrow_math(short a, short b, signed char c, unsigned short d) {
    short r = static_cast<short>(a * b + c);
    // d | 1 keeps the divisor odd and nonzero. Example: a=3, b=4, c=2, d=0 gives 14, then 14/1 =
    // 14, then 14<<2 = 56, then 56>>3 = 7.
    r = static_cast<short>(r / (d | 1));
    r = static_cast<short>(r << (c & 7));
    // Casting to unsigned short first makes the shift bring in zero bits instead of copies of the
    // sign bit.
    r = static_cast<short>((unsigned short)r >> 3);
    corpus_observe(&r);
    return r;
}

CORPUS_EXPORT i64 wide_math(i64 a, i64 b, u64 c) {
    i64 r = a / (b | 1) + static_cast<i64>(c % 1000003ull);
    r += (a > b) ? a : b;
    // c | 1 keeps the argument of __builtin_ctzll nonzero.
    r += static_cast<i64>(__builtin_bswap64(c)) + __builtin_popcountll(c) + __builtin_ctzll(c | 1);
    corpus_observe(&r);
    return r;
}

CORPUS_EXPORT void copy_records(u8* out, const u8* in, int n) {
    u8* to = out;
    const u8* from = in;
    size_t count = static_cast<size_t>(n);
    // Copies n bytes from in to out, which leaves to just past the copy. rep stosb then writes 16
    // zero bytes after it, so out needs room for n + 16 bytes.
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    count = 16;
    __asm__ volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(0) : "memory");
    corpus_observe(out);
}

CORPUS_EXPORT double polynomial(double x) {
    static const double coefficients[] = {1.0, -0.5, 0.25, -0.125, 0.0625, -0.03125};
    double sum = 0;
    // Horner's rule, starting from the highest coefficient: x = 0 gives 1.0.
    for (int i = 5; i >= 0; --i) sum = sum * x + coefficients[i];
    corpus_observe(&sum);
    return sum;
}

CORPUS_EXPORT int find_first(const int* a, int value, int n) {
    for (int i = 0; i < n; ++i) {
        if (a[i] == value) {
            corpus_observe(a + i);
            return i;
        }
    }
    // Returns -1 when the value is absent, and also whenever n is zero or negative.
    return -1;
}

CORPUS_EXPORT u64 timestamp_mix() {
    // Reads the processor's time-stamp counter, so the result differs from call to call.
    u64 t = __rdtsc();
    corpus_observe(&t);
    return t ^ (t >> 7);
}
