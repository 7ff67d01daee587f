#include "simulator/circuit/parser.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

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
#include "panic.hpp"

namespace vostrel::simulator::circuit::parser {
namespace {

using chform::IoError;

// ---------------------------------------------------------------------------
// Patterns

// Unicode White_Space.  PCRE2's own \s in UCP mode also matches U+180E (its
// \h set), which is not white space, so the class is spelled out.
constexpr const char* kSpace = R"([\x{9}-\x{D}\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])";

// Unicode Decimal_Number (Nd) as of Unicode 15.0, spelled out so that the set
// does not depend on the Unicode tables of the installed PCRE2.
constexpr const char* kDigit =
    "["
    R"(\x{30}-\x{39}\x{660}-\x{669}\x{6F0}-\x{6F9}\x{7C0}-\x{7C9}\x{966}-\x{96F}\x{9E6}-\x{9EF})"
    R"(\x{A66}-\x{A6F}\x{AE6}-\x{AEF}\x{B66}-\x{B6F}\x{BE6}-\x{BEF}\x{C66}-\x{C6F}\x{CE6}-\x{CEF})"
    R"(\x{D66}-\x{D6F}\x{DE6}-\x{DEF}\x{E50}-\x{E59}\x{ED0}-\x{ED9}\x{F20}-\x{F29}\x{1040}-\x{1049})"
    R"(\x{1090}-\x{1099}\x{17E0}-\x{17E9}\x{1810}-\x{1819}\x{1946}-\x{194F}\x{19D0}-\x{19D9}\x{1A80}-\x{1A89})"
    R"(\x{1A90}-\x{1A99}\x{1B50}-\x{1B59}\x{1BB0}-\x{1BB9}\x{1C40}-\x{1C49}\x{1C50}-\x{1C59}\x{A620}-\x{A629})"
    R"(\x{A8D0}-\x{A8D9}\x{A900}-\x{A909}\x{A9D0}-\x{A9D9}\x{A9F0}-\x{A9F9}\x{AA50}-\x{AA59}\x{ABF0}-\x{ABF9})"
    R"(\x{FF10}-\x{FF19}\x{104A0}-\x{104A9}\x{10D30}-\x{10D39}\x{11066}-\x{1106F}\x{110F0}-\x{110F9})"
    R"(\x{11136}-\x{1113F}\x{111D0}-\x{111D9}\x{112F0}-\x{112F9}\x{11450}-\x{11459}\x{114D0}-\x{114D9})"
    R"(\x{11650}-\x{11659}\x{116C0}-\x{116C9}\x{11730}-\x{11739}\x{118E0}-\x{118E9}\x{11950}-\x{11959})"
    R"(\x{11C50}-\x{11C59}\x{11D50}-\x{11D59}\x{11DA0}-\x{11DA9}\x{11F50}-\x{11F59}\x{16A60}-\x{16A69})"
    R"(\x{16AC0}-\x{16AC9}\x{16B50}-\x{16B59}\x{1D7CE}-\x{1D7FF}\x{1E140}-\x{1E149}\x{1E2F0}-\x{1E2F9})"
    R"(\x{1E4F0}-\x{1E4F9}\x{1E950}-\x{1E959}\x{1FBF0}-\x{1FBF9})"
    "]";

// Expands the shorthands \s and \d of a pattern text into the classes above;
// every other character is copied.
std::string expand(std::string_view pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
            out += pattern[i + 1] == 's' ? kSpace : kDigit;
            ++i;
        } else {
            out += pattern[i];
            if (pattern[i] == '\\' && i + 1 < pattern.size()) out += pattern[++i];
        }
    }
    return out;
}

class Pattern {
public:
    // `gate_name_first`: the pattern begins with the gate-name group
    // ([a-z_]+) followed by white space.  Such a group always takes a whole
    // run of those characters, so a match that starts inside a run implies
    // one at the run's start, further left: the leftmost match always starts
    // where no [a-z_] character precedes.  The look-behind states that and
    // keeps the search linear in the line length.
    Pattern(std::string_view text, bool gate_name_first) {
        const std::string source = (gate_name_first ? std::string("(?<![a-z_])") : std::string()) + expand(text);
        int error_code = 0;
        PCRE2_SIZE error_offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF | PCRE2_UCP,
                              &error_code, &error_offset, nullptr);
        if (code_ == nullptr) {
            PCRE2_UCHAR buffer[256];
            pcre2_get_error_message(error_code, buffer, sizeof buffer);
            panic("Failed to compile the pattern " + std::string(text) + ": " +
                  reinterpret_cast<const char*>(buffer));
        }
        // The JIT is only a speed-up; without it the interpreter runs.
        pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    ~Pattern() { pcre2_code_free(code_); }

    // Leftmost match in `line` (valid UTF-8); true when found, with the group
    // offsets in `data`.
    bool search(std::string_view line, pcre2_match_data* data) const {
        const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0,
                                   PCRE2_NO_UTF_CHECK, data, nullptr);
        if (rc >= 0) return true;
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(rc, buffer, sizeof buffer);
        panic(std::string("Pattern search failed: ") + reinterpret_cast<const char*>(buffer));
    }

private:
    pcre2_code* code_ = nullptr;
};

const Pattern& qreg_re() {
    static const Pattern QREG_RE(R"(qreg\s+([a-zA-Z][a-zA-Z0-9_]*)\s*\[\s*(\d+)\s*\]\s*;)", false);
    return QREG_RE;
}

const Pattern& gate1_re() {
    static const Pattern GATE1_RE(R"(([a-z_]+)\s+([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\]\s*;)", true);
    return GATE1_RE;
}

const Pattern& gate2_re() {
    static const Pattern GATE2_RE(
        R"(([a-z_]+)\s+([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\],\s*([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\]\s*;)", true);
    return GATE2_RE;
}

const Pattern& gate3_re() {
    static const Pattern GATE3_RE(
        R"(([a-z_]+)\s+([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\],\s*([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\],\s*)"
        R"(([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\]\s*;)",
        true);
    return GATE3_RE;
}

// Match data large enough for the group count of every pattern above.
struct MatchData {
    MatchData() : data(pcre2_match_data_create(8, nullptr)) {
        if (data == nullptr) panic("Failed to allocate pattern match data");
    }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    ~MatchData() { pcre2_match_data_free(data); }

    std::string_view group(std::string_view line, int index) const {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        return line.substr(ovector[2 * index], ovector[2 * index + 1] - ovector[2 * index]);
    }

    pcre2_match_data* data;
};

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

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto cont = [&](std::size_t at, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return at < n && p[at] >= lo && p[at] <= hi;
    };
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (!cont(i + 1)) return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
            if (!cont(i + 1, lo, hi) || !cont(i + 2)) return false;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
            if (!cont(i + 1, lo, hi) || !cont(i + 2) || !cont(i + 3)) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length in bytes of the UTF-8 sequence that starts with `lead`.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// The code point of the valid UTF-8 sequence at the start of `text`.
char32_t decode(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    switch (sequence_length(p[0])) {
        case 1: return p[0];
        case 2: return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3: return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        default:
            return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
                   (p[3] & 0x3F);
    }
}

// Removes Unicode white space from both ends of a valid UTF-8 text.
std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        const std::size_t len = sequence_length(static_cast<unsigned char>(text.front()));
        if (!is_white_space(decode(text))) break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(decode(text.substr(start)))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// A run of decimal digits as an unsigned 64-bit number, read left to right:
// the first byte that is not an ASCII digit, or the first step whose value
// does not fit, decides the failure.
std::expected<std::size_t, const char*> read_number(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
        if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
            return std::unexpected("number too large to fit in target type");
        }
    }
    return value;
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
    MatchData match;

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
        const std::string_view line = trim(raw);
        if (line.empty() || line.starts_with("//") || line.starts_with("OPENQASM") || line.starts_with("include")) {
            continue;
        }

        if (qreg.search(line, match.data)) {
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
        if (gate3.search(line, match.data)) {
            const auto& table = three_qubit_gates();
            if (const auto it = table.find(match.group(line, 1)); it != table.end()) {
                if (auto failure = read_indices(line, {3, 5, 7}, q)) return parse_failure(std::move(*failure));
                gates.push_back(it->second(q[0], q[1], q[2]));
                continue;
            }
        }
        if (gate2.search(line, match.data)) {
            const auto& table = two_qubit_gates();
            if (const auto it = table.find(match.group(line, 1)); it != table.end()) {
                if (auto failure = read_indices(line, {3, 5}, q)) return parse_failure(std::move(*failure));
                gates.push_back(it->second(q[0], q[1]));
                continue;
            }
        }
        if (gate1.search(line, match.data)) {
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
    if (!is_valid_utf8(qasm)) return parse_failure("stream did not contain valid UTF-8");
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

    if (!is_valid_utf8(content)) return failure(IoError::custom("stream did not contain valid UTF-8"));
    return parse(content);
}

}  // namespace vostrel::simulator::circuit::parser
