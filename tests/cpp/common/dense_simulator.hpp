#pragma once
// The dense reference (dense_state.hpp) for the simulator's circuits: how it
// applies a QuantumGate, and a deterministic random Clifford+T circuit.

#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>

#include "common/dense_state.hpp"
#include "simulator/circuit/circuit.hpp"
#include "simulator/circuit/gates.hpp"

namespace vostrel::test::dense {

// Any gate of the simulator's gate set except CCX.
inline void apply_gate(DenseState& s, const simulator::circuit::QuantumGate& gate) {
    using K = simulator::circuit::QuantumGate::Kind;
    namespace m = matrices;
    const std::size_t q = gate.qubit(0);
    switch (gate.kind()) {
        case K::H:
            return s.apply_1q(m::H, q);
        case K::X:
            return s.apply_1q(m::X, q);
        case K::Y:
            return s.apply_1q(m::Y, q);
        case K::Z:
            return s.apply_1q(m::Z, q);
        case K::S:
            return s.apply_1q(m::S, q);
        case K::Sdg:
            return s.apply_1q(m::Sdg, q);
        case K::SqrtX:
            return s.apply_1q(m::SqrtX, q);
        case K::SqrtXdg:
            return s.apply_1q(m::SqrtXdg, q);
        case K::T:
            return s.apply_1q(m::T, q);
        case K::Tdg:
            return s.apply_1q(m::Tdg, q);
        case K::CX:
            return s.apply_cx(q, gate.qubit(1));
        case K::CZ:
            return s.apply_cz(q, gate.qubit(1));
        case K::Swap:
            return s.apply_swap(q, gate.qubit(1));
        case K::CCX:
            break;
    }
    throw std::invalid_argument("the dense reference does not simulate CCX");
}

// A deterministic random circuit of `num_gates` gates on n qubits: Clifford
// gates of every kind, and with probability t_share/100 a T or T-dagger gate
// (at most max_t of them).  The generator is mt19937_64, whose output is fixed
// by the standard, so a seed gives the same circuit everywhere.
inline simulator::circuit::QuantumCircuit random_circuit(std::size_t n, std::size_t num_gates, std::uint64_t seed,
                                                         unsigned t_share = 25, std::size_t max_t = 12) {
    using G = simulator::circuit::QuantumGate;
    std::mt19937_64 rng(seed);
    auto pick = [&](std::size_t bound) { return static_cast<std::size_t>(rng() % bound); };
    simulator::circuit::QuantumCircuit circuit;
    circuit.num_qubits = n;
    std::size_t t_count = 0;
    for (std::size_t g = 0; g < num_gates; ++g) {
        const std::size_t a = pick(n);
        if (t_count < max_t && pick(100) < t_share) {
            circuit.apply_gate(pick(2) ? G::T(a) : G::Tdg(a));
            ++t_count;
            continue;
        }
        const std::size_t kind = pick(n > 1 ? 11 : 8);
        std::size_t b = n > 1 ? pick(n - 1) : 0;
        if (b >= a) ++b;
        switch (kind) {
            case 0:
                circuit.apply_gate(G::H(a));
                break;
            case 1:
                circuit.apply_gate(G::X(a));
                break;
            case 2:
                circuit.apply_gate(G::Y(a));
                break;
            case 3:
                circuit.apply_gate(G::Z(a));
                break;
            case 4:
                circuit.apply_gate(G::S(a));
                break;
            case 5:
                circuit.apply_gate(G::Sdg(a));
                break;
            case 6:
                circuit.apply_gate(G::SqrtX(a));
                break;
            case 7:
                circuit.apply_gate(G::SqrtXdg(a));
                break;
            case 8:
                circuit.apply_gate(G::CX(a, b));
                break;
            case 9:
                circuit.apply_gate(G::CZ(a, b));
                break;
            default:
                circuit.apply_gate(G::Swap(a, b));
                break;
        }
    }
    return circuit;
}

}  // namespace vostrel::test::dense
