#pragma once
// The CH-form engine's error type: every fallible engine operation returns its
// value or one of these.  `message()` is the only text by which an engine
// failure is shown; `debug()` names the variant and its fields and serves only
// internal-error reports.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vostrel::chform {

// An operating-system I/O error (an errno value with the C library's
// description) or a fixed message of the file layer.
struct IoError {
    std::optional<int> os_error;  // set: the errno value
    std::string text;             // without os_error: the fixed message

    static IoError from_errno(int code);
    static IoError custom(std::string text);
    // "<description> (os error N)" or the fixed message.
    std::string to_string() const;
    std::string debug() const;
    bool operator==(const IoError&) const = default;
};

// Rust-style debug quoting of a text: double quotes around it, with \" \\ \n
// \r \t \0 and other control characters escaped.
std::string debug_quote(const std::string& text);

// The decimal digits of a count that may exceed a machine word, such as a
// sum of two machine-word counts.
std::string wide_decimal(unsigned __int128 value);

class Error {
public:
    enum class Kind {
        QubitIndexOutOfBounds,
        InvalidNumQubits,
        DuplicateQubitIndices,
        ImpossibleProjection,
        QubitCountMismatch,
        InvalidPermutationLength,
        InvalidPermutation,
        InvalidQubitStateLength,
        CannotDiscardQubit,
        QasmParsingError,
        PauliStringParsingError,
        Io,
    };

    static Error qubit_index_out_of_bounds(std::size_t qubit, std::size_t num_qubits);
    static Error invalid_num_qubits(std::size_t num_qubits);
    static Error duplicate_qubit_indices(std::size_t qubit);
    static Error impossible_projection(std::size_t qubit_index, bool desired);
    static Error qubit_count_mismatch(const char* operation, std::size_t left, std::size_t right);
    static Error invalid_permutation_length(std::size_t length, std::size_t num_qubits);
    static Error invalid_permutation(std::vector<std::size_t> permutation);
    static Error invalid_qubit_state_length(std::size_t length, std::size_t num_qubits);
    static Error cannot_discard_qubit(std::size_t qubit);
    static Error qasm_parsing_error(std::string message);
    static Error pauli_string_parsing_error(std::string message);
    static Error io(IoError error);

    Kind kind() const { return kind_; }
    std::string message() const;
    std::string debug() const;

    // Fields, by variant: `first`/`second` hold the numbers in field order
    // (qubit index and qubit count, lengths, `left`/`right`), `desired` the
    // requested outcome, `operation` the static text, `text` a carried
    // message, `permutation` and `io_error` their variants' payloads.
    std::size_t first() const { return first_; }
    std::size_t second() const { return second_; }
    bool desired() const { return desired_; }
    const char* operation() const { return operation_; }
    const std::string& text() const { return text_; }
    const std::vector<std::size_t>& permutation() const { return permutation_; }
    const IoError& io_error() const { return io_error_; }

    bool operator==(const Error& other) const;

private:
    explicit Error(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::size_t first_ = 0;
    std::size_t second_ = 0;
    bool desired_ = false;
    const char* operation_ = "";
    std::string text_;
    std::vector<std::size_t> permutation_;
    IoError io_error_;
};

}  // namespace vostrel::chform
