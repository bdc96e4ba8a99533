#pragma once
// Seeded randomness that gives the same numbers with every compiler and standard library (the
// standard distributions do not), so a seed names one well everywhere.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vl::sim {

/// SplitMix64: small, fast and good enough for simulated noise.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next_u64() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// In [0, 1).
    double uniform() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    /// In [0, count).
    std::uint64_t below(std::uint64_t count) { return count == 0 ? 0 : next_u64() % count; }
    bool chance(double probability) { return uniform() < probability; }
    /// Standard normal, by Box and Muller.
    double normal() {
        const double u = 1.0 - uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * uniform());
    }

private:
    std::uint64_t state_;
};

/// A stateless hash of a seed and a lattice point to [0, 1).
inline double hash_unit(std::uint64_t seed, std::int64_t point) {
    Rng rng(seed ^ (static_cast<std::uint64_t>(point) * 0xD1B54A32D192ED03ull));
    return rng.uniform();
}

/// Smooth noise in [0, 1) along `x`, one lattice point per unit of `x`.
inline double value_noise(std::uint64_t seed, double x) {
    const double cell = std::floor(x);
    const double f = x - cell;
    const double w = (1.0 - std::cos(f * std::numbers::pi)) / 2.0;
    const auto i = static_cast<std::int64_t>(cell);
    return hash_unit(seed, i) * (1.0 - w) + hash_unit(seed, i + 1) * w;
}

}  // namespace vl::sim
