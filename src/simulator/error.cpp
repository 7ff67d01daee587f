/*
 * Builds simulator Error and CompileError values through named factories, each of which fills only
 * the fields its kind uses. Each error can be rendered as a message and as a debug form. Kinds
 * shared with the engine are rendered by building the engine's error from the same fields through
 * engine_twin, so both types print those identically. The other kinds are spelled out in the
 * switches here. Equality compares every field, including the ones a kind does not use, so it
 * relies on the factories never setting those.
 */
#include "simulator/error.hpp"

#include <limits>
#include <string_view>
#include <utility>

namespace vostrel::simulator {

CompileError CompileError::gate_not_supported(std::string gate_name) {
    CompileError e(Kind::GateNotSupported);
    e.gate_name_ = std::move(gate_name);
    return e;
}

CompileError CompileError::chform(chform::Error error) {
    CompileError e(Kind::ChForm);
    e.chform_ = std::move(error);
    return e;
}

// chform_ is read only for Kind::ChForm, which only the chform factory produces. The empty return
// after the switch is reached only by a kind value outside the enum.
std::string CompileError::message() const {
    switch (kind_) {
        case Kind::GateNotSupported:
            return "Gate " + gate_name_ + " is not supported.";
        case Kind::ChForm:
            return chform_->message();
    }
    return {};
}

std::string CompileError::debug() const {
    switch (kind_) {
        case Kind::GateNotSupported:
            // debug_quote puts the gate name in the quoted debug form, so a name of H prints as
            // GateNotSupported("H") if that helper quotes the way it does for the other debug
            // strings.
            return "GateNotSupported(" + chform::debug_quote(gate_name_) + ")";
        case Kind::ChForm:
            return "ChForm(" + chform_->debug() + ")";
    }
    return {};
}

// Shared by the numeric factories. A factory that passes one number leaves second_ at the
// parameter's default, and no message reads second_ for those kinds.
Error Error::with_numbers(Kind kind, std::size_t first, std::size_t second) {
    Error e(kind);
    e.first_ = first;
    e.second_ = second;
    return e;
}

// text_ holds either a gate name or a free-form message, depending on the kind. message and debug
// decide which by kind.
Error Error::with_text(Kind kind, std::string text) {
    Error e(kind);
    e.text_ = std::move(text);
    return e;
}

Error Error::qubit_index_out_of_bounds(std::size_t qubit, std::size_t num_qubits) {
    return with_numbers(Kind::QubitIndexOutOfBounds, qubit, num_qubits);
}

Error Error::invalid_num_qubits(std::size_t num_qubits) { return with_numbers(Kind::InvalidNumQubits, num_qubits); }

Error Error::gate_not_clifford(std::string gate_name) {
    return with_text(Kind::GateNotClifford, std::move(gate_name));
}

Error Error::statevector_too_large(std::size_t num_qubits) {
    return with_numbers(Kind::StatevectorTooLarge, num_qubits);
}

Error Error::non_clifford_gate_application(std::string gate_name) {
    return with_text(Kind::NonCliffordGateApplication, std::move(gate_name));
}

// left and right are the two qubit counts being compared. The operation name reaches the output
// only through engine_twin's engine error.
Error Error::qubit_count_mismatch(const char* operation, std::size_t left, std::size_t right) {
    Error e = with_numbers(Kind::QubitCountMismatch, left, right);
    e.operation_ = operation;
    return e;
}

Error Error::measurement_too_many_qubits() { return Error(Kind::MeasurementTooManyQubits); }

Error Error::sampling_too_many_qubits() { return Error(Kind::SamplingTooManyQubits); }

// desired_ records the outcome that was asked for. The message prints the determined state as its
// opposite: desired true gives "|0> onto |1>".
Error Error::impossible_projection(std::size_t qubit_index, bool desired) {
    Error e = with_numbers(Kind::ImpossibleProjection, qubit_index);
    e.desired_ = desired;
    return e;
}

Error Error::duplicate_qubit_index(std::size_t qubit) { return with_numbers(Kind::DuplicateQubitIndex, qubit); }

Error Error::invalid_pauli_string_length(std::size_t expected, std::size_t found) {
    return with_numbers(Kind::InvalidPauliStringLength, expected, found);
}

// found is one past the largest index. When that index is the maximum size_t, the sum wraps to 0,
// so the flag records the lost 2^64. For example, index 2^64-1 stores 0 with the flag set and
// later prints 18446744073709551616.
Error Error::invalid_pauli_string_length_past(std::size_t expected, std::size_t largest_index) {
    Error e = with_numbers(Kind::InvalidPauliStringLength, expected, largest_index + 1);
    e.second_is_2_64_ = largest_index == std::numeric_limits<std::size_t>::max();
    return e;
}

std::string Error::second_text() const {
    // Widening to 128 bits lets the flagged value 2^64 be printed. Without the flag the result is
    // just second_.
    const unsigned __int128 carry = second_is_2_64_ ? static_cast<unsigned __int128>(1) << 64 : 0;
    return chform::wide_decimal(carry + second_);
}

Error Error::empty_qubit_indices() { return Error(Kind::EmptyQubitIndices); }

Error Error::qasm_parsing_error(std::string message) { return with_text(Kind::QasmParsingError, std::move(message)); }

Error Error::io(chform::IoError error) {
    Error e(Kind::Io);
    e.io_ = std::move(error);
    return e;
}

Error Error::compile(CompileError error) {
    Error e(Kind::Compile);
    e.compile_ = std::move(error);
    return e;
}

Error Error::binomial(random::BinomialError error) {
    Error e(Kind::Binomial);
    e.binomial_ = error;
    return e;
}

Error Error::chform(chform::Error error) {
    Error e(Kind::ChForm);
    e.chform_ = std::move(error);
    return e;
}

Error Error::not_implemented(std::string message) { return with_text(Kind::NotImplemented, std::move(message)); }

// The variants that the engine's error type has too, under the same name and
// with the same message and debug form: the engine's value stands for them.
std::optional<chform::Error> Error::engine_twin() const {
    // Only these five kinds delegate to the engine. The default case returns nullopt, so message
    // and debug fall through to their own switches.
    switch (kind_) {
        case Kind::QubitIndexOutOfBounds:
            return chform::Error::qubit_index_out_of_bounds(first_, second_);
        case Kind::InvalidNumQubits:
            return chform::Error::invalid_num_qubits(first_);
        case Kind::QubitCountMismatch:
            return chform::Error::qubit_count_mismatch(operation_, first_, second_);
        case Kind::QasmParsingError:
            return chform::Error::qasm_parsing_error(text_);
        case Kind::Io:
            return chform::Error::io(io_);
        default:
            return std::nullopt;
    }
}

std::string Error::message() const {
    using std::to_string;
    // Engine-shared kinds return here, which is why they have no cases below and would otherwise
    // land in default.
    if (auto twin = engine_twin()) return twin->message();
    switch (kind_) {
        case Kind::GateNotClifford:
            return "Attempted to convert a non-Clifford gate to a Clifford gate: " + text_;
        case Kind::StatevectorTooLarge:
            return "Calculating the statevector for a state with " + to_string(first_) +
                   " qubits is not feasible.";
        case Kind::NonCliffordGateApplication:
            return "Direct application of non-Clifford gate " + text_ + " is not supported.";
        case Kind::MeasurementTooManyQubits:
            // The misspelling is part of the established message.
            return "Measurements of more than 128 qubits are not supoprted.";
        case Kind::SamplingTooManyQubits:
            return "Sampling more than 128 qubits is not supported.";
        // The text is built locally rather than through engine_twin because it differs from the
        // engine's message in its spacing.
        case Kind::ImpossibleProjection:
            // Unlike the engine's message, this one has a blank after "onto".
            return "Impossible projection on qubit " + to_string(first_) + ": cannot project determined state |" +
                   (desired_ ? "0" : "1") + "> onto |" + (desired_ ? "1" : "0") + ">.";
        case Kind::DuplicateQubitIndex:
            return "Duplicate qubit index found: " + to_string(first_) + ".";
        // found goes through second_text, so a length past the 64-bit range prints as 2^64 rather
        // than the wrapped 0.
        case Kind::InvalidPauliStringLength:
            return "Invalid Pauli string length: expected " + to_string(first_) + ", found " + second_text() +
                   ".";
        case Kind::EmptyQubitIndices:
            return "Qubit index list is empty.";
        case Kind::Compile:
            return compile_->message();
        // Any BinomialError value other than ProbabilityTooSmall reads as the too-large message.
        case Kind::Binomial:
            return binomial_ == random::BinomialError::ProbabilityTooSmall ? "p < 0 or is NaN in binomial distribution"
                                                                           : "p > 1 in binomial distribution";
        case Kind::ChForm:
            return chform_->message();
        case Kind::NotImplemented:
            return "Not implemented: " + text_;
        // Only the engine-shared kinds can reach default, and they already returned above.
        default:
            break;
    }
    return {};
}

std::string Error::debug() const {
    using chform::debug_quote;
    using std::to_string;
    // Same routing as message: shared kinds take the engine's debug form, so that both types print
    // alike.
    if (auto twin = engine_twin()) return twin->debug();
    switch (kind_) {
        case Kind::GateNotClifford:
            return "GateNotClifford(" + debug_quote(text_) + ")";
        case Kind::StatevectorTooLarge:
            return "StatevectorTooLarge(" + to_string(first_) + ")";
        case Kind::NonCliffordGateApplication:
            return "NonCliffordGateApplication(" + debug_quote(text_) + ")";
        case Kind::MeasurementTooManyQubits:
            return "MeasurementTooManyQubits";
        case Kind::SamplingTooManyQubits:
            return "SamplingTooManyQubits";
        case Kind::ImpossibleProjection:
            // The field names in this debug form are fixed text, so changing them changes what
            // callers see.
            return "ImpossibleProjection { qubit_index: " + to_string(first_) +
                   ", desired: " + (desired_ ? "true" : "false") + " }";
        case Kind::DuplicateQubitIndex:
            return "DuplicateQubitIndex(" + to_string(first_) + ")";
        case Kind::InvalidPauliStringLength:
            return "InvalidPauliStringLength { expected: " + to_string(first_) + ", found: " + second_text() +
                   " }";
        case Kind::EmptyQubitIndices:
            return "EmptyQubitIndices";
        case Kind::Compile:
            return "Compile(" + compile_->debug() + ")";
        case Kind::Binomial:
            return binomial_ == random::BinomialError::ProbabilityTooSmall ? "Binomial(ProbabilityTooSmall)"
                                                                           : "Binomial(ProbabilityTooLarge)";
        case Kind::ChForm:
            return "ChForm(" + chform_->debug() + ")";
        case Kind::NotImplemented:
            return "NotImplemented(" + debug_quote(text_) + ")";
        default:
            break;
    }
    return {};
}

bool Error::operator==(const Error& other) const {
    // operation_ is compared through a string_view, so by its characters rather than by pointer.
    // Unused fields take part too, which is why the factories must leave them untouched.
    return kind_ == other.kind_ && first_ == other.first_ && second_ == other.second_ &&
           second_is_2_64_ == other.second_is_2_64_ &&
           desired_ == other.desired_ && std::string_view(operation_) == other.operation_ &&
           text_ == other.text_ && chform_ == other.chform_ && compile_ == other.compile_ &&
           binomial_ == other.binomial_ && io_ == other.io_;
}

}  // namespace vostrel::simulator
