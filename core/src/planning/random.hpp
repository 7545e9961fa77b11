// The planner's source of randomness.
//
// One generator per planning request, seeded from the planner's seed; every
// random choice of the search, the shortcuts and the optimisation draws from
// it, so a seed reproduces a plan exactly. The engine's output sequence is
// fixed by the C++ standard and the distributions below are written out here
// (the standard library's are not specified bit for bit), so a seed gives the
// same numbers with every compiler.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>

namespace tavrin::planning {

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    std::uint64_t bits() { return engine_(); }

    //! Uniform in [0, 1).
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

    //! Uniform in [low, high).
    double uniform(double low, double high) { return low + (high - low) * uniform(); }

    //! Uniform in {0, ..., count - 1}; count must be positive.
    std::size_t index(std::size_t count) {
        return static_cast<std::size_t>(uniform() * static_cast<double>(count)) % count;
    }

    //! Standard normal (Box-Muller, one value per call).
    double normal() {
        const double u = 1.0 - uniform();  // (0, 1]
        const double v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
    }

private:
    std::mt19937_64 engine_;
};

}  // namespace tavrin::planning
