// Loops the compiler vectorizes: arithmetic, reductions, conversions, gathers through index
// arrays, conditional (masked) stores and shuffles, over every element type, each ending in a
// call so that it gets a stack frame.
#include "corpus_types.hpp"

namespace {

template <typename T>
void add_arrays(T* out, const T* a, const T* b, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];
    corpus_observe(out);
}

// Types narrower than int compute in int and truncate on the store: a u8 200 with scale 2 and
// offset 0 stores 400 mod 256 = 144.
template <typename T>
void scale_and_offset(T* out, const T* a, T scale, T offset, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] * scale + offset;
    corpus_observe(out);
}

template <typename T>
T sum_of(const T* a, int n) {
    // Accumulates in T, so integer sums wrap at T's width; for u8, 200 + 100 gives 44.
    T sum = 0;
    for (int i = 0; i < n; ++i) sum += a[i];
    corpus_observe(&sum);
    return sum;
}

template <typename T>
T dot(const T* a, const T* b, int n) {
    T sum = 0;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    corpus_observe(&sum);
    return sum;
}

template <typename T>
T largest(const T* a, int n) {
    // Reads a[0] before the loop, so n must be at least 1; with n = 1 the loop does not run.
    T best = a[0];
    for (int i = 1; i < n; ++i) best = a[i] > best ? a[i] : best;
    corpus_observe(&best);
    return best;
}

template <typename T>
void clamp_all(T* a, T low, T high, int n) {
    // Values below low become low and values above high become high; a float NaN fails both tests
    // and passes through unchanged.
    for (int i = 0; i < n; ++i) a[i] = a[i] < low ? low : (a[i] > high ? high : a[i]);
    corpus_observe(a);
}

template <typename T>
void absolute(T* out, const T* a, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] < 0 ? -a[i] : a[i];
    corpus_observe(out);
}

template <typename T>
void gather(T* out, const T* table, const int* index, int n) {
    for (int i = 0; i < n; ++i) out[i] = table[index[i]];
    corpus_observe(out);
}

template <typename T>
void gather64(T* out, const T* table, const i64* index, int n) {
    for (int i = 0; i < n; ++i) out[i] = table[index[i]];
    corpus_observe(out);
}

template <typename T>
void scatter(T* table, const T* values, const int* index, int n) {
    // When indexes repeat, the later element's value is the one left in table.
    for (int i = 0; i < n; ++i) table[index[i]] = values[i];
    corpus_observe(table);
}

template <typename T>
void store_where_positive(T* out, const T* a, const T* b, int n) {
    for (int i = 0; i < n; ++i) {
        // Elements where a is not positive keep whatever out already held.
        if (a[i] > 0) out[i] = a[i] * b[i];
    }
    corpus_observe(out);
}

template <typename T>
void select(T* out, const T* a, const T* b, const T* c, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] < b[i] ? c[i] : a[i];
    corpus_observe(out);
}

template <typename T>
void reverse(T* out, const T* a, int n) {
    // out[0] reads a[n - 1]; if out and a overlapped, the later reads would see values already
    // reversed.
    for (int i = 0; i < n; ++i) out[i] = a[n - 1 - i];
    corpus_observe(out);
}

template <typename T>
void interleave(T* out, const T* a, const T* b, int n) {
    for (int i = 0; i < n; ++i) {
        // out needs 2n elements: a[i] goes to the even slots and b[i] to the odd ones.
        out[2 * i] = a[i];
        out[2 * i + 1] = b[i];
    }
    corpus_observe(out);
}

template <typename T>
void deinterleave(T* even, T* odd, const T* a, int n) {
    for (int i = 0; i < n; ++i) {
        // a needs 2n elements; {1, 2, 3, 4} gives even = {1, 3} and odd = {2, 4}.
        even[i] = a[2 * i];
        odd[i] = a[2 * i + 1];
    }
    corpus_observe(even);
}

template <typename T>
void stride3(T* out, const T* rgb, int n) {
    // rgb holds n packed triples and the middle value counts twice, so {1, 2, 3} gives 1 + 4 + 3 =
    // 8.
    for (int i = 0; i < n; ++i) out[i] = rgb[3 * i] + rgb[3 * i + 1] * 2 + rgb[3 * i + 2];
    corpus_observe(out);
}

template <typename To, typename From>
void convert(To* out, const From* a, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<To>(a[i]);
    corpus_observe(out);
}

template <typename T>
void shift_mix(T* out, const T* a, int n, int amount) {
    // After promotion, amount must be below the promoted width: 32 for types narrower than int, 64
    // for i64 and u64.
    for (int i = 0; i < n; ++i) out[i] = (a[i] << 3) ^ (a[i] >> amount) ^ (a[i] >> 1);
    corpus_observe(out);
}

template <typename T>
void multiply_high(T* out, const T* a, const T* b, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] * b[i] + (a[i] & b[i]) - (a[i] | 7);
    corpus_observe(out);
}

template <typename T>
int count_equal(const T* a, T value, int n) {
    int count = 0;
    for (int i = 0; i < n; ++i) count += a[i] == value;
    corpus_observe(&count);
    return count;
}

template <typename T>
void prefix_sum(T* a, int n) {
    // Each element adds the already updated one before it, so {1, 2, 3} becomes {1, 3, 6}; that
    // carried value makes each step wait on the previous one.
    for (int i = 1; i < n; ++i) a[i] += a[i - 1];
    corpus_observe(a);
}

// m is a row-major 4x4 matrix and v holds count four-element vectors; out[k*4 + r] is row r of m
// dotted with vector k, so the identity matrix copies v to out.
template <typename T>
void matrix4(T* out, const T* m, const T* v, int count) {
    for (int k = 0; k < count; ++k) {
        for (int r = 0; r < 4; ++r) {
            T sum = 0;
            for (int c = 0; c < 4; ++c) sum += m[r * 4 + c] * v[k * 4 + c];
            out[k * 4 + r] = sum;
        }
    }
    corpus_observe(out);
}

// Four floats and an int, twenty bytes per element, so each field recurs every five 4-byte words
// through the array.
struct Particle {
    float x, y, z, speed;
    int alive;
};

}  // namespace

// Defines eighteen exported wrappers per type, named after the operation and the type (add_float,
// matrix4_u64), each forwarding to its template.
#define CORPUS_ARITHMETIC(T)                                                                            \
    CORPUS_EXPORT void add_##T(T* o, const T* a, const T* b, int n) { add_arrays(o, a, b, n); }          \
    CORPUS_EXPORT void scale_##T(T* o, const T* a, T s, T f, int n) { scale_and_offset(o, a, s, f, n); } \
    CORPUS_EXPORT T sum_##T(const T* a, int n) { return sum_of(a, n); }                                  \
    CORPUS_EXPORT T dot_##T(const T* a, const T* b, int n) { return dot(a, b, n); }                      \
    CORPUS_EXPORT T largest_##T(const T* a, int n) { return largest(a, n); }                             \
    CORPUS_EXPORT void clamp_##T(T* a, T l, T h, int n) { clamp_all(a, l, h, n); }                       \
    CORPUS_EXPORT void gather_##T(T* o, const T* t, const int* x, int n) { gather(o, t, x, n); }         \
    CORPUS_EXPORT void gather64_##T(T* o, const T* t, const i64* x, int n) { gather64(o, t, x, n); }     \
    CORPUS_EXPORT void scatter_##T(T* t, const T* v, const int* x, int n) { scatter(t, v, x, n); }       \
    CORPUS_EXPORT void masked_##T(T* o, const T* a, const T* b, int n) { store_where_positive(o, a, b, n); } \
    CORPUS_EXPORT void select_##T(T* o, const T* a, const T* b, const T* c, int n) { select(o, a, b, c, n); } \
    CORPUS_EXPORT void reverse_##T(T* o, const T* a, int n) { reverse(o, a, n); }                        \
    CORPUS_EXPORT void interleave_##T(T* o, const T* a, const T* b, int n) { interleave(o, a, b, n); }   \
    CORPUS_EXPORT void deinterleave_##T(T* e, T* d, const T* a, int n) { deinterleave(e, d, a, n); }     \
    CORPUS_EXPORT void stride3_##T(T* o, const T* a, int n) { stride3(o, a, n); }                       \
    CORPUS_EXPORT void prefix_##T(T* a, int n) { prefix_sum(a, n); }                                    \
    CORPUS_EXPORT int count_##T(const T* a, T v, int n) { return count_equal(a, v, n); }                 \
    CORPUS_EXPORT void matrix4_##T(T* o, const T* m, const T* v, int c) { matrix4(o, m, v, c); }

// Instantiated below for the floating types and the signed integer types only.
#define CORPUS_SIGNED(T) \
    CORPUS_EXPORT void abs_##T(T* o, const T* a, int n) { absolute(o, a, n); }

// Instantiated for the integer types only, since these templates shift and mask.
#define CORPUS_INTEGER(T)                                                                          \
    CORPUS_EXPORT void shift_##T(T* o, const T* a, int n, int s) { shift_mix(o, a, n, s); }         \
    CORPUS_EXPORT void mulmix_##T(T* o, const T* a, const T* b, int n) { multiply_high(o, a, b, n); }

CORPUS_ARITHMETIC(float)
CORPUS_ARITHMETIC(double)
CORPUS_ARITHMETIC(i8)
CORPUS_ARITHMETIC(u8)
CORPUS_ARITHMETIC(i16)
CORPUS_ARITHMETIC(u16)
CORPUS_ARITHMETIC(i32)
CORPUS_ARITHMETIC(u32)
CORPUS_ARITHMETIC(i64)
CORPUS_ARITHMETIC(u64)
CORPUS_SIGNED(float)
CORPUS_SIGNED(double)
CORPUS_SIGNED(i8)
CORPUS_SIGNED(i16)
CORPUS_SIGNED(i32)
CORPUS_SIGNED(i64)
CORPUS_INTEGER(i8)
CORPUS_INTEGER(u8)
CORPUS_INTEGER(i16)
CORPUS_INTEGER(u16)
CORPUS_INTEGER(i32)
CORPUS_INTEGER(u32)
CORPUS_INTEGER(i64)
CORPUS_INTEGER(u64)

#define CORPUS_CONVERT(To, From) \
    CORPUS_EXPORT void convert_##From##_to_##To(To* o, const From* a, int n) { convert(o, a, n); }

CORPUS_CONVERT(float, i32)
CORPUS_CONVERT(float, u32)
CORPUS_CONVERT(float, i64)
CORPUS_CONVERT(float, u64)
CORPUS_CONVERT(double, i32)
CORPUS_CONVERT(double, u32)
CORPUS_CONVERT(double, i64)
CORPUS_CONVERT(double, u64)
CORPUS_CONVERT(i32, float)
CORPUS_CONVERT(u32, float)
CORPUS_CONVERT(i64, float)
CORPUS_CONVERT(u64, float)
CORPUS_CONVERT(i32, double)
CORPUS_CONVERT(u32, double)
CORPUS_CONVERT(i64, double)
CORPUS_CONVERT(u64, double)
CORPUS_CONVERT(float, double)
CORPUS_CONVERT(double, float)
CORPUS_CONVERT(i8, i32)
CORPUS_CONVERT(i32, i8)
CORPUS_CONVERT(u8, u32)
CORPUS_CONVERT(u32, u8)
CORPUS_CONVERT(i16, i64)
CORPUS_CONVERT(i64, i16)
CORPUS_CONVERT(u16, float)
CORPUS_CONVERT(float, u8)

CORPUS_EXPORT void move_particles(Particle* particles, int n, float dt, float gravity) {
    // Dead particles are skipped and keep their values. y falls by gravity*dt*dt on every call, so
    // gravity 10 and dt 0.5 lower it by 2.5, and a particle is marked dead once y drops below
    // -100.
    for (int i = 0; i < n; ++i) {
        Particle& p = particles[i];
        if (!p.alive) continue;
        p.x += p.speed * dt;
        p.y -= gravity * dt * dt;
        p.z = p.z * 0.99f + 0.5f;
        if (p.y < -100.0f) p.alive = 0;
    }
    corpus_observe(particles);
}

CORPUS_EXPORT float distance_sum(const float* x, const float* y, int n) {
    float sum = 0;
    for (int i = 0; i < n; ++i) sum += __builtin_sqrtf(x[i] * x[i] + y[i] * y[i]);
    corpus_observe(&sum);
    return sum;
}

CORPUS_EXPORT void blend_pixels(u32* out, const u32* a, const u32* b, u8 alpha, int n) {
    for (int i = 0; i < n; ++i) {
        u32 result = 0;
        // The four 8-bit channels at shifts 0, 8, 16 and 24 are handled alike: alpha 255 gives a's
        // channel, 0 gives b's, and x = 200, y = 100, alpha = 128 gives 38300 / 255 = 150.
        for (int c = 0; c < 32; c += 8) {
            const u32 x = (a[i] >> c) & 0xFF, y = (b[i] >> c) & 0xFF;
            result |= ((x * alpha + y * (255 - alpha)) / 255) << c;
        }
        out[i] = result;
    }
    corpus_observe(out);
}

CORPUS_EXPORT int histogram(u32* bins, const u8* data, int n) {
    // bins must have 256 entries and is cleared first, so counts never carry over between calls.
    for (int i = 0; i < 256; ++i) bins[i] = 0;
    for (int i = 0; i < n; ++i) ++bins[data[i]];
    corpus_observe(bins);
    return n;
}

CORPUS_EXPORT u32 checksum(const u8* data, int n) {
    // These are the Adler-32 sums, with b packed into the high half: a single byte 97 gives a = b
    // = 98 and a result of 0x00620062, and empty input gives 1.
    u32 a = 1, b = 0;
    for (int i = 0; i < n; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    corpus_observe(&a);
    return (b << 16) | a;
}
