#pragma once
// A circuit of Clifford gates on a fixed number of qubits, and the sampling of
// random Clifford circuits.  Gate indices are never checked here: they meet
// the form's checks when the circuit is applied.

#include <cstddef>
#include <optional>
#include <vector>

#include "chform/circuit/clifford_gate.hpp"
#include "random/chacha.hpp"

namespace vostrel::chform::circuit {

struct CliffordCircuit {
    std::vector<CliffordGate> gates;
    std::size_t num_qubits = 0;

    void add_gate(const CliffordGate& gate) { gates.push_back(gate); }

    // A random n-qubit Clifford operation as a gate list, drawn from the
    // 12-round ChaCha generator keyed by `seed` (fresh entropy without one).
    static CliffordCircuit random_clifford(std::size_t n, const std::optional<random::Seed>& seed);
};

}  // namespace vostrel::chform::circuit
