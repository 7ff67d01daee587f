// Random Clifford circuits, checked gate by gate against a reference built in
// this file from the reference generator's draws (uniform doubles first, then
// single bits, in the documented order).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "chform/circuit/clifford_circuit.hpp"
#include "chform/form/stabilizer_ch_form.hpp"

namespace {

using vostrel::chform::circuit::CliffordCircuit;
using vostrel::chform::circuit::CliffordGate;
using vostrel::random::Seed;
using Gates = std::vector<CliffordGate>;

// --- Seeds in the reference generator's format --------------------------------

// A decimal integer (here below 2^64) as 32 little-endian bytes, or "0x" and
// 64 hex digits as the bytes in order.
Seed seed_from_text(const std::string& text) {
    // Decimal text fills only the low 8 bytes, lowest first, and leaves the rest zero, so "1" sets
    // seed[0] = 1. Hex text is read two digits a byte from position 2 onwards, so it needs exactly
    // two digits for each byte of the seed.
    Seed seed{};
    if (text.rfind("0x", 0) == 0) {
        for (std::size_t i = 0; i < seed.size(); ++i) {
            seed[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 + 2 * i, 2), nullptr, 16));
        }
        return seed;
    }
    std::uint64_t value = std::stoull(text);
    for (std::size_t i = 0; i < 8; ++i) seed[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return seed;
}

// --- Reference ----------------------------------------------------------------

struct Draws {
    // The doubles and the bits have separate cursors, so the reference takes each kind of value in
    // its own order. Running out throws, so a reference that needs more draws than were recorded
    // fails instead of reading past the end.
    std::vector<double> doubles;
    std::vector<bool> bits;
    std::size_t next_double = 0;
    std::size_t next_bit = 0;

    double f64() {
        if (next_double >= doubles.size()) throw std::runtime_error("reference ran out of doubles");
        return doubles[next_double++];
    }
    bool bit() {
        if (next_bit >= bits.size()) throw std::runtime_error("reference ran out of bits");
        return bits[next_bit++];
    }
};

// had[j] says whether step j places a Hadamard; perm[j] is the qubit chosen at step j; gates is
// the whole circuit in emission order.
struct Reference {
    std::vector<bool> had;
    std::vector<std::size_t> perm;
    Gates gates;
};

using Matrix = std::vector<std::vector<int>>;

// The order of emission is the one the sampler must match, because circuits are compared gate by
// gate. First a CX(i, j) for each set delta[j][i] with j > i. Then, row by row, S for a set
// diagonal gamma entry and a CZ(j, k) for each set entry with k < j. Last comes one Pauli per
// qubit from z*2 + x: 3 gives Y, 2 gives Z, 1 gives X and 0 gives none.
void hadamard_free_layer(Gates& out, std::size_t n, const Matrix& gamma, const Matrix& delta,
                         const std::vector<int>* z, const std::vector<int>* x) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (delta[j][i]) out.push_back(CliffordGate::CX(i, j));
    for (std::size_t j = 0; j < n; ++j) {
        if (gamma[j][j]) out.push_back(CliffordGate::S(j));
        for (std::size_t k = 0; k < j; ++k)
            if (gamma[j][k]) out.push_back(CliffordGate::CZ(j, k));
    }
    if (z == nullptr) return;
    for (std::size_t l = 0; l < n; ++l) {
        switch ((*z)[l] * 2 + (*x)[l]) {
            case 3: out.push_back(CliffordGate::Y(l)); break;
            case 2: out.push_back(CliffordGate::Z(l)); break;
            case 1: out.push_back(CliffordGate::X(l)); break;
            default: break;
        }
    }
}

// For each step j there are m = n - j qubits left. r in [0, 1) maps to x = (4^m - 1)r + 1, then o
// = ceil(log2 x) and u = max(1, 2m - o + 1). For n = 1 and r = 0.328: x = 1.984 and o = 1, so u =
// 2 > m. That means no Hadamard, and index 2m - u = 0.
Reference reference_circuit(std::size_t n, Draws& draws) {
    Reference ref{std::vector<bool>(n), std::vector<std::size_t>(n), {}};

    std::list<std::size_t> remaining;
    for (std::size_t q = 0; q < n; ++q) remaining.push_back(q);
    for (std::size_t j = 0; j < n; ++j) {
        const auto m = static_cast<std::int64_t>(n - j);
        const double r = draws.f64();
        const double p = std::pow(4.0, static_cast<double>(m));
        const double x = (p - 1) * r + 1;
        const double c = std::ceil(std::log2(x));
        std::int64_t o;
        // c is NaN only when 4^m has overflowed to infinity and r is 0, since infinity times 0 is
        // NaN; o is then 0. With r > 0, c is infinite and o is clamped to the int64 maximum. That
        // gives u = 1: a Hadamard and the first remaining qubit.
        if (std::isnan(c)) {
            o = 0;
        } else if (c >= 9223372036854775808.0) {
            o = std::numeric_limits<std::int64_t>::max();
        } else {
            o = static_cast<std::int64_t>(c);
        }
        const std::int64_t u = std::max<std::int64_t>(1, 2 * m - o + 1);
        ref.had[j] = u <= m;
        const std::int64_t index = ref.had[j] ? u - 1 : 2 * m - u;
        auto it = remaining.begin();
        // The only index outside 0..m-1 that the arithmetic gives is -1. It comes from o = 0,
        // where u = 2m + 1 with no Hadamard, and then the last remaining qubit is taken.
        if (index >= 0 && index < m) {
            std::advance(it, index);
        } else {
            it = std::prev(remaining.end());
        }
        ref.perm[j] = *it;
        remaining.erase(it);
    }

    // gamma starts at zero and delta at the identity. The draw order is n z bits, n x bits, each
    // diagonal of gamma2 (and of gamma1 where there is a Hadamard), then per pair (l, k) with k <
    // l: gamma2, delta2, and gamma1 and delta1 only under the conditions below. That is at most 4n
    // + 2n(n-1) bits, the count the table provides.
    Matrix gamma1(n, std::vector<int>(n, 0)), gamma2 = gamma1, delta1 = gamma1, delta2 = gamma1;
    for (std::size_t q = 0; q < n; ++q) delta1[q][q] = delta2[q][q] = 1;
    std::vector<int> z(n), x(n);
    for (auto& b : z) b = draws.bit();
    for (auto& b : x) b = draws.bit();
    for (std::size_t l = 0; l < n; ++l) {
        gamma2[l][l] = draws.bit();
        if (ref.had[l]) gamma1[l][l] = draws.bit();
    }
    const auto& h = ref.had;
    const auto& pm = ref.perm;
    for (std::size_t l = 1; l < n; ++l) {
        for (std::size_t k = 0; k < l; ++k) {
            gamma2[l][k] = gamma2[k][l] = draws.bit();
            delta2[l][k] = draws.bit();
            // These conditions, on which positions have a Hadamard and how the permutation orders
            // them, decide which entries of the second layer are drawn. The entries not drawn keep
            // their starting values.
            if ((h[l] && (h[k] || pm[l] < pm[k])) || (h[k] && pm[k] < pm[l])) gamma1[l][k] = gamma1[k][l] = draws.bit();
            if ((h[k] || pm[l] < pm[k]) && (!h[l] || (h[k] && pm[k] < pm[l]))) delta1[l][k] = draws.bit();
        }
    }

    // The circuit is built as the first layer with its Paulis, then the swaps that realise perm,
    // then the Hadamards, then the second layer without Paulis.
    hadamard_free_layer(ref.gates, n, gamma2, delta2, &z, &x);
    std::vector<std::size_t> current(n);
    for (std::size_t q = 0; q < n; ++q) current[q] = q;
    // Each position i receives the qubit pm[i] by swapping it in from wherever it currently sits.
    // For pm = {2, 0, 1}, that gives Swap(0,2), which leaves {2,1,0}, then Swap(1,2), which leaves
    // {2,0,1}. Positions that already match emit nothing.
    for (std::size_t i = 0; i < n; ++i) {
        if (current[i] == pm[i]) continue;
        const std::size_t j = static_cast<std::size_t>(std::find(current.begin(), current.end(), pm[i]) - current.begin());
        ref.gates.push_back(CliffordGate::Swap(i, j));
        std::swap(current[i], current[j]);
    }
    for (std::size_t q = 0; q < n; ++q)
        if (h[q]) ref.gates.push_back(CliffordGate::H(q));
    hadamard_free_layer(ref.gates, n, gamma1, delta1, nullptr, nullptr);
    return ref;
}

// --- Printing, for readable failures -----------------------------------------

std::string show(const Gates& gates) {
    // The names are indexed by the kind's integer value, so their order must follow the order of
    // the enumerators.
    static const char* const kNames[] = {"H", "X", "Y", "Z", "S", "Sdg", "SqrtX", "SqrtXdg", "CX", "CZ", "Swap"};
    std::string out;
    for (const CliffordGate& g : gates) {
        out += kNames[static_cast<int>(g.kind)];
        out += "(" + std::to_string(g.q0);
        if (g.is_two_qubit()) out += "," + std::to_string(g.q1);
        out += ") ";
    }
    return out;
}

std::size_t count(const Gates& gates, CliffordGate::Kind kind) {
    return static_cast<std::size_t>(
        std::count_if(gates.begin(), gates.end(), [&](const CliffordGate& g) { return g.kind == kind; }));
}

// --- Cases with the reference generator's draws -------------------------------

struct ReferenceCase {
    const char* seed;
    std::size_t n;
    std::vector<double> doubles;  // the first n uniform doubles of the seed
    const char* bits;             // the random bits after them (more than a circuit needs)
};

// Each seed of the reference stream (12-round ChaCha of rand_chacha 0.3.1): its
// first n uniform doubles, then the next 4n + 2n(n-1) random bits.
const std::vector<ReferenceCase> kReferenceCases = {
    {"0", 1, {3.28023256598139801e-1}, "0110"},
    {"1", 1, {9.63628194609036370e-1}, "1000"},
    {"7", 1, {8.28075091678243558e-1}, "1100"},
    {"2", 2, {9.03899501403257144e-1, 7.80104699243450495e-1}, "000100011110"},
    {"3", 3, {5.24900817301015454e-1, 5.99522414802459491e-1, 7.06397788937656701e-1}, "101011000110110110101001"},
    {"4", 5,
     {5.04681800787404988e-1, 5.19522404696794449e-1, 7.25815529850982410e-1, 6.43954395905952381e-1,
      8.96496041028128188e-1},
     "110011110000010111001100011001101001011010111110011010101010"},
    {"0x000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 5,
     {3.70216060895448562e-1, 6.65053000475335665e-1, 7.35454485314562811e-1, 2.11335828938710613e-1,
      6.22993812438562777e-1},
     "010010110010001111000101101100101110000000010010001000001101"},
    {"5", 8,
     {7.10549644723553753e-1, 3.63593627362650440e-1, 7.74543841921432441e-1, 2.83444150075312873e-1,
      1.87623227373416523e-1, 7.88679181133416174e-1, 5.81552617659274795e-1, 2.54521524854623205e-1},
     "110001010001011000101111010110010010110110111110101010010011111000101101000010001011010100101010110001000101"
     "101001111111101000011001111011111110"},
    {"6", 8,
     {5.92835234601702066e-1, 5.32685006084887780e-1, 9.38078729463517336e-1, 6.03309928667867812e-2,
      1.44374151466496348e-1, 4.22283365250343268e-1, 1.85881096463310636e-2, 8.86065023154449793e-2},
     "010101001001011111010011001110110010000010101010001000101001100100111000011000000011100000100000101010011001"
     "011000001001100111001011011111100000"},
};

Draws draws_of(const ReferenceCase& c) {
    Draws draws;
    draws.doubles = c.doubles;
    // '1' reads as true and any other character as false.
    for (const char* b = c.bits; *b != '\0'; ++b) draws.bits.push_back(*b == '1');
    return draws;
}

// Draws recorded in a data file: a comment line, "doubles COUNT" and one
// double a line, then "bits COUNT" and hex digits that hold four bits each,
// the first in the top bit.
Draws recorded_draws(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string line, word;
    // The first line is a comment and is skipped unread.
    std::getline(in, line);
    std::size_t count = 0;
    Draws draws;
    if (!(in >> word >> count) || word != "doubles") throw std::runtime_error(path + ": no doubles");
    for (std::size_t i = 0; i < count && in >> word; ++i) draws.doubles.push_back(std::strtod(word.c_str(), nullptr));
    if (!(in >> word >> count) || word != "bits") throw std::runtime_error(path + ": no bits");
    while (in >> word) {
        for (char digit : word) {
            // Each hex digit gives four bits, top bit first, so "a" gives 1, 0, 1, 0.
            const unsigned long nibble = std::stoul(std::string(1, digit), nullptr, 16);
            for (int b = 3; b >= 0; --b) draws.bits.push_back((nibble >> b) & 1);
        }
    }
    // The header count must equal the expanded bit count exactly, so a truncated or padded file
    // fails here.
    if (draws.bits.size() != count) throw std::runtime_error(path + ": bit count differs from its header");
    return draws;
}

TEST(RandomClifford, SeededCircuitsFollowTheDrawOrder) {
    for (const ReferenceCase& c : kReferenceCases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", n = " << c.n);
        Draws draws = draws_of(c);
        const Reference ref = reference_circuit(c.n, draws);
        const CliffordCircuit circuit = CliffordCircuit::random_clifford(c.n, seed_from_text(c.seed));
        EXPECT_EQ(circuit.num_qubits, c.n);
        // The circuits are compared as printed text so that a failure shows both gate lists in
        // full.
        EXPECT_EQ(show(circuit.gates), show(ref.gates));
    }
}

TEST(RandomClifford, ReferenceCasesCoverEveryLayer) {
    // Guards the table above: together its circuits need Hadamard and
    // non-Hadamard positions, swaps, and every gate kind the sampler emits.
    Gates all;
    std::size_t skipped_hadamards = 0;
    for (const ReferenceCase& c : kReferenceCases) {
        Draws draws = draws_of(c);
        const Reference ref = reference_circuit(c.n, draws);
        all.insert(all.end(), ref.gates.begin(), ref.gates.end());
        // Positions without a Hadamard are counted, so the table must reach the no-Hadamard branch
        // at least once.
        skipped_hadamards += static_cast<std::size_t>(std::count(ref.had.begin(), ref.had.end(), false));
    }
    EXPECT_GT(skipped_hadamards, 0u);
    for (auto kind : {CliffordGate::Kind::H, CliffordGate::Kind::X, CliffordGate::Kind::Y, CliffordGate::Kind::Z,
                      CliffordGate::Kind::S, CliffordGate::Kind::CX, CliffordGate::Kind::CZ, CliffordGate::Kind::Swap}) {
        EXPECT_GT(count(all, kind), 0u) << static_cast<int>(kind);
    }
}

TEST(RandomClifford, SmallCircuitsWorkedOutByHand) {
    // n = 1: S(0) from gamma2, one Pauli gate, H(0) when 3r + 1 > 2, S(0) from gamma1.
    //   seed 0: r = 0.328..., bits z=0 x=1 gamma2=1          -> S X
    //   seed 1: r = 0.963..., bits z=1 x=0 gamma2=0 gamma1=0 -> Z H
    //   seed 7: r = 0.828..., bits z=1 x=1 gamma2=0 gamma1=0 -> Y H
    // n = 2, seed 2: both positions take a Hadamard and the identity permutation;
    //   bits z=00 x=01, gamma2 diagonal 0 0, gamma1 diagonal 0 1, then for the
    //   pair (1, 0): gamma2 1, delta2 1, gamma1 1, delta1 0.
    struct Case {
        const char* seed;
        std::size_t n;
        Gates gates;
    };
    const std::vector<Case> cases = {
        {"0", 1, {CliffordGate::S(0), CliffordGate::X(0)}},
        {"1", 1, {CliffordGate::Z(0), CliffordGate::H(0)}},
        {"7", 1, {CliffordGate::Y(0), CliffordGate::H(0)}},
        {"2", 2,
         {CliffordGate::CX(0, 1), CliffordGate::CZ(1, 0), CliffordGate::X(1), CliffordGate::H(0), CliffordGate::H(1),
          CliffordGate::S(1), CliffordGate::CZ(1, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        EXPECT_EQ(show(CliffordCircuit::random_clifford(c.n, seed_from_text(c.seed)).gates), show(c.gates));
    }
}

// The first positions of a circuit on 512 or more qubits have 4^m = +infinity.
// Its draws are too many for a table: they are recorded in a data file.
TEST(RandomClifford, WideCircuitWithInfiniteWeights) {
    constexpr std::size_t n = 514;
    constexpr const char* seed = "9";
    Draws draws = recorded_draws(std::string(VOSTREL_TEST_DATA) + "/random_clifford_seed9_n514.txt");
    ASSERT_EQ(draws.doubles.size(), n);
    // For n = 514 this is 4·514 + 2·514·513 = 529,420 bits.
    ASSERT_EQ(draws.bits.size(), 4 * n + 2 * n * (n - 1));

    const Reference ref = reference_circuit(n, draws);
    // m = 514, 513, 512 overflow to infinity: a Hadamard and the first remaining qubit each.
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_TRUE(ref.had[j]);
        EXPECT_EQ(ref.perm[j], j);
    }
    const CliffordCircuit circuit = CliffordCircuit::random_clifford(n, seed_from_text(seed));
    EXPECT_EQ(circuit.num_qubits, n);
    // The sizes are asserted first, so a length mismatch stops the test before the whole-vector
    // comparison.
    ASSERT_EQ(circuit.gates.size(), ref.gates.size());
    EXPECT_TRUE(circuit.gates == ref.gates);
}

// A fixed seed must give the same 40-qubit circuit twice, and another seed must give a different
// one.
TEST(RandomClifford, SameSeedSameCircuit) {
    const Seed seed = seed_from_text("0xff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00");
    const CliffordCircuit a = CliffordCircuit::random_clifford(40, seed);
    const CliffordCircuit b = CliffordCircuit::random_clifford(40, seed);
    EXPECT_TRUE(a.gates == b.gates);
    EXPECT_FALSE(a.gates.empty());
    const CliffordCircuit other = CliffordCircuit::random_clifford(40, seed_from_text("1"));
    EXPECT_FALSE(a.gates == other.gates);
}

// With no seed, each call draws its own entropy. The test relies on two such 40-qubit draws
// producing different gate lists.
TEST(RandomClifford, UnseededCallsDrawFreshEntropy) {
    const CliffordCircuit a = CliffordCircuit::random_clifford(40, std::nullopt);
    const CliffordCircuit b = CliffordCircuit::random_clifford(40, std::nullopt);
    EXPECT_EQ(a.num_qubits, 40u);
    EXPECT_FALSE(a.gates == b.gates);
}

TEST(RandomClifford, ZeroQubitsGiveAnEmptyCircuit) {
    // Both the unseeded and the seeded call must give an empty circuit on 0 qubits.
    for (const std::optional<Seed>& seed : {std::optional<Seed>(), std::optional<Seed>(seed_from_text("3"))}) {
        const CliffordCircuit circuit = CliffordCircuit::random_clifford(0, seed);
        EXPECT_EQ(circuit.num_qubits, 0u);
        EXPECT_TRUE(circuit.gates.empty());
    }
}

TEST(RandomClifford, StatesBuiltFromRandomCircuitsAreValidForms) {
    // F G^T = I (mod 2), every gamma even, the phase in 0..7 and omega exactly 1.
    for (std::size_t n : {1u, 3u, 8u, 64u, 130u}) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        // Each size gets its own decimal seed, 1000 + n, so the sizes do not share draws.
        const CliffordCircuit circuit = CliffordCircuit::random_clifford(n, seed_from_text(std::to_string(1000 + n)));
        const auto form = vostrel::chform::StabilizerCHForm::from_clifford_circuit(circuit);
        ASSERT_TRUE(form.has_value()) << form.error().message();
        ASSERT_EQ(form->num_qubits, n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                bool dot = false;
                // The parity of row i of F against row j of G is built by XOR of ANDs. It must be
                // 1 exactly on the diagonal.
                for (std::size_t k = 0; k < n; ++k) dot ^= form->mat_f.get(i, k) && form->mat_g.get(j, k);
                ASSERT_EQ(dot, i == j) << "row " << i << ", column " << j;
            }
            ASSERT_EQ(form->gamma[i] % 2, 0) << "gamma " << i;
        }
        EXPECT_LT(form->phase_factor, 8);
        EXPECT_EQ(form->omega, vostrel::chform::Complex(1.0, 0.0));
    }
}

}  // namespace
