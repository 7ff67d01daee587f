// QuantumGate: its display and OpenQASM forms, its qubit list, the
// conversion to the engine's Clifford gate and back.

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "simulator/circuit/gates.hpp"

namespace {

using vostrel::chform::circuit::CliffordGate;
using vostrel::simulator::Error;
using vostrel::simulator::circuit::QuantumGate;
using Kind = QuantumGate::Kind;

// The expected texts spell this value as 18446744073709551615, so they hold where size_t is 64
// bits wide.
constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

struct GateCase {
    QuantumGate gate;
    Kind kind;
    const char* display;
    const char* qasm;  // for register q
    std::vector<std::size_t> qubits;
};

// Every kind once, in declaration order, with distinct indices so that a
// swapped field shows.
const std::vector<GateCase>& gate_cases() {
    // The table is static, so it is built once and the returned reference stays valid across
    // tests.
    static const std::vector<GateCase> cases = {
        {QuantumGate::H(0), Kind::H, "H(0)", "h q[0];", {0}},
        {QuantumGate::X(1), Kind::X, "X(1)", "x q[1];", {1}},
        {QuantumGate::Y(2), Kind::Y, "Y(2)", "y q[2];", {2}},
        {QuantumGate::Z(3), Kind::Z, "Z(3)", "z q[3];", {3}},
        {QuantumGate::S(4), Kind::S, "S(4)", "s q[4];", {4}},
        {QuantumGate::Sdg(5), Kind::Sdg, "Sdg(5)", "sdg q[5];", {5}},
        {QuantumGate::SqrtX(0), Kind::SqrtX, "SqrtX(0)", "sx q[0];", {0}},
        {QuantumGate::SqrtXdg(5), Kind::SqrtXdg, "SqrtXdg(5)", "sxdg q[5];", {5}},
        {QuantumGate::CX(0, 1), Kind::CX, "CX(0, 1)", "cx q[0], q[1];", {0, 1}},
        {QuantumGate::CZ(7, 3), Kind::CZ, "CZ(7, 3)", "cz q[7], q[3];", {7, 3}},
        {QuantumGate::Swap(2, 3), Kind::Swap, "Swap(2, 3)", "swap q[2], q[3];", {2, 3}},
        {QuantumGate::T(6), Kind::T, "T(6)", "t q[6];", {6}},
        {QuantumGate::Tdg(8), Kind::Tdg, "Tdg(8)", "tdg q[8];", {8}},
        {QuantumGate::CCX(7, 2, 9), Kind::CCX, "CCX(7, 2, 9)", "ccx q[7], q[2], q[9];", {7, 2, 9}},
        // Equal indices are plain values too.
        {QuantumGate::CX(3, 3), Kind::CX, "CX(3, 3)", "cx q[3], q[3];", {3, 3}},
        {QuantumGate::CCX(1, 1, 1), Kind::CCX, "CCX(1, 1, 1)", "ccx q[1], q[1], q[1];", {1, 1, 1}},
        // The largest index in full decimal.
        {QuantumGate::H(kMax), Kind::H, "H(18446744073709551615)", "h q[18446744073709551615];", {kMax}},
        {QuantumGate::Swap(kMax, 0), Kind::Swap, "Swap(18446744073709551615, 0)",
         "swap q[18446744073709551615], q[0];", {kMax, 0}},
    };
    return cases;
}

// Each case must agree on kind, display text, OpenQASM line and qubit list. arity() must equal the
// list length, and qubit(i) must return the i-th entry in the order the constructor took.
TEST(QuantumGate, TextFormsAndQubitsOfEveryKind) {
    for (const GateCase& c : gate_cases()) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(c.gate.kind(), c.kind);
        EXPECT_EQ(c.gate.to_string(), c.display);
        EXPECT_EQ(c.gate.to_qasm_str("q"), c.qasm);
        EXPECT_EQ(c.gate.qubits(), c.qubits);
        EXPECT_EQ(c.gate.arity(), c.qubits.size());
        for (std::size_t i = 0; i < c.qubits.size(); ++i) EXPECT_EQ(c.gate.qubit(i), c.qubits[i]);
    }
}

TEST(QuantumGate, KindNamesAndClasses) {
    const char* names[] = {"H", "X", "Y", "Z", "S", "Sdg", "SqrtX", "SqrtXdg", "CX", "CZ", "Swap", "T", "Tdg", "CCX"};
    // Casting 0 to 13 assumes the kinds are numbered in exactly the order of names, as the case
    // table above also lists them.
    for (int k = 0; k < 14; ++k) {
        const auto kind = static_cast<Kind>(k);
        EXPECT_EQ(QuantumGate::kind_name(kind), names[k]);
    }
    // Swap counts as Clifford, while T and CCX do not. Tdg is T-type, while CCX and SqrtXdg are
    // not, so the two classes are checked separately.
    EXPECT_TRUE(QuantumGate::Swap(0, 1).is_clifford());
    EXPECT_FALSE(QuantumGate::T(0).is_clifford());
    EXPECT_FALSE(QuantumGate::CCX(0, 1, 2).is_clifford());
    EXPECT_TRUE(QuantumGate::Tdg(0).is_t_type());
    EXPECT_FALSE(QuantumGate::CCX(0, 1, 2).is_t_type());
    EXPECT_FALSE(QuantumGate::SqrtXdg(0).is_t_type());
}

// The register name goes into the text verbatim: an empty name leaves "h [2];", and spaces or
// brackets pass through unchanged.
TEST(QuantumGate, RegisterNameIsCopiedUnchanged) {
    EXPECT_EQ(QuantumGate::H(2).to_qasm_str(""), "h [2];");
    EXPECT_EQ(QuantumGate::H(2).to_qasm_str("reg_1"), "h reg_1[2];");
    EXPECT_EQ(QuantumGate::CCX(0, 1, 2).to_qasm_str("1 weird]"), "ccx 1 weird][0], 1 weird][1], 1 weird][2];");
}

// Every Clifford kind must map to the engine gate with the same indices in the same order,
// including the largest index and a Swap of one qubit with itself.
TEST(QuantumGate, CliffordConversionKeepsKindAndIndexOrder) {
    const std::vector<std::pair<QuantumGate, CliffordGate>> cases = {
        {QuantumGate::H(3), CliffordGate::H(3)},
        {QuantumGate::X(1), CliffordGate::X(1)},
        {QuantumGate::Y(4), CliffordGate::Y(4)},
        {QuantumGate::Z(0), CliffordGate::Z(0)},
        {QuantumGate::S(9), CliffordGate::S(9)},
        {QuantumGate::Sdg(2), CliffordGate::Sdg(2)},
        {QuantumGate::SqrtX(kMax), CliffordGate::SqrtX(kMax)},
        {QuantumGate::SqrtXdg(6), CliffordGate::SqrtXdg(6)},
        {QuantumGate::CX(4, 1), CliffordGate::CX(4, 1)},
        {QuantumGate::CZ(0, 7), CliffordGate::CZ(0, 7)},
        {QuantumGate::Swap(2, 5), CliffordGate::Swap(2, 5)},
        {QuantumGate::Swap(5, 5), CliffordGate::Swap(5, 5)},
    };
    for (const auto& [gate, expected] : cases) {
        SCOPED_TRACE(gate.to_string());
        const auto converted = gate.to_clifford_gate();
        // ASSERT stops this iteration before the deref, since dereferencing an empty result would
        // be invalid.
        ASSERT_TRUE(converted.has_value());
        EXPECT_EQ(*converted, expected);
        // And back again.
        EXPECT_EQ(QuantumGate::from_clifford_gate(expected), gate);
    }
}

// T, Tdg and CCX have no engine Clifford form. The error carries the kind name, which also ends
// the message.
TEST(QuantumGate, NonCliffordGatesRefuseConversion) {
    const std::vector<std::pair<QuantumGate, const char*>> cases = {
        {QuantumGate::T(0), "T"},
        {QuantumGate::Tdg(3), "Tdg"},
        {QuantumGate::CCX(0, 1, 2), "CCX"},
    };
    for (const auto& [gate, name] : cases) {
        const auto converted = gate.to_clifford_gate();
        ASSERT_FALSE(converted.has_value());
        EXPECT_EQ(converted.error(), Error::gate_not_clifford(name));
        EXPECT_EQ(converted.error().message(),
                  std::string("Attempted to convert a non-Clifford gate to a Clifford gate: ") + name);
    }
}

// shifted adds the offset to every index in size_t arithmetic.
TEST(QuantumGate, ShiftRaisesEveryIndexAndWraps) {
    EXPECT_EQ(QuantumGate::H(4).shifted(3), QuantumGate::H(7));
    EXPECT_EQ(QuantumGate::CZ(1, 0).shifted(2), QuantumGate::CZ(3, 2));
    EXPECT_EQ(QuantumGate::CCX(0, 1, 2).shifted(10), QuantumGate::CCX(10, 11, 12));
    // kMax + 2 wraps past 2^64 to 1, and 1 + 2 gives 3, so the result is CX(1, 3).
    EXPECT_EQ(QuantumGate::CX(kMax, 1).shifted(2), QuantumGate::CX(1, 3));
    // Unused index slots stay out of comparisons.
    EXPECT_EQ(QuantumGate::T(1).shifted(5).to_string(), "T(6)");
}

// CX(0, 1) and CX(1, 0) differ, so the index order counts, as the control comes first.
TEST(QuantumGate, EqualityComparesKindAndIndices) {
    EXPECT_EQ(QuantumGate::CX(0, 1), QuantumGate::CX(0, 1));
    EXPECT_NE(QuantumGate::CX(0, 1), QuantumGate::CX(1, 0));
    EXPECT_NE(QuantumGate::CX(0, 1), QuantumGate::CZ(0, 1));
    EXPECT_NE(QuantumGate::T(0), QuantumGate::Tdg(0));
}

}  // namespace
