// Unnormalised projection of one qubit onto a computational-basis outcome,
// term by term; terms whose outcome is certainly the opposite one are dropped.

#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

std::expected<void, Error> StabilizerDecomposedState::project_unnormalized(std::size_t qubit, bool outcome) {
    if (qubit >= num_qubits) return std::unexpected(Error::qubit_index_out_of_bounds(qubit, num_qubits));

    // Kept terms are compacted towards the front in place: each is moved at
    // most once and never copied.  Nothing allocates once the first term has
    // changed, so no lack of memory leaves the compaction half done.
    chform::ScratchWords scratch = term_scratch();
    const std::size_t r = num_pairs();
    std::size_t kept = 0;
    for (std::size_t j = 0; j < r; ++j) {
        auto certain = stabilizers[j].project(qubit, outcome, scratch.span());
        if (!certain) continue;  // impossible outcome: the term contributes nothing
        Scalar coefficient = *certain ? coefficients[j] : coefficients[j].times_inv_sqrt2();
        if (kept != j) stabilizers[kept] = std::move(stabilizers[j]);
        coefficients[kept] = coefficient;
        ++kept;
    }
    stabilizers.erase(stabilizers.begin() + static_cast<std::ptrdiff_t>(kept), stabilizers.end());
    coefficients.erase(coefficients.begin() + static_cast<std::ptrdiff_t>(kept), coefficients.end());
    return {};
}

}  // namespace vostrel::simulator::state
