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

std::expected<BranchNorms, Error> split_qubit(StabilizerDecomposedState& zero, StabilizerDecomposedState& one,
                                              std::size_t qubit, NormSpace& space, bool keep_dropped_forms) {
    if (auto done = zero.project_unnormalized(qubit, false, space.scratch(), keep_dropped_forms); !done)
        return std::unexpected(std::move(done.error()));
    if (auto done = one.project_unnormalized(qubit, true, space.scratch(), keep_dropped_forms); !done)
        return std::unexpected(std::move(done.error()));
    auto n0 = zero.norm_squared_with_zero_test(space);
    if (!n0) return std::unexpected(std::move(n0.error()));
    auto n1 = one.norm_squared_with_zero_test(space);
    if (!n1) return std::unexpected(std::move(n1.error()));
    return BranchNorms{*n0, *n1};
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

namespace {

// Makes `branch` a copy of `from` in the storage it holds: forms of equal
// qubit count keep their arrays, and the branch's forms beyond from's terms
// stay behind them unpaired.  Nothing allocates while the branch holds at
// least as many forms as `from` has.
void assign_in_place(StabilizerDecomposedState& branch, const StabilizerDecomposedState& from) {
    std::vector<StabilizerCHForm>& forms = branch.stabilizers;
    const std::size_t r = from.stabilizers.size();
    for (std::size_t j = 0; j < std::min(r, forms.size()); ++j) forms[j] = from.stabilizers[j];
    while (forms.size() < r) forms.push_back(from.stabilizers[forms.size()]);
    branch.coefficients = from.coefficients;
    branch.num_qubits = from.num_qubits;
    branch.global_factor = from.global_factor;
}

}  // namespace

std::expected<std::vector<bool>, Error> StabilizerDecomposedState::measure(const std::vector<std::size_t>& qargs,
                                                                           const std::optional<random::Seed>& seed) {
    if (auto valid = validate_qargs(num_qubits, qargs); !valid) return std::unexpected(std::move(valid.error()));
    random::ChaCha12Rng rng = random::ChaCha12Rng::from_optional_seed(seed);

    // Everything is taken before the first qubit: the outcomes, two branches
    // the size of this state, whose storage every qubit reuses, the space of
    // the projections and norms, and the errors that may end the call after
    // earlier qubits have collapsed the state.  After that nothing allocates,
    // so a lack of memory leaves the state as it was, and the state itself is
    // the only other copy alive: the chosen branch's terms are exchanged into
    // it, and its old terms become that branch's storage.  A branch keeps the
    // forms of the terms its projections drop, so it always holds at least as
    // many forms as the state has terms.
    std::vector<bool> outcomes;
    outcomes.reserve(qargs.size());
    StabilizerDecomposedState zero = *this;
    StabilizerDecomposedState one = *this;
    NormSpace space(*this, static_cast<std::int64_t>(qargs.size()));
    Error zero_norm = Error::not_implemented("Measurement on a zero-norm state is not possible.");
    Error unphysical = Error::not_implemented("Measurement resulted in a zero-norm state, which is not physical.");

    for (std::size_t i = 0; i < qargs.size(); ++i) {
        const std::size_t q = qargs[i];
        if (i > 0) {
            assign_in_place(zero, *this);
            assign_in_place(one, *this);
        }
        auto norms = split_qubit(zero, one, q, space, true);
        if (!norms) return std::unexpected(std::move(norms.error()));
        const double m = norms->zero.value;
        const double l = norms->one.value;
        if (std::abs(m + l) < 1e-12 || (norms->zero.exactly_zero && norms->one.exactly_zero)) {
            return std::unexpected(std::move(zero_norm));
        }
        // One draw per qubit, also when the outcome is certain.
        const double u = rng.gen_f64();
        const bool outcome = !(u < m / (m + l));
        StabilizerDecomposedState& chosen = outcome ? one : zero;
        stabilizers.swap(chosen.stabilizers);
        coefficients.swap(chosen.coefficients);
        // The chosen branch's unpaired forms are not needed any more.
        stabilizers.erase(stabilizers.begin() + static_cast<std::ptrdiff_t>(coefficients.size()), stabilizers.end());
        const double p = outcome ? l : m;
        // The weights stay those of the rounded norms, so that seeded outcomes
        // do not change; an outcome drawn on rounding noise alone is refused.
        const bool vanishes = outcome ? norms->one.exactly_zero : norms->zero.exactly_zero;
        if (std::abs(std::sqrt(p)) < 1e-12 || vanishes) return std::unexpected(std::move(unphysical));
        // global_factor times the complex number (s, 0), as a full complex product.
        const double s = 1.0 / std::sqrt(p);
        const double re = global_factor.real();
        const double im = global_factor.imag();
        global_factor = Complex(re * s - im * 0.0, re * 0.0 + im * s);
        outcomes.push_back(outcome);
    }
    return outcomes;
}

std::expected<std::vector<bool>, Error> StabilizerDecomposedState::measure_all(
    const std::optional<random::Seed>& seed) {
    std::vector<std::size_t> qargs(num_qubits);
    for (std::size_t q = 0; q < num_qubits; ++q) qargs[q] = q;
    return measure(qargs, seed);
}

}  // namespace vostrel::simulator::state
