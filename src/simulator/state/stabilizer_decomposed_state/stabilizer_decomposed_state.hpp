#pragma once
// A state written as global_factor * sum_j coefficients[j] * |stabilizers[j]>,
// each term a normalised CH form; the number of terms is the stabilizer rank.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "chform/form/stabilizer_ch_form.hpp"
#include "chform/pauli/pauli_string.hpp"
#include "random/chacha.hpp"
#include "simulator/circuit/gates.hpp"
#include "simulator/error.hpp"
#include "simulator/state/types/exact_sum.hpp"
#include "simulator/state/types/scalar.hpp"

namespace vostrel::simulator::state {

using chform::StabilizerCHForm;
using Complex = std::complex<double>;

// One sampled outcome: flag j belongs to the j-th requested qubit.
using SampleOutcome = std::pair<std::vector<bool>, std::uint64_t>;

// A squared norm in double precision, and whether the state is exactly the
// zero vector, decided without rounding.
struct NormSquared {
    double value = 0.0;         // as norm_squared() gives it
    bool exactly_zero = false;  // false also where exactness cannot be had (a form's omega is not 1)
};

struct StabilizerDecomposedState;

// Room for the squared norms of a state and of the states its projections
// make, taken before the state changes: with it a squared norm allocates
// nothing.  Projections raise coefficients' powers of 2^(-1/2) by one each;
// `extra_power` is how many the norms must allow for.  The scratch space
// also serves the state's projections (it is at least term_scratch()'s).
class NormSpace {
public:
    NormSpace(const StabilizerDecomposedState& state, std::int64_t extra_power);
    NormSpace(const NormSpace&) = delete;
    NormSpace& operator=(const NormSpace&) = delete;

    std::span<chform::Word> scratch() { return scratch_.span(); }

private:
    friend struct StabilizerDecomposedState;
    chform::ScratchWords scratch_;
    std::optional<StabilizerCHForm> work_;                   // none for a state without terms
    std::optional<chform::InnerProductReduction> reduction_;  // likewise
    ExactSum exact_;
};

struct StabilizerDecomposedState {
    std::vector<StabilizerCHForm> stabilizers;
    std::vector<Scalar> coefficients;
    std::size_t num_qubits = 0;
    Complex global_factor{1.0, 0.0};

    // Number of (term, coefficient) pairs walked by the term operations.
    std::size_t num_pairs() const { return std::min(stabilizers.size(), coefficients.size()); }

    // Every operation that changes the state either completes or, when it
    // fails for want of memory, leaves the state exactly as it was.  The term
    // loops (gates, projection, removal) take the engine's scratch space
    // first, sized for the widest term, and then allocate nothing; the
    // costlier operations (measurement, normalised projection) work on a copy
    // that replaces the state only at the end.
    chform::ScratchWords term_scratch() const {
        return chform::ScratchWords(StabilizerCHForm::scratch_words(widest_term()));
    }
    std::size_t widest_term() const {
        std::size_t widest = 0;
        for (const StabilizerCHForm& form : stabilizers) widest = std::max(widest, form.num_qubits);
        return widest;
    }

    // Decompositions and overlaps.
    std::expected<StabilizerDecomposedState, Error> kron(const StabilizerDecomposedState& other) const;
    std::expected<double, Error> norm_squared() const;
    std::expected<NormSquared, Error> norm_squared_with_zero_test() const;
    std::expected<NormSquared, Error> norm_squared_with_zero_test(NormSpace& space) const;
    std::expected<Complex, Error> inner_product(const StabilizerDecomposedState& other) const;

    // Projection and removal.
    std::expected<void, Error> project_unnormalized(std::size_t qubit, bool outcome);
    // The same in the caller's scratch space (from term_scratch()), allocating
    // nothing.  With `keep_dropped_forms`, the forms of the dropped terms stay
    // behind the kept ones, for their storage to be used again: the state then
    // holds more forms than coefficients, and only the pairs count.
    std::expected<void, Error> project_unnormalized(std::size_t qubit, bool outcome, std::span<chform::Word> scratch,
                                                    bool keep_dropped_forms = false);
    std::expected<void, Error> discard(std::size_t qubit);

    // Gates.  `scratch`, space from term_scratch(), lets a run of gates share
    // it; without it, the gates that need it take their own.
    std::expected<void, Error> apply_gate(const circuit::QuantumGate& gate, std::span<chform::Word> scratch = {});
    std::expected<void, Error> apply_x(std::size_t qubit);

    // Measurement and sampling.
    static std::expected<void, Error> validate_qargs(std::size_t num_qubits, const std::vector<std::size_t>& qargs);
    std::expected<std::vector<bool>, Error> measure(const std::vector<std::size_t>& qargs,
                                                    const std::optional<random::Seed>& seed);
    std::expected<std::vector<bool>, Error> measure_all(const std::optional<random::Seed>& seed);
    std::expected<std::vector<SampleOutcome>, Error> sample(const std::vector<std::size_t>& qargs,
                                                            std::uint64_t shots,
                                                            const std::optional<random::Seed>& seed) const;

    // Evaluations.
    std::expected<double, Error> exp_value(const chform::pauli::PauliString& pauli_op) const;
    std::expected<std::vector<Complex>, Error> to_statevector() const;
};

// Commits of copies and the compaction of terms are moves, which must not fail.
static_assert(std::is_nothrow_move_assignable_v<StabilizerDecomposedState>);
static_assert(std::is_nothrow_move_assignable_v<StabilizerCHForm>);

}  // namespace vostrel::simulator::state
