#pragma once
// The two outcomes of one qubit as unnormalised branches, shared by
// measurement and sampling: each branch is projected onto its outcome and
// weighed by its squared norm, the 0-branch first.

#include <cstddef>
#include <expected>

#include "simulator/error.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

// The squared norms of the two branches of a qubit, the 0-branch's first.
struct BranchNorms {
    NormSquared zero;
    NormSquared one;
};

// Projects `zero` onto outcome 0 and `one` onto outcome 1 of `qubit`, in
// place (both are copies of one state, or one of them that state itself),
// then takes the squared norm of the 0-branch and of the 1-branch, in that
// order.  `space`, taken for the state they were copied from, serves the
// projections and the norms, so nothing here allocates.  With
// `keep_dropped_forms`, the branches keep the forms of the terms they drop
// (see project_unnormalized).  A projection error (the qubit out of range)
// or a norm error is returned.
std::expected<BranchNorms, Error> split_qubit(StabilizerDecomposedState& zero, StabilizerDecomposedState& one,
                                              std::size_t qubit, NormSpace& space, bool keep_dropped_forms);

}  // namespace vostrel::simulator::state
