#pragma once
// A dense simulator in exact arithmetic for the simulator's circuits (every
// gate except CCX): each amplitude is an element of Z[w], w = e^(i*pi/4), held
// as four integers, and the whole vector carries one positive factor that is
// not tracked (H adds 2^(-1/2), SqrtX 1/2, and even vectors are halved).  It
// answers exactly whether an amplitude, or a whole branch, is zero, which the
// floating-point reference can only estimate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/dense_state.hpp"
#include "simulator/circuit/circuit.hpp"
#include "simulator/circuit/gates.hpp"

namespace vostrel::test::dense {

// c[0] + c[1] w + c[2] w^2 + c[3] w^3, with w^4 = -1.
struct Cyclotomic {
    std::array<std::int64_t, 4> c{};

    static Cyclotomic w_power(unsigned k) {
        Cyclotomic x;
        x.c[k & 3] = (k & 4) ? -1 : 1;
        return x;
    }
    bool is_zero() const { return c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0; }

    friend Cyclotomic operator+(const Cyclotomic& a, const Cyclotomic& b) {
        Cyclotomic r;
        for (int i = 0; i < 4; ++i) r.c[i] = checked_add(a.c[i], b.c[i]);
        return r;
    }
    friend Cyclotomic operator*(const Cyclotomic& a, const Cyclotomic& b) {
        Cyclotomic r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                std::int64_t p = 0;
                if (__builtin_mul_overflow(a.c[i], b.c[j], &p)) throw std::overflow_error("exact amplitude overflows");
                // w^(i+j) is -w^(i+j-4) from w^4 on.
                if (i + j < 4) r.c[i + j] = checked_add(r.c[i + j], p);
                else r.c[i + j - 4] = checked_add(r.c[i + j - 4], -p);
            }
        return r;
    }

private:
    static std::int64_t checked_add(std::int64_t a, std::int64_t b) {
        std::int64_t s = 0;
        if (__builtin_add_overflow(a, b, &s)) throw std::overflow_error("exact amplitude overflows");
        return s;
    }
};

class ExactDenseState {
public:
    // |0...0> on n qubits.
    static ExactDenseState zero(std::size_t n) {
        ExactDenseState s;
        s.amp_.assign(std::size_t{1} << n, Cyclotomic{});
        s.amp_[0] = Cyclotomic::w_power(0);
        return s;
    }
    // The circuit's gates applied to |0...0>.
    static ExactDenseState run(const simulator::circuit::QuantumCircuit& circuit) {
        ExactDenseState s = zero(circuit.num_qubits);
        for (const auto& gate : circuit.gates) s.apply(gate);
        return s;
    }

    void apply(const simulator::circuit::QuantumGate& gate) {
        using K = simulator::circuit::QuantumGate::Kind;
        const auto w = [](unsigned k) { return Cyclotomic::w_power(k); };
        const Cyclotomic zero{}, one = w(0), minus_one = w(4), i = w(2), minus_i = w(6);
        const Cyclotomic one_plus_i = one + i, one_minus_i = one + minus_i;
        const std::size_t q = gate.qubit(0);
        switch (gate.kind()) {
            case K::H: return apply_1q({one, one, one, minus_one}, q);
            case K::X: return apply_1q({zero, one, one, zero}, q);
            case K::Y: return apply_1q({zero, minus_i, i, zero}, q);
            case K::Z: return apply_1q({one, zero, zero, minus_one}, q);
            case K::S: return apply_1q({one, zero, zero, i}, q);
            case K::Sdg: return apply_1q({one, zero, zero, minus_i}, q);
            case K::SqrtX: return apply_1q({one_plus_i, one_minus_i, one_minus_i, one_plus_i}, q);
            case K::SqrtXdg: return apply_1q({one_minus_i, one_plus_i, one_plus_i, one_minus_i}, q);
            case K::T: return apply_1q({one, zero, zero, w(1)}, q);
            case K::Tdg: return apply_1q({one, zero, zero, w(7)}, q);
            case K::CX: return permute(q, gate.qubit(1), [](bool a, bool b) { return std::pair{a, a != b}; });
            case K::CZ:
                for (std::size_t x = 0; x < amp_.size(); ++x)
                    if (((x >> q) & 1) && ((x >> gate.qubit(1)) & 1)) amp_[x] = amp_[x] * minus_one;
                return;
            case K::Swap: return permute(q, gate.qubit(1), [](bool a, bool b) { return std::pair{b, a}; });
            case K::CCX: break;
        }
        throw std::invalid_argument("the exact reference does not simulate CCX");
    }

    // Whether every amplitude with bit q equal to `outcome` is exactly zero:
    // the projection onto that outcome is the zero vector.
    bool branch_is_zero(std::size_t q, bool outcome) const {
        for (std::size_t x = 0; x < amp_.size(); ++x)
            if ((((x >> q) & 1) != 0) == outcome && !amp_[x].is_zero()) return false;
        return true;
    }

private:
    // {m00, m01, m10, m11} on qubit q, then the common factor 2 taken out
    // while every integer is even, which keeps the integers small.
    void apply_1q(const std::array<Cyclotomic, 4>& m, std::size_t q) {
        apply_matrix(amp_, m, q);
        for (;;) {
            std::int64_t bits = 0;
            for (const Cyclotomic& a : amp_)
                for (std::int64_t c : a.c) bits |= c;
            if (bits == 0 || (bits & 1) != 0) break;
            for (Cyclotomic& a : amp_)
                for (std::int64_t& c : a.c) c /= 2;
        }
    }
    // The basis state with bits (a, b) at qubits (qa, qb) goes to map(a, b).
    template <class Map>
    void permute(std::size_t qa, std::size_t qb, Map map) {
        std::vector<Cyclotomic> out(amp_.size());
        for (std::size_t x = 0; x < amp_.size(); ++x) {
            const auto [a, b] = map(((x >> qa) & 1) != 0, ((x >> qb) & 1) != 0);
            std::size_t y = x & ~((std::size_t{1} << qa) | (std::size_t{1} << qb));
            y |= (std::size_t{a} << qa) | (std::size_t{b} << qb);
            out[y] = amp_[x];
        }
        amp_ = std::move(out);
    }

    std::vector<Cyclotomic> amp_;
};

}  // namespace vostrel::test::dense
