#pragma once
// OpenQASM 2.0 writer and reader for the subset of one quantum register and
// the gates h x y z s sdg sx sxdg cx cz swap t tdg ccx.

#include <expected>
#include <string>
#include <string_view>

#include "simulator/circuit/circuit.hpp"
#include "simulator/error.hpp"

namespace vostrel::simulator::circuit::parser {

// The header lines, the qreg line and one line per gate, joined by line
// feeds with none at the end.  The register name is inserted unchecked.
std::string to_qasm_str(const QuantumCircuit& circuit, std::string_view reg_name);
// Writes to_qasm_str's text to `path` (created with mode 0666 before the
// umask, or truncated); failures are Error::Io.
std::expected<void, Error> to_qasm_file(const QuantumCircuit& circuit, std::string_view path, std::string_view reg_name);
// Reads a circuit; every refusal is Error::QasmParsingError.  The text must be
// UTF-8: invalid bytes are refused with "stream did not contain valid UTF-8".
// A `measure` line writes a warning to file descriptor 2.
std::expected<QuantumCircuit, Error> from_qasm_str(std::string_view qasm);
// Reads the whole file as UTF-8 and then as from_qasm_str does; a file that
// cannot be read is a QasmParsingError "Failed to read file '<path>': <reason>".
std::expected<QuantumCircuit, Error> from_qasm_file(std::string_view path);

}  // namespace vostrel::simulator::circuit::parser
