#pragma once
// The seeded generator of the hardening runs: the same seed gives the same run.
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace testsupport {

class RandomSource {
public:
    explicit RandomSource(uint64_t seed) : m_state(seed) {}

    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t below(uint64_t bound) { return next() % bound; }
    bool percent(uint64_t chance) { return below(100) < chance; }
    template <class T>
    const T& pick(const std::vector<T>& values) {
        return values[below(values.size())];
    }

private:
    uint64_t m_state;
};

// A positive number from the environment, or the fallback.
inline uint64_t environment_number(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    const unsigned long long value = std::strtoull(text, nullptr, 0);
    return value ? value : fallback;
}

}  // namespace testsupport
