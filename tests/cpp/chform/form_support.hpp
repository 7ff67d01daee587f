#pragma once
// Test support for the CH-form engine: a dense reference that multiplies 2^n
// amplitudes by gate matrices (it knows nothing of CH forms), a small
// deterministic generator of random gates and forms, and a check of the
// invariants every valid form keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "chform/bits.hpp"
#include "chform/circuit/clifford_gate.hpp"
#include "chform/form/stabilizer_ch_form.hpp"
#include "panic.hpp"

namespace chform_test {

using vostrel::chform::BitMatrix;
using vostrel::chform::BitVector;
using vostrel::chform::Complex;
using vostrel::chform::Error;
using vostrel::chform::StabilizerCHForm;
using vostrel::chform::Word;
using vostrel::chform::circuit::CliffordGate;
using Gate = CliffordGate;
using Kind = CliffordGate::Kind;

// --- Dense reference ---------------------------------------------------------

using Amplitudes = std::vector<Complex>;
using Matrix2 = std::array<Complex, 4>;  // {m00, m01, m10, m11}

namespace gate_matrix {
inline const double r = 1.0 / std::sqrt(2.0);
inline const Complex i{0.0, 1.0};
inline const Matrix2 H{r, r, r, -r};
inline const Matrix2 X{0.0, 1.0, 1.0, 0.0};
inline const Matrix2 Y{0.0, -i, i, 0.0};
inline const Matrix2 Z{1.0, 0.0, 0.0, -1.0};
inline const Matrix2 S{1.0, 0.0, 0.0, i};
inline const Matrix2 Sdg{1.0, 0.0, 0.0, -i};
inline const Matrix2 SqrtX{Complex(0.5, 0.5), Complex(0.5, -0.5), Complex(0.5, -0.5), Complex(0.5, 0.5)};
inline const Matrix2 SqrtXdg{Complex(0.5, -0.5), Complex(0.5, 0.5), Complex(0.5, 0.5), Complex(0.5, -0.5)};
}  // namespace gate_matrix

struct Dense {
    std::size_t n;
    Amplitudes amp;

    static Dense zero(std::size_t n) {
        Dense d{n, Amplitudes(std::size_t{1} << n)};
        d.amp[0] = 1.0;
        return d;
    }

    void one(const Matrix2& m, std::size_t q) {
        const std::size_t bit = std::size_t{1} << q;
        for (std::size_t x = 0; x < amp.size(); ++x) {
            if (x & bit) continue;
            const Complex a0 = amp[x], a1 = amp[x | bit];
            amp[x] = m[0] * a0 + m[1] * a1;
            amp[x | bit] = m[2] * a0 + m[3] * a1;
        }
    }
    void cx(std::size_t c, std::size_t t) {
        for (std::size_t x = 0; x < amp.size(); ++x)
            if (((x >> c) & 1) && !((x >> t) & 1)) std::swap(amp[x], amp[x | (std::size_t{1} << t)]);
    }
    void cz(std::size_t a, std::size_t b) {
        for (std::size_t x = 0; x < amp.size(); ++x)
            if (((x >> a) & 1) && ((x >> b) & 1)) amp[x] = -amp[x];
    }
    void apply(const Gate& g) {
        namespace m = gate_matrix;
        switch (g.kind) {
            case Kind::H: return one(m::H, g.q0);
            case Kind::X: return one(m::X, g.q0);
            case Kind::Y: return one(m::Y, g.q0);
            case Kind::Z: return one(m::Z, g.q0);
            case Kind::S: return one(m::S, g.q0);
            case Kind::Sdg: return one(m::Sdg, g.q0);
            case Kind::SqrtX: return one(m::SqrtX, g.q0);
            case Kind::SqrtXdg: return one(m::SqrtXdg, g.q0);
            case Kind::CX: return cx(g.q0, g.q1);
            case Kind::CZ: return cz(g.q0, g.q1);
            case Kind::Swap: cx(g.q0, g.q1); cx(g.q1, g.q0); cx(g.q0, g.q1); return;
        }
    }
    // Keeps the amplitudes whose bit q is `outcome`, times `factor`.
    void project(std::size_t q, bool outcome, double factor) {
        for (std::size_t x = 0; x < amp.size(); ++x)
            amp[x] = (((x >> q) & 1) == outcome) ? amp[x] * factor : Complex(0.0, 0.0);
    }
    // The amplitudes whose bit q is 0, with bit q taken out of the index.
    void remove(std::size_t q) {
        const std::size_t low = (std::size_t{1} << q) - 1;
        Amplitudes out(amp.size() / 2);
        for (std::size_t y = 0; y < out.size(); ++y) out[y] = amp[(y & low) | ((y & ~low) << 1)];
        amp = std::move(out);
        --n;
    }
    Dense kron(const Dense& high) const {
        Dense d{n + high.n, Amplitudes(amp.size() * high.amp.size())};
        for (std::size_t h = 0; h < high.amp.size(); ++h)
            for (std::size_t l = 0; l < amp.size(); ++l) d.amp[(h << n) | l] = amp[l] * high.amp[h];
        return d;
    }
    Complex overlap(const Dense& other) const {  // <this|other>
        Complex acc = 0.0;
        for (std::size_t x = 0; x < amp.size(); ++x) acc += std::conj(amp[x]) * other.amp[x];
        return acc;
    }
};

inline double distance(const Amplitudes& a, const Amplitudes& b) {
    if (a.size() != b.size()) return HUGE_VAL;
    double d = 0.0;
    for (std::size_t x = 0; x < a.size(); ++x) d = std::max(d, std::abs(a[x] - b[x]));
    return d;
}

constexpr double kTolerance = 1e-12;

// --- Deterministic randomness ------------------------------------------------

// splitmix64: a fixed, portable stream for reproducible test inputs.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    bool bit() { return next() >> 63; }

private:
    std::uint64_t state_;
};

// A random gate of any of the eleven kinds (two-qubit kinds need n >= 2).
inline Gate random_gate(Rng& rng, std::size_t n) {
    const std::size_t a = rng.below(n);
    const std::size_t kind = rng.below(n > 1 ? 11 : 8);
    std::size_t b = n > 1 ? rng.below(n - 1) : 0;
    if (b >= a) ++b;
    if (kind >= 8) return Gate{static_cast<Kind>(kind), a, b};
    return Gate{static_cast<Kind>(kind), a};
}

// A form reached from |0...0> by `count` random gates, H and CX-heavy so that
// the tableau is dense.
inline StabilizerCHForm random_form(Rng& rng, std::size_t n, std::size_t count) {
    StabilizerCHForm form = StabilizerCHForm::create(n).value();
    for (std::size_t i = 0; i < count; ++i) {
        Gate g = random_gate(rng, n);
        if (rng.below(3) == 0) g = Gate::H(rng.below(n));
        EXPECT_TRUE(form.apply_gate(g).has_value());
    }
    return form;
}

inline BitVector random_bits(Rng& rng, std::size_t n) {
    BitVector v(n);
    for (std::size_t i = 0; i < n; ++i) v.set(i, rng.bit());
    return v;
}

// --- Invariants --------------------------------------------------------------

// Bits of the last word beyond `bits` are zero.
inline bool padding_clear(const Word* w, std::size_t bits) {
    if (bits % 64 == 0) return true;
    return (w[bits / 64] >> (bits % 64)) == 0;
}

// Every invariant of a valid form: sizes, F G^T = I (mod 2), gamma even,
// phase in 0..7, and clear padding in the packed storage.
inline ::testing::AssertionResult valid_form(const StabilizerCHForm& f) {
    const std::size_t n = f.num_qubits;
    if (f.mat_g.size() != n || f.mat_f.size() != n || f.mat_m.size() != n || f.gamma.size() != n ||
        f.vec_v.size() != n || f.vec_s.size() != n)
        return ::testing::AssertionFailure() << "sizes differ from num_qubits " << n;
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t q = 0; q < n; ++q) {
            bool dot = false;
            for (std::size_t j = 0; j < n; ++j) dot ^= f.mat_f.get(p, j) && f.mat_g.get(q, j);
            if (dot != (p == q)) return ::testing::AssertionFailure() << "(F G^T)[" << p << "][" << q << "] = " << dot;
        }
        if (f.gamma[p] % 2 != 0 || f.gamma[p] > 7)
            return ::testing::AssertionFailure() << "gamma[" << p << "] = " << int(f.gamma[p]);
        if (!padding_clear(f.mat_g.row(p), n) || !padding_clear(f.mat_f.row(p), n) || !padding_clear(f.mat_m.row(p), n))
            return ::testing::AssertionFailure() << "padding bits set in row " << p;
    }
    if (n && (!padding_clear(f.vec_v.data(), n) || !padding_clear(f.vec_s.data(), n)))
        return ::testing::AssertionFailure() << "padding bits set in v or s";
    if (f.phase_factor > 7) return ::testing::AssertionFailure() << "phase_factor " << int(f.phase_factor);
    return ::testing::AssertionSuccess();
}

// Every field equal, bit for bit.
inline ::testing::AssertionResult same_fields(const StabilizerCHForm& a, const StabilizerCHForm& b) {
    if (a.num_qubits != b.num_qubits) return ::testing::AssertionFailure() << "num_qubits";
    if (!(a.mat_g == b.mat_g)) return ::testing::AssertionFailure() << "mat_g differs";
    if (!(a.mat_f == b.mat_f)) return ::testing::AssertionFailure() << "mat_f differs";
    if (!(a.mat_m == b.mat_m)) return ::testing::AssertionFailure() << "mat_m differs";
    if (a.gamma != b.gamma) return ::testing::AssertionFailure() << "gamma differs";
    if (!(a.vec_v == b.vec_v)) return ::testing::AssertionFailure() << "vec_v differs";
    if (!(a.vec_s == b.vec_s)) return ::testing::AssertionFailure() << "vec_s differs";
    if (a.phase_factor != b.phase_factor)
        return ::testing::AssertionFailure() << "phase_factor " << int(a.phase_factor) << " vs " << int(b.phase_factor);
    if (a.omega != b.omega) return ::testing::AssertionFailure() << "omega differs";
    return ::testing::AssertionSuccess();
}

// --- Field literals ----------------------------------------------------------

inline BitVector bits(std::initializer_list<int> values) {
    BitVector v(values.size());
    std::size_t i = 0;
    for (int x : values) v.set(i++, x != 0);
    return v;
}

inline BitMatrix matrix(std::initializer_list<std::initializer_list<int>> rows) {
    BitMatrix m(rows.size());
    std::size_t r = 0;
    for (const auto& row : rows) {
        std::size_t c = 0;
        for (int x : row) m.set(r, c++, x != 0);
        ++r;
    }
    return m;
}

// The error of a failed operation, or a failure if it succeeded.
template <class T>
Error error_of(const std::expected<T, Error>& result) {
    EXPECT_FALSE(result.has_value());
    if (result.has_value()) return Error::invalid_num_qubits(999999);
    return result.error();
}

// The message of the internal-error stop that `run` makes, or "" without one.
template <class F>
std::string panic_message(F&& run) {
    try {
        run();
    } catch (const vostrel::Panic& p) {
        return p.message();
    }
    return "";
}

}  // namespace chform_test
