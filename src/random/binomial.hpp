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

// The largest number of trials that one draw of a chunked count takes.  Where
// the library's sampler would stop on a valid (n, p) (its BTPE set-up cannot
// build the uniform range it needs: n at least 2^31 with a tiny mean), the
// count is drawn instead as the sum of one draw per chunk of at most this many
// trials, each chunk drawn as the library draws it.
inline constexpr std::uint64_t kChunkTrials = 2147483647;

// The sum of one draw per chunk of at most chunk_limit (> 0) trials, in order
// (full chunks first, the remainder last).  binomial() uses it with
// kChunkTrials; tests call it with a small limit to check the distribution.
std::expected<std::uint64_t, BinomialError> binomial_chunked(ChaCha12Rng& rng, std::uint64_t n, double p,
                                                             std::uint64_t chunk_limit);

// The inversion search for a given uniform u in [0, 1), for n < 2^31 trials
// and 0 < p <= 0.5 with n * p < 10: the count whose cumulative probability
// first reaches u, or nothing when rounding leaves u above the whole computed
// distribution (the library would then search forever or run past n; the
// sampler draws a fresh u instead).
std::optional<std::uint64_t> inversion_count(std::uint64_t n, double p, double u);

}  // namespace detail

}  // namespace vostrel::random
