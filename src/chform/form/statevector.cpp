// Dense state vectors.  Amplitude j is the all-zero amplitude of X^j |psi>;
// the basis is walked in Gray-code order so that each step is one left X on a
// single working state.  X gates commute and square to the identity, and for
// fixed U_C and U_H the pair (s, phase) of a state is unique, so every step
// lands on exactly the s and phase that applying the X's of j to a fresh copy
// would give.

#include <algorithm>
#include <bit>
#include <new>
#include <string>
#include <vector>

#include "chform/form/detail.hpp"
#include "chform/form/stabilizer_ch_form.hpp"
#include "panic.hpp"

namespace vostrel::chform {

namespace {

// 2^n amplitudes must be countable in a machine word (and, in practice, fit in
// memory; the simulator stops at 28 qubits).
std::size_t basis_size(std::size_t n) {
    if (n >= 8 * sizeof(std::size_t) - 4) panic("state vector of " + std::to_string(n) + " qubits is too large");
    return std::size_t{1} << n;
}

// The basis state and phase of X^j |psi> as j changes one bit at a time.
// State vectors exist only for fewer than 64 qubits, so s is one word.
class BasisWalk {
public:
    explicit BasisWalk(const StabilizerCHForm& form)
        : gamma_(form.gamma.data()),
          flip_(form.num_qubits),
          sign_(form.num_qubits),
          sign0_(form.num_qubits),
          v_(form.num_qubits ? form.vec_v.data()[0] : 0),
          s_(form.num_qubits ? form.vec_s.data()[0] : 0),
          phase_(form.phase_factor) {
        // Left X on q changes only s and the phase: s ^= flip[q], the phase
        // gets the sign (-1)^(parity(s & sign[q]) ^ sign0[q]) and then
        // gamma[q].  This is the update of left multiplication by X, with the
        // parts that do not depend on s worked out once per qubit.
        for (std::size_t q = 0; q < form.num_qubits; ++q) {
            const Word f = form.mat_f.row(q)[0];
            const Word m = form.mat_m.row(q)[0];
            flip_[q] = (m & v_) | (f & ~v_);
            sign_[q] = (m & ~v_) ^ (f & v_);
            sign0_[q] = words::parity(f & v_ & m);
        }
        // v does not change along the walk, so the amplitude depends only on
        // the phase index, or is 0 (entry 8).
        for (unsigned k = 0; k < 8; ++k)
            by_phase_[k] = detail::mul(detail::scaled_phase(form.vec_v.count(), k), form.omega);
        by_phase_[8] = Complex(0.0, 0.0);
    }

    void x(std::size_t q) {
        phase_ ^= static_cast<unsigned>(words::parity(s_ & sign_[q]) ^ sign0_[q]) << 2;
        phase_ = (phase_ + gamma_[q]) & 7;
        s_ ^= flip_[q];
    }

    Complex amplitude() const { return by_phase_[(s_ & ~v_) ? 8 : phase_]; }

private:
    const std::uint8_t* gamma_;
    std::vector<Word> flip_, sign_;
    std::vector<std::uint8_t> sign0_;
    Word v_, s_;
    unsigned phase_;
    Complex by_phase_[9];
};

// Low qubits walked inside one block of amplitudes, which stays in cache.
constexpr std::size_t kBlockQubits = 10;

// Fills the amplitudes block by block: for each block of 2^b consecutive
// indices (b = min(n, kBlockQubits)), target(start) gives where its 2^b
// amplitudes go and done(start) is called once they are there.  Inside a
// block the low qubits are walked in Gray-code order, the blocks themselves
// in Gray-code order of the high qubits, one X per step.
template <class Target, class Done>
void for_each_block(const StabilizerCHForm& form, Target&& target, Done&& done) {
    const std::size_t n = form.num_qubits;
    const std::size_t total = basis_size(n);
    const std::size_t b = std::min(n, kBlockQubits);
    const std::size_t block = std::size_t{1} << b;
    BasisWalk walk(form);
    std::size_t high = 0;
    for (std::size_t k = 0; k < total / block; ++k) {
        if (k) {
            const std::size_t q = b + static_cast<std::size_t>(std::countr_zero(k));
            walk.x(q);
            high ^= std::size_t{1} << q;
        }
        Complex* out = target(high);
        std::size_t low = 0;
        out[0] = walk.amplitude();
        for (std::size_t j = 1; j < block; ++j) {
            const std::size_t q = static_cast<std::size_t>(std::countr_zero(j));
            walk.x(q);
            low ^= std::size_t{1} << q;
            out[low] = walk.amplitude();
        }
        // The walk of the low qubits ends with X on qubit b - 1 alone applied;
        // a second X there restores the block's starting state exactly.
        if (b) walk.x(b - 1);
        done(high);
    }
}

}  // namespace

std::vector<Complex> StabilizerCHForm::to_statevector() const {
    const std::size_t size = basis_size(num_qubits);
    std::vector<Complex> out;
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        panic("memory allocation of " + std::to_string(size * sizeof(Complex)) + " bytes failed");
    }
    for_each_block(
        *this, [&](std::size_t start) { return out.data() + start; }, [](std::size_t) {});
    return out;
}

void StabilizerCHForm::accumulate_statevector(Complex* acc, Complex scale) const {
    std::vector<Complex> block(std::size_t{1} << std::min(num_qubits, kBlockQubits));
    for_each_block(
        *this, [&](std::size_t) { return block.data(); },
        [&](std::size_t start) {
            Complex* target = acc + start;
            for (std::size_t i = 0; i < block.size(); ++i) {
                const Complex term = detail::mul(block[i], scale);
                target[i] = Complex(target[i].real() + term.real(), target[i].imag() + term.imag());
            }
        });
}

}  // namespace vostrel::chform
