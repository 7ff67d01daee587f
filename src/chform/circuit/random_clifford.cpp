// Random Clifford circuits: a uniformly random n-qubit Clifford operation
// written as  F1 . H . S . F2  with Hadamard-free layers F1, F2, a layer of
// Hadamards H and a qubit permutation S, drawn by quantum Mallows sampling.
// The exact sequence of draws is fixed so that a seed always yields the same
// circuit: n uniform doubles for the Mallows step, then single bits only.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "chform/bits.hpp"
#include "chform/circuit/clifford_circuit.hpp"
#include "memory.hpp"
#include "panic.hpp"

namespace vostrel::chform::circuit {
namespace {

struct CliffordParams {
    std::vector<bool> had;
    std::vector<std::size_t> perm;
    BitVector pauli_z;
    BitVector pauli_x;
    BitMatrix gamma1;
    BitMatrix delta1;
    BitMatrix gamma2;
    BitMatrix delta2;
};

// Conversion of a double to a signed 64-bit integer that saturates at the
// ends of the range and maps NaN to 0.
std::int64_t saturating_to_i64(double value) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (std::isnan(value)) return 0;
    if (value >= kTwo63) return std::numeric_limits<std::int64_t>::max();
    if (value < -kTwo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// 4^m in double precision: exact, and +infinity once it overflows (m >= 512).
double four_to_the(std::size_t m) {
    if (m >= 512) return std::numeric_limits<double>::infinity();
    return std::ldexp(1.0, static_cast<int>(2 * m));
}

// Quantum Mallows sampling of the Hadamard layer and the permutation.
void sample_mallows(std::size_t n, random::ChaCha12Rng& rng, CliffordParams& params) {
    std::vector<std::size_t> remaining(n);
    for (std::size_t i = 0; i < n; ++i) remaining[i] = i;

    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t m = n - j;
        const auto sm = static_cast<std::int64_t>(m);
        const double r = rng.gen_f64();
        const double p = four_to_the(m);
        const double x = (p - 1.0) * r + 1.0;
        const double y = std::log2(x);
        const std::int64_t o = saturating_to_i64(std::ceil(y));

        std::int64_t u = 2 * sm - o + 1;
        if (u < 1) u = 1;
        std::int64_t index;
        if (u <= sm) {
            params.had[j] = true;
            index = u - 1;
        } else {
            index = 2 * sm - u;
        }
        // r = 0 gives index -1: the last remaining qubit is taken.
        const std::size_t at = (index >= 0 && index < sm) ? static_cast<std::size_t>(index) : m - 1;
        params.perm[j] = remaining[at];
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// Stops before allocating when the four n-by-n matrices of the draw and its
// gate list (about 3n^2/4 gates on average) cannot be held in the memory
// still available.
void ensure_draw_fits(std::size_t num_qubits) {
    const double n = static_cast<double>(num_qubits);
    const double bytes = 4.0 * n * std::ceil(n / 64.0) * 8.0 + 0.75 * n * n * sizeof(CliffordGate);
    memory::ensure_fits(bytes, [&] {
        return "Cannot draw a random Clifford circuit of " + std::to_string(num_qubits) + " qubits";
    });
}

CliffordParams sample_params(std::size_t n, random::ChaCha12Rng& rng) {
    CliffordParams params{
        std::vector<bool>(n, false),
        std::vector<std::size_t>(n, 0),
        BitVector(n),
        BitVector(n),
        BitMatrix(n),
        BitMatrix::identity(n),
        BitMatrix(n),
        BitMatrix::identity(n),
    };
    sample_mallows(n, rng, params);

    for (std::size_t q = 0; q < n; ++q) params.pauli_z.set(q, rng.gen_bit());
    for (std::size_t q = 0; q < n; ++q) params.pauli_x.set(q, rng.gen_bit());

    for (std::size_t l = 0; l < n; ++l) {
        params.gamma2.set(l, l, rng.gen_bit());
        if (params.had[l]) params.gamma1.set(l, l, rng.gen_bit());
    }

    const auto& had = params.had;
    const auto& perm = params.perm;
    for (std::size_t l = 1; l < n; ++l) {
        for (std::size_t k = 0; k < l; ++k) {
            const bool b2 = rng.gen_bit();
            params.gamma2.set(l, k, b2);
            params.gamma2.set(k, l, b2);

            params.delta2.set(l, k, rng.gen_bit());

            if ((had[l] && (had[k] || perm[l] < perm[k])) || (had[k] && perm[k] < perm[l])) {
                const bool b1 = rng.gen_bit();
                params.gamma1.set(l, k, b1);
                params.gamma1.set(k, l, b1);
            }

            if ((had[k] || perm[l] < perm[k]) && (!had[l] || (had[k] && perm[k] < perm[l]))) {
                params.delta1.set(l, k, rng.gen_bit());
            }
        }
    }
    return params;
}

struct PauliLayer {
    const BitVector& z;
    const BitVector& x;
};

// Appends the gates of one Hadamard-free layer: CX gates from delta, then S
// and CZ gates from gamma, then optionally a layer of Pauli gates.
void apply_hadamard_free_layer(std::vector<CliffordGate>& gates, std::size_t n, const BitMatrix& gamma,
                               const BitMatrix& delta, const std::optional<PauliLayer>& paulis) {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (delta.get(j, i)) gates.push_back(CliffordGate::CX(i, j));
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        if (gamma.get(j, j)) gates.push_back(CliffordGate::S(j));
        for (std::size_t k = 0; k < j; ++k) {
            if (gamma.get(j, k)) gates.push_back(CliffordGate::CZ(j, k));
        }
    }
    if (!paulis) return;
    for (std::size_t l = 0; l < n; ++l) {
        const bool z = paulis->z.get(l);
        const bool x = paulis->x.get(l);
        if (z && x) {
            gates.push_back(CliffordGate::Y(l));
        } else if (z) {
            gates.push_back(CliffordGate::Z(l));
        } else if (x) {
            gates.push_back(CliffordGate::X(l));
        }
    }
}

// Appends Swap gates that realise the permutation `perm`.
void apply_permutation_layer(std::vector<CliffordGate>& gates, const std::vector<std::size_t>& perm) {
    const std::size_t n = perm.size();
    std::vector<std::size_t> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = i;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == perm[i]) continue;
        std::size_t j = 0;
        while (p[j] != perm[i]) ++j;
        gates.push_back(CliffordGate::Swap(i, j));
        std::swap(p[i], p[j]);
    }
}

}  // namespace

CliffordCircuit CliffordCircuit::random_clifford(std::size_t n, const std::optional<random::Seed>& seed) {
    CliffordCircuit circuit;
    circuit.num_qubits = n;
    if (n == 0) return circuit;
    ensure_draw_fits(n);

    random::ChaCha12Rng rng = random::ChaCha12Rng::from_optional_seed(seed);
    const CliffordParams params = sample_params(n, rng);

    std::vector<CliffordGate>& gates = circuit.gates;
    apply_hadamard_free_layer(gates, n, params.gamma2, params.delta2, PauliLayer{params.pauli_z, params.pauli_x});
    apply_permutation_layer(gates, params.perm);
    for (std::size_t q = 0; q < n; ++q) {
        if (params.had[q]) gates.push_back(CliffordGate::H(q));
    }
    apply_hadamard_free_layer(gates, n, params.gamma1, params.delta1, std::nullopt);
    return circuit;
}

}  // namespace vostrel::chform::circuit
