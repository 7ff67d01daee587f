#pragma once
// Test support for the CH-form engine: the dense reference of
// common/dense_state.hpp taught to apply the engine's gates, a small
// deterministic generator of random gates and forms, and a check of the
// invariants every valid form keeps.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "common/dense_state.hpp"
#include "panic.hpp"

// How the dense reference applies the engine's gates.
namespace vostrel::test::dense {

inline void apply_gate(DenseState& s, const chform::circuit::CliffordGate& g) {
    using Kind = chform::circuit::CliffordGate::Kind;
    namespace m = matrices;
    switch (g.kind) {
        case Kind::H: return s.apply_1q(m::H, g.q0);
        case Kind::X: return s.apply_1q(m::X, g.q0);
        case Kind::Y: return s.apply_1q(m::Y, g.q0);
        case Kind::Z: return s.apply_1q(m::Z, g.q0);
        case Kind::S: return s.apply_1q(m::S, g.q0);
        case Kind::Sdg: return s.apply_1q(m::Sdg, g.q0);
        case Kind::SqrtX: return s.apply_1q(m::SqrtX, g.q0);
        case Kind::SqrtXdg: return s.apply_1q(m::SqrtXdg, g.q0);
        case Kind::CX: return s.apply_cx(g.q0, g.q1);
        case Kind::CZ: return s.apply_cz(g.q0, g.q1);
        case Kind::Swap: return s.apply_swap(g.q0, g.q1);
    }
}

}  // namespace vostrel::test::dense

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
using vostrel::test::dense::DenseState;
using vostrel::test::dense::distance;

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
