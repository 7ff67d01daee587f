// Unnormalised projection of one qubit onto a computational-basis outcome,
// term by term; terms whose outcome is certainly the opposite one are dropped.

#include <utility>

#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

std::expected<void, Error> StabilizerDecomposedState::project_unnormalized(std::size_t qubit, bool outcome) {
    if (qubit >= num_qubits) return std::unexpected(Error::qubit_index_out_of_bounds(qubit, num_qubits));
    chform::ScratchWords scratch = term_scratch();
    return project_unnormalized(qubit, outcome, scratch.span());
}

std::expected<void, Error> StabilizerDecomposedState::project_unnormalized(std::size_t qubit, bool outcome,
                                                                           std::span<chform::Word> scratch,
                                                                           bool keep_dropped_forms) {
    if (qubit >= num_qubits) return std::unexpected(Error::qubit_index_out_of_bounds(qubit, num_qubits));

    // Kept terms are compacted towards the front in place, by exchange, so
    // that the dropped forms gather behind them whole; nothing is copied and
    // nothing allocates, so no lack of memory leaves the compaction half done.
    const std::size_t r = num_pairs();
    std::size_t kept = 0;
    for (std::size_t j = 0; j < r; ++j) {
        auto certain = stabilizers[j].project(qubit, outcome, scratch);
        if (!certain) continue;  // impossible outcome: the term contributes nothing
        Scalar coefficient = *certain ? coefficients[j] : coefficients[j].times_inv_sqrt2();
        if (kept != j) std::swap(stabilizers[kept], stabilizers[j]);
        coefficients[kept] = coefficient;
        ++kept;
    }
    if (!keep_dropped_forms) stabilizers.erase(stabilizers.begin() + static_cast<std::ptrdiff_t>(kept), stabilizers.end());
    coefficients.erase(coefficients.begin() + static_cast<std::ptrdiff_t>(kept), coefficients.end());
    return {};
}

}  // namespace vostrel::simulator::state
