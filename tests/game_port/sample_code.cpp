// Code the porting tests find again after a relink: a dense switch (a jump table the compiler
// places in read-only data), RIP-relative data, calls between functions, and planted copies.
// Built by clang in MSVC mode without a C runtime; LAYOUT_B adds code and data in front.
extern "C" {

#if defined(LAYOUT_B)
__declspec(noinline) int layout_filler_one(int x) { return x * 13 + 5; }
const char layout_filler_text[] = "filler data that moves everything after it";
__declspec(noinline) int layout_filler_two(int x) { return layout_filler_one(x) ^ layout_filler_text[x & 7]; }
#endif

const char kGreeting[] = "greeting: welcome to the shop";
const char kFarewell[] = "farewell: come back soon";
const char kAlpha[] = "alpha referent text";
const char kBeta[] = "beta referent text!";
int g_counter = 0;
int g_table[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

__declspec(noinline) int leaf_mix(int a, int b) { return (a * 31) ^ (b >> 3); }

__declspec(noinline) int sample_switch(int selector, int value) {
    switch (selector) {
        case 0: return value + 17;
        case 1: return value * 3 - 4;
        case 2: return leaf_mix(value, 9);
        case 3: return value ^ 0x5A5A;
        case 4: return g_table[value & 15];
        case 5: return value - 1000;
        case 6: return value << 2;
        case 7: return kGreeting[value & 15];
        default: return -1;
    }
}

__declspec(noinline) int sample_data(int value) {
    g_counter += value;
    return g_table[value & 15] + kFarewell[value & 7] + g_counter;
}

__declspec(noinline) int sample_calls(int value) {
    int total = 0;
    for (int i = 0; i < value; ++i) total += sample_switch(i & 7, sample_data(i)) + leaf_mix(i, total);
    return total;
}

__declspec(noinline) int sample_strings(int value) {
    int sum = 0;
    for (int i = 0; kGreeting[i] != 0 && i < value; ++i) sum = leaf_mix(sum, kGreeting[i]);
    for (int i = 0; kFarewell[i] != 0; ++i) sum += kFarewell[i] * (i + 1);
    return sum;
}

// Twins that nothing but their place tells apart.
__declspec(noinline) int twin_plain_a(int x) { return (x * 0x2F1) ^ (x >> 5) ^ 0x1234567; }
__declspec(noinline) int twin_plain_b(int x) { return (x * 0x2F1) ^ (x >> 5) ^ 0x1234567; }

// Twins whose code is the same but whose data differs: their references tell them apart.
__declspec(noinline) int twin_text_alpha(int x) { return kAlpha[x & 15] * 7 + kAlpha[(x + 1) & 15]; }
__declspec(noinline) int twin_text_beta(int x) { return kBeta[x & 15] * 7 + kBeta[(x + 1) & 15]; }

// Twins whose code is the same but whose callees differ: the called functions tell them apart.
__declspec(noinline) int leaf_other(int a, int b) { return (a + 977) * (b | 1); }
__declspec(noinline) int twin_call_mix(int x) { return leaf_mix(x, x >> 2) * 5 + 11; }
__declspec(noinline) int twin_call_other(int x) { return leaf_other(x, x >> 2) * 5 + 11; }

int port_sample_asm_switch(int selector);
int port_sample_3dnow(int value);

int sample_entry() {
    return sample_calls(5) + sample_strings(9) + twin_plain_a(1) + twin_plain_b(2) + twin_text_alpha(3) + twin_text_beta(4) + twin_call_mix(5) + twin_call_other(6) +
           port_sample_asm_switch(2) + port_sample_3dnow(1)
#if defined(LAYOUT_B)
           + layout_filler_two(3)
#endif
        ;
}
}
