#include "simulator/circuit/parser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "chform/error.hpp"
#include "chform/text/unicode.hpp"
#include "panic.hpp"

namespace vostrel::simulator::circuit::parser {
namespace {

using chform::IoError;

// ---------------------------------------------------------------------------
// Patterns
//
// \s is Unicode White_Space and \d Unicode Nd (see chform/text/unicode.hpp).

using chform::text::Jit;
using chform::text::Pattern;

// A gate pattern begins with the gate-name group ([a-z_]+) followed by white
// space.  Such a group always takes a whole run of those characters, so a
// match that starts inside a run implies one at the run's start, further
// left: the leftmost match always starts where no [a-z_] character precedes.
// The look-behind put in front states that and keeps the search linear in
// the line length.
std::string gate_pattern(std::string_view text) { return "(?<![a-z_])" + std::string(text); }

const Pattern& qreg_re() {
    static const Pattern QREG_RE(R"(qreg\s+([a-zA-Z][a-zA-Z0-9_]*)\s*\[\s*(\d+)\s*\]\s*;)", 0, Jit::On);
    return QREG_RE;
}

const Pattern& gate1_re() {
    static const Pattern GATE1_RE(gate_pattern(R"(([a-z_]+)\s+([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\]\s*;)"), 0, Jit::On);
    return GATE1_RE;
}

const Pattern& gate2_re() {
    static const Pattern GATE2_RE(
        gate_pattern(R"(([a-z_]+)\s+([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\],\s*([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\]\s*;)"), 0,
        Jit::On);
    return GATE2_RE;
}

const Pattern& gate3_re() {
    static const Pattern GATE3_RE(
        gate_pattern(R"(([a-z_]+)\s+([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\],\s*([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\],\s*)"
                     R"(([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\]\s*;)"),
        0, Jit::On);
    return GATE3_RE;
}

// The largest group count of the patterns above.
constexpr std::uint32_t kMaxGroups = 7;

// ---------------------------------------------------------------------------
// Gate-name tables

using Gate1 = QuantumGate (*)(std::size_t);
using Gate2 = QuantumGate (*)(std::size_t, std::size_t);
using Gate3 = QuantumGate (*)(std::size_t, std::size_t, std::size_t);

const std::unordered_map<std::string_view, Gate1>& single_qubit_gates() {
    static const std::unordered_map<std::string_view, Gate1> SINGLE_QUBIT_GATES{
        {"h", &QuantumGate::H},     {"x", &QuantumGate::X},       {"y", &QuantumGate::Y},
        {"z", &QuantumGate::Z},     {"s", &QuantumGate::S},       {"sdg", &QuantumGate::Sdg},
        {"sx", &QuantumGate::SqrtX}, {"sxdg", &QuantumGate::SqrtXdg}, {"t", &QuantumGate::T},
        {"tdg", &QuantumGate::Tdg},
    };
    return SINGLE_QUBIT_GATES;
}

const std::unordered_map<std::string_view, Gate2>& two_qubit_gates() {
    static const std::unordered_map<std::string_view, Gate2> TWO_QUBIT_GATES{
        {"cx", &QuantumGate::CX}, {"cz", &QuantumGate::CZ}, {"swap", &QuantumGate::Swap}};
    return TWO_QUBIT_GATES;
}

const std::unordered_map<std::string_view, Gate3>& three_qubit_gates() {
    static const std::unordered_map<std::string_view, Gate3> THREE_QUBIT_GATES{{"ccx", &QuantumGate::CCX}};
    return THREE_QUBIT_GATES;
}

// ---------------------------------------------------------------------------
// Text helpers

// A run of ASCII decimal digits as an unsigned 64-bit number, or the reason
// it is none.
std::expected<std::size_t, const char*> read_number(std::string_view digits) {
    const auto value = chform::text::read_decimal(digits);
    if (value) return *value;
    switch (value.error()) {
        case chform::text::NumberError::InvalidDigit: return std::unexpected("invalid digit found in string");
        case chform::text::NumberError::TooLarge: return std::unexpected("number too large to fit in target type");
    }
    unreachable();
}

// ---------------------------------------------------------------------------
// File-descriptor helpers

const char* const kNulInPath = "file name contained an unexpected NUL byte";

// Writes all of `data`, repeating interrupted writes and continuing after
// partial ones; a write that accepts nothing is a failure of its own.
std::expected<void, IoError> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const std::size_t chunk = data.size() < SSIZE_MAX ? data.size() : SSIZE_MAX;
        const ssize_t written = ::write(fd, data.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (written == 0) return std::unexpected(IoError::custom("failed to write whole buffer"));
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The warning of a skipped `measure` line, written unbuffered to file
// descriptor 2.  A closed standard error drops it; any other failure stops.
void warn_measure(std::size_t line_number) {
    const std::string text =
        "[Warning] Line " + std::to_string(line_number) + ": `measure` operation is ignored by the parser.\n";
    const auto written = write_all(STDERR_FILENO, text);
    if (!written && written.error().os_error != EBADF) {
        panic("failed printing to stderr: " + written.error().to_string());
    }
}

std::unexpected<Error> parse_failure(std::string message) {
    return std::unexpected(Error::qasm_parsing_error(std::move(message)));
}

// Reads the circuit from a text already known to be valid UTF-8.
std::expected<QuantumCircuit, Error> parse(std::string_view text) {
    const Pattern& qreg = qreg_re();
    const Pattern& gate3 = gate3_re();
    const Pattern& gate2 = gate2_re();
    const Pattern& gate1 = gate1_re();
    chform::text::MatchData match(kMaxGroups);
    // The text is known to be valid UTF-8.
    const auto found = [&](const Pattern& pattern, std::string_view line) {
        return pattern.search(line, match, PCRE2_NO_UTF_CHECK);
    };

    std::optional<std::size_t> num_qubits;
    std::vector<QuantumGate> gates;
    std::size_t line_number = 0;

    // Reads the given groups as qubit indices, in order.
    auto read_indices = [&](std::string_view line, std::initializer_list<int> groups,
                            std::size_t* out) -> std::optional<std::string> {
        for (const int g : groups) {
            const auto number = read_number(match.group(line, g));
            if (!number) {
                return "Invalid qubit index in line: '" + std::string(line) + "' (" + number.error() + ")";
            }
            *out++ = *number;
        }
        return std::nullopt;
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        // One line: up to a line feed (or the end), without a carriage
        // return directly before that line feed.
        const std::size_t newline = text.find('\n', pos);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view raw = text.substr(pos, end - pos);
        if (newline != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
        pos = newline == std::string_view::npos ? text.size() : newline + 1;

        ++line_number;
        const std::string_view line = chform::text::trim(raw);
        if (line.empty() || line.starts_with("//") || line.starts_with("OPENQASM") || line.starts_with("include")) {
            continue;
        }

        if (found(qreg, line)) {
            if (num_qubits) return parse_failure("Multiple qreg declarations are not supported.");
            const auto size = read_number(match.group(line, 2));
            if (!size) {
                return parse_failure("Invalid qreg size in line: '" + std::string(line) + "' (" + size.error() + ")");
            }
            num_qubits = *size;
            continue;
        }

        if (line.starts_with("measure")) {
            warn_measure(line_number);
            continue;
        }

        std::size_t q[3];
        if (found(gate3, line)) {
            const auto& table = three_qubit_gates();
            if (const auto it = table.find(match.group(line, 1)); it != table.end()) {
                if (auto failure = read_indices(line, {3, 5, 7}, q)) return parse_failure(std::move(*failure));
                gates.push_back(it->second(q[0], q[1], q[2]));
                continue;
            }
        }
        if (found(gate2, line)) {
            const auto& table = two_qubit_gates();
            if (const auto it = table.find(match.group(line, 1)); it != table.end()) {
                if (auto failure = read_indices(line, {3, 5}, q)) return parse_failure(std::move(*failure));
                gates.push_back(it->second(q[0], q[1]));
                continue;
            }
        }
        if (found(gate1, line)) {
            const auto& table = single_qubit_gates();
            if (const auto it = table.find(match.group(line, 1)); it != table.end()) {
                if (auto failure = read_indices(line, {3}, q)) return parse_failure(std::move(*failure));
                gates.push_back(it->second(q[0]));
                continue;
            }
        }
        return parse_failure("Unrecognized or malformed line: " + std::string(line));
    }

    if (!num_qubits) return parse_failure("qreg declaration not found in QASM string.");
    QuantumCircuit circuit;
    circuit.num_qubits = *num_qubits;
    circuit.gates = std::move(gates);
    return circuit;
}

}  // namespace

std::string to_qasm_str(const QuantumCircuit& circuit, std::string_view reg_name) {
    std::string out = "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg ";
    out += reg_name;
    out += '[';
    out += std::to_string(circuit.num_qubits);
    out += "];";
    for (const QuantumGate& gate : circuit.gates) {
        out += '\n';
        out += gate.to_qasm_str(reg_name);
    }
    return out;
}

std::expected<void, Error> to_qasm_file(const QuantumCircuit& circuit, std::string_view path,
                                        std::string_view reg_name) {
    if (path.find('\0') != std::string_view::npos) return std::unexpected(Error::io(IoError::custom(kNulInPath)));
    const std::string text = to_qasm_str(circuit, reg_name);
    const int fd = open_retrying(std::string(path), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(Error::io(IoError::from_errno(errno)));
    const auto written = write_all(fd, text);
    ::close(fd);  // a failure to close is not reported
    if (!written) return std::unexpected(Error::io(written.error()));
    return {};
}

std::expected<QuantumCircuit, Error> from_qasm_str(std::string_view qasm) {
    // Text from outside C++ is always valid UTF-8; a C++ caller's invalid
    // bytes are refused here rather than handed to the pattern matcher.
    if (!chform::text::is_valid_utf8(qasm)) return parse_failure("stream did not contain valid UTF-8");
    return parse(qasm);
}

std::expected<QuantumCircuit, Error> from_qasm_file(std::string_view path) {
    auto failure = [&](const IoError& error) {
        return parse_failure("Failed to read file '" + std::string(path) + "': " + error.to_string());
    };
    if (path.find('\0') != std::string_view::npos) return failure(IoError::custom(kNulInPath));

    const int fd = open_retrying(std::string(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(IoError::from_errno(errno));

    std::string content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[8192];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return failure(IoError::from_errno(code));
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);

    if (!chform::text::is_valid_utf8(content)) return failure(IoError::custom("stream did not contain valid UTF-8"));
    return parse(content);
}

}  // namespace vostrel::simulator::circuit::parser
