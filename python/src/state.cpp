// The QuantumState class: a simulated state, made from a circuit by
// compilation, driven by Clifford gates, measured, sampled, projected and
// stripped of qubits, and read as norms, overlaps, expectation values and
// dense state vectors.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "classes.hpp"
#include "memory.hpp"
#include "utils.hpp"

namespace vostrel::python {

namespace {

using State = PyQuantumState;
using simulator::state::Complex;
using simulator::state::QuantumState;
using simulator::state::SampleOutcome;

constexpr const char* kClass = "QuantumState";

// Every simulator error of a state operation is a ValueError with its message.
template <class T>
T value_or_raise(std::expected<T, simulator::Error> result) {
    if (!result) raise(PyExc_ValueError, result.error().message());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// ---------------------------------------------------------------- memory of the state vector

// The state vector is held twice at its peak: the simulator's array (one
// std::complex<double> per amplitude) and the Python list (one pointer per
// item and one complex object of 32 bytes from the small-object allocator).
constexpr std::uint64_t kStatevectorBytesPerAmplitude = sizeof(Complex) + sizeof(PyObject*) + 32;
// The simulator refuses larger state vectors itself, with its own error.
constexpr std::size_t kMaxStatevectorQubits = 28;

std::uint64_t statevector_bytes(std::size_t num_qubits) {
    return (std::uint64_t{1} << num_qubits) * kStatevectorBytesPerAmplitude;
}

// MemoryError "Not enough memory for the state vector of N qubits: about B
// bytes needed, A bytes available.", formatted on the stack, since it is also
// raised when memory has run out.
[[noreturn]] void statevector_out_of_memory(std::size_t num_qubits) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Not enough memory for the state vector of %zu qubits: about %llu bytes needed, %llu bytes "
                  "available.",
                  num_qubits, static_cast<unsigned long long>(statevector_bytes(num_qubits)),
                  static_cast<unsigned long long>(memory::available_bytes()));
    PyErr_SetString(PyExc_MemoryError, text);  // a MemoryError without text if even that fails
    throw PythonError{};
}

// Refuses, before anything is allocated, a state vector whose array and list
// do not fit; larger qubit counts are left to the simulator's own error.
void ensure_statevector_fits(std::size_t num_qubits) {
    if (num_qubits > kMaxStatevectorQubits) return;
    if (!memory::fits(double(statevector_bytes(num_qubits)))) statevector_out_of_memory(num_qubits);
}

// The simulator's array; running out of memory while it is computed is the
// same MemoryError as a refusal.
std::vector<Complex> statevector(const QuantumState& state) {
    try {
        return value_or_raise(state.to_statevector());
    } catch (const std::bad_alloc&) {
        statevector_out_of_memory(state.num_qubits());
    }
}

// The list of amplitudes, built in place at its final length; running out of
// memory releases what was built and raises the same MemoryError.
PyObject* complex_list(const std::vector<Complex>& amplitudes, std::size_t num_qubits) {
    const auto size = static_cast<Py_ssize_t>(amplitudes.size());
    Ref list(PyList_New(size));
    auto give_up = [&] {
        PyErr_Clear();
        // What was built goes first, so that the error has room for its text.
        Ref(list.release());
        statevector_out_of_memory(num_qubits);
    };
    if (!list) give_up();
    for (Py_ssize_t i = 0; i < size; ++i) {
        const Complex& a = amplitudes[static_cast<std::size_t>(i)];
        PyObject* item = PyComplex_FromDoubles(a.real(), a.imag());
        if (!item) give_up();  // the list releases the items set so far
        PyList_SET_ITEM(list.get(), i, item);
    }
    return list.release();
}

// ---------------------------------------------------------------- members

PyObject* from_circuit(PyObject*, const Args& args) {
    auto circuit = args[0].instance<PyQuantumCircuit>();
    return wrap<State>(value_or_raise(QuantumState::from_circuit(*circuit)));
}

PyObject* to_statevector(PyObject* self, const Args&) {
    Shared<State> state(self);
    ensure_statevector_fits(state->num_qubits());
    std::vector<Complex> amplitudes = statevector(*state);
    return complex_list(amplitudes, state->num_qubits());
}

PyObject* inner_product(PyObject* self, const Args& args) {
    Shared<State> state(self);
    auto other = args[0].instance<State>();
    return to_py(value_or_raise(state->inner_product(*other)));
}

// The list of the `count` outcomes that `run` measures.  The list is made
// before the state collapses, so that once it has, nothing is left to fail.
template <class Run>
PyObject* measured(std::size_t count, Run run) {
    Ref list = checked(PyList_New(static_cast<Py_ssize_t>(count)));
    const std::vector<bool> outcomes = value_or_raise(run());
    for (std::size_t j = 0; j < outcomes.size(); ++j)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(j), to_py(bool(outcomes[j])));
    return list.release();
}

PyObject* measure(PyObject* self, const Args& args) {
    Exclusive<State> state(self);
    std::vector<std::size_t> qargs = args[0].index_list();
    auto seed = parse_py_seed(args[1].optional());
    return measured(qargs.size(), [&] { return state->measure(qargs, seed); });
}

PyObject* measure_all(PyObject* self, const Args& args) {
    Exclusive<State> state(self);
    auto seed = parse_py_seed(args[0].optional());
    return measured(state->num_qubits(), [&] { return state->measure_all(seed); });
}

// The outcome string of one sampled outcome: character j is '1' when the
// j-th requested qubit gave 1, so the first requested qubit is leftmost.
std::string outcome_key(const std::vector<bool>& flags) {
    std::string key(flags.size(), '0');
    for (std::size_t j = 0; j < flags.size(); ++j) {
        if (flags[j]) key[j] = '1';
    }
    return key;
}

PyObject* sample(PyObject* self, const Args& args) {
    Shared<State> state(self);
    std::vector<std::size_t> qargs = args[0].index_list();
    std::uint64_t shots = args[1].index();
    auto seed = parse_py_seed(args[2].optional());
    std::vector<SampleOutcome> outcomes = value_or_raise(state->sample(qargs, shots, seed));
    // The simulator lists every outcome once, so no key repeats.
    return to_dict(
        outcomes, [](const SampleOutcome& o) { return to_py(outcome_key(o.first)); },
        [](const SampleOutcome& o) { return to_py(o.second); });
}

PyObject* exp_value(PyObject* self, const Args& args) {
    Shared<State> state(self);
    auto pauli_op = args[0].instance<PyPauliString>();
    return to_py(value_or_raise(state->exp_value(*pauli_op)));
}

// project_normalized and project_unnormalized.
template <std::expected<void, simulator::Error> (QuantumState::*Project)(std::size_t, bool)>
PyObject* project(PyObject* self, const Args& args) {
    Exclusive<State> state(self);
    std::size_t qubit = args[0].index();
    bool outcome = args[1].flag();
    value_or_raise(((*state).*Project)(qubit, outcome));
    return none();
}

PyObject* discard(PyObject* self, const Args& args) {
    Exclusive<State> state(self);
    std::size_t qubit = args[0].index();
    value_or_raise(state->discard(qubit));
    return none();
}

PyObject* apply_gate(PyObject* self, const Args& args) {
    Exclusive<State> state(self);
    auto gate = args[0].instance<PyQuantumGate>();
    value_or_raise(state->apply_gate(*gate));
    return none();
}

PyObject* apply_gates(PyObject* self, const Args& args) {
    Exclusive<State> state(self);
    std::vector<simulator::circuit::QuantumGate> gates = gate_list(args[0]);
    value_or_raise(state->apply_gates(gates));
    return none();
}

template <std::expected<void, simulator::Error> (QuantumState::*Apply)(std::size_t)>
PyObject* apply1(PyObject* self, const Args& args) {
    Exclusive<State> state(self);
    std::size_t qubit = args[0].index();
    value_or_raise(((*state).*Apply)(qubit));
    return none();
}

template <std::expected<void, simulator::Error> (QuantumState::*Apply)(std::size_t, std::size_t)>
PyObject* apply2(PyObject* self, const Args& args) {
    Exclusive<State> state(self);
    std::size_t a = args[0].index();
    std::size_t b = args[1].index();
    value_or_raise(((*state).*Apply)(a, b));
    return none();
}

PyObject* norm(PyObject* self, const Args&) {
    Shared<State> state(self);
    return to_py(value_or_raise(state->norm()));
}

PyObject* stabilizer_rank(PyObject* self) {
    return to_py(std::uint64_t{Shared<State>(self)->stabilizer_rank()});
}

PyObject* num_qubits(PyObject* self) {
    return to_py(std::uint64_t{Shared<State>(self)->num_qubits()});
}

PyObject* str(PyObject* self) {
    Shared<State> state(self);
    return to_py("QuantumState(num_qubits=" + std::to_string(state->num_qubits()) +
                 ", stabilizer_rank=" + std::to_string(state->stabilizer_rank()) + ")");
}

constexpr Signature kFromCircuit = static_method(kClass, "from_circuit", {"circuit"});
constexpr Signature kToStatevector = method(kClass, "to_statevector");
constexpr Signature kInnerProduct = method(kClass, "inner_product", {"other"});
constexpr Signature kMeasure = method(kClass, "measure", {"qargs", optional("seed")});
constexpr Signature kMeasureAll = method(kClass, "measure_all", {optional("seed")});
constexpr Signature kSample = method(kClass, "sample", {"qargs", "shots", optional("seed")});
constexpr Signature kExpValue = method(kClass, "exp_value", {"pauli_op"});
constexpr Signature kProjectNormalized = method(kClass, "project_normalized", {"qubit", "outcome"});
constexpr Signature kProjectUnnormalized = method(kClass, "project_unnormalized", {"qubit", "outcome"});
constexpr Signature kDiscard = method(kClass, "discard", {"qubit"});
constexpr Signature kApplyGate = method(kClass, "apply_gate", {"gate"});
constexpr Signature kApplyGates = method(kClass, "apply_gates", {"gates"});
constexpr Signature kApplyX = method(kClass, "apply_x", {"qubit"});
constexpr Signature kApplyY = method(kClass, "apply_y", {"qubit"});
constexpr Signature kApplyZ = method(kClass, "apply_z", {"qubit"});
constexpr Signature kApplyH = method(kClass, "apply_h", {"qubit"});
constexpr Signature kApplyS = method(kClass, "apply_s", {"qubit"});
constexpr Signature kApplySdg = method(kClass, "apply_sdg", {"qubit"});
constexpr Signature kApplySqrtX = method(kClass, "apply_sqrt_x", {"qubit"});
constexpr Signature kApplySqrtXdg = method(kClass, "apply_sqrt_xdg", {"qubit"});
constexpr Signature kApplyCX = method(kClass, "apply_cx", {"control", "target"});
constexpr Signature kApplyCZ = method(kClass, "apply_cz", {"qarg1", "qarg2"});
constexpr Signature kApplySwap = method(kClass, "apply_swap", {"qarg1", "qarg2"});
constexpr Signature kNorm = method(kClass, "norm");

PyMethodDef methods[] = {
    member<kFromCircuit, from_circuit>(),
    member<kToStatevector, to_statevector>(),
    member<kInnerProduct, inner_product>(),
    member<kMeasure, measure>(),
    member<kMeasureAll, measure_all>(),
    member<kSample, sample>(),
    member<kExpValue, exp_value>(),
    member<kProjectNormalized, project<&QuantumState::project_normalized>>(),
    member<kProjectUnnormalized, project<&QuantumState::project_unnormalized>>(),
    member<kDiscard, discard>(),
    member<kApplyGate, apply_gate>(),
    member<kApplyGates, apply_gates>(),
    member<kApplyX, apply1<&QuantumState::apply_x>>(),
    member<kApplyY, apply1<&QuantumState::apply_y>>(),
    member<kApplyZ, apply1<&QuantumState::apply_z>>(),
    member<kApplyH, apply1<&QuantumState::apply_h>>(),
    member<kApplyS, apply1<&QuantumState::apply_s>>(),
    member<kApplySdg, apply1<&QuantumState::apply_sdg>>(),
    member<kApplySqrtX, apply1<&QuantumState::apply_sqrt_x>>(),
    member<kApplySqrtXdg, apply1<&QuantumState::apply_sqrt_xdg>>(),
    member<kApplyCX, apply2<&QuantumState::apply_cx>>(),
    member<kApplyCZ, apply2<&QuantumState::apply_cz>>(),
    member<kApplySwap, apply2<&QuantumState::apply_swap>>(),
    member<kNorm, norm>(),
    {},
};

PyGetSetDef properties[] = {
    property<stabilizer_rank>("stabilizer_rank"),
    property<num_qubits>("num_qubits"),
    {},
};

}  // namespace

ClassSpec PyQuantumState::spec() {
    return {.name = "QuantumState", .methods = methods, .properties = properties, .str = &slot<str>};
}

}  // namespace vostrel::python
