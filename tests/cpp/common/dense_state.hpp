#pragma once
// An independent dense state-vector simulator, the reference against which the
// CH-form engine and the stabilizer-decomposition code are checked.  It knows
// nothing of CH forms: it multiplies 2^n amplitudes by gate matrices.  Qubit r
// is bit r of an index.
//
// It uses the standard library only, so that every test program can include
// it whatever it links.  A gate type of the code under test is plugged in by a
// free function `apply_gate(DenseState&, const Gate&)` in this namespace (see
// dense_simulator.hpp and chform/form_support.hpp), which DenseState::apply
// finds by argument-dependent lookup.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vostrel::test::dense {

using Complex = std::complex<double>;
using Matrix2 = std::array<Complex, 4>;  // row-major: {m00, m01, m10, m11}

inline const double kInvSqrt2 = 1.0 / std::sqrt(2.0);

// amp <- (m on qubit q) amp, for any amplitude type with + and *.
template <class T>
void apply_matrix(std::vector<T>& amp, const std::array<T, 4>& m, std::size_t q) {
    const std::size_t bit = std::size_t{1} << q;
    for (std::size_t x = 0; x < amp.size(); ++x) {
        if (x & bit) continue;
        const T a0 = amp[x], a1 = amp[x | bit];
        amp[x] = m[0] * a0 + m[1] * a1;
        amp[x | bit] = m[2] * a0 + m[3] * a1;
    }
}

namespace matrices {
inline const Complex i{0.0, 1.0};
inline const Complex omega = std::polar(1.0, std::numbers::pi / 4);  // e^(i*pi/4)
inline const Matrix2 H{kInvSqrt2, kInvSqrt2, kInvSqrt2, -kInvSqrt2};
inline const Matrix2 X{0.0, 1.0, 1.0, 0.0};
inline const Matrix2 Y{0.0, -i, i, 0.0};
inline const Matrix2 Z{1.0, 0.0, 0.0, -1.0};
inline const Matrix2 S{1.0, 0.0, 0.0, i};
inline const Matrix2 Sdg{1.0, 0.0, 0.0, -i};
inline const Matrix2 SqrtX{Complex(0.5, 0.5), Complex(0.5, -0.5), Complex(0.5, -0.5), Complex(0.5, 0.5)};
inline const Matrix2 SqrtXdg{Complex(0.5, -0.5), Complex(0.5, 0.5), Complex(0.5, 0.5), Complex(0.5, -0.5)};
inline const Matrix2 T{1.0, 0.0, 0.0, omega};
inline const Matrix2 Tdg{1.0, 0.0, 0.0, std::conj(omega)};
}  // namespace matrices

// Largest modulus of an amplitude difference; HUGE_VAL when the sizes differ.
inline double distance(const std::vector<Complex>& a, const std::vector<Complex>& b) {
    if (a.size() != b.size()) return HUGE_VAL;
    double d = 0.0;
    for (std::size_t x = 0; x < a.size(); ++x) d = std::max(d, std::abs(a[x] - b[x]));
    return d;
}

class DenseState {
public:
    // |0...0> on n qubits.
    static DenseState zero(std::size_t n) {
        DenseState s(n);
        s.amp_[0] = 1.0;
        return s;
    }
    // The given amplitudes on n qubits (size must be 2^n).
    static DenseState from_amplitudes(std::size_t n, std::vector<Complex> amplitudes) {
        if (amplitudes.size() != (std::size_t{1} << n)) throw std::invalid_argument("amplitude count is not 2^n");
        DenseState s(n);
        s.amp_ = std::move(amplitudes);
        return s;
    }

    std::size_t num_qubits() const { return n_; }
    const std::vector<Complex>& amplitudes() const { return amp_; }
    Complex operator[](std::size_t index) const { return amp_[index]; }

    void apply_1q(const Matrix2& m, std::size_t q) {
        check(q);
        apply_matrix(amp_, m, q);
    }
    void apply_cx(std::size_t control, std::size_t target) {
        check2(control, target);
        const std::size_t c = std::size_t{1} << control, t = std::size_t{1} << target;
        for (std::size_t x = 0; x < amp_.size(); ++x)
            if ((x & c) && !(x & t)) std::swap(amp_[x], amp_[x | t]);
    }
    void apply_cz(std::size_t a, std::size_t b) {
        check2(a, b);
        const std::size_t mask = (std::size_t{1} << a) | (std::size_t{1} << b);
        for (std::size_t x = 0; x < amp_.size(); ++x)
            if ((x & mask) == mask) amp_[x] = -amp_[x];
    }
    void apply_swap(std::size_t a, std::size_t b) {
        check2(a, b);
        const std::size_t ba = std::size_t{1} << a, bb = std::size_t{1} << b;
        for (std::size_t x = 0; x < amp_.size(); ++x)
            if ((x & ba) && !(x & bb)) std::swap(amp_[x], amp_[(x ^ ba) | bb]);
    }

    // A gate of the code under test, through its `apply_gate` overload.
    template <class Gate>
    void apply(const Gate& gate) {
        apply_gate(*this, gate);
    }
    // The circuit's gates applied to |0...0>.
    template <class Circuit>
    static DenseState run(const Circuit& circuit) {
        DenseState s = zero(circuit.num_qubits);
        for (const auto& gate : circuit.gates) s.apply(gate);
        return s;
    }

    // The unnormalised projection (I + (-1)^outcome Z_q) / 2.
    void project(std::size_t q, bool outcome) {
        check(q);
        const std::size_t bit = std::size_t{1} << q;
        for (std::size_t x = 0; x < amp_.size(); ++x)
            if (((x & bit) != 0) != outcome) amp_[x] = 0.0;
    }
    // Removes qubit q, keeping the amplitudes whose bit q is 0 (the caller
    // makes sure the others are zero); higher qubits move down by one.
    void discard(std::size_t q) {
        check(q);
        const std::size_t low = (std::size_t{1} << q) - 1;
        std::vector<Complex> out(amp_.size() / 2);
        for (std::size_t y = 0; y < out.size(); ++y) out[y] = amp_[(y & low) | ((y & ~low) << 1)];
        amp_ = std::move(out);
        --n_;
    }
    // Largest modulus among the amplitudes whose bit q is `value`.
    double max_modulus_with_bit(std::size_t q, bool value) const {
        double best = 0.0;
        for (std::size_t x = 0; x < amp_.size(); ++x)
            if ((((x >> q) & 1) != 0) == value) best = std::max(best, std::abs(amp_[x]));
        return best;
    }

    // This state's qubits first (low bits), `other`'s above them.
    DenseState kron(const DenseState& other) const {
        DenseState s(n_ + other.n_);
        for (std::size_t hi = 0; hi < other.amp_.size(); ++hi)
            for (std::size_t lo = 0; lo < amp_.size(); ++lo) s.amp_[(hi << n_) | lo] = amp_[lo] * other.amp_[hi];
        return s;
    }
    // <this|other>.
    Complex inner_product(const DenseState& other) const {
        if (n_ != other.n_) throw std::invalid_argument("qubit counts differ");
        Complex acc = 0.0;
        for (std::size_t x = 0; x < amp_.size(); ++x) acc += std::conj(amp_[x]) * other.amp_[x];
        return acc;
    }
    double norm_squared() const {
        double acc = 0.0;
        for (const auto& a : amp_) acc += std::norm(a);
        return acc;
    }
    void scale(Complex factor) {
        for (auto& a : amp_) a *= factor;
    }

    // Largest modulus of an amplitude difference.
    double distance(const std::vector<Complex>& other) const { return dense::distance(amp_, other); }
    double distance(const DenseState& other) const { return distance(other.amp_); }

private:
    explicit DenseState(std::size_t n) : n_(n), amp_(std::size_t{1} << n, Complex(0.0, 0.0)) {}
    void check(std::size_t q) const {
        if (q >= n_) throw std::out_of_range("qubit " + std::to_string(q) + " of " + std::to_string(n_));
    }
    void check2(std::size_t a, std::size_t b) const {
        check(a);
        check(b);
        if (a == b) throw std::invalid_argument("equal qubits");
    }

    std::size_t n_;
    std::vector<Complex> amp_;
};

}  // namespace vostrel::test::dense
