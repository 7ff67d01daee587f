// The simulator's Error and the compiler's CompileError: every message and
// every debug form, and the carried engine and I/O errors.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "chform/error.hpp"
#include "simulator/error.hpp"

namespace {

namespace engine = vostrel::chform;
using vostrel::random::BinomialError;
using vostrel::simulator::CompileError;
using vostrel::simulator::Error;

struct ErrorCase {
    Error error;
    Error::Kind kind;
    const char* message;
    const char* debug;
};

TEST(SimulatorError, MessagesAndDebugFormsOfEveryVariant) {
    // Each row pairs a constructor with the kind, message and debug text it must give; both texts
    // are matched exactly. The debug forms escape quotes and tabs as \" and \t, while the messages
    // keep them raw. The _past case is given the largest 64-bit value, and both texts show
    // 18446744073709551616, one more than that, so the found count is printed without wrapping to
    // 0. The Io rows gain an "IO error: " prefix, but the Compile and ChForm rows repeat the
    // carried error's message unchanged.
    const std::vector<ErrorCase> cases = {
        {Error::qubit_index_out_of_bounds(3, 2), Error::Kind::QubitIndexOutOfBounds,
         "Qubit index 3 is out of bounds for 2 qubits.", "QubitIndexOutOfBounds(3, 2)"},
        {Error::invalid_num_qubits(0), Error::Kind::InvalidNumQubits,
         "Number of qubits must be greater than zero, got 0.", "InvalidNumQubits(0)"},
        {Error::gate_not_clifford("T"), Error::Kind::GateNotClifford,
         "Attempted to convert a non-Clifford gate to a Clifford gate: T", "GateNotClifford(\"T\")"},
        {Error::statevector_too_large(29), Error::Kind::StatevectorTooLarge,
         "Calculating the statevector for a state with 29 qubits is not feasible.", "StatevectorTooLarge(29)"},
        {Error::non_clifford_gate_application("CCX"), Error::Kind::NonCliffordGateApplication,
         "Direct application of non-Clifford gate CCX is not supported.", "NonCliffordGateApplication(\"CCX\")"},
        {Error::qubit_count_mismatch("calculating inner product", 2, 3), Error::Kind::QubitCountMismatch,
         "The qubit counts of the two states must match for calculating inner product, got 2 and 3.",
         "QubitCountMismatch { operation: \"calculating inner product\", left: 2, right: 3 }"},
        {Error::measurement_too_many_qubits(), Error::Kind::MeasurementTooManyQubits,
         "Measurements of more than 128 qubits are not supoprted.", "MeasurementTooManyQubits"},
        {Error::sampling_too_many_qubits(), Error::Kind::SamplingTooManyQubits,
         "Sampling more than 128 qubits is not supported.", "SamplingTooManyQubits"},
        {Error::impossible_projection(2, true), Error::Kind::ImpossibleProjection,
         "Impossible projection on qubit 2: cannot project determined state |0> onto |1>.",
         "ImpossibleProjection { qubit_index: 2, desired: true }"},
        {Error::impossible_projection(0, false), Error::Kind::ImpossibleProjection,
         "Impossible projection on qubit 0: cannot project determined state |1> onto |0>.",
         "ImpossibleProjection { qubit_index: 0, desired: false }"},
        {Error::duplicate_qubit_index(4), Error::Kind::DuplicateQubitIndex, "Duplicate qubit index found: 4.",
         "DuplicateQubitIndex(4)"},
        {Error::invalid_pauli_string_length(3, 5), Error::Kind::InvalidPauliStringLength,
         "Invalid Pauli string length: expected 3, found 5.", "InvalidPauliStringLength { expected: 3, found: 5 }"},
        {Error::invalid_pauli_string_length_past(3, 18446744073709551615u), Error::Kind::InvalidPauliStringLength,
         "Invalid Pauli string length: expected 3, found 18446744073709551616.",
         "InvalidPauliStringLength { expected: 3, found: 18446744073709551616 }"},
        {Error::empty_qubit_indices(), Error::Kind::EmptyQubitIndices, "Qubit index list is empty.",
         "EmptyQubitIndices"},
        {Error::qasm_parsing_error("qreg declaration not found in QASM string."), Error::Kind::QasmParsingError,
         "QASM parsing error: qreg declaration not found in QASM string.",
         "QasmParsingError(\"qreg declaration not found in QASM string.\")"},
        {Error::qasm_parsing_error("Unrecognized or malformed line: h \"q\"\t[0]"), Error::Kind::QasmParsingError,
         "QASM parsing error: Unrecognized or malformed line: h \"q\"\t[0]",
         "QasmParsingError(\"Unrecognized or malformed line: h \\\"q\\\"\\t[0]\")"},
        {Error::io(engine::IoError::from_errno(ENOENT)), Error::Kind::Io,
         "IO error: No such file or directory (os error 2)",
         "Io(Os { code: 2, message: \"No such file or directory\" })"},
        {Error::io(engine::IoError::custom("failed to write whole buffer")), Error::Kind::Io,
         "IO error: failed to write whole buffer", "Io(Custom { error: \"failed to write whole buffer\" })"},
        {Error::io(engine::IoError::custom("file name contained an unexpected NUL byte")), Error::Kind::Io,
         "IO error: file name contained an unexpected NUL byte",
         "Io(Custom { error: \"file name contained an unexpected NUL byte\" })"},
        {Error::compile(CompileError::gate_not_supported("CCX")), Error::Kind::Compile, "Gate CCX is not supported.",
         "Compile(GateNotSupported(\"CCX\"))"},
        {Error::compile(CompileError::chform(engine::Error::qubit_index_out_of_bounds(5, 3))), Error::Kind::Compile,
         "Qubit index 5 is out of bounds for 3 qubits.", "Compile(ChForm(QubitIndexOutOfBounds(5, 3)))"},
        {Error::binomial(BinomialError::ProbabilityTooSmall), Error::Kind::Binomial,
         "p < 0 or is NaN in binomial distribution", "Binomial(ProbabilityTooSmall)"},
        {Error::binomial(BinomialError::ProbabilityTooLarge), Error::Kind::Binomial, "p > 1 in binomial distribution",
         "Binomial(ProbabilityTooLarge)"},
        {Error::chform(engine::Error::qubit_index_out_of_bounds(5, 3)), Error::Kind::ChForm,
         "Qubit index 5 is out of bounds for 3 qubits.", "ChForm(QubitIndexOutOfBounds(5, 3))"},
        // The engine's projection text has no blank after "onto", and the
        // wrapper shows it unchanged.
        {Error::chform(engine::Error::impossible_projection(1, true)), Error::Kind::ChForm,
         "Impossible projection on qubit 1: cannot project determined state |0> onto|1>.",
         "ChForm(ImpossibleProjection { qubit_index: 1, desired: true })"},
        {Error::chform(engine::Error::cannot_discard_qubit(4)), Error::Kind::ChForm,
         "Cannot discard qubit 4 because it is not in a proper state", "ChForm(CannotDiscardQubit(4))"},
        {Error::not_implemented("Measurement on a zero-norm state is not possible."), Error::Kind::NotImplemented,
         "Not implemented: Measurement on a zero-norm state is not possible.",
         "NotImplemented(\"Measurement on a zero-norm state is not possible.\")"},
    };
    for (const ErrorCase& c : cases) {
        // The debug text names the failing row, since every row shares the same three checks.
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

// CompileError has a gate variant and an engine variant. Each accessor hands back the payload it
// was built from, and the engine variant's message is the engine error's own message with nothing
// added.
TEST(SimulatorError, CompileErrorMessagesAndDebugForms) {
    const CompileError unsupported = CompileError::gate_not_supported("CCX");
    EXPECT_EQ(unsupported.kind(), CompileError::Kind::GateNotSupported);
    EXPECT_EQ(unsupported.gate_name(), "CCX");
    EXPECT_EQ(unsupported.message(), "Gate CCX is not supported.");
    EXPECT_EQ(unsupported.debug(), "GateNotSupported(\"CCX\")");

    const CompileError engine_error = CompileError::chform(engine::Error::invalid_num_qubits(0));
    EXPECT_EQ(engine_error.kind(), CompileError::Kind::ChForm);
    // This compares by engine::Error equality, so the carried engine error must keep its qubit
    // count.
    EXPECT_EQ(engine_error.chform_error(), engine::Error::invalid_num_qubits(0));
    EXPECT_EQ(engine_error.message(), "Number of qubits must be greater than zero, got 0.");
    EXPECT_EQ(engine_error.debug(), "ChForm(InvalidNumQubits(0))");
}

// The accessors read back the constructor arguments. For impossible_projection the qubit sits in
// first() and the target bit in desired().
TEST(SimulatorError, FieldsAreKept) {
    const Error bounds = Error::qubit_index_out_of_bounds(7, 4);
    EXPECT_EQ(bounds.first(), 7u);
    EXPECT_EQ(bounds.second(), 4u);
    const Error projection = Error::impossible_projection(3, true);
    EXPECT_EQ(projection.first(), 3u);
    EXPECT_TRUE(projection.desired());
    const Error mismatch = Error::qubit_count_mismatch("kron", 1, 2);
    // operation() yields a C string, so STREQ compares its characters rather than its pointer.
    EXPECT_STREQ(mismatch.operation(), "kron");
    EXPECT_EQ(Error::compile(CompileError::gate_not_supported("CCX")).compile_error().gate_name(), "CCX");
    EXPECT_EQ(Error::binomial(BinomialError::ProbabilityTooLarge).binomial_error(), BinomialError::ProbabilityTooLarge);
    EXPECT_EQ(Error::chform(engine::Error::duplicate_qubit_indices(2)).chform_error(),
              engine::Error::duplicate_qubit_indices(2));
    // os_error holds the errno value exactly as it was passed, here EACCES.
    EXPECT_EQ(Error::io(engine::IoError::from_errno(EACCES)).io_error().os_error, EACCES);
}

TEST(SimulatorError, EqualityLooksAtKindAndEveryField) {
    // Texts of `operation` compare by content, not by address.
    const std::string left = "calculating inner product";
    // right is a separate string, so its c_str() points elsewhere than left's. Equality still
    // holds only if operation texts compare by content.
    const std::string right = left;
    EXPECT_EQ(Error::qubit_count_mismatch(left.c_str(), 1, 2), Error::qubit_count_mismatch(right.c_str(), 1, 2));
    EXPECT_NE(Error::qubit_count_mismatch("a", 1, 2), Error::qubit_count_mismatch("b", 1, 2));

    // Swapping the two fields breaks equality, so the fields compare by position.
    EXPECT_NE(Error::qubit_index_out_of_bounds(1, 2), Error::qubit_index_out_of_bounds(2, 1));
    EXPECT_NE(Error::impossible_projection(1, true), Error::impossible_projection(1, false));
    // The same payload under two different kinds stays unequal, so kind takes part in the
    // comparison.
    EXPECT_NE(Error::gate_not_clifford("T"), Error::non_clifford_gate_application("T"));
    EXPECT_NE(Error::binomial(BinomialError::ProbabilityTooSmall), Error::binomial(BinomialError::ProbabilityTooLarge));
    EXPECT_NE(Error::chform(engine::Error::invalid_num_qubits(0)), Error::chform(engine::Error::invalid_num_qubits(1)));
    // Two Compile errors with different inner variants are unequal, so equality reaches into the
    // carried CompileError.
    EXPECT_NE(Error::compile(CompileError::gate_not_supported("CCX")),
              Error::compile(CompileError::chform(engine::Error::invalid_num_qubits(0))));
    // Io errors differ by their errno value.
    EXPECT_NE(Error::io(engine::IoError::from_errno(ENOENT)), Error::io(engine::IoError::from_errno(EACCES)));
    EXPECT_EQ(Error::qasm_parsing_error("x"), Error::qasm_parsing_error("x"));
    // A simulator error never equals the engine error wrapped in it with a different kind.
    EXPECT_NE(Error::qubit_index_out_of_bounds(5, 3), Error::chform(engine::Error::qubit_index_out_of_bounds(5, 3)));
}

}  // namespace
