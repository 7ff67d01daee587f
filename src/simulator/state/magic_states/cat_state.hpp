#pragma once
// Cat states, with omega = e^(i*pi/4) and |x| the weight of a k-bit string x:
//
//   cat_k = 2^((1-k)/2) * sum over even-weight x of omega^|x| |x>
//
// cat_2, cat_4 and cat_6 have fixed decompositions of 1, 2 and 3 terms,
// cat_3 and cat_5 come from cat_4 and cat_6 by removing a qubit, and cat_k for
// k >= 7 joins cat_(k-4) with cat_6, so the rank triples every four qubits.

#include <cstddef>
#include <expected>

#include "chform/form/stabilizer_ch_form.hpp"
#include "simulator/error.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state::magic_states {

// 2^(-(k-1)/2) times the sum of all k-bit strings of even weight (k >= 2).
std::expected<chform::StabilizerCHForm, Error> even_parity_state(std::size_t k);
// (|0...0> - i|1...1>) / 2^(1/2) on k qubits (k >= 2).
std::expected<chform::StabilizerCHForm, Error> zero_minus_i_one_state(std::size_t k);

std::expected<StabilizerDecomposedState, Error> construct_cat_2_state();
std::expected<StabilizerDecomposedState, Error> construct_cat_4_state();
std::expected<StabilizerDecomposedState, Error> construct_cat_6_state();
// cat_k for any k >= 1; InvalidNumQubits(0) for k = 0.
std::expected<StabilizerDecomposedState, Error> construct_cat_state(std::size_t k);
// r(k), the number of terms of cat_k: 1, 1, 2, 2, 3, 3, then r(k) = 3 r(k - 4);
// as a double, since it outgrows every integer type long before k does.
double cat_state_rank(std::size_t k);

// Joins qubits a and b of every term onto the cat state of the two (projects
// onto it and removes both qubits, b first); coefficients are unchanged.
std::expected<void, Error> project_stab_decomp_state_onto_cat_state(StabilizerDecomposedState& state, std::size_t a,
                                                                    std::size_t b);

}  // namespace vostrel::simulator::state::magic_states
