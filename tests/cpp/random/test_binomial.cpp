// Binomial draws against recorded counts of the reference sampler, the error
// kinds, and the inversion for small means that takes over where the
// library's sampler stops.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "draw_script.hpp"
#include "panic.hpp"
#include "random/binomial.hpp"

namespace vostrel::random {
namespace {

using test_support::kSeedCounting;
using test_support::kSeedMixed;
using test_support::kSeedOnes;
using test_support::kSeedZero;
using test_support::seed_from_hex;

constexpr std::uint64_t kTwoTo31 = std::uint64_t{1} << 31;

// Both methods (inversion below a mean of 10 with n < 2^31, BTPE otherwise),
// both sides of p = 0.5, n from 0 to 2^64 - 1, p at 0, 1 and next to them,
// and long runs that interleave binomial draws with other draws.
TEST(Binomial, MatchesReferenceDraws) {
    test_support::expect_all({
        {"inversion, mean 6", kSeedCounting, "binomial:20:0.3:12",
         "5 7 7 4 7 6 3 6 8 5 5 3"},
        {"inversion, mirrored", kSeedOnes, "binomial:20:0.7:12",
         "13 11 16 16 17 15 17 15 12 15 15 14"},
        {"inversion with 0 trials still draws", kSeedZero, "binomial:0:0.5:2 u32:1",
         "0 0 3150129412"},
        {"inversion just below the mean threshold (19 * 0.5)", kSeedMixed, "binomial:19:0.5:10",
         "12 9 9 12 11 9 11 5 11 11"},
        {"BTPE at the mean threshold (20 * 0.5 = 10)", kSeedMixed, "binomial:20:0.5:10",
         "14 6 7 8 9 8 13 6 10 5"},
        {"0.1 * 100 rounds above 10: BTPE", kSeedZero, "binomial:100:0.1:10",
         "10 10 14 10 8 9 10 10 5 13"},
        {"inversion, small p", kSeedCounting, "binomial:1000:0.005:10",
         "4 6 6 3 6 5 2 5 8 4"},
        {"inversion at the largest n", kSeedOnes, "binomial:2147483647:4e-9:8",
         "10 13 6 6 4 7 5 7"},
        {"BTPE at the largest inversion n", kSeedZero, "binomial:2147483647:0.001:6",
         "2146199 2146630 2149161 2145520 2146931 2150393"},
        {"BTPE from n = 2^31 on, mean 4.5", kSeedCounting, "binomial:2147483648:2.1e-9:8",
         "4 1 4 3 3 3 3 6"},
        {"BTPE, moderate n", kSeedZero, "binomial:1000:0.3:12",
         "290 293 290 283 295 290 304 291 306 286 285 318"},
        {"BTPE, mirrored", kSeedCounting, "binomial:1000:0.7:12",
         "703 714 691 710 683 690 698 688 706 703 699 687"},
        {"BTPE, p = 0.5", kSeedOnes, "binomial:1000000:0.5:10",
         "499997 500056 499731 499727 499789 499862 500881 500104 499926 499665"},
        {"BTPE, p just below 0.5", kSeedMixed, "binomial:1000000:0.49999999:6",
         "500325 499765 500498 499220 500143 500309"},
        {"BTPE, p just above 0.5 (mirrored)", kSeedMixed, "binomial:1000000:0.50000001:6",
         "499675 500235 499502 500780 499857 499691"},
        {"BTPE, huge n", kSeedZero, "binomial:9007199254740992:0.3:6",
         "2702159738250799 2702159751061761 2702159826302678 2702159718058547 2702159760001708 2702159862928458"},
        {"BTPE, n = 2^62", kSeedOnes, "binomial:4611686018427387904:0.5:6",
         "2305843009206303488 2305843009334055936 2305843008635478272 2305843008626300928 2305843008755970048 2305843008917086720"},
        {"BTPE, n = 2^63", kSeedCounting, "binomial:9223372036854775808:0.3:6",
         "2767011610521755136 2767011613384620032 2767011611727918080 2767011609959443968 2767011611660072960 2767011611931065344"},
        {"BTPE, n = 2^64 - 1", kSeedMixed, "binomial:18446744073709551615:0.25:6",
         "4611686019630161920 4611686017552546816 4611686020284030976 4611686015514744320 4611686018960354304 4611686019579177984"},
        {"BTPE, n = 2^64 - 1 mirrored", kSeedZero, "binomial:18446744073709551615:0.999:4",
         "18428297329754987455 18428297329715000359 18428297329480149499 18428297329818013899"},
        {"p near 0 gives 0 after one draw", kSeedOnes, "binomial:1000:1e-300:3 u32:1",
         "0 0 0 3185076836"},
        {"subnormal p", kSeedCounting, "binomial:1000:5e-324:2 u32:1",
         "0 0 526390089"},
        {"p near 1: 1 - p = 1e-9", kSeedZero, "binomial:1000:0.999999999:4",
         "1000 1000 1000 1000"},
        {"p = 0 and p = 1 draw nothing", kSeedZero, "binomial:1000:0:3 binomial:1000:1:3 binomial:1000:-0.0:1 u32:1",
         "0 0 0 1000 1000 1000 0 1788540059"},
        {"n = 2^31 with mean 0.955: the library's BTPE answers 0", kSeedCounting, "binomial:2147483648:4.4470307697608875e-10:5 u32:1",
         "0 0 0 0 0 2392933603"},
        {"long mixed run", kSeedCounting, "f64:3 binomial:1000:0.3:50 u32:2",
         "3.70216060895448562e-1 6.65053000475335665e-1 7.35454485314562811e-1 291 323 295 304 280 290 296 286 297 320 310 284 315 292 302 291 313 319 314 316 324 284 297 324 303 294 316 303 307 284 322 287 303 313 344 343 343 297 283 280 298 319 289 285 298 294 292 295 273 311 128384825 3716770935"},
        {"long mixed run across refills", kSeedMixed, "binomial:20:0.3:40 u64:1 binomial:1000000:0.5:40 bool:8 binomial:1000:0.995:30 f64:2",
         "8 6 6 8 7 6 8 2 8 7 8 8 7 8 5 3 7 8 6 7 7 9 6 6 5 1 7 9 2 10 8 7 7 5 6 9 4 7 7 5 13591759677857487783 499979 500227 499247 499996 499209 499751 499978 500301 499420 499807 499421 500826 500063 500377 498950 499119 499785 500372 499402 499500 500568 499873 499157 500012 499389 499601 499960 499634 500454 500838 499463 498783 500393 500672 500165 500019 499452 499346 500603 499523 1 1 1 1 1 1 1 1 992 997 995 998 991 997 994 996 998 995 990 994 997 998 994 994 997 998 993 994 997 995 997 997 996 998 996 992 997 997 1.73312860449536643e-1 2.64127634631952102e-2"},
        {"sampling-like sequence", kSeedOnes, "binomial:1000:0.5:1 binomial:496:0.25:1 binomial:120:0.8:1 binomial:376:0.1:1 binomial:504:0.6:1 binomial:3:0.5:1 binomial:100000:0.123:1 u64:1",
         "502 120 97 25 303 2 12097 2376171010711085994"},
    });
}

TEST(Binomial, RefusesInvalidProbabilitiesWithoutDrawing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double p;
        BinomialError error;
    } cases[] = {
        {-1e-300, BinomialError::ProbabilityTooSmall}, {-0.5, BinomialError::ProbabilityTooSmall},
        {-inf, BinomialError::ProbabilityTooSmall},    {nan, BinomialError::ProbabilityTooSmall},
        {-nan, BinomialError::ProbabilityTooSmall},    {std::nextafter(1.0, 2.0), BinomialError::ProbabilityTooLarge},
        {2.0, BinomialError::ProbabilityTooLarge},     {inf, BinomialError::ProbabilityTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{10}, std::numeric_limits<std::uint64_t>::max()}) {
            auto rng = ChaCha12Rng::from_seed(seed_from_hex(kSeedZero));
            auto drawn = binomial(rng, n, c.p);
            ASSERT_FALSE(drawn.has_value());
            EXPECT_EQ(drawn.error(), c.error);
            EXPECT_EQ(rng.next_u32(), 1788540059u) << "the generator must be untouched";
            EXPECT_THROW(detail::binomial_small_mean(rng, n, c.p), Panic);
        }
    }
}

// ---- where the library stops ------------------------------------------------

// (n, p) on which the library's BTPE set-up refuses its uniform range
// ("Uniform::new called with `low >= high`"): n >= 2^31 with a tiny mean.
struct StopCase {
    std::uint64_t n;
    double p;
};
constexpr std::uint64_t kTwoTo54 = std::uint64_t{1} << 54;
constexpr std::uint64_t kTwoTo62 = std::uint64_t{1} << 62;
constexpr std::uint64_t kMaxTrials = std::numeric_limits<std::uint64_t>::max();
constexpr double kBelowOne = 1.0 - 0x1.0p-53;  // the largest double below 1
constexpr StopCase kStopCases[] = {
    {kTwoTo31, 1e-9},                  // mean 2.1
    {kTwoTo31 + 1, 5e-324},            // subnormal p
    {10000000000, 1e-12},              // mean 0.01
    {10000000000, 0.9999999999},       // mirrored, mean of n - k 1.00000008
    {std::uint64_t{1} << 40, 1e-13},   // mean 0.11
    {std::uint64_t{1} << 53, 1e-18},
    {kTwoTo62, 5e-19},                 // 1 - p rounds to 1; mean 2.3
    {kMaxTrials, 1e-19},               // the largest n; mean 1.8
    {kTwoTo54, kBelowOne},             // mirrored, 1 - p = 2^-53; mean of n - k 2
};

TEST(BinomialMend, StoppingCasesDrawBySmallMeanInversion) {
    for (const StopCase& c : kStopCases) {
        SCOPED_TRACE(std::to_string(c.n) + " trials, p = " + std::to_string(c.p));
        auto rng = ChaCha12Rng::from_seed(seed_from_hex(kSeedMixed));
        auto same = ChaCha12Rng::from_seed(seed_from_hex(kSeedMixed));
        auto inversion = ChaCha12Rng::from_seed(seed_from_hex(kSeedMixed));
        for (int i = 0; i < 5; ++i) {
            auto drawn = binomial(rng, c.n, c.p);
            ASSERT_TRUE(drawn.has_value());
            EXPECT_LE(*drawn, c.n);
            EXPECT_EQ(*drawn, *binomial(same, c.n, c.p));
            // The mend is exactly the small-mean inversion from the same state.
            EXPECT_EQ(*drawn, detail::binomial_small_mean(inversion, c.n, c.p));
        }
        EXPECT_EQ(rng.next_u64(), inversion.next_u64());
    }
}

// Pinned counts of the mend (the library has none to compare with), so that a
// change of the inversion shows.  Each count is the first k whose exact
// (50-digit) P(X <= k) exceeds the reference stream's uniform double of the
// same draw; each draw takes one uniform (two words), so the word after five
// draws is word 10 of the stream.
TEST(BinomialMend, PinnedCounts) {
    test_support::expect_all({
        {"n = 2^31, mean 2.1", kSeedCounting, "binomial:2147483648:1e-9:8", "2 3 3 1 2 2 0 2"},
        {"10^10 trials, mean 1", kSeedCounting, "binomial:10000000000:1e-10:12", "1 1 1 0 1 1 0 1 2 0 0 0"},
        {"mirrored, then the next word", kSeedCounting, "binomial:10000000000:0.9999999999:5 u32:1",
         "9999999999 9999999999 9999999999 10000000000 9999999999 1424152105"},
        {"n = 2^64 - 1 with 1 - p rounding to 1", kSeedOnes, "binomial:18446744073709551615:1e-19:8",
         "2 4 1 1 0 1 0 1"},
    });
}

struct Moments {
    double mean;
    double variance;
};

template <typename Draw>
Moments moments_over_seeds(int seeds, Draw draw) {
    double sum = 0, sum_sq = 0;
    for (int s = 0; s < seeds; ++s) {
        Seed seed{};
        seed[0] = static_cast<std::uint8_t>(s);
        seed[1] = static_cast<std::uint8_t>(s >> 8);
        seed[31] = 0x5a;
        auto rng = ChaCha12Rng::from_seed(seed);
        const double x = draw(rng);
        sum += x;
        sum_sq += x * x;
    }
    const double mean = sum / seeds;
    return {mean, sum_sq / seeds - mean * mean};
}

// The mended counts follow Binomial(n, p): mean n p and variance n p (1 - p),
// over the first draw of many seeds (tolerances about five standard errors).
TEST(BinomialMend, MeanAndVarianceOverSeeds) {
    const struct {
        std::uint64_t n;
        double p;
        bool count_failures;  // moments of n - k (mirrored side)
    } cases[] = {
        {10000000000, 1e-10, false},
        {10000000000, 0.9999999999, true},
        {std::uint64_t{1} << 40, 1e-13, false},
        {kTwoTo31 + 12345, 4e-10, false},
        {kTwoTo62, 5e-19, false},        // 1 - p rounds to 1
        {kMaxTrials, 2.3e-19, false},    // mean 4.2 at the largest n
        {kTwoTo54, kBelowOne, true},
    };
    const int seeds = 4000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " trials, p = " + std::to_string(c.p));
        const double small = c.count_failures ? 1.0 - c.p : c.p;
        const double mean = static_cast<double>(c.n) * small;
        const Moments m = moments_over_seeds(seeds, [&](ChaCha12Rng& rng) {
            const std::uint64_t k = *binomial(rng, c.n, c.p);
            return static_cast<double>(c.count_failures ? c.n - k : k);
        });
        // For a mean this small the count is nearly Poisson: variance ~ mean,
        // fourth central moment ~ mean + 3 mean^2.
        EXPECT_NEAR(m.mean, mean, 5 * std::sqrt(mean / seeds));
        EXPECT_NEAR(m.variance, mean, 5 * std::sqrt((mean + 2 * mean * mean) / seeds));
    }
}

double binomial_pmf(int n, int k, double p) {
    return std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) + k * std::log(p) +
                    (n - k) * std::log1p(-p));
}

// Upper 0.1% point of the chi-square distribution (Wilson-Hilferty).
double chi_square_limit(int df) {
    const double a = 2.0 / (9.0 * df);
    return df * std::pow(1.0 - a + 3.09 * std::sqrt(a), 3.0);
}

struct SmallCase {
    int n;
    double p;
};
constexpr SmallCase kSmallCases[] = {
    {20, 0.1},
    {60, 0.05},
    {30, 0.93},   // mirrored
    {3, 0.4},     // the walk reaches n
    {1, 0.5},
    {200, 0.01},
    {40, 0.3},    // mean 12
};

// On small n the inversion's distribution can be checked bin by bin against
// the exact Binomial(n, p).
TEST(BinomialMend, SmallMeanInversionFollowsBinomialDistribution) {
    const int draws = 20000;
    for (const SmallCase& c : kSmallCases) {
        SCOPED_TRACE(std::to_string(c.n) + " trials, p = " + std::to_string(c.p));
        auto rng = ChaCha12Rng::from_seed(seed_from_hex(kSeedOnes));
        std::vector<int> observed(static_cast<std::size_t>(c.n) + 1, 0);
        for (int i = 0; i < draws; ++i) {
            const std::uint64_t k = detail::binomial_small_mean(rng, static_cast<std::uint64_t>(c.n), c.p);
            ASSERT_LE(k, static_cast<std::uint64_t>(c.n));
            ++observed[k];
        }
        // Pool neighbouring counts until each bin expects at least 5.
        double statistic = 0, bin_expected = 0, bin_observed = 0;
        int bins = 0;
        for (int k = 0; k <= c.n; ++k) {
            bin_expected += draws * binomial_pmf(c.n, k, c.p);
            bin_observed += observed[static_cast<std::size_t>(k)];
            if (bin_expected >= 5 || k == c.n) {
                statistic += (bin_observed - bin_expected) * (bin_observed - bin_expected) / bin_expected;
                ++bins;
                bin_expected = bin_observed = 0;
            }
        }
        ASSERT_GE(bins, 2);
        EXPECT_LT(statistic, chi_square_limit(std::max(bins - 1, 1))) << bins << " bins";
    }
}

// Each draw is the inverse of the exact distribution function at one uniform
// of the stream: the first k with P(X <= k) > u.  The distribution function is
// summed here from logarithms in long double; uniforms within 1e-12 of one of
// its steps are left out, as rounding may put them on either side.
TEST(BinomialMend, SmallMeanInversionIsTheInverseDistributionAtEachUniform) {
    const struct {
        std::uint64_t n;
        double p;
    } cases[] = {
        {20, 0.1}, {60, 0.05}, {30, 0.93}, {3, 0.4},
        {10000000000, 1e-10}, {kTwoTo62, 5e-19}, {kMaxTrials, 5e-19}, {kTwoTo54, kBelowOne},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " trials, p = " + std::to_string(c.p));
        const bool mirrored = c.p > 0.5;
        const long double m = mirrored ? 1.0L - c.p : c.p;
        // P(X <= k) for the successes of probability m, up to where it is 1.
        std::vector<long double> cdf;
        long double log_pk = static_cast<long double>(c.n) * std::log1p(-m), total = 0;
        for (std::uint64_t k = 0; k <= c.n && total < 1.0L - 1e-15L; ++k) {
            if (k > 0) log_pk += std::log(static_cast<long double>(c.n - k + 1) / k * m / (1.0L - m));
            total += std::exp(log_pk);
            cdf.push_back(total);
        }
        auto rng = ChaCha12Rng::from_seed(seed_from_hex(kSeedCounting));
        auto uniforms = ChaCha12Rng::from_seed(seed_from_hex(kSeedCounting));
        int compared = 0;
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t drawn = detail::binomial_small_mean(rng, c.n, c.p);
            const long double u = uniforms.gen_f64();
            std::uint64_t k = 0;
            while (k + 1 < cdf.size() && u >= cdf[k]) ++k;
            const bool near_step = std::abs(u - cdf[k]) < 1e-12L || (k > 0 && std::abs(u - cdf[k - 1]) < 1e-12L);
            if (near_step) continue;
            EXPECT_EQ(drawn, mirrored ? c.n - k : k) << "u = " << static_cast<double>(u);
            ++compared;
        }
        EXPECT_GT(compared, 1990);
        EXPECT_EQ(rng.next_u64(), uniforms.next_u64()) << "one uniform per draw";
    }
}

// n near 2^64 with a tiny p: the walk starts at the probability of no success
// and takes a few steps, whatever n is.
TEST(BinomialMend, HugeTrialsWithATinyMeanDrawAtOnce) {
    auto rng = ChaCha12Rng::from_seed(seed_from_hex(kSeedZero));
    for (std::uint64_t n : {kMaxTrials, kMaxTrials - 1, std::uint64_t{1} << 63}) {
        for (double p : {1e-19, 4e-19, 1e-30}) {
            for (int i = 0; i < 100; ++i) {
                const std::uint64_t k = *binomial(rng, n, p);
                const std::uint64_t successes_or_failures = p > 0.5 ? n - k : k;
                EXPECT_LE(successes_or_failures, 20u) << n << " trials, p = " << p;
            }
        }
    }
}

// With n near 2^64 and p = 0.5 the library's 64-bit BTPE integers reach 2^63
// and it stops ("x < i64::MAX" assertion) after the ten draws below; the same
// steps go on with wider integers and give counts around n / 2 on both sides
// of 2^63.
TEST(BinomialMend, HugeTrialsContinueBeyondSixtyThreeBits) {
    const std::uint64_t n = 18446744065119617024u;  // 2^64 - 2^33
    Seed seed{};
    seed[0] = 9;
    auto rng = ChaCha12Rng::from_seed(seed);
    const std::uint64_t reference[] = {
        9223372029312072704u, 9223372030809163776u, 9223372036595125248u, 9223372029292450816u,
        9223372031295340544u, 9223372032640095232u, 9223372031465545728u, 9223372033151552512u,
        9223372035210208256u, 9223372030139193344u,
    };
    for (std::uint64_t want : reference) EXPECT_EQ(*binomial(rng, n, 0.5), want);

    const double half = static_cast<double>(n) / 2, sd = std::sqrt(static_cast<double>(n) / 4);
    const int draws = 400;
    double sum = 0;
    int above_63_bits = 0;
    for (int i = 0; i < draws; ++i) {
        const std::uint64_t k = *binomial(rng, n, 0.5);
        EXPECT_LT(std::abs(static_cast<double>(k) - half), 6 * sd) << k;
        above_63_bits += k >= (std::uint64_t{1} << 63);
        sum += static_cast<double>(k);
    }
    EXPECT_GT(above_63_bits, 0);
    EXPECT_NEAR(sum / draws, half, 5 * sd / std::sqrt(draws));

    // n = 2^64 - 1: the library stops before its first draw (its mode is 2^63).
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    for (int i = 0; i < 20; ++i) {
        EXPECT_LT(std::abs(static_cast<double>(*binomial(rng, top, 0.5)) - static_cast<double>(top) / 2),
                  6 * std::sqrt(static_cast<double>(top) / 4));
    }
}

// Rounding can leave a uniform u above the whole computed distribution of the
// inversion search (u close to 1); the library would then search forever or
// past n.  The search reports that instead, and the sampler draws again.
TEST(BinomialMend, InversionSearchReportsUniformsBeyondTheDistribution) {
    const double top_uniform = 1.0 - 0x1.0p-53;  // the largest 53-bit uniform
    const struct {
        std::uint64_t n;
        double p;
        double u;
        std::optional<std::uint64_t> count;
    } cases[] = {
        // pmf of Binomial(2, 0.25): 0.5625, 0.375, 0.0625
        {2, 0.25, 0.0, 0},
        {2, 0.25, 0.5, 0},
        {2, 0.25, 0.5625, 0},
        {2, 0.25, 0.9, 1},
        {2, 0.25, 0.95, 2},
        {0, 0.3, 0.999, 0},
        {2, 0.01375, top_uniform, std::nullopt},
        {10, 0.00075, top_uniform, std::nullopt},
        {1000, 4.95e-06, top_uniform, std::nullopt},
        {100000, 4.95e-08, top_uniform, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " trials, p = " + std::to_string(c.p) + ", u = " + std::to_string(c.u));
        EXPECT_EQ(detail::inversion_count(c.n, c.p, c.u), c.count);
    }
}

}  // namespace
}  // namespace vostrel::random
