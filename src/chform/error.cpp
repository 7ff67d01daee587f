/*
 * Builds the engine's Error values and renders them in two ways. Each factory sets only the fields
 * its variant uses and leaves the rest at their defaults. message() gives the text shown to users,
 * and debug() gives a Rust-style variant name with its fields, with every carried string passed
 * through debug_quote. IoError renders either an errno value through strerror or its fixed text.
 * Equality compares every field, which is sound because unused fields always keep the same
 * defaults.
 */
#include "chform/error.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace vostrel::chform {

// The text stays empty; to_string and debug branch only on os_error, so an OS error never shows
// it.
IoError IoError::from_errno(int code) { return IoError{code, {}}; }

IoError IoError::custom(std::string text) { return IoError{std::nullopt, std::move(text)}; }

// For errno 2 this gives the C library's description followed by " (os error 2)".
std::string IoError::to_string() const {
    if (!os_error) return text;
    return std::string(std::strerror(*os_error)) + " (os error " + std::to_string(*os_error) + ")";
}

std::string IoError::debug() const {
    if (!os_error) return "Custom { error: " + debug_quote(text) + " }";
    return "Os { code: " + std::to_string(*os_error) + ", message: " +
           debug_quote(std::strerror(*os_error)) + " }";
}

// Digits come out least significant first and are reversed at the end, so 123 pushes '3', '2', '1'
// and returns "123". The do-while makes 0 give "0" rather than an empty string.
std::string wide_decimal(unsigned __int128 value) {
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return {digits.rbegin(), digits.rend()};
}

std::string debug_quote(const std::string& text) {
    std::string out = "\"";
    // Reading bytes as unsigned char keeps the c < 0x20 test correct and passes bytes of 0x80 and
    // above through unescaped, so UTF-8 sequences survive intact.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Each factory stores its numbers in first_ and second_ in field order, which message, debug and
// operator== all read back by variant.
Error Error::qubit_index_out_of_bounds(std::size_t qubit, std::size_t num_qubits) {
    Error e(Kind::QubitIndexOutOfBounds);
    e.first_ = qubit;
    e.second_ = num_qubits;
    return e;
}

Error Error::invalid_num_qubits(std::size_t num_qubits) {
    Error e(Kind::InvalidNumQubits);
    e.first_ = num_qubits;
    return e;
}

Error Error::duplicate_qubit_indices(std::size_t qubit) {
    Error e(Kind::DuplicateQubitIndices);
    e.first_ = qubit;
    return e;
}

// The desired outcome is kept so that message can name the determined state as its opposite:
// desired true reports state |0> and target |1>.
Error Error::impossible_projection(std::size_t qubit_index, bool desired) {
    Error e(Kind::ImpossibleProjection);
    e.first_ = qubit_index;
    e.desired_ = desired;
    return e;
}

// Only the pointer is stored, so `operation` must outlive the Error; the header expects static
// text here.
Error Error::qubit_count_mismatch(const char* operation, std::size_t left, std::size_t right) {
    Error e(Kind::QubitCountMismatch);
    e.operation_ = operation;
    e.first_ = left;
    e.second_ = right;
    return e;
}

Error Error::invalid_permutation_length(std::size_t length, std::size_t num_qubits) {
    Error e(Kind::InvalidPermutationLength);
    e.first_ = length;
    e.second_ = num_qubits;
    return e;
}

// The whole permutation is kept and later printed in full by list_text, however long it is.
Error Error::invalid_permutation(std::vector<std::size_t> permutation) {
    Error e(Kind::InvalidPermutation);
    e.permutation_ = std::move(permutation);
    return e;
}

Error Error::invalid_qubit_state_length(std::size_t length, std::size_t num_qubits) {
    Error e(Kind::InvalidQubitStateLength);
    e.first_ = length;
    e.second_ = num_qubits;
    return e;
}

Error Error::cannot_discard_qubit(std::size_t qubit) {
    Error e(Kind::CannotDiscardQubit);
    e.first_ = qubit;
    return e;
}

Error Error::qasm_parsing_error(std::string message) {
    Error e(Kind::QasmParsingError);
    e.text_ = std::move(message);
    return e;
}

Error Error::pauli_string_parsing_error(std::string message) {
    Error e(Kind::PauliStringParsingError);
    e.text_ = std::move(message);
    return e;
}

Error Error::io(IoError error) {
    Error e(Kind::Io);
    e.io_error_ = std::move(error);
    return e;
}

namespace {

// Builds the form "[2, 0, 1]", with ", " only between entries; an empty list gives "[]".
std::string list_text(const std::vector<std::size_t>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(values[i]);
    }
    return out + "]";
}

}  // namespace

// Every Kind has a case, so the trailing empty return is reached only for a value outside the
// enumeration.
std::string Error::message() const {
    using std::to_string;
    switch (kind_) {
        case Kind::QubitIndexOutOfBounds:
            return "Qubit index " + to_string(first_) + " is out of bounds for " + to_string(second_) +
                   " qubits.";
        case Kind::InvalidNumQubits:
            return "Number of qubits must be greater than zero, got " + to_string(first_) + ".";
        case Kind::DuplicateQubitIndices:
            return "Two-qubit gate requires two different qubit indices, but got the same: " +
                   to_string(first_) + ".";
        case Kind::ImpossibleProjection:
            // With impossible_projection(3, false), the text names qubit 3 and the states |1> and
            // |0>, in that order.
            return "Impossible projection on qubit " + to_string(first_) +
                   ": cannot project determined state |" + (desired_ ? "0" : "1") + "> onto|" +
                   (desired_ ? "1" : "0") + ">.";
        case Kind::QubitCountMismatch:
            return std::string("The qubit counts of the two states must match for ") + operation_ +
                   ", got " + to_string(first_) + " and " + to_string(second_) + ".";
        case Kind::InvalidPermutationLength:
            return "The length of the permutation (" + to_string(first_) +
                   ") must match the number of qubits (" + to_string(second_) + ").";
        case Kind::InvalidPermutation:
            return "The provided permutation " + list_text(permutation_) +
                   " is not a valid permutation of qubit indices.";
        case Kind::InvalidQubitStateLength:
            return "The length of the qubit state (" + to_string(first_) +
                   ") does not match the number of qubits (" + to_string(second_) + ").";
        case Kind::CannotDiscardQubit:
            return "Cannot discard qubit " + to_string(first_) + " because it is not in a proper state";
        case Kind::QasmParsingError:
            return "QASM parsing error: " + text_;
        case Kind::PauliStringParsingError:
            return "Pauli string parsing error: " + text_;
        case Kind::Io:
            return "IO error: " + io_error_.to_string();
    }
    return {};
}

// Variants with several named fields use the braced struct form, and the others use the
// parenthesised tuple form. Strings are quoted, so a QASM message containing a newline prints it
// as \n.
std::string Error::debug() const {
    using std::to_string;
    switch (kind_) {
        case Kind::QubitIndexOutOfBounds:
            return "QubitIndexOutOfBounds(" + to_string(first_) + ", " + to_string(second_) + ")";
        case Kind::InvalidNumQubits:
            return "InvalidNumQubits(" + to_string(first_) + ")";
        case Kind::DuplicateQubitIndices:
            return "DuplicateQubitIndices(" + to_string(first_) + ")";
        case Kind::ImpossibleProjection:
            return "ImpossibleProjection { qubit_index: " + to_string(first_) +
                   ", desired: " + (desired_ ? "true" : "false") + " }";
        case Kind::QubitCountMismatch:
            return "QubitCountMismatch { operation: " + debug_quote(operation_) +
                   ", left: " + to_string(first_) + ", right: " + to_string(second_) + " }";
        case Kind::InvalidPermutationLength:
            return "InvalidPermutationLength(" + to_string(first_) + ", " + to_string(second_) + ")";
        case Kind::InvalidPermutation:
            return "InvalidPermutation(" + list_text(permutation_) + ")";
        case Kind::InvalidQubitStateLength:
            return "InvalidQubitStateLength(" + to_string(first_) + ", " + to_string(second_) + ")";
        case Kind::CannotDiscardQubit:
            return "CannotDiscardQubit(" + to_string(first_) + ")";
        case Kind::QasmParsingError:
            return "QasmParsingError(" + debug_quote(text_) + ")";
        case Kind::PauliStringParsingError:
            return "PauliStringParsingError(" + debug_quote(text_) + ")";
        case Kind::Io:
            return "Io(" + io_error_.debug() + ")";
    }
    return {};
}

// operation_ is compared by its characters through string_view, not by pointer, so equal texts
// stored at different addresses still compare equal.
bool Error::operator==(const Error& other) const {
    return kind_ == other.kind_ && first_ == other.first_ && second_ == other.second_ &&
           desired_ == other.desired_ && std::string_view(operation_) == other.operation_ &&
           text_ == other.text_ && permutation_ == other.permutation_ && io_error_ == other.io_error_;
}

}  // namespace vostrel::chform
