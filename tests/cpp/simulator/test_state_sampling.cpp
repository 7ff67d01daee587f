// Sampling without collapse: frequencies against dense probabilities,
// seeded counts against the recorded binomial draws of the reference stream in
// the recursion's order, outcome keys of every width, huge shot counts, and
// 128 qubits on a thread with a small stack.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

#include "chform/form/stabilizer_ch_form.hpp"
#include "common/dense_simulator.hpp"
#include "common/small_stack.hpp"
#include "simulator/state/quantum_state.hpp"
#include "state_support.hpp"

namespace vostrel::test {
namespace {

using namespace state_support;
using dense::DenseState;
using simulator::state::SampleOutcome;
using simulator::state::Scalar;
using simulator::state::StabilizerDecomposedState;

std::string key_of(const std::vector<bool>& flags) {
    std::string key;
    for (bool f : flags) key += f ? '1' : '0';
    return key;
}

std::uint64_t total(const std::vector<SampleOutcome>& result) {
    std::uint64_t sum = 0;
    for (const auto& [flags, count] : result) sum += count;
    return sum;
}

// Counts add up, every count is positive, every outcome occurs once and has k flags.
void expect_well_formed(const std::vector<SampleOutcome>& result, std::size_t k, std::uint64_t shots) {
    std::set<std::vector<bool>> seen;
    for (const auto& [flags, count] : result) {
        EXPECT_EQ(flags.size(), k);
        EXPECT_GT(count, 0u);
        EXPECT_TRUE(seen.insert(flags).second) << "outcome " << key_of(flags) << " occurs twice";
    }
    EXPECT_EQ(total(result), shots);
}

TEST(StateSample, FrequenciesPassAChiSquareTestAgainstDense) {
    const std::uint64_t shots = 200000;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const std::size_t n = 3 + seed % 4;
        const auto circuit = dense::random_circuit(n, 40, seed * 13, 30, 8);
        std::mt19937_64 rng(seed);
        std::vector<std::size_t> qargs(n);
        for (std::size_t q = 0; q < n; ++q) qargs[q] = q;
        std::shuffle(qargs.begin(), qargs.end(), rng);
        qargs.resize(2 + rng() % (n - 1));

        // Marginal probabilities of the outcome strings.
        const DenseState reference = DenseState::run(circuit);
        std::map<std::string, double> probability;
        for (std::size_t x = 0; x < reference.amplitudes().size(); ++x) {
            std::string key;
            for (std::size_t q : qargs) key += ((x >> q) & 1) ? '1' : '0';
            probability[key] += std::norm(reference[x]);
        }

        const QuantumState state = compile(circuit);
        auto result = state.sample(qargs, shots, seed_of(seed));
        ASSERT_TRUE(result) << result.error().message();
        expect_well_formed(*result, qargs.size(), shots);
        std::map<std::string, double> observed;
        for (const auto& [flags, count] : *result) observed[key_of(flags)] = static_cast<double>(count);

        double chi2 = 0.0, rest_expected = 0.0, rest_observed = 0.0;
        int bins = 0;
        for (const auto& [key, p] : probability) {
            const double expected = p * static_cast<double>(shots);
            const double got = observed.count(key) ? observed[key] : 0.0;
            if (p < 1e-12) {
                EXPECT_EQ(got, 0.0) << "impossible outcome " << key << " sampled";
            } else if (expected < 5.0) {
                rest_expected += expected;
                rest_observed += got;
            } else {
                chi2 += (got - expected) * (got - expected) / expected;
                ++bins;
            }
        }
        if (rest_expected >= 5.0) {
            chi2 += (rest_observed - rest_expected) * (rest_observed - rest_expected) / rest_expected;
            ++bins;
        }
        // Far in the upper tail for every degree of freedom used here (a
        // chance of about 1e-5 or less), and far below what a wrong weight,
        // bit order or branch gives at this shot count.
        const double dof = std::max(1, bins - 1);
        EXPECT_LT(chi2, dof + 8.0 * std::sqrt(2.0 * dof) + 8.0) << "seed " << seed << ", " << bins << " bins";
    }
}

// H on qubit 2, CX from 2 to 1, H on qubit 0: the split on qubit 2 and both
// splits on qubit 0 have probability exactly 1/2, the split on qubit 1 is
// certain and draws nothing.  Binomial draws of the reference stream, one
// generator per row in recursion order: k0 = binomial(shots, 0.5), then
// k00 = binomial(k0, 0.5) in the 0-branch, then k10 = binomial(shots - k0, 0.5).
TEST(StateSample, SeededCountsFollowTheReferenceDrawsInRecursionOrder) {
    const struct {
        std::uint64_t seed;
        std::uint64_t shots;
        std::uint64_t k0, k00, k10;
    } cases[] = {
        {0, 10, 4, 3, 1},
        {7, 10, 6, 5, 0},
        {42, 10, 5, 1, 3},
        {0, 1000000, 499562, 249576, 250624},
        {7, 1000000, 499496, 249911, 250217},
        {42, 1000000, 500450, 250383, 249734},
    };
    const auto circuit = circuit_of(3, {QuantumGate::H(2), QuantumGate::CX(2, 1), QuantumGate::H(0)});
    const QuantumState state = compile(circuit);
    for (const auto& c : cases) {
        std::vector<SampleOutcome> expected;
        auto leaf = [&](std::vector<bool> flags, std::uint64_t count) {
            if (count > 0) expected.emplace_back(std::move(flags), count);
        };
        leaf({false, false, false}, c.k00);
        leaf({true, false, false}, c.k0 - c.k00);
        leaf({false, true, true}, c.k10);
        leaf({true, true, true}, c.shots - c.k0 - c.k10);
        EXPECT_EQ(state.sample({0, 1, 2}, c.shots, seed_of(c.seed)).value(), expected)
            << "seed " << c.seed << ", " << c.shots << " shots";

        // The split order depends only on the sorted qubits.
        std::vector<SampleOutcome> reversed;
        for (const auto& [flags, count] : expected) reversed.emplace_back(std::vector<bool>(flags.rbegin(), flags.rend()), count);
        EXPECT_EQ(state.sample({2, 1, 0}, c.shots, seed_of(c.seed)).value(), reversed);
    }
}

// Replays the recursion for general states, with each split's probability
// read from the state's own squared norms and each draw taken from the
// recorded transcript of the seed: a request must match the recorded trials
// and probability to the bit, and gets the recorded count.
class Replay {
public:
    Replay(const std::vector<BinomialDraw>& transcript, std::vector<std::size_t> qargs)
        : transcript_(transcript), qargs_(std::move(qargs)) {
        for (std::size_t j = 0; j < qargs_.size(); ++j) sorted_.emplace_back(qargs_[j], j);
        std::sort(sorted_.begin(), sorted_.end(), std::greater<>());
    }

    std::vector<SampleOutcome> run(const StabilizerDecomposedState& state, std::uint64_t shots) {
        std::vector<bool> flags(qargs_.size());
        split(state, 0, shots, flags);
        EXPECT_EQ(next_, transcript_.size()) << "the recursion made fewer draws than recorded";
        return leaves_;
    }

private:
    std::uint64_t draw(std::uint64_t n, double p) {
        char request[96];
        std::snprintf(request, sizeof request, "draw %zu: binomial(%llu, %a)", next_,
                      static_cast<unsigned long long>(n), p);
        if (next_ == transcript_.size()) throw std::runtime_error(std::string(request) + " beyond the recorded draws");
        const BinomialDraw& recorded = transcript_[next_++];
        if (recorded.trials != n || std::bit_cast<std::uint64_t>(recorded.p) != std::bit_cast<std::uint64_t>(p)) {
            char want[64];
            std::snprintf(want, sizeof want, "binomial(%llu, %a)", static_cast<unsigned long long>(recorded.trials),
                          recorded.p);
            throw std::runtime_error(std::string(request) + " where the transcript has " + want);
        }
        return recorded.count;
    }

    void split(const StabilizerDecomposedState& state, std::size_t i, std::uint64_t n, std::vector<bool>& flags) {
        if (n == 0) return;
        if (i == sorted_.size()) {
            leaves_.emplace_back(flags, n);
            return;
        }
        const auto [q, j] = sorted_[i];
        StabilizerDecomposedState zero = state, one = state;
        ASSERT_TRUE(zero.project_unnormalized(q, false));
        ASSERT_TRUE(one.project_unnormalized(q, true));
        const double n0 = zero.norm_squared().value(), n1 = one.norm_squared().value();
        const double p = std::clamp(n0 / (n0 + n1), 0.0, 1.0);
        const std::uint64_t k0 = p == 0.0 ? 0 : p == 1.0 ? n : draw(n, p);
        if (k0 > 0) {
            ASSERT_TRUE(zero.discard(q));
            split(zero, i + 1, k0, flags);
        }
        if (k0 == n) return;
        ASSERT_TRUE(one.apply_x(q));
        ASSERT_TRUE(one.discard(q));
        flags[j] = true;
        split(one, i + 1, n - k0, flags);
        flags[j] = false;
    }

    const std::vector<BinomialDraw>& transcript_;
    std::size_t next_ = 0;
    std::vector<std::size_t> qargs_;
    std::vector<std::pair<std::size_t, std::size_t>> sorted_;
    std::vector<SampleOutcome> leaves_;
};

TEST(StateSample, SeededCountsOfCompiledStatesFollowTheReferenceDraws) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        const std::size_t n = 3 + seed % 3;
        const auto circuit = dense::random_circuit(n, 30, seed * 31, 30, 8);
        std::vector<std::size_t> qargs(n);
        for (std::size_t q = 0; q < n; ++q) qargs[q] = q;
        std::mt19937_64 rng(seed);
        std::shuffle(qargs.begin(), qargs.end(), rng);
        qargs.resize(2 + rng() % (n - 1));
        const std::uint64_t shots = seed % 2 ? 50 : 100000;  // inversion and BTPE draws

        const QuantumState state = compile(circuit);
        auto result = state.sample(qargs, shots, seed_of(seed));
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(*result, Replay(kSamplingTranscripts.at(seed), qargs).run(state.stab_decomp_state, shots))
            << "seed " << seed;
    }
}

TEST(StateSample, CertainSplitsGiveOneLeafWithoutDrawing) {
    // Every term holds qubits 0 and 2 with certainty, and they agree.
    const auto circuit = circuit_of(3, {QuantumGate::H(1), QuantumGate::T(1), QuantumGate::X(2), QuantumGate::H(1)});
    const QuantumState state = compile(circuit);
    ASSERT_GT(state.stabilizer_rank(), 1u);
    const std::vector<SampleOutcome> expected = {{{true, false}, 1000}};
    EXPECT_EQ(state.sample({2, 0}, 1000, seed_of(3)).value(), expected);
    EXPECT_EQ(state.sample({2, 0}, 1000, std::nullopt).value(), expected);
}

TEST(StateSample, BellStateGivesCorrelatedLeavesZeroBranchFirst) {
    const QuantumState state = compile(circuit_of(2, {QuantumGate::H(0), QuantumGate::CX(0, 1)}));
    for (std::uint64_t seed = 0; seed < 10; ++seed) {
        auto result = state.sample({0, 1}, 10, seed_of(seed)).value();
        expect_well_formed(result, 2, 10);
        ASSERT_LE(result.size(), 2u);
        if (result.size() == 2) {
            EXPECT_EQ(result[0].first, (std::vector<bool>{false, false}));
            EXPECT_EQ(result[1].first, (std::vector<bool>{true, true}));
        }
    }
}

TEST(StateSample, SamplingLeavesTheStateAsItWas) {
    // A renormalised state: qubit 4 is in superposition and projected onto 1.
    auto circuit = dense::random_circuit(4, 30, 404, 30, 8);
    circuit.num_qubits = 5;
    circuit.apply_h(4);
    QuantumState state = compile(circuit);
    ASSERT_TRUE(state.project_normalized(4, true));
    const auto before = statevector(state);
    const auto rank = state.stabilizer_rank();
    const auto factor = state.stab_decomp_state.global_factor;
    const auto coefficients = state.stab_decomp_state.coefficients;
    ASSERT_TRUE(state.sample({3, 0, 1, 2}, 5000, seed_of(1)));
    EXPECT_EQ(statevector(state), before);
    EXPECT_EQ(state.stabilizer_rank(), rank);
    EXPECT_EQ(state.stab_decomp_state.global_factor, factor);
    EXPECT_EQ(state.stab_decomp_state.coefficients, coefficients);
}

// Keys of 32, 64 and 128 bits: outcome j lands at flag j for every width.
TEST(StateSample, OutcomeKeysOfEveryWidth) {
    const std::size_t n = 130;
    // Qubit 127 is random and copied onto qubits 1 and 64; qubits divisible by 5 are 1.
    std::vector<QuantumGate> gates = {QuantumGate::H(127), QuantumGate::CX(127, 1), QuantumGate::CX(127, 64)};
    for (std::size_t q = 0; q < n; q += 5) gates.push_back(QuantumGate::X(q));
    const QuantumState state = compile(circuit_of(n, gates));
    for (std::size_t k : {3, 32, 33, 64, 65, 128}) {
        // Positions: qubit q requested at position k - 1 - index, so the random
        // qubit 127 (when requested) sits at a high position.
        std::vector<std::size_t> qargs;
        for (std::size_t q = 0; q < k; ++q) qargs.push_back(q == k - 1 ? 127 : q);
        std::reverse(qargs.begin(), qargs.end());
        auto result = state.sample(qargs, 400, seed_of(k)).value();
        expect_well_formed(result, k, 400);
        ASSERT_EQ(result.size(), 2u) << k << " qubits";
        for (std::size_t leaf = 0; leaf < 2; ++leaf) {
            const bool random_bit = leaf == 1;
            for (std::size_t j = 0; j < k; ++j) {
                const std::size_t q = qargs[j];
                const bool want = (q == 127 || q == 1 || q == 64) ? random_bit : q % 5 == 0;
                EXPECT_EQ(result[leaf].first[j], want) << k << " qubits, position " << j;
            }
        }
    }
}

// 128 requested qubits, split one after the other, on a thread with a 32 KiB
// machine stack (the least a Python thread may have): the walk over the
// outcomes keeps its place on the heap, and the leaves are the main thread's.
TEST(StateSample, ManyQubitsFitOnASmallStack) {
    const std::size_t n = 130;
    std::vector<QuantumGate> gates;
    for (std::size_t q = 0; q < n; ++q) gates.push_back(QuantumGate::H(q));
    // Biased qubits among the uniform ones, and a rank above 1.
    for (std::size_t q : {5, 64, 127}) {
        gates.push_back(QuantumGate::T(q));
        gates.push_back(QuantumGate::H(q));
    }
    const QuantumState state = compile(circuit_of(n, gates));
    ASSERT_GT(state.stabilizer_rank(), 1u);
    std::vector<std::size_t> qargs(128);
    for (std::size_t j = 0; j < qargs.size(); ++j) qargs[j] = (j * 37 + 2) % n;
    std::sort(qargs.begin(), qargs.end());
    ASSERT_EQ(std::adjacent_find(qargs.begin(), qargs.end()), qargs.end());
    std::shuffle(qargs.begin(), qargs.end(), std::mt19937_64(128));

    for (std::uint64_t shots : {1, 40}) {
        auto sample = [&] { return state.sample(qargs, shots, seed_of(shots)); };
        const auto on_main = sample().value();
        expect_well_formed(on_main, qargs.size(), shots);
        EXPECT_EQ(on_main.size(), shots) << "40 uniform bits and more give 40 different outcomes";
        EXPECT_EQ(on_small_stack(sample).value(), on_main) << shots << " shots";
    }
}

// 10^10 shots with an outcome of probability about 1.2e-10: 2^31 or more
// trials with a mean below 10, where the library's binomial sampler would stop
// and the draws go by the inversion for small means.  Over 8 seeds the rare
// count is Poisson with mean 9.3: between 1 and 24 but for a chance of 1e-4.
TEST(StateSample, HugeShotCountsWithARareOutcomeAddUp) {
    StabilizerDecomposedState rare;
    rare.num_qubits = 2;
    auto common = chform::StabilizerCHForm::create(2).value();
    auto unlikely = common;
    ASSERT_TRUE(unlikely.apply_x(1));
    ASSERT_TRUE(unlikely.apply_h(0));
    rare.stabilizers = {common, unlikely};
    rare.coefficients = {Scalar::one(), Scalar::polar(0, 33)};  // weights 1 and 2^-33
    const QuantumState state{rare};

    const std::uint64_t shots = 10'000'000'000ULL;
    std::uint64_t rare_total = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        auto first = state.sample({0, 1}, shots, seed_of(seed));
        ASSERT_TRUE(first) << first.error().message();
        expect_well_formed(*first, 2, shots);
        std::uint64_t rare_count = 0;
        for (const auto& [flags, count] : *first)
            if (flags[1]) rare_count += count;
        EXPECT_LT(rare_count, 15u) << "seed " << seed;
        rare_total += rare_count;
        EXPECT_EQ(state.sample({0, 1}, shots, seed_of(seed)).value(), *first);
    }
    EXPECT_GE(rare_total, 1u);
    EXPECT_LE(rare_total, 24u);
}

}  // namespace
}  // namespace vostrel::test
