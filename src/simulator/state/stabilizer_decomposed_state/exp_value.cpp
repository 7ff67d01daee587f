// Expectation value of a Pauli string from pairwise overlaps of the terms,
// without expanding the state:
//
//   e = sum_i |c_i|^2 Re<phi_i|P phi_i> + 2 sum_{i<j} Re(conj(c_j) c_i <phi_j|P phi_i>)
//
// times |global_factor|^2, added in a fixed order (row i: the diagonal, then
// j = i+1, i+2, ...), which fixes the floating-point result.

#include <algorithm>
#include <utility>

#include "chform/bits.hpp"
#include "simulator/state/stabilizer_decomposed_state/stabilizer_decomposed_state.hpp"

namespace vostrel::simulator::state {

namespace {

using chform::InnerProductReduction;
using chform::pauli::PauliString;

// Memory allowed for one block of rows: the Pauli-applied copies and their
// overlaps with every later term.
constexpr std::size_t kBlockBudgetBytes = std::size_t{64} << 20;

std::expected<void, Error> check_length(const PauliString& pauli_op, std::size_t n) {
    if (const auto* sparse = pauli_op.sparse()) {
        std::size_t largest = 0;
        for (const auto& term : sparse->terms) largest = std::max(largest, term.qubit);
        if (largest >= n) return std::unexpected(Error::invalid_pauli_string_length_past(n, largest));
    } else if (const auto* dense = pauli_op.dense()) {
        if (dense->codes.size() != n) return std::unexpected(Error::invalid_pauli_string_length(n, dense->codes.size()));
    }
    return {};
}

// How many rows i are handled per block: all of them unless the overlap rows
// and the Pauli-applied copies would exceed the budget.
std::size_t rows_per_block(std::size_t rank, std::size_t num_qubits) {
    const std::size_t form_bytes = 3 * num_qubits * chform::words_for(num_qubits) * sizeof(chform::Word) +
                                   num_qubits + 256;
    const std::size_t row_bytes = rank * sizeof(Complex) + form_bytes;
    return std::clamp<std::size_t>(kBlockBudgetBytes / row_bytes, 1, std::max<std::size_t>(rank, 1));
}

}  // namespace

std::expected<double, Error> StabilizerDecomposedState::exp_value(const PauliString& pauli_op) const {
    if (auto valid = check_length(pauli_op, num_qubits); !valid) return std::unexpected(std::move(valid.error()));

    // The overlap <phi_j|P phi_i> is what the reduction of phi_j computes for
    // P phi_i, so each term's reduction is built once per block of rows and
    // serves every row i <= j; the values are stored and then added in the
    // fixed order.
    const std::size_t r = num_pairs();
    const std::size_t block = rows_per_block(r, num_qubits);
    std::vector<StabilizerCHForm> applied;
    std::vector<Complex> overlaps;
    double e = 0.0;
    for (std::size_t i0 = 0; i0 < r; i0 += block) {
        const std::size_t i1 = std::min(r, i0 + block);
        applied.clear();
        for (std::size_t i = i0; i < i1; ++i) {
            StabilizerCHForm t = stabilizers[i];
            if (auto done = t.apply_pauli(pauli_op); !done) return std::unexpected(Error::chform(std::move(done.error())));
            applied.push_back(std::move(t));
        }
        // Row i - i0 holds <phi_j|P phi_i> at column j, for j >= i.
        overlaps.assign((i1 - i0) * r, Complex{});
        for (std::size_t j = i0; j < r; ++j) {
            const InnerProductReduction reduction(stabilizers[j]);
            for (std::size_t i = i0; i < std::min(i1, j + 1); ++i) {
                auto d = reduction.inner_product_with(applied[i - i0]);
                if (!d) return std::unexpected(Error::chform(std::move(d.error())));
                overlaps[(i - i0) * r + j] = *d;
            }
        }
        for (std::size_t i = i0; i < i1; ++i) {
            const Complex* row = overlaps.data() + (i - i0) * r;
            e += row[i].real() * Scalar::norm_squared(coefficients[i]);
            for (std::size_t j = i + 1; j < r; ++j) {
                const Complex z = Scalar::conj_product(coefficients[j], coefficients[i]);
                const Complex d = row[j];
                e += 2.0 * (d.real() * z.real() - d.imag() * z.imag());
            }
        }
    }
    const double gr = global_factor.real();
    const double gi = global_factor.imag();
    return e * (gr * gr + gi * gi);
}

}  // namespace vostrel::simulator::state
