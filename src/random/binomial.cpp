#include "random/binomial.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "panic.hpp"

// The draw follows the binomial sampler of rand_distr 0.4.3 operation for
// operation, so that seeded counts agree with it to the bit: inversion (BINV)
// for fewer than 2^31 trials with a mean below 10, BTPE (Kachitvichyanukul and
// Schmeiser, 1988) otherwise, both for min(p, 1 - p) and mirrored for p > 0.5.
// Where that sampler would stop on a valid (n, p) instead of returning a
// count, this one goes on as follows:
// - its BTPE set-up asks for a uniform range [0, p4) with p4 not a positive
//   finite number (n >= 2^31 with a tiny mean): the count is drawn by an
//   inversion that holds for any n (detail::binomial_small_mean);
// - its BTPE integers are 64-bit and it stops where a value reaches 2^63 (n
//   near 2^64): here they are 128-bit, so the same steps go on;
// - a draw of the right exponential tail at v = 0 is infinite: rejected, as
//   every candidate above n is;
// - its inversion search meets rounding that leaves u above the whole computed
//   distribution (it would search forever or past n): a fresh u is drawn;
// - its BTPE loop would end on a negative count or meet a NaN candidate (only
//   for n >= 2^31 with a mean below 10): the count is drawn by that same
//   inversion from the generator as it stands.

namespace vostrel::random {

namespace {

using Wide = __int128;

constexpr double kInversionThreshold = 10.0;
constexpr Wide kSqueezeThreshold = 20;
constexpr std::uint64_t kInversionMaxTrials = 2147483647;  // i32::MAX: the exponent of powi
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kBeyondAnyCount = 1267650600228229401496703205376.0;  // 2^100

// base^exponent by right-to-left binary exponentiation, as the compiler's
// powi helper computes it: the base squared at each step and multiplied into
// the result for each set bit of the exponent, lowest bit first.
double powi(double base, std::int32_t exponent) {
    const bool reciprocal = exponent < 0;
    std::uint32_t bits = reciprocal ? 0u - static_cast<std::uint32_t>(exponent) : static_cast<std::uint32_t>(exponent);
    double result = 1.0;
    for (;;) {
        if (bits & 1u) result *= base;
        bits >>= 1;
        if (bits == 0) break;
        base *= base;
    }
    return reciprocal ? 1.0 / result : result;
}

double to_f64(Wide value) {
    if (value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max()) {
        return static_cast<double>(static_cast<std::int64_t>(value));
    }
    return static_cast<double>(value);
}

// The library's f64 -> i64 conversion (truncation, saturation below -2^63),
// widened: where the library asserts x < 2^63 and stops, the exact integer is
// kept (counts up to 2^64 fit); only NaN and +infinity give no count.
std::optional<Wide> to_count(double x) {
    if (!(x < kTwoTo63)) {
        if (std::isnan(x) || std::isinf(x)) return std::nullopt;
        return static_cast<Wide>(std::min(x, kBeyondAnyCount));
    }
    if (x < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// The library's uniform double in [low, high): the top 52 bits of a 64-bit
// draw as the fraction of a double in [1, 2), minus 1, times the scale, plus
// low.  The scale starts at high - low and is lowered one step at a time
// until the largest value lies below high.
class UniformF64 {
public:
    // Nothing where the library refuses the range (low >= high, NaN, or an
    // infinite width).
    static std::optional<UniformF64> make(double low, double high) {
        if (!(low < high)) return std::nullopt;
        double scale = high - low;
        if (!std::isfinite(scale)) return std::nullopt;
        const double max_rand = std::bit_cast<double>((~std::uint64_t{0} >> 12) | kOneBits) - 1.0;
        while (scale * max_rand + low >= high) {
            scale = std::bit_cast<double>(std::bit_cast<std::uint64_t>(scale) - 1);
        }
        return UniformF64(low, scale);
    }

    double sample(ChaCha12Rng& rng) const {
        const double value1_2 = std::bit_cast<double>((rng.next_u64() >> 12) | kOneBits);
        const double value0_1 = value1_2 - 1.0;
        return value0_1 * scale_ + low_;
    }

private:
    static constexpr std::uint64_t kOneBits = std::uint64_t{1023} << 52;  // exponent of [1, 2)

    UniformF64(double low, double scale) : low_(low), scale_(scale) {}

    double low_;
    double scale_;
};

// The count an inversion search finds for one uniform, with a fresh uniform
// for each one that rounding leaves above the computed distribution.
template <typename Search>
std::uint64_t draw_by_search(const Search& search, ChaCha12Rng& rng) {
    for (;;) {
        if (auto x = search.search(rng.gen_f64())) return *x;
    }
}

// BINV: walk the probabilities of 0, 1, 2, ... successes (each from the one
// before) until their sum reaches a uniform u.
class Inversion {
public:
    Inversion(std::uint64_t n, double p, double q)
        : n_(n), s_(p / q), a_(static_cast<double>(n + 1) * s_), r0_(powi(q, static_cast<std::int32_t>(n))) {}

    std::optional<std::uint64_t> search(double u) const {
        double r = r0_;
        std::uint64_t x = 0;
        while (u > r) {
            // Past n, or with every further probability rounded to 0, the
            // library's search never ends on a valid count.
            if (x == n_ || r == 0.0) return std::nullopt;
            u -= r;
            x += 1;
            r *= a_ / static_cast<double>(x) - s_;
        }
        return x;
    }

    std::uint64_t draw(ChaCha12Rng& rng) const { return draw_by_search(*this, rng); }

private:
    std::uint64_t n_;
    double s_;
    double a_;
    double r0_;
};

double lambda(double a) { return a * (1.0 + 0.5 * a); }

double stirling(double a) {
    const double a2 = a * a;
    return (13860.0 - (462.0 - (132.0 - (99.0 - 140.0 / a2) / a2) / a2) / a2) / a / 166320.0;
}

// BTPE: a triangle, two parallelograms and two exponential tails around the
// mode, with squeezes before the exact acceptance test.
class Btpe {
public:
    // Nothing where the library's set-up stops (it cannot build gen_u).
    static std::optional<Btpe> make(std::uint64_t n, double p, double q) {
        Btpe b;
        b.n_ = n;
        b.p_ = p;
        b.q_ = q;
        b.nf_ = static_cast<double>(n);
        b.npq_ = b.nf_ * p * q;
        const double f_m = b.nf_ * p + p;
        auto m = to_count(f_m);
        if (!m) return std::nullopt;
        b.m_ = *m;
        b.p1_ = std::floor(2.195 * std::sqrt(b.npq_) - 4.6 * q) + 0.5;
        b.x_m_ = to_f64(b.m_) + 0.5;
        b.x_l_ = b.x_m_ - b.p1_;
        b.x_r_ = b.x_m_ + b.p1_;
        b.c_ = 0.134 + 20.5 / (15.3 + to_f64(b.m_));
        b.p2_ = b.p1_ * (1.0 + 2.0 * b.c_);
        b.lambda_l_ = lambda((f_m - b.x_l_) / (f_m - b.x_l_ * p));
        b.lambda_r_ = lambda((b.x_r_ - f_m) / (b.x_r_ * q));
        b.p3_ = b.p2_ + b.c_ / b.lambda_l_;
        b.p4_ = b.p3_ + b.c_ / b.lambda_r_;
        auto gen_u = UniformF64::make(0.0, b.p4_);
        if (!gen_u) return std::nullopt;
        b.gen_u_ = *gen_u;
        return b;
    }

    // Nothing where the library's loop would stop.
    std::optional<std::uint64_t> draw(ChaCha12Rng& rng) const {
        const Wide n = n_;
        Wide y;
        for (;;) {
            // Step 1: the region from u; region 1 (the triangle) accepts at once.
            const double u = gen_u_->sample(rng);
            double v = gen_v_->sample(rng);
            if (!(u > p1_)) {
                auto count = to_count(x_m_ - p1_ * v + u);
                if (!count) return std::nullopt;
                y = *count;
                break;
            }
            if (!(u > p2_)) {
                // Step 2: the parallelograms.
                const double x = x_l_ + (u - p1_) / c_;
                v = v * c_ + 1.0 - std::abs(x - x_m_) / p1_;
                if (v > 1.0) continue;
                auto count = to_count(x);
                if (!count) return std::nullopt;
                y = *count;
            } else if (!(u > p3_)) {
                // Step 3: the left exponential tail.
                auto count = to_count(x_l_ + std::log(v) / lambda_l_);
                if (!count) return std::nullopt;
                y = *count;
                if (y < 0) continue;
                v *= (u - p2_) * lambda_l_;
            } else {
                // Step 4: the right exponential tail; v = 0 lies beyond every count.
                const double x = x_r_ - std::log(v) / lambda_r_;
                if (x == std::numeric_limits<double>::infinity()) continue;
                auto count = to_count(x);
                if (!count) return std::nullopt;
                y = *count;
                if (y > 0 && y > n) continue;
                v *= (u - p3_) * lambda_r_;
            }

            // Step 5.1: near the mode, f(y) / f(m) by the recurrence from the mode.
            const Wide k = y > m_ ? y - m_ : m_ - y;
            if (!(k > kSqueezeThreshold && to_f64(k) < 0.5 * npq_ - 1.0)) {
                const double s = p_ / q_;
                const double a = s * (nf_ + 1.0);
                double f = 1.0;
                if (m_ < y) {
                    Wide i = m_;
                    do {
                        ++i;
                        f *= a / to_f64(i) - s;
                    } while (i != y);
                } else if (m_ > y) {
                    Wide i = y;
                    do {
                        ++i;
                        f /= a / to_f64(i) - s;
                    } while (i != m_);
                }
                if (v > f) continue;
                break;
            }

            // Step 5.2: squeeze ln(v) between bounds of ln(f(y)).
            const double kf = to_f64(k);
            const double rho = (kf / npq_) * ((kf * (kf / 3.0 + 0.625) + 1.0 / 6.0) / npq_ + 0.5);
            const double t = -0.5 * kf * kf / npq_;
            const double alpha = std::log(v);
            if (alpha < t - rho) break;
            if (alpha > t + rho) continue;

            // Step 5.3: the final test with Stirling's corrections.
            const double x1 = to_f64(y + 1);
            const double f1 = to_f64(m_ + 1);
            const Wide n_int = *to_count(nf_);
            const double z = to_f64(n_int + 1 - m_);
            const double w = to_f64(n_int - y + 1);
            if (alpha > x_m_ * std::log(f1 / x1) + (nf_ - to_f64(m_) + 0.5) * std::log(z / w) +
                            to_f64(y - m_) * std::log(w * p_ / (x1 * q_)) + stirling(f1) + stirling(z) -
                            stirling(x1) - stirling(w)) {
                continue;
            }
            break;
        }
        if (y < 0) return std::nullopt;
        return static_cast<std::uint64_t>(y);
    }

private:
    Btpe() = default;

    std::uint64_t n_ = 0;
    double p_ = 0, q_ = 0, nf_ = 0, npq_ = 0;
    Wide m_ = 0;
    double p1_ = 0, x_m_ = 0, x_l_ = 0, x_r_ = 0, c_ = 0, p2_ = 0;
    double lambda_l_ = 0, lambda_r_ = 0, p3_ = 0, p4_ = 0;
    std::optional<UniformF64> gen_u_;
    std::optional<UniformF64> gen_v_ = UniformF64::make(0.0, 1.0);
};

// The library's sampler for one valid (n, p): its constants are computed once
// and reused for every draw.
class Sampler {
public:
    Sampler(std::uint64_t n, double p) : n_(n) {
        if (p == 0.0) {
            kind_ = Kind::Zero;
            return;
        }
        if (p == 1.0) {
            kind_ = Kind::All;
            return;
        }
        mirrored_ = !(p <= 0.5);
        const double m = mirrored_ ? 1.0 - p : p;
        const double q = 1.0 - m;
        if (static_cast<double>(n) * m < kInversionThreshold && n <= kInversionMaxTrials) {
            kind_ = Kind::Inversion;
            inversion_.emplace(n, m, q);
        } else if ((btpe_ = Btpe::make(n, m, q))) {
            kind_ = Kind::Btpe;
        } else {
            kind_ = Kind::Refused;
        }
    }

    // False where the library stops before its first draw.
    bool usable() const { return kind_ != Kind::Refused; }

    // Nothing where the library stops.
    std::optional<std::uint64_t> draw(ChaCha12Rng& rng) const {
        std::uint64_t count = 0;
        switch (kind_) {
            case Kind::Zero: return 0;
            case Kind::All: return n_;
            case Kind::Inversion: count = inversion_->draw(rng); break;
            case Kind::Btpe: {
                auto drawn = btpe_->draw(rng);
                if (!drawn) return std::nullopt;
                count = *drawn;
                break;
            }
            case Kind::Refused: return std::nullopt;
        }
        return mirrored_ ? n_ - count : count;
    }

private:
    enum class Kind { Zero, All, Inversion, Btpe, Refused };

    std::uint64_t n_;
    Kind kind_ = Kind::Refused;
    bool mirrored_ = false;
    std::optional<Inversion> inversion_;
    std::optional<Btpe> btpe_;
};

std::optional<BinomialError> check_probability(double p) {
    if (!(p >= 0.0)) return BinomialError::ProbabilityTooSmall;
    if (!(p <= 1.0)) return BinomialError::ProbabilityTooLarge;
    return std::nullopt;
}

// Inversion for any n with a small mean: walk the probabilities of 0, 1, 2,
// ... successes, from (1 - m)^n by the ratio of each to the one before, until
// their sum exceeds a uniform u.  (1 - m)^n is taken as exp(n log1p(-m)), so
// that it stays right where 1 - m rounds to 1 (m below about 1.1e-16) and for
// n up to 2^64 - 1; the walk takes about mean + a few steps.  Where rounding
// leaves u above the whole computed distribution (past n, or every further
// probability rounded to 0) a fresh u is drawn.
class SmallMeanInversion {
public:
    // 0 <= m <= 0.5 with n * m well below 745, so that (1 - m)^n does not
    // round to 0 (the search would then never end).
    SmallMeanInversion(std::uint64_t n, double m)
        : n_(n), ratio_(m / (1.0 - m)), first_(std::exp(static_cast<double>(n) * std::log1p(-m))) {
        if (!(first_ > 0.0)) unreachable("binomial inversion with no probability of 0 successes");
    }

    std::optional<std::uint64_t> search(double u) const {
        double pk = first_;
        double cdf = pk;
        std::uint64_t k = 0;
        while (u >= cdf) {
            if (k == n_ || pk == 0.0) return std::nullopt;
            pk *= static_cast<double>(n_ - k) / static_cast<double>(k + 1) * ratio_;
            ++k;
            cdf += pk;
        }
        return k;
    }

    std::uint64_t draw(ChaCha12Rng& rng) const { return draw_by_search(*this, rng); }

private:
    std::uint64_t n_;
    double ratio_;
    double first_;
};

}  // namespace

std::expected<std::uint64_t, BinomialError> binomial(ChaCha12Rng& rng, std::uint64_t n, double p) {
    if (auto error = check_probability(p)) return std::unexpected(*error);
    const Sampler sampler(n, p);
    if (sampler.usable()) {
        if (auto count = sampler.draw(rng)) return *count;
    }
    return detail::binomial_small_mean(rng, n, p);
}

namespace detail {

std::uint64_t binomial_small_mean(ChaCha12Rng& rng, std::uint64_t n, double p) {
    if (!(p >= 0.0 && p <= 1.0)) unreachable("binomial inversion for a probability outside [0, 1]");
    const bool mirrored = p > 0.5;
    const double m = mirrored ? 1.0 - p : p;
    const std::uint64_t count = SmallMeanInversion(n, m).draw(rng);
    return mirrored ? n - count : count;
}

std::optional<std::uint64_t> inversion_count(std::uint64_t n, double p, double u) {
    return Inversion(n, p, 1.0 - p).search(u);
}

}  // namespace detail

}  // namespace vostrel::random
