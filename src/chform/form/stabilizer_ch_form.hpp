#pragma once
// One n-qubit stabilizer state in CH form:
//
//   |psi> = omega * e^(i*pi*phase_factor/4) * U_C * U_H |s>
//
// U_C is a Clifford unitary built from CX, CZ and S gates, stored only through
// its action on the single-qubit Paulis:
//   U_C^-1 Z_p U_C = Z(G[p])
//   U_C^-1 X_p U_C = e^(i*pi*gamma[p]/4) X(F[p]) Z(M[p])
// U_H is a Hadamard on every qubit j with v[j] = 1 and |s> a basis state.
// Phases are integers modulo 8 in units of pi/4.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "chform/bits.hpp"
#include "chform/circuit/clifford_circuit.hpp"
#include "chform/circuit/clifford_gate.hpp"
#include "chform/error.hpp"
#include "chform/pauli/pauli_string.hpp"

namespace vostrel::chform {

using Complex = std::complex<double>;

// Whether a Z measurement of a qubit has a certain outcome.
struct QubitState {
    bool determined;  // false: both outcomes possible, each with probability 1/2
    bool bit;         // the certain outcome when determined
};

class InnerProductReduction;

class StabilizerCHForm {
public:
    // |0...0> on n qubits; InvalidNumQubits(0) for n = 0.
    static std::expected<StabilizerCHForm, Error> create(std::size_t num_qubits);
    // Bytes of the arrays of a form on n qubits (a double: n * n may not fit a word).
    static double storage_bytes(std::size_t num_qubits);
    static std::expected<StabilizerCHForm, Error> from_clifford_circuit(const circuit::CliffordCircuit& circuit);

    // Stores a unit-modulus global phase; stops on a value that is not one.
    void set_omega(Complex w);

    // The in-place operations below allocate, if at all, before they change
    // anything, so a lack of memory leaves the form as it was.  Those that
    // need scratch space (H, the square roots of X, projection, removal) take
    // it at their start, or from the caller through the overloads with
    // `scratch`, which allocate nothing at all; scratch_words(n) words serve
    // all of them on a form of n qubits.  A caller that takes the space once,
    // sized for its widest form, runs a sequence of such operations that no
    // lack of memory can stop halfway.
    static constexpr std::size_t scratch_words(std::size_t num_qubits) { return 4 * words_for(num_qubits); }

    // Left multiplication: |psi> <- g |psi>.
    std::expected<void, Error> left_multiply_h(std::size_t q);
    std::expected<void, Error> left_multiply_s(std::size_t q);
    std::expected<void, Error> left_multiply_sdg(std::size_t q);
    std::expected<void, Error> left_multiply_x(std::size_t q);
    std::expected<void, Error> left_multiply_cx(std::size_t control, std::size_t target);
    std::expected<void, Error> left_multiply_cz(std::size_t a, std::size_t b);

    // Right multiplication of the Clifford part: U_C <- U_C g.
    std::expected<void, Error> right_multiply_s(std::size_t q);
    std::expected<void, Error> right_multiply_cx(std::size_t control, std::size_t target);
    std::expected<void, Error> right_multiply_cz(std::size_t a, std::size_t b);

    // Rewrites the form as U_C U_H (|t> + e^(i*pi*delta/4)|u>) / sqrt(2).
    std::expected<void, Error> resolve_superposition(const BitVector& t, const BitVector& u, std::uint8_t delta);

    // Gate application.
    std::expected<void, Error> apply_gate(const circuit::CliffordGate& gate);
    std::expected<void, Error> apply_h(std::size_t q) { return left_multiply_h(q); }
    std::expected<void, Error> apply_s(std::size_t q) { return left_multiply_s(q); }
    std::expected<void, Error> apply_sdg(std::size_t q) { return left_multiply_sdg(q); }
    std::expected<void, Error> apply_x(std::size_t q) { return left_multiply_x(q); }
    std::expected<void, Error> apply_cx(std::size_t control, std::size_t target) { return left_multiply_cx(control, target); }
    std::expected<void, Error> apply_cz(std::size_t a, std::size_t b) { return left_multiply_cz(a, b); }
    std::expected<void, Error> apply_y(std::size_t q);
    std::expected<void, Error> apply_z(std::size_t q);
    std::expected<void, Error> apply_sqrt_x(std::size_t q);
    std::expected<void, Error> apply_sqrt_xdg(std::size_t q);
    std::expected<void, Error> apply_swap(std::size_t a, std::size_t b);
    std::expected<void, Error> apply_pauli(const pauli::PauliString& pauli);
    std::expected<void, Error> apply_h(std::size_t q, std::span<Word> scratch);
    std::expected<void, Error> apply_sqrt_x(std::size_t q, std::span<Word> scratch);
    std::expected<void, Error> apply_sqrt_xdg(std::size_t q, std::span<Word> scratch);

    // Projection of qubit q onto `outcome`: true when the outcome was already
    // certain (nothing changed), false when the qubit was in superposition
    // (the form now holds the normalised projection; the true projection has
    // 2^(-1/2) times its norm).
    std::expected<QubitState, Error> get_qubit_state(std::size_t q) const;
    std::expected<bool, Error> project(std::size_t q, bool outcome);
    std::expected<bool, Error> project(std::size_t q, bool outcome, std::span<Word> scratch);

    // Removes qubit q, which must be certain to be 0; qubits above it move down.
    std::expected<void, Error> discard(std::size_t q);
    std::expected<void, Error> discard(std::size_t q, std::span<Word> scratch);

    // Tensor product: this form's qubits first, `other`'s after them.
    std::expected<StabilizerCHForm, Error> kron(const StabilizerCHForm& other) const;

    // <this|other>.
    std::expected<Complex, Error> inner_product(const StabilizerCHForm& other) const;
    // All 2^n amplitudes; qubit r is bit r of the index.
    std::vector<Complex> to_statevector() const;
    // acc[j] += amplitude_j * scale for every j < 2^n, with the product taken
    // first (the same values as adding to_statevector() times scale).
    void accumulate_statevector(Complex* acc, Complex scale) const;

    // The fields.  Open to the engine's own operations only.
    BitMatrix mat_g;
    BitMatrix mat_f;
    BitMatrix mat_m;
    std::vector<std::uint8_t> gamma;
    BitVector vec_v;
    BitVector vec_s;
    std::size_t num_qubits = 0;
    Complex omega{1.0, 0.0};
    std::uint8_t phase_factor = 0;

private:
    friend class InnerProductReduction;

    // The gate updates without index checks (the indices are known valid).
    // The inline ones are defined in form/row_ops.hpp.
    inline void x_unchecked(std::size_t q);
    inline void cx_unchecked(std::size_t control, std::size_t target);
    inline void cz_unchecked(std::size_t a, std::size_t b);
    inline void sdg_unchecked(std::size_t q);
    // With `rows` (a word run of length words_for(num_qubits)), the rows of G,
    // F, M and gamma outside that set may be left stale: the right
    // multiplications of a Hadamard change every row on its own, so the rows
    // in the set come out as without it.  h_with works in `scratch`, four
    // runs of words_for(num_qubits) words, and allocates nothing.
    void h_unchecked(std::size_t q, const Word* rows = nullptr);
    void h_with(std::size_t q, Word* scratch, const Word* rows = nullptr);
    // Left multiplication by SWAP(a, b): exchanges rows a and b of G, F, M and
    // gamma, the same fields as CX(a, b) CX(b, a) CX(a, b) give.
    inline void swap_unchecked(std::size_t a, std::size_t b);
    // The sign bit that X on q picks up from U_H|s>.
    inline bool x_sign(std::size_t q) const;

    // resolve_superposition on word runs of length words_for(num_qubits);
    // `scratch` has room for two such runs; `rows` as for h_unchecked.
    void resolve_words(const Word* t, const Word* u, std::uint8_t delta, Word* scratch, const Word* rows = nullptr);
    // One pass over the rows for right multiplication by CX(q, i) for every i
    // in `cx` (in ascending order), then CZ(q, i) for every i in `cz`, then S(q)
    // when `with_s`.  `cx`, `cz` and {q} are disjoint.  With `rows`, the rows
    // outside that set may be skipped.
    void right_fan_out(std::size_t q, const Word* cx, const Word* cz, bool with_s, const Word* rows = nullptr);
    // One pass over the rows for right multiplication by CX(i, q) for every i
    // in `cx` (in ascending order), then S(q) when `with_s`; q is not in `cx`.
    // With `rows`, the rows outside that set may be skipped.
    void right_fan_in(std::size_t q, const Word* cx, bool with_s, const Word* rows = nullptr);
    template <bool with_s, bool one_word>
    void right_fan_out_pass(std::size_t q, const Word* cx, const Word* cz, const Word* rows);
    template <bool with_s, bool one_word>
    void right_fan_in_pass(std::size_t q, const Word* cx, const Word* rows);
};

// An overlap of two forms up to their global phases: exactly 0, or
// 2^(-w/2) * e^(i*pi*k/4).
struct ExactOverlap {
    bool zero = true;
    std::size_t w = 0;   // the power of 2^(-1/2)
    std::uint8_t k = 0;  // the phase in eighth turns, 0 to 7
};

// The reduction of a form `self` to a multiple of |0...0>, computed once and
// reused for every overlap <self|other>: the results are those of
// self.inner_product(other).
//
// The left multiplications are kept grouped as the reduction makes them, in
// one array of words: for each column i of G, a row exchange (SWAP(r, i), as
// CX(r, i) CX(i, r) CX(r, i)) when r = swap_from(i) != i, then CX(i, k) for
// every k in cx(i) (ascending); then CZ(l, j) for every j in cz(l), l
// ascending; then Sdg, H and X on the qubits in sdg(), h() and x(), ascending.
//
// Each reduction and each overlap works on a copy of a form.  The overloads
// with `work` (a form of the same qubit count, whose contents are
// overwritten) and `scratch` (at least scratch_words(n) words) make that copy
// in the caller's space and allocate nothing, so that a sum of many overlaps
// can be taken after a change that must not be stopped halfway by a lack of
// memory.
class InnerProductReduction {
public:
    // A set of rows besides the scratch space of a Hadamard.
    static constexpr std::size_t scratch_words(std::size_t num_qubits) {
        return StabilizerCHForm::scratch_words(num_qubits) + words_for(num_qubits);
    }

    explicit InnerProductReduction(const StabilizerCHForm& self);
    // Room for the reduction of a form of `num_qubits` qubits, which reset()
    // computes; until then it holds none.
    explicit InnerProductReduction(std::size_t num_qubits);
    // Becomes the reduction of `self`, a form of the qubit count this one was
    // made for, allocating nothing.
    void reset(const StabilizerCHForm& self, StabilizerCHForm& work, std::span<Word> scratch);

    std::expected<Complex, Error> inner_product_with(const StabilizerCHForm& other) const;

    // <self|other> without the two global phases, as integers: the overlap is
    // conj(omega of self) * (omega of other) times this.
    std::expected<ExactOverlap, Error> exact_inner_product_with(const StabilizerCHForm& other) const;
    std::expected<ExactOverlap, Error> exact_inner_product_with(const StabilizerCHForm& other, StabilizerCHForm& work,
                                                                std::span<Word> scratch) const;
    // The complex number <self|other> for `overlap`, the exact overlap with
    // `other`: the same bits as inner_product_with(other).
    Complex to_complex(const ExactOverlap& overlap, const StabilizerCHForm& other) const;
    // Whether the exact overlap with `other` is <self|other> itself: both
    // global phases are exactly 1.
    bool is_exact_with(const StabilizerCHForm& other) const { return is_one(omega_) && is_one(other.omega); }

private:
    // `work` holds a copy of the form; `scratch` has room for scratch_words(n) words.
    void reduce(StabilizerCHForm& work, Word* scratch);
    template <bool one_word>
    void reduce(StabilizerCHForm& work, Word* scratch);
    std::expected<ExactOverlap, Error> replay(StabilizerCHForm& work, Word* scratch) const;
    template <bool one_word>
    void replay(StabilizerCHForm& work, Word* scratch) const;
    static bool is_one(Complex w) { return w.real() == 1.0 && w.imag() == 0.0; }

    // Qubit sets are runs of nw_ words; cx(i) starts the table of the CX
    // targets, cz(l) that of the CZ partners.
    Word* cx(std::size_t i) { return log_.data() + i * nw_; }
    const Word* cx(std::size_t i) const { return log_.data() + i * nw_; }
    Word* cz(std::size_t l) { return cx(num_qubits_ + l); }
    const Word* cz(std::size_t l) const { return cx(num_qubits_ + l); }
    Word* sdg() { return cx(2 * num_qubits_); }
    const Word* sdg() const { return cx(2 * num_qubits_); }
    Word* h() { return sdg() + nw_; }
    const Word* h() const { return sdg() + nw_; }
    Word* x() { return h() + nw_; }
    const Word* x() const { return h() + nw_; }
    Word& swap_from(std::size_t i) { return x()[nw_ + i]; }
    Word swap_from(std::size_t i) const { return x()[nw_ + i]; }

    std::size_t num_qubits_;
    std::size_t nw_;
    std::vector<Word> log_;
    std::uint8_t k0_;
    Complex omega_;
};

}  // namespace vostrel::chform
