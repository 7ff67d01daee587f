#pragma once
// The simulator's error type (every simulator operation reports one of these)
// and the circuit compiler's own error type, which the simulator carries.

#include <cstddef>
#include <optional>
#include <string>

#include "chform/error.hpp"
#include "random/binomial.hpp"

namespace vostrel::simulator {

class CompileError {
public:
    enum class Kind { GateNotSupported, ChForm };

    static CompileError gate_not_supported(std::string gate_name);
    static CompileError chform(chform::Error error);

    Kind kind() const { return kind_; }
    const std::string& gate_name() const { return gate_name_; }
    const chform::Error& chform_error() const { return *chform_; }
    std::string message() const;
    std::string debug() const;
    bool operator==(const CompileError&) const = default;

private:
    explicit CompileError(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::string gate_name_;
    std::optional<chform::Error> chform_;
};

class Error {
public:
    enum class Kind {
        QubitIndexOutOfBounds,
        InvalidNumQubits,
        GateNotClifford,
        StatevectorTooLarge,
        NonCliffordGateApplication,
        QubitCountMismatch,
        MeasurementTooManyQubits,
        SamplingTooManyQubits,
        ImpossibleProjection,
        DuplicateQubitIndex,
        InvalidPauliStringLength,
        EmptyQubitIndices,
        QasmParsingError,
        Io,
        Compile,
        Binomial,
        ChForm,
        NotImplemented,
    };

    static Error qubit_index_out_of_bounds(std::size_t qubit, std::size_t num_qubits);
    static Error invalid_num_qubits(std::size_t num_qubits);
    static Error gate_not_clifford(std::string gate_name);
    static Error statevector_too_large(std::size_t num_qubits);
    static Error non_clifford_gate_application(std::string gate_name);
    static Error qubit_count_mismatch(const char* operation, std::size_t left, std::size_t right);
    static Error measurement_too_many_qubits();
    static Error sampling_too_many_qubits();
    static Error impossible_projection(std::size_t qubit_index, bool desired);
    static Error duplicate_qubit_index(std::size_t qubit);
    static Error invalid_pauli_string_length(std::size_t expected, std::size_t found);
    // The same error for a sparse string whose largest qubit index is
    // `largest_index`: `found` is one more, 2^64 for the largest machine word.
    static Error invalid_pauli_string_length_past(std::size_t expected, std::size_t largest_index);
    static Error empty_qubit_indices();
    static Error qasm_parsing_error(std::string message);
    static Error io(chform::IoError error);
    static Error compile(CompileError error);
    static Error binomial(random::BinomialError error);
    static Error chform(chform::Error error);
    static Error not_implemented(std::string message);

    Kind kind() const { return kind_; }
    // Fields: `first`/`second` the numbers in field order (index and count,
    // `left`/`right`, `expected`/`found`); `desired`; `text` for the carried
    // gate name or message; the carried errors of their variants.
    std::size_t first() const { return first_; }
    // A `found` of 2^64 reads 0 here; `second_text` shows it exactly.
    std::size_t second() const { return second_; }
    std::string second_text() const;
    bool desired() const { return desired_; }
    const std::string& text() const { return text_; }
    const chform::Error& chform_error() const { return *chform_; }
    const CompileError& compile_error() const { return *compile_; }
    random::BinomialError binomial_error() const { return binomial_; }
    const chform::IoError& io_error() const { return io_; }

    std::string message() const;
    std::string debug() const;
    // Field by field; `operation` texts are compared by content.
    bool operator==(const Error& other) const;

    const char* operation() const { return operation_; }

private:
    explicit Error(Kind kind) : kind_(kind) {}
    std::optional<chform::Error> engine_twin() const;
    static Error with_numbers(Kind kind, std::size_t first, std::size_t second = 0);
    static Error with_text(Kind kind, std::string text);
    Kind kind_;
    std::size_t first_ = 0;
    std::size_t second_ = 0;
    bool second_is_2_64_ = false;  // the second number is 2^64 (second_ wrapped to 0)
    bool desired_ = false;
    const char* operation_ = "";
    std::string text_;
    std::optional<chform::Error> chform_;
    std::optional<CompileError> compile_;
    random::BinomialError binomial_ = random::BinomialError::ProbabilityTooSmall;
    chform::IoError io_;
};

}  // namespace vostrel::simulator
