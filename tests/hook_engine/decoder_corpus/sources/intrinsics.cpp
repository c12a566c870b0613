// Instructions that loops alone seldom produce, asked for by intrinsic: shuffles, permutes, blends,
// immediates of every map, gathers, and under AVX-512 opmasks, compress/expand, ternary logic,
// scatters, conflict detection and embedded rounding.
#include <immintrin.h>

#include "corpus_types.hpp"

#ifdef __AVX2__
// Works on whole groups of eight floats only: with n = 20 the loop runs for i = 0 and 8 and leaves
// out[16..19] unwritten. Each step feeds the next, so none of the shuffles can be dropped.
CORPUS_EXPORT void shuffle_floats(float* out, const float* a, int n) {
    for (int i = 0; i + 8 <= n; i += 8) {
        __m256 v = _mm256_loadu_ps(a + i);
        // The immediate 0x1B takes elements 3, 2, 1, 0 within each 128-bit half, which reverses
        // both halves.
        __m256 w = _mm256_permute_ps(v, 0x1B);
        __m256 x = _mm256_shuffle_ps(v, w, 0x4E);
        __m256 y = _mm256_permute2f128_ps(x, v, 0x21);
        // Bits 0, 2, 5 and 7 of 0xA5 are set, so those lanes come from w and the rest from y.
        __m256 z = _mm256_blend_ps(y, w, 0xA5);
        __m256 r = _mm256_round_ps(z, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        // c is all ones where r < v, and blendv takes v there, so each stored lane is the larger
        // of r and v; a NaN compares false and keeps r.
        __m256 c = _mm256_cmp_ps(r, v, _CMP_LT_OQ);
        _mm256_storeu_ps(out + i, _mm256_blendv_ps(r, v, c));
    }
    corpus_observe(out);
}

CORPUS_EXPORT void shuffle_integers(int* out, const int* a, int n) {
    // _mm256_setr_epi32 lists lanes from lowest to highest, so permuting by this vector reverses
    // all eight ints across both halves.
    const __m256i order = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int i = 0; i + 8 <= n; i += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i p = _mm256_permutevar8x32_epi32(v, order);
        __m256i q = _mm256_shuffle_epi32(p, 0xB1);
        __m256i r = _mm256_alignr_epi8(q, v, 4);
        __m256i s = _mm256_permute4x64_epi64(r, 0x9C);
        __m256i t = _mm256_blend_epi32(s, v, 0x3C);
        __m256i u = _mm256_slli_epi32(t, 5);
        __m256i w = _mm256_srai_epi16(u, 3);
        __m256i x = _mm256_shufflehi_epi16(w, 0x39);
        __m256i y = _mm256_inserti128_si256(x, _mm256_extracti128_si256(v, 1), 0);
        __m256i z = _mm256_mpsadbw_epu8(y, v, 5);
        // The variable shift takes a separate count from each lane of u; a count of 32 or more
        // gives zero in that lane.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_xor_si256(z, _mm256_sllv_epi32(v, u)));
    }
    corpus_observe(out);
}

#endif

// Reads 16 bytes from a and four floats from f, then writes four floats back to f and one 64-bit
// value to q.
CORPUS_EXPORT int extract_and_insert(const int* a, float* f, long long* q) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    // The word and byte extracts are zero-extended, so only the dword term can be negative.
    int x = _mm_extract_epi32(v, 2) + _mm_extract_epi16(v, 5) + _mm_extract_epi8(v, 9);
    v = _mm_insert_epi32(v, x, 1);
    v = _mm_insert_epi16(v, x, 6);
    v = _mm_insert_epi8(v, x, 14);
    __m128 fv = _mm_loadu_ps(f);
    // In 0x1D the top bits pick source element 0, bits 5:4 pick destination element 1, and the low
    // nibble 1101 zeroes elements 0, 2 and 3.
    fv = _mm_insert_ps(fv, _mm_castsi128_ps(v), 0x1D);
    // With 0xF1 all four products are summed into element 0 and the others become zero, so f ends
    // as the square of the inserted element followed by three zeros.
    fv = _mm_dp_ps(fv, fv, 0xF1);
    _mm_storeu_ps(f, fv);
    *q = _mm_extract_epi64(v, 1) + _mm_cvtsi128_si64(v);
    // _mm_extract_ps yields the element's bit pattern as an int, not a converted value.
    int result = _mm_extract_ps(fv, 3) + _mm_movemask_ps(fv) + _mm_movemask_epi8(v);
    corpus_observe(&result);
    return result;
}

#ifdef __AVX2__
CORPUS_EXPORT void gathers(float* out, const float* table, const int* index, const double* dtable,
                           const long long* qindex, double* dout, int n) {
    for (int i = 0; i + 8 <= n; i += 8) {
        __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i));
        __m256 g = _mm256_i32gather_ps(table, idx, 4);
        // Only the sign bit of each mask lane counts: lanes whose index is negative reload from
        // table + 16, the others keep g.
        __m256 m = _mm256_mask_i32gather_ps(g, table + 16, idx, _mm256_castsi256_ps(idx), 4);
        _mm256_storeu_ps(out + i, m);
        __m256i qi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qindex + i));
        // With 64-bit indexes one gather fills only four doubles, dout[i..i+3].
        _mm256_storeu_pd(dout + i, _mm256_i64gather_pd(dtable, qi, 8));
        __m128i k = _mm_i32gather_epi32(index, _mm256_castsi256_si128(idx), 4);
        // Stored last, these four ints overwrite out[i..i+3], replacing the first half of the
        // float gather.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), k);
    }
    corpus_observe(out);
}

CORPUS_EXPORT void fused(float* out, const float* a, const float* b, const double* c, double* d, int n) {
    for (int i = 0; i + 8 <= n; i += 8) {
        __m256 x = _mm256_loadu_ps(a + i), y = _mm256_loadu_ps(b + i);
        __m256 r = _mm256_fmadd_ps(x, y, x);
        r = _mm256_fmsub_ps(r, y, x);
        r = _mm256_fnmadd_ps(r, x, y);
        // fmaddsub subtracts x in even lanes of r*r and adds it in odd lanes.
        r = _mm256_fmaddsub_ps(r, r, x);
        _mm256_storeu_ps(out + i, r);
        __m256d p = _mm256_loadu_pd(c + i);
        _mm256_storeu_pd(d + i, _mm256_fnmsub_pd(p, p, _mm256_set1_pd(1.5)));
    }
    // Reads a[0] and b[0] even when n < 8, so each buffer needs at least one element; a[0] = 2 and
    // b[0] = 4 make out[0] = 11.
    __m128 s = _mm_fmadd_ss(_mm_load_ss(a), _mm_load_ss(b), _mm_set_ss(3.0f));
    _mm_store_ss(out, s);
    corpus_observe(out);
}

CORPUS_EXPORT void half_floats(unsigned short* half, const float* single, float* back, int n) {
    for (int i = 0; i + 8 <= n; i += 8) {
        // Halves near 1 are spaced 2^-10 apart, so 1.0001f comes back in back as 1.0f.
        __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(single + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(half + i), h);
        _mm256_storeu_ps(back + i, _mm256_cvtph_ps(h));
    }
    corpus_observe(half);
}

CORPUS_EXPORT void masked_moves(float* out, const float* a, const int* mask, int n) {
    for (int i = 0; i + 8 <= n; i += 8) {
        __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
        // Lanes whose mask sign bit is clear load zero and are not stored.
        __m256 v = _mm256_maskload_ps(a + i, m);
        _mm256_maskstore_ps(out + i, m, _mm256_sqrt_ps(v));
        // Loading mask under itself gives only negative ints in the chosen lanes; their absolute
        // values then overwrite the square roots just stored there.
        __m256i iv = _mm256_maskload_epi32(mask + i, m);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out) + i, m, _mm256_abs_epi32(iv));
    }
    corpus_observe(out);
}

CORPUS_EXPORT unsigned long long bits(unsigned long long a, unsigned long long b, unsigned int c) {
    // pdep spreads the low bits of a over the set bits of b, so a = 0b11, b = 0b1010 gives 0b1010;
    // pext gathers b's bits at a's set positions back down.
    unsigned long long r = _pdep_u64(a, b) ^ _pext_u64(b, a);
    r += _bzhi_u64(a, c) + _andn_u64(a, b) + _blsr_u64(b) + _blsi_u64(a) + _blsmsk_u64(r);
    r += _bextr_u64(a, c, 7) + _tzcnt_u64(b) + _lzcnt_u64(a) + _mm_popcnt_u64(r);
    unsigned long long high = 0;
    r += _mulx_u64(a, b, &high) + high;
    // 13 + 51 = 64 makes the first term a rotate right by 13; the masks keep every variable shift
    // count below 64, so no shift is undefined.
    r += ((a >> 13) | (a << 51)) + (a << (c & 63)) + (b >> (c & 31)) + (static_cast<long long>(a) >> (c & 15));
    r += _mm_crc32_u64(r, a) + _mm_crc32_u8(static_cast<unsigned>(r), static_cast<unsigned char>(b));
    corpus_observe(&r);
    return r;
}

#endif

// keys must hold at least six values, and both arrays are typed __m128i, so they need its 16-byte
// alignment; blocks are rewritten in place.
CORPUS_EXPORT void aes_rounds(__m128i* blocks, const __m128i* keys, int n) {
    for (int i = 0; i < n; ++i) {
        __m128i b = _mm_xor_si128(blocks[i], keys[0]);
        b = _mm_aesenc_si128(b, keys[1]);
        b = _mm_aesenclast_si128(b, keys[2]);
        b = _mm_aesdec_si128(b, keys[3]);
        b = _mm_aesimc_si128(b);
        b = _mm_xor_si128(b, _mm_aeskeygenassist_si128(keys[4], 0x1B));
        blocks[i] = _mm_clmulepi64_si128(b, keys[5], 0x11);
    }
    corpus_observe(blocks);
}

// Always loads 16 bytes from a and from b, whatever their terminators, and writes six ints to out.
CORPUS_EXPORT void string_compare(int* out, const char* a, const char* b) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    // Negative polarity gives the index of the first byte where a and b differ before a
    // terminator, or 16 if there is none.
    out[0] = _mm_cmpistri(x, y, _SIDD_CMP_EQUAL_EACH | _SIDD_NEGATIVE_POLARITY);
    // a's first 8 bytes form four inclusive byte ranges; the result is the index of the first of
    // b's first 12 bytes that falls in any of them, or 16.
    out[1] = _mm_cmpestri(x, 8, y, 12, _SIDD_CMP_RANGES);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_cmpistrm(x, y, _SIDD_UBYTE_OPS));
    corpus_observe(out);
}

#ifdef __AVX512F__
// out needs room past n, because matching lanes are also packed at out + n + i.
CORPUS_EXPORT void avx512_masks(float* out, const float* a, const float* b, int n) {
    for (int i = 0; i + 16 <= n; i += 16) {
        __m512 x = _mm512_loadu_ps(a + i), y = _mm512_loadu_ps(b + i);
        __mmask16 k = _mm512_cmp_ps_mask(x, y, _CMP_GT_OQ);
        __m512 r = _mm512_mask_add_ps(x, k, x, y);
        r = _mm512_maskz_mul_ps(_knot_mask16(k), r, y);
        r = _mm512_mask_blend_ps(k, r, _mm512_permutexvar_ps(_mm512_set1_epi32(3), x));
        r = _mm512_add_round_ps(r, x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        // getexp gives floor(log2|r|) as a float, so 10.0 becomes 3.0.
        r = _mm512_getexp_ps(r);
        // 0x13 keeps one fraction bit and truncates, so 2.7 becomes 2.5.
        r = _mm512_roundscale_ps(r, 0x13);
        r = _mm512_fixupimm_ps(r, x, _mm512_set1_epi32(0x22), 5);
        _mm512_mask_storeu_ps(out + i, k, r);
        _mm512_mask_compressstoreu_ps(out + n + i, k, r);
    }
    corpus_observe(out);
}

CORPUS_EXPORT void avx512_integers(int* out, const int* a, const int* b, const long long* q, int n) {
    for (int i = 0; i + 16 <= n; i += 16) {
        __m512i x = _mm512_loadu_si512(a + i), y = _mm512_loadu_si512(b + i);
        // 0x96 is the truth table of a three-way XOR, so each bit is x ^ y ^ 0x0F0F.
        __m512i t = _mm512_ternarylogic_epi32(x, y, _mm512_set1_epi32(0x0F0F), 0x96);
        __m512i p = _mm512_permutex2var_epi32(x, y, t);
        // Each lane becomes a bitmask of the lower lanes that hold the same value; lane 0 is
        // always zero.
        __m512i c = _mm512_conflict_epi32(p);
        __m512i l = _mm512_lzcnt_epi32(c);
        __m512i r = _mm512_rol_epi32(l, 7);
        r = _mm512_alignr_epi32(r, x, 3);
        r = _mm512_shuffle_i32x4(r, y, 0x4E);
        __mmask16 k = _mm512_test_epi32_mask(r, x);
        // Reads popcount(k) consecutive ints from b + i into the k lanes in order.
        r = _mm512_mask_expandloadu_epi32(r, k, b + i);
        __m256i lo = _mm512_cvtepi32_epi16(r);
        _mm512_storeu_si512(out + i, _mm512_maskz_mov_epi32(k, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n + i), lo);
        // Indexes are masked to 0..63, so out needs 64 ints whatever n is; when two lanes share an
        // index, the higher lane's value is the one kept.
        _mm512_i32scatter_epi32(out, _mm512_and_si512(x, _mm512_set1_epi32(63)), r, 4);
        __m512i g = _mm512_i64gather_epi64(_mm512_loadu_si512(q + i), q, 8);
        _mm512_mask_i64scatter_epi64(out, k, g, g, 8);
    }
    corpus_observe(out);
}

CORPUS_EXPORT void avx512_bytes(unsigned char* out, const unsigned char* a, const unsigned char* b, int n) {
    for (int i = 0; i + 64 <= n; i += 64) {
        __m512i x = _mm512_loadu_si512(a + i), y = _mm512_loadu_si512(b + i);
        __mmask64 k = _mm512_cmpeq_epi8_mask(x, y);
        __m512i s = _mm512_mask_adds_epu8(x, k, x, y);
        s = _mm512_shuffle_epi8(s, y);
        s = _mm512_permutexvar_epi8(x, s);
        s = _mm512_multishift_epi64_epi8(s, y);
        s = _mm512_maskz_compress_epi8(k, s);
        s = _mm512_popcnt_epi8(s);
        s = _mm512_gf2p8affine_epi64_epi8(s, x, 0x63);
        s = _mm512_shldi_epi32(s, x, 9);
        s = _mm512_dpbusd_epi32(s, x, y);
        s = _mm512_madd52lo_epu64(s, x, y);
        s = _mm512_aesenc_epi128(s, y);
        s = _mm512_clmulepi64_epi128(s, x, 0x01);
        _mm512_storeu_si512(out + i, _mm512_sad_epu8(s, x));
        // Combines the equality mask shifted up by 3 with the sign bits of s; the store below
        // writes 0xFF only where this is set.
        k = _kshiftli_mask64(k, 3) | _mm512_movepi8_mask(s);
        _mm512_mask_storeu_epi8(out + n + i, k, _mm512_movm_epi8(k));
    }
    corpus_observe(out);
}

CORPUS_EXPORT void avx512_conversions(double* out, const float* a, const long long* q, unsigned* u, int n) {
    for (int i = 0; i + 8 <= n; i += 8) {
        __m256 f = _mm256_loadu_ps(a + i);
        __m512d d = _mm512_cvtps_pd(f);
        d = _mm512_add_pd(d, _mm512_cvtepi64_pd(_mm512_loadu_si512(q + i)));
        d = _mm512_range_pd(d, _mm512_set1_pd(4.0), 0x5);
        // 0x12 keeps one fraction bit and rounds up, leaving d - ceil(2d)/2, so 4.3 gives -0.2.
        d = _mm512_reduce_pd(d, 0x12);
        __mmask8 k = _mm512_fpclass_pd_mask(d, 0x22);
        d = _mm512_mask_scalef_pd(d, k, d, d);
        _mm512_storeu_pd(out + i, d);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + i), _mm512_cvttpd_epu32(d));
        __m128 lo = _mm_cvt_roundsd_ss(_mm256_castps256_ps128(f), _mm512_castpd512_pd128(d),
                                       _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
        // Viewed as floats, this overwrites the doubles out[i/2] and out[i/2 + 1].
        _mm_storeu_ps(reinterpret_cast<float*>(out) + i, _mm_rcp14_ps(lo));
        __m256bh bf = _mm512_cvtneps_pbh(_mm512_castps256_ps512(f));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + n + i), reinterpret_cast<__m256i&>(bf));
    }
    corpus_observe(out);
}
#endif

#ifdef __AVX512FP16__
// The scalar loop covers n elements, but the vector part always reads 32 halves from a and b and
// overwrites out[0..31].
CORPUS_EXPORT void half_arithmetic(_Float16* out, const _Float16* a, const _Float16* b, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] * b[i] + a[i];
    __m512h x = _mm512_loadu_ph(a), y = _mm512_loadu_ph(b);
    x = _mm512_fmadd_ph(x, y, x);
    x = _mm512_getmant_ph(x, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_src);
    x = _mm512_rcp_ph(x);
    x = _mm512_fmul_pch(x, y);
    _mm512_storeu_ph(out, _mm512_sqrt_ph(x));
    corpus_observe(out);
}
#endif
