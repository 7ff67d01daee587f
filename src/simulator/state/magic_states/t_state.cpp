// The t-fold T-type magic state from the cat state cat_t.

#include "simulator/state/magic_states/t_state.hpp"

#include <utility>

#include "panic.hpp"
#include "simulator/state/magic_states/cat_state.hpp"

namespace vostrel::simulator::state::magic_states {

std::expected<StabilizerDecomposedState, Error> construct_t_state(std::size_t t) {
    auto cat = construct_cat_state(t);
    if (!cat) return cat;
    const std::size_t r = cat->stabilizers.size();

    StabilizerDecomposedState state;
    state.num_qubits = t;
    state.global_factor = Complex(1.0, 0.0);
    state.coefficients.reserve(2 * r);

    // cat_t's terms, then copies of them with X and then S on qubit 0, which
    // carry the odd-weight half of |T>^t.
    state.stabilizers = std::move(cat->stabilizers);
    state.stabilizers.reserve(2 * r);
    for (std::size_t j = 0; j < r; ++j) {
        StabilizerCHForm flipped = state.stabilizers[j];
        auto x = flipped.apply_x(0);
        if (!x) panic("Failed to apply X to a magic-state term: " + x.error().debug());
        auto s = flipped.apply_s(0);
        if (!s) panic("Failed to apply S to a magic-state term: " + s.error().debug());
        state.stabilizers.push_back(std::move(flipped));
    }
    for (const Scalar& c : cat->coefficients) state.coefficients.push_back(c.times_inv_sqrt2());
    for (const Scalar& c : cat->coefficients) state.coefficients.push_back(c.times_inv_sqrt2().times_omega_conj());
    return state;
}

}  // namespace vostrel::simulator::state::magic_states
