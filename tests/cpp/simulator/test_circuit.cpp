// QuantumCircuit: appenders, append, tensor, random Clifford circuits and the
// display form.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "chform/circuit/clifford_circuit.hpp"
#include "simulator/circuit/circuit.hpp"

namespace {

using vostrel::chform::circuit::CliffordCircuit;
using vostrel::random::Seed;
using vostrel::simulator::circuit::QuantumCircuit;
using vostrel::simulator::circuit::QuantumGate;

// Assigns the count and gates with no check, so tests can build circuits whose indices lie past
// num_qubits or repeat in one gate.
QuantumCircuit make(std::size_t n, std::vector<QuantumGate> gates) {
    QuantumCircuit c;
    c.num_qubits = n;
    c.gates = std::move(gates);
    return c;
}

// Puts the eight little-endian bytes of value into the first eight bytes of a zeroed Seed and
// leaves the rest zero; for example, value 42 sets seed[0] to 42 and nothing else.
Seed seed_of(std::uint64_t value) {
    Seed seed{};
    for (int i = 0; i < 8; ++i) seed[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return seed;
}

// Every appender must only push its gate: none of them compares an index with num_qubits (2 here)
// or refuses equal operands such as CX(5, 5), and num_qubits stays 2.
TEST(QuantumCircuit, EveryAppenderAddsItsGateUnchecked) {
    QuantumCircuit c;
    c.num_qubits = 2;
    c.apply_h(0);
    c.apply_x(1);
    c.apply_y(2);
    c.apply_z(3);
    c.apply_s(4);
    c.apply_sdg(5);
    c.apply_sqrt_x(6);
    c.apply_sqrt_xdg(7);
    c.apply_t(8);
    c.apply_tdg(9);
    c.apply_cx(5, 5);
    c.apply_cz(1, 0);
    c.apply_swap(3, 4);
    c.apply_ccx(2, 1, 0);
    c.apply_gate(QuantumGate::CZ(9, 8));
    // The order must match the calls exactly, and apply_gate must behave like the named appenders.
    const std::vector<QuantumGate> expected = {
        QuantumGate::H(0),      QuantumGate::X(1),       QuantumGate::Y(2),     QuantumGate::Z(3),
        QuantumGate::S(4),      QuantumGate::Sdg(5),     QuantumGate::SqrtX(6), QuantumGate::SqrtXdg(7),
        QuantumGate::T(8),      QuantumGate::Tdg(9),     QuantumGate::CX(5, 5), QuantumGate::CZ(1, 0),
        QuantumGate::Swap(3, 4), QuantumGate::CCX(2, 1, 0), QuantumGate::CZ(9, 8),
    };
    EXPECT_EQ(c.gates, expected);
    EXPECT_EQ(c.num_qubits, 2u);
}

// The text is the qubit count in decimal followed by the gates in list order, joined by ", ". The
// largest size_t prints in full, so the count is not narrowed or cut.
TEST(QuantumCircuit, Display) {
    const std::vector<std::pair<QuantumCircuit, const char*>> cases = {
        {make(3, {}), "QuantumCircuit(num_qubits=3) []"},
        {make(0, {}), "QuantumCircuit(num_qubits=0) []"},
        {make(2, {QuantumGate::H(0), QuantumGate::CX(0, 1)}), "QuantumCircuit(num_qubits=2) [H(0), CX(0, 1)]"},
        {make(1, {QuantumGate::SqrtXdg(5), QuantumGate::CCX(0, 1, 2), QuantumGate::Tdg(0)}),
         "QuantumCircuit(num_qubits=1) [SqrtXdg(5), CCX(0, 1, 2), Tdg(0)]"},
        {make(std::numeric_limits<std::size_t>::max(), {QuantumGate::Swap(2, 3)}),
         "QuantumCircuit(num_qubits=18446744073709551615) [Swap(2, 3)]"},
    };
    for (const auto& [circuit, text] : cases) EXPECT_EQ(circuit.to_string(), text);
}

// append copies big's gates after small's own and keeps small's count of 2 even though big has 5.
// The last check shows big keeps both of its gates.
TEST(QuantumCircuit, AppendCopiesGatesAndKeepsQubitCount) {
    QuantumCircuit small = make(2, {QuantumGate::H(0)});
    const QuantumCircuit big = make(5, {QuantumGate::CX(3, 4), QuantumGate::T(4)});
    small.append(big);
    EXPECT_EQ(small.num_qubits, 2u);
    EXPECT_EQ(small.gates, (std::vector{QuantumGate::H(0), QuantumGate::CX(3, 4), QuantumGate::T(4)}));
    EXPECT_EQ(big.gates.size(), 2u);

    // Appending a circuit to itself doubles its gate list.
    QuantumCircuit self = make(3, {QuantumGate::H(0), QuantumGate::CZ(1, 2), QuantumGate::S(2)});
    // The source here is the target itself. The expected text holds the three gates exactly twice,
    // so append copies only the gates that were there before it started.
    self.append(self);
    EXPECT_EQ(self.to_string(), "QuantumCircuit(num_qubits=3) [H(0), CZ(1, 2), S(2), H(0), CZ(1, 2), S(2)]");

    // An empty source adds no gates, and its larger count of 4 does not raise the target's count
    // of 1.
    QuantumCircuit empty = make(1, {});
    empty.append(make(4, {}));
    EXPECT_EQ(empty.to_string(), "QuantumCircuit(num_qubits=1) []");
}

// The result has left.n + right.n qubits, and each index in the right operand moves up by left.n.
// In the first case, 2 + 3 gives 5 qubits, CCX(0, 1, 2) becomes CCX(2, 3, 4) and H(4) becomes
// H(6).
TEST(QuantumCircuit, TensorShiftsTheSecondOperand) {
    struct Case {
        QuantumCircuit left;
        QuantumCircuit right;
        const char* expected;
    };
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // In the last case the sums wrap modulo 2^64. kMax + 2 gives a count of 1, and CX(kMax, 0)
    // shifted by 2 becomes CX(1, 2).
    const std::vector<Case> cases = {
        // An index already out of its circuit's range is shifted like any other.
        {make(2, {QuantumGate::CX(0, 1)}), make(3, {QuantumGate::CCX(0, 1, 2), QuantumGate::H(4)}),
         "QuantumCircuit(num_qubits=5) [CX(0, 1), CCX(2, 3, 4), H(6)]"},
        {make(0, {QuantumGate::Z(3)}), make(2, {QuantumGate::Swap(1, 0)}),
         "QuantumCircuit(num_qubits=2) [Z(3), Swap(1, 0)]"},
        {make(3, {}), make(1, {QuantumGate::T(0), QuantumGate::Tdg(0), QuantumGate::CZ(0, 0)}),
         "QuantumCircuit(num_qubits=4) [T(3), Tdg(3), CZ(3, 3)]"},
        {make(1, {QuantumGate::SqrtX(0)}), make(0, {}), "QuantumCircuit(num_qubits=1) [SqrtX(0)]"},
        // Plain machine-word sums, no overflow test.
        {make(2, {}), make(kMax, {QuantumGate::CX(kMax, 0)}), "QuantumCircuit(num_qubits=1) [CX(1, 2)]"},
    };
    // The copies taken before the call confirm that tensor changes neither operand.
    for (const Case& c : cases) {
        const QuantumCircuit left_before = c.left;
        const QuantumCircuit right_before = c.right;
        const QuantumCircuit result = c.left.tensor(c.right);
        EXPECT_EQ(result.to_string(), c.expected);
        EXPECT_EQ(c.left.to_string(), left_before.to_string());
        EXPECT_EQ(c.right.to_string(), right_before.to_string());
    }
}

// Using the same object on both sides shifts the copy by 2, and c stays as it was.
TEST(QuantumCircuit, TensorWithItself) {
    const QuantumCircuit c = make(2, {QuantumGate::H(0), QuantumGate::CX(0, 1)});
    const QuantumCircuit doubled = c.tensor(c);
    EXPECT_EQ(doubled.to_string(), "QuantumCircuit(num_qubits=4) [H(0), CX(0, 1), H(2), CX(2, 3)]");
    EXPECT_EQ(c.to_string(), "QuantumCircuit(num_qubits=2) [H(0), CX(0, 1)]");
}

// A count of zero gives an empty circuit whether the call has a seed or not.
TEST(QuantumCircuit, RandomCliffordConvertsTheEngineCircuit) {
    EXPECT_EQ(QuantumCircuit::random_clifford(0, seed_of(1)).to_string(), "QuantumCircuit(num_qubits=0) []");
    EXPECT_EQ(QuantumCircuit::random_clifford(0, std::nullopt).to_string(), "QuantumCircuit(num_qubits=0) []");

    // Each seeded circuit must match the engine's CliffordCircuit::random_clifford for the same
    // seed, gate by gate.
    for (std::size_t n : {1, 2, 3, 7, 20}) {
        for (std::uint64_t s : {0, 1, 42}) {
            SCOPED_TRACE("n=" + std::to_string(n) + " seed=" + std::to_string(s));
            const QuantumCircuit circuit = QuantumCircuit::random_clifford(n, seed_of(s));
            const CliffordCircuit engine = CliffordCircuit::random_clifford(n, seed_of(s));
            EXPECT_EQ(circuit.num_qubits, n);
            ASSERT_EQ(circuit.gates.size(), engine.gates.size());
            for (std::size_t i = 0; i < engine.gates.size(); ++i) {
                const QuantumGate& gate = circuit.gates[i];
                ASSERT_TRUE(gate.is_clifford());
                // Same kind number, same indices in the same order.
                EXPECT_EQ(static_cast<int>(gate.kind()), static_cast<int>(engine.gates[i].kind));
                EXPECT_EQ(gate.qubit(0), engine.gates[i].q0);
                if (gate.arity() == 2) {
                    EXPECT_EQ(gate.qubit(1), engine.gates[i].q1);
                }
                EXPECT_EQ(gate.to_clifford_gate().value(), engine.gates[i]);
                for (std::size_t q : gate.qubits()) EXPECT_LT(q, n);
            }
            // The same seed gives the same circuit.
            EXPECT_EQ(QuantumCircuit::random_clifford(n, seed_of(s)).gates, circuit.gates);
        }
    }
}

// Two unseeded calls must differ, so the call without a seed does not fall back to one fixed seed.
TEST(QuantumCircuit, RandomCliffordSeedsAndEntropy) {
    // Different seeds (almost surely) give different 20-qubit circuits, and
    // so do two unseeded draws.
    EXPECT_NE(QuantumCircuit::random_clifford(20, seed_of(1)).gates,
              QuantumCircuit::random_clifford(20, seed_of(2)).gates);
    const QuantumCircuit a = QuantumCircuit::random_clifford(20, std::nullopt);
    const QuantumCircuit b = QuantumCircuit::random_clifford(20, std::nullopt);
    EXPECT_EQ(a.num_qubits, 20u);
    EXPECT_NE(a.gates, b.gates);
}

}  // namespace
