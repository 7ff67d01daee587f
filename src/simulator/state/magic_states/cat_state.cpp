// Cat-state decompositions.

#include "simulator/state/magic_states/cat_state.hpp"

#include <cmath>
#include <utility>

namespace vostrel::simulator::state::magic_states {

using chform::StabilizerCHForm;

// Runs an engine step and returns its error, wrapped, from the enclosing builder.
#define VOSTREL_ENGINE_TRY(expr)                                                                       \
    do {                                                                                               \
        auto engine_result_ = (expr);                                                                  \
        if (!engine_result_) return std::unexpected(Error::chform(std::move(engine_result_.error()))); \
    } while (0)

namespace {

// Makes a new form of k qubits and turns the engine's failure into this module's Error, so that
// every builder below can hand it back unchanged.
std::expected<StabilizerCHForm, Error> fresh(std::size_t k) {
    auto form = StabilizerCHForm::create(k);
    if (!form) return std::unexpected(Error::chform(std::move(form.error())));
    return std::move(*form);
}

// An empty decomposition of num_qubits qubits with global factor 1; the builders fill it through
// add_term.
StabilizerDecomposedState decomposition(std::size_t num_qubits) {
    StabilizerDecomposedState state;
    state.num_qubits = num_qubits;
    state.global_factor = Complex(1.0, 0.0);
    return state;
}

// Keeps the two vectors the same length, so that coefficients[j] always belongs to stabilizers[j].
void add_term(StabilizerDecomposedState& state, StabilizerCHForm form, Scalar coefficient) {
    state.stabilizers.push_back(std::move(form));
    state.coefficients.push_back(coefficient);
}

// cat_(k-1) from cat_k: project the last qubit of every term onto 0 and remove
// it; the halved norms are what the smaller cat state's normalisation needs.
std::expected<void, Error> drop_last_qubit(StabilizerDecomposedState& state, std::size_t k) {
    for (auto& term : state.stabilizers) {
        VOSTREL_ENGINE_TRY(term.project(k - 1, false));
        VOSTREL_ENGINE_TRY(term.discard(k - 1));
    }
    // The count changes only once every term has shrunk; an engine error returns at once and
    // leaves the terms already handled at k - 1 qubits.
    state.num_qubits = k - 1;
    return {};
}

}  // namespace

// Starting from the fresh form, H on qubits 0 to k - 2 and then CX from each of them onto qubit k
// - 1 make the last qubit the parity of the others. For k = 3, qubit 2 ends as q0 xor q1. For k =
// 1 both loops are empty.
std::expected<StabilizerCHForm, Error> even_parity_state(std::size_t k) {
    auto form = fresh(k);
    if (!form) return form;
    for (std::size_t i = 0; i + 1 < k; ++i) VOSTREL_ENGINE_TRY(form->apply_h(i));
    for (std::size_t i = 0; i + 1 < k; ++i) VOSTREL_ENGINE_TRY(form->apply_cx(i, k - 1));
    return form;
}

// H on qubit 0 and a CX fan-out to every other qubit give equal weight to all zeros and all ones;
// Sdg, diag(1, -i), then puts -i on the all-ones branch.
std::expected<StabilizerCHForm, Error> zero_minus_i_one_state(std::size_t k) {
    auto form = fresh(k);
    if (!form) return form;
    VOSTREL_ENGINE_TRY(form->apply_h(0));
    for (std::size_t i = 1; i < k; ++i) VOSTREL_ENGINE_TRY(form->apply_cx(0, i));
    VOSTREL_ENGINE_TRY(form->apply_sdg(0));
    return form;
}

// H, CX and then S on qubit 1 leave one form whose |11> branch carries a factor i; the
// decomposition has that single term.
std::expected<StabilizerDecomposedState, Error> construct_cat_2_state() {
    auto form = fresh(2);
    if (!form) return std::unexpected(std::move(form.error()));
    VOSTREL_ENGINE_TRY(form->apply_h(0));
    VOSTREL_ENGINE_TRY(form->apply_cx(0, 1));
    VOSTREL_ENGINE_TRY(form->apply_s(1));
    StabilizerDecomposedState state = decomposition(2);
    add_term(state, std::move(*form), Scalar::polar(0, 0));
    return state;
}

// cat_4 as two terms, the -i cat form and the even-parity form, with the exact coefficients shown.
std::expected<StabilizerDecomposedState, Error> construct_cat_4_state() {
    auto zero_minus_i_one = zero_minus_i_one_state(4);
    if (!zero_minus_i_one) return std::unexpected(std::move(zero_minus_i_one.error()));
    auto even = even_parity_state(4);
    if (!even) return std::unexpected(std::move(even.error()));
    StabilizerDecomposedState state = decomposition(4);
    add_term(state, std::move(*zero_minus_i_one), Scalar::polar(7, 1));
    add_term(state, std::move(*even), Scalar::polar(2, 0));
    return state;
}

// Three terms; the third is the even-parity form with CZ on each of the 15 pairs. This multiplies
// a basis string of weight w by (-1)^(w(w-1)/2).
std::expected<StabilizerDecomposedState, Error> construct_cat_6_state() {
    auto zero_minus_i_one = zero_minus_i_one_state(6);
    if (!zero_minus_i_one) return std::unexpected(std::move(zero_minus_i_one.error()));
    auto even = even_parity_state(6);
    if (!even) return std::unexpected(std::move(even.error()));
    auto even_cz = even_parity_state(6);
    if (!even_cz) return std::unexpected(std::move(even_cz.error()));
    for (std::size_t a = 0; a < 6; ++a)
        for (std::size_t b = a + 1; b < 6; ++b) VOSTREL_ENGINE_TRY(even_cz->apply_cz(a, b));
    StabilizerDecomposedState state = decomposition(6);
    add_term(state, std::move(*zero_minus_i_one), Scalar::polar(0, 2));
    add_term(state, std::move(*even), Scalar::polar(3, 1));
    add_term(state, std::move(*even_cz), Scalar::polar(5, 1));
    return state;
}

std::expected<StabilizerDecomposedState, Error> construct_cat_state(std::size_t k) {
    switch (k) {
        case 0:
            return std::unexpected(Error::invalid_num_qubits(0));
        case 1: {
            auto form = fresh(1);
            if (!form) return std::unexpected(std::move(form.error()));
            StabilizerDecomposedState state = decomposition(1);
            add_term(state, std::move(*form), Scalar::polar(0, 0));
            return state;
        }
        case 2:
            return construct_cat_2_state();
        case 4:
            return construct_cat_4_state();
        case 6:
            return construct_cat_6_state();
        case 3:
        case 5: {
            // cat_3 and cat_5 are cat_4 and cat_6 with their last qubit projected out. Their
            // arrays therefore keep room for k + 1 qubits, which cat_capacity in the compiler
            // assumes.
            auto state = k == 3 ? construct_cat_4_state() : construct_cat_6_state();
            if (!state) return state;
            if (auto dropped = drop_last_qubit(*state, k + 1); !dropped)
                return std::unexpected(std::move(dropped.error()));
            return state;
        }
        default:
            break;
    }
    // k >= 7: cat_k = cat_(k-4) joined with cat_6.  Built from the bottom up
    // (k0 in 3..6, then k0 + 4, k0 + 8, ..., k) so that the depth of the
    // construction costs no stack.
    const std::size_t k0 = 3 + (k - 3) % 4;
    // k0 is the smallest size with the same remainder mod 4. For example, k = 9 gives k0 = 5 and
    // one step (m = 9), and k = 10 gives k0 = 6 and one step (m = 10).
    auto state = construct_cat_state(k0);
    if (!state) return state;
    for (std::size_t m = k0 + 4; m <= k; m += 4) {
        auto cat6 = construct_cat_6_state();
        if (!cat6) return cat6;
        // cat_(m-4) holds qubits 0 to m - 5 and cat_6 holds m - 4 to m + 1, m + 2 qubits in all;
        // the projection removes two of them, leaving m. Each step multiplies the term count by 3.
        auto joined = state->kron(*cat6);
        if (!joined) return joined;
        // The last qubit of cat_(m-4) meets the first qubit of cat_6.
        if (auto projected = project_stab_decomp_state_onto_cat_state(*joined, m - 5, m - 4); !projected)
            return std::unexpected(std::move(projected.error()));
        state = std::move(joined);
    }
    return state;
}

// This matches the term counts the builders produce: 1 for cat_1 and cat_2, 2 for cat_3 and cat_4,
// 3 for cat_5 and cat_6, and a factor 3 per cat_6 joined. For example, k = 9 gives k0 = 5 and 3 ·
// 3 = 9 terms.
double cat_state_rank(std::size_t k) {
    static constexpr double kSmall[] = {0, 1, 1, 2, 2, 3, 3};
    if (k <= 6) return kSmall[k];
    const std::size_t k0 = 3 + (k - 3) % 4;
    return kSmall[k0] * std::pow(3.0, static_cast<double>((k - k0) / 4));
}

// Each term gets Sdg on a, CX from a to b and H on a, then both qubits are projected onto 0 and
// removed; the number of terms stays the same. The index of a survives b's removal only when a <
// b, as at the one call above.
std::expected<void, Error> project_stab_decomp_state_onto_cat_state(StabilizerDecomposedState& state, std::size_t a,
                                                                    std::size_t b) {
    for (auto& term : state.stabilizers) {
        VOSTREL_ENGINE_TRY(term.apply_sdg(a));
        VOSTREL_ENGINE_TRY(term.apply_cx(a, b));
        VOSTREL_ENGINE_TRY(term.apply_h(a));
        VOSTREL_ENGINE_TRY(term.project(a, false));
        VOSTREL_ENGINE_TRY(term.project(b, false));
        // b first, so that a keeps its index.
        VOSTREL_ENGINE_TRY(term.discard(b));
        VOSTREL_ENGINE_TRY(term.discard(a));
    }
    // Two fewer qubits once every term has succeeded; the state must have had at least two.
    state.num_qubits -= 2;
    return {};
}

#undef VOSTREL_ENGINE_TRY

}  // namespace vostrel::simulator::state::magic_states
