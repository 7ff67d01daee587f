"""QuantumState end to end: circuits from OpenQASM text and files compiled
into states, driven by gates, projected, measured and sampled, and checked
against the dense simulation of dense.py; seeded outcomes against recorded
draws of the reference random stream (12-round ChaCha, rand_distr 0.4.3)."""

import inspect
import random

import numpy as np
import pytest

import dense
from conftest import Index
from vostrel import PauliString, QuantumCircuit, QuantumGate, QuantumState

G, C, S, P = QuantumGate, QuantumCircuit, QuantumState, PauliString
HEAD = 'OPENQASM 2.0;\ninclude "qelib1.inc";\n'
TOL = 1e-10


def random_case(seed):
    """A seeded Clifford+T circuit of 1 to 8 qubits: (n, gate list)."""
    rng = random.Random(seed)
    n = rng.randint(1, 8)
    return n, dense.random_gates(rng, n, rng.randint(0, 45))


CASES = [random_case(seed) for seed in range(24)]
CASE_IDS = [f"seed{seed}-n{n}-g{len(gates)}" for seed, (n, gates) in enumerate(CASES)]


def compiled(n, gates):
    return S.from_circuit(dense.build_circuit(n, gates))


def vector(state):
    return np.array(state.to_statevector())


def from_qasm(text):
    return S.from_circuit(C.from_qasm_str(HEAD + text))


# ---------------------------------------------------------------- amplitudes

@pytest.mark.parametrize("n,gates", CASES, ids=CASE_IDS)
def test_every_road_into_a_state_gives_the_dense_amplitudes(tmp_path, n, gates):
    want = dense.simulate(n, gates)
    text = dense.qasm_text(n, gates, reg="reg_1")
    (tmp_path / "circuit.qasm").write_text(text)
    dense.build_circuit(n, gates).to_qasm_file(str(tmp_path / "written.qasm"), "q")
    states = {
        "methods": compiled(n, gates),
        "qasm-str": S.from_circuit(C.from_qasm_str(text)),
        "qasm-file": S.from_circuit(C.from_qasm_file(str(tmp_path / "circuit.qasm"))),
        "written-and-read": S.from_circuit(C.from_qasm_file(str(tmp_path / "written.qasm"))),
    }
    for road, state in states.items():
        amplitudes = state.to_statevector()
        assert type(amplitudes) is list and len(amplitudes) == 2**n, road
        assert all(type(a) is complex for a in amplitudes), road
        assert np.allclose(amplitudes, want, atol=TOL, rtol=0), road
        assert state.num_qubits == n
        assert state.norm() == pytest.approx(1.0, abs=TOL)


def test_stabilizer_rank_grows_with_t_gates_and_not_with_cliffords():
    clifford = C.from_qasm_str(HEAD + "qreg q[3];\nh q[0];\ncx q[0], q[1];\nsx q[2];\n")
    assert S.from_circuit(clifford).stabilizer_rank == 1
    ranks = []
    for t in range(1, 9):
        circuit = C(2)
        for i in range(t):
            circuit.apply_h(i % 2)
            circuit.apply_t(i % 2)
        ranks.append(S.from_circuit(circuit).stabilizer_rank)
    assert ranks[0] >= 1 and ranks == sorted(ranks) and ranks[-1] > ranks[0]


@pytest.mark.parametrize("n,gates", CASES[:12], ids=CASE_IDS[:12])
def test_gates_applied_to_a_state_match_the_dense_gates(n, gates):
    rng = random.Random(len(gates))
    extra = dense.random_gates(rng, n, 30, t_share=0)
    state = compiled(n, gates)
    # The same Clifford gates through the three ways a state takes them.
    third = len(extra) // 3
    for name, qubits in extra[:third]:
        assert getattr(state, "apply_" + name)(*qubits) is None
    for name, qubits in extra[third:2 * third]:
        assert state.apply_gate(getattr(G, name)(*qubits)) is None
    assert state.apply_gates([getattr(G, name)(*qubits) for name, qubits in extra[2 * third:]]) is None
    want = dense.simulate(n, extra, dense.simulate(n, gates))
    assert np.allclose(vector(state), want, atol=TOL, rtol=0)


def test_keyword_arguments_and_index_objects_reach_the_gates():
    state = compiled(3, [])
    state.apply_h(qubit=Index(2))
    state.apply_cx(target=0, control=2)
    state.apply_swap(qarg2=1, qarg1=0)
    state.apply_cz(qarg1=True, qarg2=2)
    want = dense.simulate(3, [("h", [2]), ("cx", [2, 0]), ("swap", [0, 1]), ("cz", [1, 2])])
    assert np.allclose(vector(state), want, atol=TOL, rtol=0)


# ---------------------------------------------------------------- probabilities and projections

@pytest.mark.parametrize("n,gates", CASES[::3], ids=CASE_IDS[::3])
def test_projections_give_the_dense_probabilities_and_branches(n, gates):
    vec = dense.simulate(n, gates)
    for q in range(n):
        for outcome in (False, True):
            branch = dense.project(vec, q, outcome)
            probability = np.vdot(branch, branch).real
            state = compiled(n, gates)
            state.project_unnormalized(q, outcome)
            assert state.norm() ** 2 == pytest.approx(probability, abs=TOL)
            assert np.allclose(vector(state), branch, atol=TOL, rtol=0)
            assert state.exp_value(P.from_str("I" * n)) == pytest.approx(probability, abs=TOL)
            state = compiled(n, gates)
            if probability < 1e-9:
                with pytest.raises(ValueError) as info:
                    state.project_normalized(q, outcome)
                assert str(info.value) == (f"Impossible projection on qubit {q}: cannot project determined state "
                                           f"|{int(not outcome)}> onto |{int(outcome)}>.")
            else:
                state.project_normalized(q, outcome)
                assert state.norm() == pytest.approx(1.0, abs=TOL)
                assert np.allclose(vector(state), branch / np.sqrt(probability), atol=1e-9, rtol=0)


def test_discard_removes_a_qubit_held_at_zero():
    n, gates = 4, [("h", [0]), ("t", [0]), ("cx", [0, 2]), ("h", [3]), ("tdg", [3]), ("cz", [3, 0])]
    vec = dense.simulate(n, gates)
    for q in range(n):
        state = compiled(n, gates)
        state.project_normalized(q, False)
        rank = state.stabilizer_rank
        state.discard(q)
        assert (state.num_qubits, state.stabilizer_rank) == (n - 1, rank)
        zero, _ = dense.branches(vec, q)
        assert np.allclose(vector(state), zero / np.linalg.norm(zero), atol=1e-9, rtol=0)
    # Qubit 1 is 0 from the start and is removed without a projection.
    state = compiled(n, gates)
    state.discard(1)
    assert np.allclose(vector(state), dense.branches(vec, 1)[0], atol=TOL, rtol=0)
    assert str(state) == f"QuantumState(num_qubits=3, stabilizer_rank={state.stabilizer_rank})"


# ---------------------------------------------------------------- branches that are exactly zero

def impossible(q, outcome):
    return f"Impossible projection on qubit {q}: cannot project determined state |{int(not outcome)}> onto |{int(outcome)}>."


# One-qubit circuits whose branch of qubit 0 onto 1 is zero while rounding
# leaves its squared norm near -1e-16 (the norm was NaN) or near +1e-16 (the
# projection was accepted and renormalised noise).
@pytest.mark.parametrize("names", ["tdg h t t tdg t sqrt_x", "h t h t t sqrt_x t h"])
def test_a_branch_that_is_zero_has_norm_zero_and_is_refused(names):
    gates = [(name, [0]) for name in names.split()]
    assert dense.exact_branch_is_zero(dense.exact_simulate(1, gates), 0, True)
    state = compiled(1, gates)
    state.project_unnormalized(0, True)
    assert state.norm() == 0.0
    state = compiled(1, gates)
    with pytest.raises(ValueError) as info:
        state.project_normalized(0, True)
    assert str(info.value) == impossible(0, True)
    assert state.norm() == 0.0
    state = compiled(1, gates)
    state.project_normalized(0, False)
    assert state.sample([0], 1000, seed=7) == {"0": 1000}
    assert state.exp_value(P.from_str("Z")) == pytest.approx(1.0, abs=TOL)


def exact_case(seed):
    """A seeded Clifford+T circuit of 1 to 6 qubits with at most 8 T gates."""
    rng = random.Random(seed)
    n = rng.randint(1, 6)
    gates, t_count = [], 0
    for name, qubits in dense.random_gates(rng, n, rng.randint(4, 30), t_share=0.35):
        t_count += name in ("t", "tdg")
        if t_count <= 8 or name not in ("t", "tdg"):
            gates.append((name, qubits))
    return n, gates


# Enough circuits to hold a few zero branches whose rounded norm passes the
# threshold of the norm.
EXACT_CASES = [exact_case(seed) for seed in range(2000)]


def test_projection_is_refused_exactly_for_the_branches_that_are_zero():
    """Every qubit and outcome of the table: the exact reference decides
    whether the branch is zero; a zero branch is refused and has norm 0, any
    other is accepted and renormalised to the dense branch."""
    zero_branches = 0
    for n, gates in EXACT_CASES:
        exact, vec = dense.exact_simulate(n, gates), dense.simulate(n, gates)
        for q in range(n):
            for outcome in (False, True):
                where = (n, gates, q, outcome)
                state = compiled(n, gates)
                if dense.exact_branch_is_zero(exact, q, outcome):
                    zero_branches += 1
                    with pytest.raises(ValueError) as info:
                        state.project_normalized(q, outcome)
                    assert str(info.value) == impossible(q, outcome), where
                    assert state.norm() == 0.0, where
                    continue
                branch = dense.project(vec, q, outcome)
                probability = np.vdot(branch, branch).real
                assert probability > 1e-6, where
                state.project_normalized(q, outcome)
                assert state.norm() == pytest.approx(1.0, abs=TOL), where
                assert np.allclose(vector(state), branch / np.sqrt(probability), atol=1e-9, rtol=0), where
    assert zero_branches > 100


# ---------------------------------------------------------------- expectation values and overlaps

def random_pauli(rng, n):
    """A dense Pauli text and the same operator in the sparse syntax (terms
    in shuffled order)."""
    letters = [rng.choice("IXYZ") for _ in range(n)]
    text = "".join(letters)
    terms = [f"{letter}{n - 1 - i}" for i, letter in enumerate(letters) if letter != "I"]
    rng.shuffle(terms)
    return text, " ".join(terms) if terms else "I"


@pytest.mark.parametrize("n,gates", CASES, ids=CASE_IDS)
def test_expectation_values_of_random_pauli_strings(n, gates):
    rng = random.Random(n * 1000 + len(gates))
    state = compiled(n, gates)
    vec = dense.simulate(n, gates)
    for _ in range(6):
        text, sparse = random_pauli(rng, n)
        want = dense.expectation(vec, text)
        for form in (text, sparse):
            got = state.exp_value(P.from_str(form))
            assert type(got) is float
            assert got == pytest.approx(want, abs=1e-9), form
    assert state.exp_value(pauli_op=P.from_str("I")) == pytest.approx(1.0, abs=TOL)


@pytest.mark.parametrize("pair", [(0, 1), (2, 5), (7, 11), (11, 13), (3, 3)])
def test_inner_products_of_states_with_equal_qubit_counts(pair):
    # Both cases' gates folded onto the qubit count of the first one (gates
    # whose two qubits would fold onto one are left out).
    n = max(2, CASES[pair[0]][0])

    def folded(gates):
        out = [(name, [q % n for q in qubits]) for name, qubits in gates]
        return [(name, qubits) for name, qubits in out if len(set(qubits)) == len(qubits)]

    a_gates, b_gates = folded(CASES[pair[0]][1]), folded(CASES[pair[1]][1])
    a, b = compiled(n, a_gates), compiled(n, b_gates)
    got = a.inner_product(b)
    assert type(got) is complex
    # Conjugate-linear in the receiver.
    assert got == pytest.approx(np.vdot(dense.simulate(n, a_gates), dense.simulate(n, b_gates)), abs=1e-9)
    itself = a.inner_product(other=a)
    assert itself.real == pytest.approx(a.norm() ** 2, abs=TOL) and itself.imag == pytest.approx(0, abs=TOL)


# ---------------------------------------------------------------- seeded measurement

# Seeds of the reference stream (12-round ChaCha of rand_chacha 0.3.1, keyed by
# the seed's 32 little-endian bytes): the first four uniform doubles of each.
UNIFORMS = {
    1: [0.9636281946090364, 0.03763042714905729, 0.060017738527264886, 0.0658767847336037],
    3: [0.5249008173010155, 0.5995224148024595, 0.7063977889376567, 0.31679504993187624],
    7: [0.8280750916782436, 0.9203682140634958, 0.0557106492160554, 0.533499856485803],
    8: [0.05048020297511979, 0.9805342341193557, 0.19901294697706928, 0.6215284010479233],
    9: [0.7869865504670354, 0.05314367003410814, 0.8191397057969887, 0.6203686067522819],
    10: [0.4154412452335645, 0.8928476123591671, 0.7066476429720087, 0.5407295972023032],
    12: [0.6587310809178659, 0.33521937746969555, 0.47145719705347666, 0.7268676034301326],
}

MEASURED = [
    # (id, circuit body, qargs or None for measure_all, seeds)
    ("three-qubits", "qreg q[3];\nh q[0];\nt q[0];\nh q[0];\nh q[1];\ncx q[1], q[2];\ns q[2];\n", [1, 0, 2],
     [1, 7, 8, 10]),
    ("measure-all", "qreg q[4];\nh q[0];\nt q[0];\nh q[0];\nh q[1];\ncx q[1], q[3];\nt q[3];\nsx q[2];\n"
     "cz q[2], q[3];\nh q[3];\n", None, [1, 3, 9, 12]),
]


@pytest.mark.parametrize("body,qargs,seeds", [row[1:] for row in MEASURED], ids=[row[0] for row in MEASURED])
def test_seeded_measurement_draws_one_uniform_per_qubit(body, qargs, seeds):
    for seed in seeds:
        state = from_qasm(body)
        vec = np.array(state.to_statevector())
        qubits = list(range(state.num_qubits)) if qargs is None else qargs
        want = []
        for q, u in zip(qubits, UNIFORMS[seed]):
            p0 = dense.probability_zero(vec, q)
            assert abs(u - p0) > 1e-3  # far from the threshold: rounding cannot flip the outcome
            outcome = not u < p0
            want.append(outcome)
            vec = dense.project(vec, q, outcome)
            vec /= np.linalg.norm(vec)
        got = state.measure_all(seed) if qargs is None else state.measure(qubits, seed=seed)
        assert got == want and all(type(b) is bool for b in got)
        assert np.allclose(vector(state), vec, atol=1e-9, rtol=0)
        assert state.norm() == pytest.approx(1.0, abs=TOL)


def test_measuring_a_certain_qubit_still_takes_its_draw():
    # Qubit 0 is 0 for sure; qubit 1 is in equal superposition and sees the second draw
    # (0.03763... < 0.5 for seed 1: outcome 0), not the first (0.96...: outcome 1).
    state = from_qasm("qreg q[2];\nh q[1];\nt q[1];\n")
    assert state.measure([0, 1], 1) == [False, False]
    state = from_qasm("qreg q[2];\nh q[1];\nt q[1];\n")
    assert state.measure([1], 1) == [True]


def test_measure_all_then_sample_spells_the_collapsed_outcomes():
    state = from_qasm("qreg q[3];\nh q[0];\nh q[1];\nt q[1];\nh q[2];\ncx q[2], q[0];\n")
    outcomes = state.measure_all()
    assert len(outcomes) == 3 and all(type(b) is bool for b in outcomes)
    key = "".join("1" if b else "0" for b in outcomes)
    assert state.sample([0, 1, 2], 1000) == {key: 1000}


# ---------------------------------------------------------------- seeded sampling

def dense_sample(vec, qargs, shots, draws):
    """The sampling recursion on the dense vector: highest requested qubit
    first, the 0-branch's subtree before the 1-branch's, no draw for a split
    of probability 0 or 1.  Each draw is taken from `draws`, a list of
    (trials, p, count) recorded from the reference stream, after checking its
    trials and p.
    The states below split with probability exactly 0.5; the dense value
    carries rounding in its last bits and is compared within 1e-12."""
    pairs = sorted(((q, j) for j, q in enumerate(qargs)), reverse=True)
    pending = list(draws)
    counts = {}

    def split(v, i, n, key):
        if n == 0:
            return
        if i == len(pairs):
            counts["".join(key)] = n
            return
        q, j = pairs[i]
        zero, one = dense.branches(v, q)
        n0, n1 = np.vdot(zero, zero).real, np.vdot(one, one).real
        p = n0 / (n0 + n1)
        if p < 1e-12:
            k0 = 0
        elif p > 1 - 1e-12:
            k0 = n
        else:
            trials, p_drawn, k0 = pending.pop(0)
            assert trials == n and p == pytest.approx(p_drawn, abs=1e-12)
        split(zero, i + 1, k0, key)
        split(one, i + 1, n - k0, key[:j] + ["1"] + key[j + 1:])

    split(vec, 0, shots, ["0"] * len(qargs))
    assert not pending
    return counts


# Binomial draws of the reference stream (the sampler of rand_distr 0.4.3 on the
# 12-round ChaCha generator), one generator per call, in the recursion's order.
BELL_T = "qreg q[2];\nh q[0];\nt q[0];\ncx q[0], q[1];\n"
THREE = "qreg q[3];\nh q[0];\nh q[1];\nt q[0];\ntdg q[1];\ncx q[0], q[2];\ns q[2];\n"
FOUR = "qreg q[4];\nh q[0];\nt q[0];\nh q[0];\nh q[1];\ncx q[1], q[3];\nt q[3];\nsx q[2];\ncz q[2], q[3];\n"
SAMPLED = [
    # (id, circuit body, qargs, shots, seed, reference draws)
    ("bell-inversion", BELL_T, [0, 1], 1000, 3, [(1000, 0.5, 505)]),
    ("bell-reversed-qargs", BELL_T, [1, 0], 7, 3, [(7, 0.5, 4)]),
    ("three-btpe", THREE, [2, 0, 1], 10**6, 11, [(10**6, 0.5, 500301), (500301, 0.5, 250087), (499699, 0.5, 249595)]),
    ("four-with-rank", FOUR, [3, 2, 1], 50, 2026, [(50, 0.5, 26), (26, 0.5, 14), (24, 0.5, 11)]),
]


@pytest.mark.parametrize("body,qargs,shots,seed,draws", [row[1:] for row in SAMPLED], ids=[row[0] for row in SAMPLED])
def test_seeded_sampling_splits_shots_as_the_reference_draws(body, qargs, shots, seed, draws):
    state = from_qasm(body)
    before = (str(state), vector(state))
    want = dense_sample(before[1], qargs, shots, draws)
    got = state.sample(qargs, shots, seed)
    assert got == want
    assert all(type(k) is str and type(v) is int for k, v in got.items())
    assert sum(got.values()) == shots
    # Seeds given as bytes, and repeated calls, give the same counts; the state is left as it was.
    assert state.sample(qargs=qargs, shots=shots, seed=seed.to_bytes(32, "little")) == want
    assert str(state) == before[0] and np.array_equal(vector(state), before[1])


def test_sample_keys_put_the_first_requested_qubit_leftmost():
    state = from_qasm("qreg q[3];\nx q[0];\n")  # qubit 0 is 1, qubits 1 and 2 are 0
    assert state.sample([1, 0], 9) == {"01": 9}
    assert state.sample([0, 1], 9) == {"10": 9}
    assert state.sample((2, 0), 9, 0) == {"01": 9}
    assert state.sample(range(3), 5) == {"100": 5}
    assert state.sample([0], 0) == {}
    # Every split is certain: no draw, the same result without a seed.
    assert state.sample([0, 2], 10**12) == {"10": 10**12}


def test_sample_with_many_shots_costs_like_few_when_outcomes_are_few():
    # Work grows with outcomes, not shots: 10^18 shots on 20 qubits return at once.
    circuit = C(20)
    circuit.apply_h(3)
    circuit.apply_t(3)
    state = S.from_circuit(circuit)
    counts = state.sample(list(range(20)), 10**18, 5)
    assert set(counts) <= {"0" * 20, "000100" + "0" * 14} and sum(counts.values()) == 10**18


# ---------------------------------------------------------------- string forms and members

def test_string_forms_and_member_table():
    state = S.from_circuit(C(2))
    assert str(state) == "QuantumState(num_qubits=2, stabilizer_rank=1)"
    state.project_unnormalized(0, True)
    assert str(state) == "QuantumState(num_qubits=2, stabilizer_rank=0)"
    assert repr(state).startswith("<QuantumState object at 0x")
    t_state = from_qasm("qreg q[3];\nh q[0];\nt q[0];\nh q[1];\nt q[1];\nh q[2];\nt q[2];\ncx q[0], q[1];\n")
    assert str(t_state) == f"QuantumState(num_qubits=3, stabilizer_rank={t_state.stabilizer_rank})"
    assert t_state.stabilizer_rank > 1

    names = [n for n in vars(S) if not n.startswith("__")]
    assert names == [
        "from_circuit", "to_statevector", "inner_product", "measure", "measure_all", "sample", "exp_value",
        "project_normalized", "project_unnormalized", "discard", "apply_gate", "apply_gates", "apply_x", "apply_y",
        "apply_z", "apply_h", "apply_s", "apply_sdg", "apply_sqrt_x", "apply_sqrt_xdg", "apply_cx", "apply_cz",
        "apply_swap", "norm", "stabilizer_rank", "num_qubits"]
    signatures = {
        "from_circuit": "(circuit)", "to_statevector": "($self)", "inner_product": "($self, other)",
        "measure": "($self, qargs, seed=None)", "measure_all": "($self, seed=None)",
        "sample": "($self, qargs, shots, seed=None)", "exp_value": "($self, pauli_op)",
        "project_normalized": "($self, qubit, outcome)", "project_unnormalized": "($self, qubit, outcome)",
        "discard": "($self, qubit)", "apply_gate": "($self, gate)", "apply_gates": "($self, gates)",
        "apply_sqrt_xdg": "($self, qubit)", "apply_cx": "($self, control, target)",
        "apply_cz": "($self, qarg1, qarg2)", "apply_swap": "($self, qarg1, qarg2)", "norm": "($self)"}
    for name, text in signatures.items():
        member = getattr(S, name)
        assert member.__text_signature__ == text, name
        assert member.__doc__ is None
    assert vars(S)["from_circuit"].__class__.__name__ == "staticmethod"
    assert str(inspect.signature(S.sample)) == "(self, /, qargs, shots, seed=None)"
    assert S.stabilizer_rank.__doc__ == "" and S.num_qubits.__doc__ == ""


def test_a_state_without_terms_through_every_member():
    state = S.from_circuit(C(2))
    state.project_unnormalized(0, True)
    assert (state.stabilizer_rank, state.num_qubits) == (0, 2)
    assert state.to_statevector() == [0j] * 4
    assert state.norm() == 0.0
    assert state.inner_product(state) == 0j
    assert state.inner_product(S.from_circuit(C(2))) == 0j
    assert state.exp_value(P.from_str("ZX")) == 0.0 and state.exp_value(P.from_str("I")) == 0.0
    assert state.sample([0, 1], 0, 1) == {}
    for call, message in [
        (lambda: state.sample([0], 5), "p < 0 or is NaN in binomial distribution"),
        (lambda: state.measure([1], 1), "Not implemented: Measurement on a zero-norm state is not possible."),
        (lambda: state.measure_all(), "Not implemented: Measurement on a zero-norm state is not possible."),
        (lambda: state.project_normalized(1, False),
         "Impossible projection on qubit 1: cannot project determined state |1> onto |0>."),
        (lambda: state.project_normalized(2, False), "Qubit index 2 is out of bounds for 2 qubits."),
        (lambda: state.measure([0, 0]), "Duplicate qubit index found: 0."),
        (lambda: state.apply_gate(G.tdg(7)), "Direct application of non-Clifford gate Tdg is not supported."),
        (lambda: state.exp_value(P.from_str("X2")), "Invalid Pauli string length: expected 2, found 3."),
        (lambda: state.exp_value(P.from_str("X18446744073709551615")),
         "Invalid Pauli string length: expected 2, found 18446744073709551616."),
    ]:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == message
    # Gates accept any index and change nothing; projections in range succeed.
    for name in dense.CLIFFORD_1:
        assert getattr(state, "apply_" + name)(1000) is None
    state.apply_cx(5, 5)
    state.apply_cz(0, 99)
    state.apply_swap(2**64 - 1, 0)
    state.apply_gate(G.h(12))
    state.apply_gates([G.x(3), G.swap(1, 1)])
    state.project_unnormalized(1, True)
    state.discard(1)
    assert str(state) == "QuantumState(num_qubits=1, stabilizer_rank=0)"
    assert state.to_statevector() == [0j, 0j]


# ---------------------------------------------------------------- failures

class Callback:
    """An index whose conversion calls back into the module first."""

    def __init__(self, action, value=0):
        self.action, self.value = action, value

    def __index__(self):
        self.action()
        return self.value


def state_after_gates_stopped_at_t(x):
    """apply_gates([H 0, T 0, X 0]): H stays applied, X is never reached."""
    return np.allclose(vector(x.s), dense.simulate(2, [("h", [0])], x.vec), atol=TOL, rtol=0)


def state_projected_to_nothing(x):
    return x.s.stabilizer_rank == 0 and x.s.num_qubits == 2


# (id, call, exception type, message, check of the state afterwards or None for "unchanged")
FAILURES = [
    ("missing-argument", lambda x: x.s.sample([0]), TypeError,
     "QuantumState.sample() missing 1 required positional argument: 'shots'", None),
    ("surplus-argument", lambda x: x.s.measure([0], None, 1), TypeError,
     "QuantumState.measure() takes from 1 to 2 positional arguments but 3 were given", None),
    ("misnamed-argument", lambda x: x.s.apply_cx(control=0, tgt=1), TypeError,
     "QuantumState.apply_cx() got an unexpected keyword argument 'tgt'", None),
    ("wrong-kind", lambda x: x.s.apply_h(1.0), TypeError,
     "argument 'qubit': 'float' object cannot be interpreted as an integer", None),
    ("negative-shots", lambda x: x.s.sample([0], -1), OverflowError, "can't convert negative int to unsigned", None),
    ("too-large-index", lambda x: x.s.discard(2**64), OverflowError, "int too big to convert", None),
    ("negative-list-item", lambda x: x.s.measure([0, -1]), OverflowError, "can't convert negative int to unsigned",
     None),
    ("qargs-str", lambda x: x.s.sample("01", 5), TypeError, "argument 'qargs': Can't extract `str` to `Vec`", None),
    ("gates-str", lambda x: x.s.apply_gates("hx"), TypeError, "argument 'gates': Can't extract `str` to `Vec`",
     None),
    ("gates-foreign-item", lambda x: x.s.apply_gates([G.h(0), 5]), TypeError,
     "argument 'gates': 'int' object cannot be converted to 'QuantumGate'", None),
    ("pauli-as-str", lambda x: x.s.exp_value("ZZ"), TypeError,
     "argument 'pauli_op': 'str' object cannot be converted to 'PauliString'", None),
    ("other-not-a-state", lambda x: x.s.inner_product(C(2)), TypeError,
     "argument 'other': 'QuantumCircuit' object cannot be converted to 'QuantumState'", None),
    ("gate-not-a-gate", lambda x: x.s.apply_gate(P.from_str("X")), TypeError,
     "argument 'gate': 'PauliString' object cannot be converted to 'QuantumGate'", None),
    ("statevector-argument", lambda x: x.s.to_statevector(1), TypeError,
     "QuantumState.to_statevector() takes no arguments (1 given)", None),
    ("norm-keyword", lambda x: x.s.norm(x=1), TypeError, "QuantumState.norm() takes no keyword arguments", None),
    # seeds: parsed last, never prefixed, before the simulator looks at anything
    ("seed-str", lambda x: x.s.measure([0], "x"), TypeError, "Seed must be an integer or 32 bytes", None),
    ("seed-short-bytes", lambda x: x.s.measure_all(b"\x01" * 31), ValueError, "Seed must be 32 bytes, got 31", None),
    ("seed-negative", lambda x: x.s.sample([0], 1, -1), OverflowError, "can't convert negative int to unsigned",
     None),
    ("seed-before-simulator", lambda x: x.s.measure([5], "x"), TypeError, "Seed must be an integer or 32 bytes",
     None),
    ("qargs-before-seed", lambda x: x.s.measure("01", "x"), TypeError,
     "argument 'qargs': Can't extract `str` to `Vec`", None),
    # simulator errors: ValueError with the message alone
    ("empty-qargs", lambda x: x.s.measure([]), ValueError, "Qubit index list is empty.", None),
    ("empty-qargs-no-shots", lambda x: x.s.sample([], 0), ValueError, "Qubit index list is empty.", None),
    ("duplicate-qargs", lambda x: x.s.sample([0, 0], 3), ValueError, "Duplicate qubit index found: 0.", None),
    ("range-before-duplicates", lambda x: x.s.measure([1, 1, 7]), ValueError,
     "Qubit index 7 is out of bounds for 2 qubits.", None),
    ("gate-index", lambda x: x.s.apply_h(5), ValueError, "Qubit index 5 is out of bounds for 2 qubits.", None),
    ("gate-equal-indices", lambda x: x.s.apply_cx(1, 1), ValueError,
     "Two-qubit gate requires two different qubit indices, but got the same: 1.", None),
    ("non-clifford-gate", lambda x: x.s.apply_gate(G.t(0)), ValueError,
     "Direct application of non-Clifford gate T is not supported.", None),
    ("gates-stop-at-t", lambda x: x.s.apply_gates([G.h(0), G.t(0), G.x(0)]), ValueError,
     "Direct application of non-Clifford gate T is not supported.", state_after_gates_stopped_at_t),
    ("impossible-projection", lambda x: x.s.project_normalized(1, True), ValueError,
     "Impossible projection on qubit 1: cannot project determined state |0> onto |1>.", state_projected_to_nothing),
    ("project-out-of-range", lambda x: x.s.project_unnormalized(2, True), ValueError,
     "Qubit index 2 is out of bounds for 2 qubits.", None),
    ("discard-superposition", lambda x: x.s.discard(0), ValueError,
     "Cannot discard qubit 0 because it is not in a proper state", None),
    ("pauli-length", lambda x: x.s.exp_value(P.from_str("XYZ")), ValueError,
     "Invalid Pauli string length: expected 2, found 3.", None),
    ("overlap-qubit-counts", lambda x: x.s.inner_product(S.from_circuit(C(3))), ValueError,
     "The qubit counts of the two states must match for calculating inner product, got 2 and 3.", None),
    ("sampling-129-qubits", lambda x: S.from_circuit(C(129)).sample(range(129), 1), ValueError,
     "Sampling more than 128 qubits is not supported.", None),
    ("statevector-29-qubits", lambda x: S.from_circuit(C(29)).to_statevector(), ValueError,
     "Calculating the statevector for a state with 29 qubits is not feasible.", None),
    ("compile-ccx", lambda x: S.from_circuit(C.from_qasm_str(HEAD + "qreg q[3];\nccx q[0], q[1], q[2];\n")),
     ValueError, "Gate CCX is not supported.", None),
    ("compile-zero-qubits", lambda x: S.from_circuit(C(0)), ValueError,
     "Number of qubits must be greater than zero, got 0.", None),
    # borrow conflicts: Python code run by a conversion calls back into the same state
    ("read-during-change", lambda x: x.s.apply_h(Callback(lambda: x.s.norm())), RuntimeError,
     "Already mutably borrowed", None),
    ("change-during-read", lambda x: x.s.sample([Callback(lambda: x.s.apply_x(0))], 1), RuntimeError,
     "Already borrowed", None),
]


@pytest.fixture
def ctx():
    class Ctx:
        pass
    x = Ctx()
    x.s = from_qasm("qreg q[2];\nh q[0];\nt q[0];\n")  # qubit 1 is 0 for sure
    x.vec = vector(x.s)
    return x


@pytest.mark.parametrize("call,exc_type,message,after", [row[1:] for row in FAILURES], ids=[row[0] for row in FAILURES])
def test_failing_calls(ctx, call, exc_type, message, after):
    rank = ctx.s.stabilizer_rank
    with pytest.raises(BaseException) as info:
        call(ctx)
    assert type(info.value) is exc_type
    assert str(info.value) == message
    if after is None:
        assert ctx.s.stabilizer_rank == rank and np.array_equal(vector(ctx.s), ctx.vec)
    else:
        assert after(ctx)
    # The borrow was released: reading and changing both work again.
    ctx.s.apply_z(0)
    assert ctx.s.num_qubits == 2


def test_inner_product_and_sample_share_borrows():
    state = from_qasm("qreg q[1];\nh q[0];\n")
    # A shared borrow may be taken again while the call holds one.
    counts = state.sample([Callback(lambda: state.norm())], 4, 0)
    assert set(counts) <= {"0", "1"} and sum(counts.values()) == 4
    assert state.inner_product(state) == pytest.approx(1.0)


class GateSequence:
    """A gate sequence whose item access runs `action` first."""

    def __init__(self, action):
        self.action = action

    def __len__(self):
        return 1

    def __getitem__(self, i):
        if i > 0:
            raise IndexError(i)
        self.action()
        return G.x(0)


# (member, call given the state and an index that reads the state while it is converted)
READERS = [
    ("sample-qargs", lambda s, i: s.sample([i], 1)),
    ("sample-shots", lambda s, i: s.sample([0], i)),
]
CHANGERS = [
    ("measure", lambda s, i: s.measure([i])),
    ("project_normalized", lambda s, i: s.project_normalized(i, False)),
    ("project_unnormalized", lambda s, i: s.project_unnormalized(i, False)),
    ("discard", lambda s, i: s.discard(i)),
    ("apply_gates", lambda s, i: s.apply_gates(GateSequence(i.__index__))),
    *[(f"apply_{name}", lambda s, i, name=name: getattr(s, "apply_" + name)(i)) for name in dense.CLIFFORD_1],
    ("apply_cx", lambda s, i: s.apply_cx(1, i)),
    ("apply_cz", lambda s, i: s.apply_cz(i, 1)),
    ("apply_swap", lambda s, i: s.apply_swap(1, i)),
]


@pytest.mark.parametrize("call", [row[1] for row in READERS], ids=[row[0] for row in READERS])
def test_reading_members_borrow_shared(call):
    state = from_qasm("qreg q[2];\nx q[1];\n")
    reads = []
    call(state, Callback(lambda: reads.append((state.norm(), state.to_statevector(), str(state)))))
    assert len(reads) == 1


@pytest.mark.parametrize("call", [row[1] for row in CHANGERS], ids=[row[0] for row in CHANGERS])
def test_changing_members_borrow_exclusively(call):
    state = from_qasm("qreg q[2];\nx q[1];\n")
    before = vector(state)
    with pytest.raises(RuntimeError) as info:
        call(state, Callback(lambda: state.norm()))
    assert str(info.value) == "Already mutably borrowed"
    assert np.array_equal(vector(state), before) and state.num_qubits == 2
