// Computational-basis measurement with collapse, the check of qubit lists
// shared with sampling, and the split of a state into its two branches.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "random/chacha.hpp"
#include "simulator/state/stabilizer_decomposed_state/branches.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

std::expected<QubitBranches, Error> split_qubit(StabilizerDecomposedState zero, StabilizerDecomposedState one,
                                                std::size_t qubit) {
    if (auto done = zero.project_unnormalized(qubit, false); !done) return std::unexpected(std::move(done.error()));
    if (auto done = one.project_unnormalized(qubit, true); !done) return std::unexpected(std::move(done.error()));
    auto n0 = zero.norm_squared_with_zero_test();
    if (!n0) return std::unexpected(std::move(n0.error()));
    auto n1 = one.norm_squared_with_zero_test();
    if (!n1) return std::unexpected(std::move(n1.error()));
    return QubitBranches{std::move(zero), std::move(one), n0->value, n1->value, n0->exactly_zero, n1->exactly_zero};
}

std::expected<void, Error> StabilizerDecomposedState::validate_qargs(std::size_t num_qubits,
                                                                     const std::vector<std::size_t>& qargs) {
    if (qargs.empty()) return std::unexpected(Error::empty_qubit_indices());
    // The whole list is checked for range before any repeat is looked for.
    for (std::size_t q : qargs) {
        if (q >= num_qubits) return std::unexpected(Error::qubit_index_out_of_bounds(q, num_qubits));
    }
    if (qargs.size() == 1) return {};
    std::vector<std::size_t> sorted = qargs;
    std::sort(sorted.begin(), sorted.end());
    // The first equal neighbours hold the smallest repeated index.
    auto repeat = std::adjacent_find(sorted.begin(), sorted.end());
    if (repeat != sorted.end()) return std::unexpected(Error::duplicate_qubit_index(*repeat));
    return {};
}

std::expected<std::vector<bool>, Error> StabilizerDecomposedState::measure(const std::vector<std::size_t>& qargs,
                                                                           const std::optional<random::Seed>& seed) {
    if (auto valid = validate_qargs(num_qubits, qargs); !valid) return std::unexpected(std::move(valid.error()));
    random::ChaCha12Rng rng = random::ChaCha12Rng::from_optional_seed(seed);

    std::vector<bool> outcomes;
    outcomes.reserve(qargs.size());
    // The qubits are measured on `collapsed` (empty until the first outcome),
    // which replaces the state when the call returns: with the outcomes, or
    // with an error that leaves the qubits before it collapsed.  An exception
    // (a lack of memory) leaves the state as it was.
    std::optional<StabilizerDecomposedState> collapsed;
    auto fail = [&](Error error) -> std::expected<std::vector<bool>, Error> {
        if (collapsed) *this = std::move(*collapsed);
        return std::unexpected(std::move(error));
    };
    for (std::size_t q : qargs) {
        const StabilizerDecomposedState& current = collapsed ? *collapsed : *this;
        auto split = split_qubit(current, current, q);
        if (!split) return fail(std::move(split.error()));
        const double m = split->norm_squared_zero;
        const double l = split->norm_squared_one;
        if (std::abs(m + l) < 1e-12 || (split->zero_vanishes && split->one_vanishes)) {
            return fail(Error::not_implemented("Measurement on a zero-norm state is not possible."));
        }
        // One draw per qubit, also when the outcome is certain.
        const double u = rng.gen_f64();
        const bool outcome = !(u < m / (m + l));
        collapsed = outcome ? std::move(split->one) : std::move(split->zero);
        const double p = outcome ? l : m;
        // The weights stay those of the rounded norms, so that seeded outcomes
        // do not change; an outcome drawn on rounding noise alone is refused.
        const bool vanishes = outcome ? split->one_vanishes : split->zero_vanishes;
        if (std::abs(std::sqrt(p)) < 1e-12 || vanishes) {
            return fail(Error::not_implemented("Measurement resulted in a zero-norm state, which is not physical."));
        }
        // global_factor times the complex number (s, 0), as a full complex product.
        const double s = 1.0 / std::sqrt(p);
        Complex& g = collapsed->global_factor;
        const double re = g.real();
        const double im = g.imag();
        g = Complex(re * s - im * 0.0, re * 0.0 + im * s);
        outcomes.push_back(outcome);
    }
    *this = std::move(*collapsed);
    return outcomes;
}

std::expected<std::vector<bool>, Error> StabilizerDecomposedState::measure_all(
    const std::optional<random::Seed>& seed) {
    std::vector<std::size_t> qargs(num_qubits);
    for (std::size_t q = 0; q < num_qubits; ++q) qargs[q] = q;
    return measure(qargs, seed);
}

}  // namespace vostrel::simulator::state
