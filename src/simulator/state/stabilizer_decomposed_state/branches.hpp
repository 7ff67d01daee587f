#pragma once
// The two outcomes of one qubit as unnormalised branches, shared by
// measurement and sampling: each branch is projected onto its outcome and
// weighed by its squared norm, the 0-branch first.

#include <cstddef>
#include <expected>

#include "simulator/error.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

struct QubitBranches {
    StabilizerDecomposedState zero;  // projected onto 0
    StabilizerDecomposedState one;   // projected onto 1
    double norm_squared_zero = 0.0;
    double norm_squared_one = 0.0;
    // Whether a branch is exactly the zero vector (its outcome is impossible),
    // decided without rounding.
    bool zero_vanishes = false;
    bool one_vanishes = false;
};

// Projects `zero` onto outcome 0 and `one` onto outcome 1 of `qubit` (both
// are copies, or one of them the caller's own state handed over), then takes
// the squared norm of the 0-branch and of the 1-branch, in that order.  A
// projection error (the qubit out of range) or a norm error is returned.
std::expected<QubitBranches, Error> split_qubit(StabilizerDecomposedState zero, StabilizerDecomposedState one,
                                                std::size_t qubit);

}  // namespace vostrel::simulator::state
