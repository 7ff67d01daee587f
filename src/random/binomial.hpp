#pragma once
// Binomial draws that consume a ChaCha12Rng exactly as the binomial sampler of
// the well-known Rust random-number library (rand_distr 0.4.3) does: inversion
// for small means, BTPE otherwise, mirrored for p above 0.5.

#include <cstdint>
#include <expected>
#include <optional>

#include "random/chacha.hpp"

namespace vostrel::random {

enum class BinomialError {
    ProbabilityTooSmall,  // p < 0 or NaN
    ProbabilityTooLarge,  // p > 1
};

// One draw of the number of successes in n trials of probability p.
std::expected<std::uint64_t, BinomialError> binomial(ChaCha12Rng& rng, std::uint64_t n, double p);

namespace detail {

// One draw of the number of successes in n trials of probability p (0 <= p
// <= 1) by inversion, for any n with a small mean n * min(p, 1 - p) (below
// about 700, and it takes about as many steps as the mean): one uniform per
// attempt, a fresh one only where rounding leaves it above the computed
// distribution.
// Where the library's sampler would stop on a valid (n, p) (its BTPE set-up
// cannot build the uniform range it needs: n at least 2^31 with a tiny mean;
// or its BTPE loop ends on a negative count or a NaN), binomial() draws the
// count with this from the generator as it stands.
std::uint64_t binomial_small_mean(ChaCha12Rng& rng, std::uint64_t n, double p);

// The inversion search for a given uniform u in [0, 1), for n < 2^31 trials
// and 0 < p <= 0.5 with n * p < 10: the count whose cumulative probability
// first reaches u, or nothing when rounding leaves u above the whole computed
// distribution (the library would then search forever or run past n; the
// sampler draws a fresh u instead).
std::optional<std::uint64_t> inversion_count(std::uint64_t n, double p, double u);

}  // namespace detail

}  // namespace vostrel::random
