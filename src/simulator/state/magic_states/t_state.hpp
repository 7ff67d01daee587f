#pragma once
// The t-fold tensor power of the T-type magic state
// |T> = (|0> + e^(i*pi/4)|1>) / 2^(1/2), as 2^(-1/2) (cat_t + e^(-i*pi/4) S_0 X_0 cat_t):
// 2 r(t) terms, r(t) the rank of cat_t.

#include <cstddef>
#include <expected>

#include "simulator/error.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state::magic_states {

// t >= 1.
std::expected<StabilizerDecomposedState, Error> construct_t_state(std::size_t t);

}  // namespace vostrel::simulator::state::magic_states
