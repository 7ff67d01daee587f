// Cat states and T-type magic states: term orders, exact coefficients and the
// amplitudes of their defining formulas.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "common/decomposition.hpp"
#include "simulator/state/magic_states/cat_state.hpp"
#include "simulator/state/magic_states/t_state.hpp"

namespace {

using namespace vostrel::simulator::state::magic_states;
using vostrel::simulator::Error;
using vostrel::simulator::state::Scalar;
using vostrel::simulator::state::StabilizerDecomposedState;
using vostrel::test::decomposition_amplitudes;
using Complex = std::complex<double>;

// The amplitudes are built from doubles, so they are compared within this absolute margin.
constexpr double kTol = 1e-12;
// kOmega is e^(i pi/4). The formulas below raise it to the Hamming weight of x.
const Complex kOmega = std::polar(1.0, std::numbers::pi / 4);

// Largest deviation of `amplitudes` from f(x) over all basis states x.
template <class F>
double deviation(const std::vector<Complex>& amplitudes, F f) {
    // d ends as the largest absolute difference over all 2^n basis indices. An empty vector gives
    // 0.
    double d = 0.0;
    for (std::size_t x = 0; x < amplitudes.size(); ++x) d = std::max(d, std::abs(amplitudes[x] - f(x)));
    return d;
}

double ranks_of(std::size_t k) {
    // These are the expected term counts for k = 0 to 12, checked against both stabilizers.size()
    // and cat_state_rank. Neighbouring k share a count, and k = 7 gives 6, matching the six
    // coefficients listed for k = 7 below. Any k above 12 reads past the table.
    static const double table[] = {0, 1, 1, 2, 2, 3, 3, 6, 6, 9, 9, 18, 18};
    return table[k];
}

std::vector<Scalar> polar(std::initializer_list<std::pair<int, int>> fields) {
    std::vector<Scalar> out;
    // Each pair becomes Scalar::polar with its first member narrowed to uint8_t. The tables below
    // are written as these pairs.
    for (auto [k, p] : fields) out.push_back(Scalar::polar(static_cast<std::uint8_t>(k), p));
    return out;
}

// For k from 1 to 12 the decomposition must have k qubits in every term, a global factor of 1, a
// term count from ranks_of and norm 1. Its summed amplitudes must match the closed formula.
TEST(CatState, RanksCoefficientsAndAmplitudesUpToTwelveQubits) {
    for (std::size_t k = 1; k <= 12; ++k) {
        auto cat = construct_cat_state(k);
        ASSERT_TRUE(cat.has_value()) << k;
        EXPECT_EQ(cat->num_qubits, k);
        EXPECT_EQ(cat->global_factor, Complex(1.0, 0.0));
        EXPECT_EQ(static_cast<double>(cat->stabilizers.size()), ranks_of(k)) << k;
        EXPECT_EQ(cat->coefficients.size(), cat->stabilizers.size());
        EXPECT_EQ(cat_state_rank(k), ranks_of(k));
        for (const auto& term : cat->stabilizers) EXPECT_EQ(term.num_qubits, k);
        EXPECT_NEAR(cat->norm_squared().value(), 1.0, 1e-12) << k;
        // 2^((1-k)/2) omega^|x| on even weights, 0 on odd ones.
        const double scale = std::exp2((1.0 - static_cast<double>(k)) / 2);
        EXPECT_LT(deviation(decomposition_amplitudes(*cat),
                            [&](std::size_t x) {
                                const int w = std::popcount(x);
                                return w % 2 ? Complex(0.0) : scale * std::pow(kOmega, w);
                            }),
                  kTol)
            << k;
    }
    // Past the table the rank is checked directly. 40 gives 2 * 3^9 = 39366 and 41 gives 3 * 3^9 =
    // 59049.
    EXPECT_EQ(cat_state_rank(16), 54.0);
    EXPECT_EQ(cat_state_rank(40), 2 * std::pow(3.0, 9));
    EXPECT_EQ(cat_state_rank(41), 3 * std::pow(3.0, 9));
}

// These compare exact Scalar lists, so both the order and each coefficient must match. Each odd k
// shares its table with k + 1 up to 6.
TEST(CatState, CoefficientTables) {
    struct Case {
        std::size_t k;
        std::vector<Scalar> coefficients;
    };
    const Case cases[] = {
        {1, polar({{0, 0}})},
        {2, polar({{0, 0}})},
        {3, polar({{7, 1}, {2, 0}})},
        {4, polar({{7, 1}, {2, 0}})},
        {5, polar({{0, 2}, {3, 1}, {5, 1}})},
        {6, polar({{0, 2}, {3, 1}, {5, 1}})},
        // cat_3's term i with cat_6's term j at 3i + j.
        {7, polar({{7, 3}, {2, 2}, {4, 2}, {2, 2}, {5, 1}, {7, 1}})},
    };
    for (const auto& c : cases) EXPECT_EQ(construct_cat_state(c.k).value().coefficients, c.coefficients) << c.k;
}

// The fixed terms, each against its own formula.
TEST(CatState, FixedTermsHaveTheirStates) {
    const double r2 = std::numbers::sqrt2;
    // The even-parity state has 2^(-(k-1)/2) on every even-weight x. For k = 2 that is 1/sqrt2 on
    // 00 and 11.
    for (std::size_t k = 2; k <= 6; ++k) {
        const double scale = std::exp2(-(static_cast<double>(k) - 1) / 2);
        EXPECT_LT(deviation(even_parity_state(k).value().to_statevector(),
                            [&](std::size_t x) { return std::popcount(x) % 2 ? 0.0 : scale; }),
                  kTol)
            << k;
    }
    for (std::size_t k = 4; k <= 6; ++k) {
        // ones is the all-ones index, 2^k - 1, so 15 for k = 4 and 63 for k = 6.
        const std::size_t ones = (std::size_t{1} << k) - 1;
        EXPECT_LT(deviation(zero_minus_i_one_state(k).value().to_statevector(),
                            [&](std::size_t x) {
                                return x == 0 ? Complex(1 / r2) : x == ones ? Complex(0, -1 / r2) : Complex(0);
                            }),
                  kTol)
            << k;
    }
    // The two-qubit cat state is a single term, (|00> + i|11>)/sqrt2, and index 3 is |11>.
    const auto cat2 = construct_cat_2_state().value();
    ASSERT_EQ(cat2.stabilizers.size(), 1u);
    EXPECT_LT(deviation(cat2.stabilizers[0].to_statevector(),
                        [&](std::size_t x) {
                            return x == 0 ? Complex(1 / r2) : x == 3 ? Complex(0, 1 / r2) : Complex(0);
                        }),
              kTol);

    // The first term of cat_4 is (|0000> - i|1111>)/sqrt2. The second is the four-qubit
    // even-parity state with scale 2^(-3/2).
    const auto cat4 = construct_cat_4_state().value();
    ASSERT_EQ(cat4.stabilizers.size(), 2u);
    EXPECT_LT(deviation(cat4.stabilizers[0].to_statevector(),
                        [&](std::size_t x) {
                            return x == 0 ? Complex(1 / r2) : x == 15 ? Complex(0, -1 / r2) : Complex(0);
                        }),
              kTol);
    EXPECT_LT(deviation(cat4.stabilizers[1].to_statevector(),
                        [&](std::size_t x) { return std::popcount(x) % 2 ? 0.0 : std::exp2(-1.5); }),
              kTol);

    // cat_6: |0..0> - i|1..1>, the even-parity state, and the even-parity
    // state with CZ on every pair, which signs x by (-1)^(|x| choose 2).
    const auto cat6 = construct_cat_6_state().value();
    ASSERT_EQ(cat6.stabilizers.size(), 3u);
    EXPECT_LT(deviation(cat6.stabilizers[0].to_statevector(),
                        [&](std::size_t x) {
                            return x == 0 ? Complex(1 / r2) : x == 63 ? Complex(0, -1 / r2) : Complex(0);
                        }),
              kTol);
    EXPECT_LT(deviation(cat6.stabilizers[1].to_statevector(),
                        [&](std::size_t x) { return std::popcount(x) % 2 ? 0.0 : std::exp2(-2.5); }),
              kTol);
    EXPECT_LT(deviation(cat6.stabilizers[2].to_statevector(),
                        [&](std::size_t x) {
                            const int w = std::popcount(x);
                            // The sign is (-1)^(w(w-1)/2). Weight 2 gives 1 and so -1, weight 4
                            // gives 6 and so +1, and weight 6 gives 15 and so -1.
                            return w % 2 ? 0.0 : ((w * (w - 1) / 2) % 2 ? -1.0 : 1.0) * std::exp2(-2.5);
                        }),
              kTol);
}

// Zero qubits is refused with InvalidNumQubits rather than giving an empty state.
TEST(CatState, ZeroQubitsAndJoiningAnEmptyState) {
    auto none = construct_cat_state(0);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind(), Error::Kind::InvalidNumQubits);
    EXPECT_EQ(none.error().message(), "Number of qubits must be greater than zero, got 0.");

    // Even with no terms the projection succeeds, and num_qubits drops from 5 to 3.
    StabilizerDecomposedState empty;
    empty.num_qubits = 5;
    ASSERT_TRUE(project_stab_decomp_state_onto_cat_state(empty, 1, 2).has_value());
    EXPECT_EQ(empty.num_qubits, 3u);
}

// For t from 1 to 12, |T>^t needs twice the cat rank in terms, so t = 1 gives 2 and t = 7 gives
// 12. Norm and amplitudes are checked as for the cat state.
TEST(TState, TermsCoefficientsAndAmplitudesUpToTwelveQubits) {
    for (std::size_t t = 1; t <= 12; ++t) {
        auto magic = construct_t_state(t);
        ASSERT_TRUE(magic.has_value()) << t;
        EXPECT_EQ(magic->num_qubits, t);
        EXPECT_EQ(magic->global_factor, Complex(1.0, 0.0));
        EXPECT_EQ(static_cast<double>(magic->stabilizers.size()), 2 * ranks_of(t)) << t;
        EXPECT_EQ(magic->coefficients.size(), magic->stabilizers.size());
        EXPECT_NEAR(magic->norm_squared().value(), 1.0, 1e-12) << t;
        // |T>^t: 2^(-t/2) omega^|x| at every t-bit string.
        const double scale = std::exp2(-static_cast<double>(t) / 2);
        EXPECT_LT(deviation(decomposition_amplitudes(*magic),
                            [&](std::size_t x) { return scale * std::pow(kOmega, std::popcount(x)); }),
                  kTol)
            << t;
    }
}

TEST(TState, CoefficientTablesAndSingleQubitTerms) {
    EXPECT_EQ(construct_t_state(1).value().coefficients, polar({{0, 1}, {7, 1}}));
    // t = 4 has four terms, twice ranks_of(4) = 2, and t = 5 has six, twice 3.
    EXPECT_EQ(construct_t_state(4).value().coefficients, polar({{7, 2}, {2, 1}, {6, 2}, {1, 1}}));
    EXPECT_EQ(construct_t_state(5).value().coefficients, polar({{0, 3}, {3, 2}, {5, 2}, {7, 3}, {2, 2}, {4, 2}}));

    // t = 1: |0> and S X |0> = i|1>.
    const auto one = construct_t_state(1).value();
    ASSERT_EQ(one.stabilizers.size(), 2u);
    // The first single-qubit term is exactly |0>: 1 at index 0 and 0 at index 1.
    EXPECT_LT(deviation(one.stabilizers[0].to_statevector(), [](std::size_t x) { return x ? 0.0 : 1.0; }), kTol);
    EXPECT_LT(
        deviation(one.stabilizers[1].to_statevector(), [](std::size_t x) { return x ? Complex(0, 1) : Complex(0); }),
        kTol);
}

}  // namespace
