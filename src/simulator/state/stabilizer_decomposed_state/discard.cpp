// Removal of a qubit that every term holds in state 0.
//
// All terms are checked before any loses the qubit, so a refusal leaves the
// state exactly as it was and never leaves terms of different qubit counts;
// everything that allocates happens before that, so neither does a lack of
// memory.

#include <utility>
#include <vector>

#include "panic.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

std::expected<void, Error> StabilizerDecomposedState::discard(std::size_t qubit) {
    if (qubit >= num_qubits) return std::unexpected(Error::qubit_index_out_of_bounds(qubit, num_qubits));

    // A qubit certain to be 0 is always removed by the engine and one in
    // superposition always refused.  A qubit certain to be 1 may go either
    // way, so such a term is tried on a copy, which is kept if it succeeds.
    chform::ScratchWords scratch = term_scratch();
    std::vector<std::pair<std::size_t, StabilizerCHForm>> trials;
    for (std::size_t j = 0; j < stabilizers.size(); ++j) {
        auto state = stabilizers[j].get_qubit_state(qubit);
        if (!state) return std::unexpected(Error::chform(std::move(state.error())));
        if (!state->determined) return std::unexpected(Error::chform(chform::Error::cannot_discard_qubit(qubit)));
        if (!state->bit) continue;
        StabilizerCHForm trial = stabilizers[j];
        auto removed = trial.discard(qubit, scratch.span());
        if (!removed) return std::unexpected(Error::chform(std::move(removed.error())));
        trials.emplace_back(j, std::move(trial));
    }

    auto trial = trials.begin();
    for (std::size_t j = 0; j < stabilizers.size(); ++j) {
        if (trial != trials.end() && trial->first == j) {
            stabilizers[j] = std::move(trial->second);
            ++trial;
            continue;
        }
        auto removed = stabilizers[j].discard(qubit, scratch.span());
        if (!removed) unreachable("removal of a qubit certain to be 0 failed: " + removed.error().debug());
    }
    num_qubits -= 1;
    return {};
}

}  // namespace vostrel::simulator::state
