// The OpenQASM 2.0 writer and reader: text forms, single lines, numbers,
// white space, the `measure` warning on file descriptor 2, files, a
// deterministic fuzz of the reader, and the reader on a 32 KiB stack.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/small_stack.hpp"
#include "common/utf8.hpp"
#include "panic.hpp"
#include "simulator/circuit/circuit.hpp"
#include "simulator/circuit/parser.hpp"

namespace {

using vostrel::simulator::Error;
using vostrel::simulator::circuit::QuantumCircuit;
using vostrel::simulator::circuit::QuantumGate;
namespace parser = vostrel::simulator::circuit::parser;
namespace fs = std::filesystem;

// The expected texts write this value as 18446744073709551615, which holds for a 64-bit size_t.
constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

// make sets the fields directly, so gate indices are never checked against n.
QuantumCircuit make(std::size_t n, std::vector<QuantumGate> gates) {
    QuantumCircuit c;
    c.num_qubits = n;
    c.gates = std::move(gates);
    return c;
}

// The message of the reader's error, or "" when the text was accepted.
std::string error_of(const std::expected<QuantumCircuit, Error>& result) {
    // A failure whose kind is not QasmParsingError is flagged with its debug form. The returned
    // message includes the "QASM parsing error: " prefix.
    if (result) return "";
    EXPECT_EQ(result.error().kind(), Error::Kind::QasmParsingError) << result.error().debug();
    return result.error().message();
}

// Redirects file descriptor 2 into a temporary file for its lifetime.
class StderrCapture {
public:
    // The original descriptor 2 is kept in saved_ before dup2 points 2 at the temporary file.
    // Everything written to 2, including output from code without stdio, then lands in the file.
    StderrCapture() {
        file_ = std::tmpfile();
        saved_ = ::dup(STDERR_FILENO);
        if (file_ == nullptr || saved_ < 0) throw std::runtime_error("cannot capture standard error");
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    // A copy would restore and close the same saved descriptor twice.
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // restore() does nothing after finish(), so the destructor may follow finish() and only closes
    // the file.
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }

    // Restores standard error and returns what was written to it.
    std::string finish() {
        // Standard error is restored first, so failures reported while reading go to the real
        // stream.
        restore();
        std::string text;
        char buffer[4096];
        ::lseek(::fileno(file_), 0, SEEK_SET);
        ssize_t got;
        while ((got = ::read(::fileno(file_), buffer, sizeof buffer)) > 0) text.append(buffer, got);
        return text;
    }

private:
    // saved_ is set to -1 once restored, so a second call neither calls dup2 nor closes again.
    void restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vostrel-qasm-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place, so pattern then holds the name of
        // the directory it created.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Errors are collected into ignored, so a cleanup failure cannot throw from the
        // destructor.
        fs::remove_all(path_, ignored);
    }
    // An empty name gives the directory path with a trailing separator, which the error tests use
    // to name a directory.
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

std::string read_file(const std::string& path) {
    // Binary mode keeps CR and LF bytes exactly as written, so contents compare byte for byte.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// ---------------------------------------------------------------------------
// Writer

TEST(QasmWriter, EmptyCircuit) {
    // The header is always three lines with no final line feed, and a register of 0 qubits is
    // written as [0].
    EXPECT_EQ(parser::to_qasm_str(make(3, {}), "q"), "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[3];");
    EXPECT_EQ(make(0, {}).to_qasm_str("reg_1"), "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg reg_1[0];");
}

TEST(QasmWriter, OneLinePerGateWithoutFinalLineFeed) {
    // The register holds kMax qubits, so every index is within range, and the size is written in
    // full decimal.
    const QuantumCircuit c = make(kMax, {QuantumGate::H(0), QuantumGate::CX(0, 1), QuantumGate::SqrtXdg(5),
                                         QuantumGate::CCX(7, 2, kMax), QuantumGate::Swap(3, 3)});
    EXPECT_EQ(c.to_qasm_str("r"),
              "OPENQASM 2.0;\n"
              "include \"qelib1.inc\";\n"
              "qreg r[18446744073709551615];\n"
              "h r[0];\n"
              "cx r[0], r[1];\n"
              "sxdg r[5];\n"
              "ccx r[7], r[2], r[18446744073709551615];\n"
              "swap r[3], r[3];");
    // The register name is copied without any test.
    EXPECT_EQ(make(2, {QuantumGate::T(1)}).to_qasm_str(""), "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg [2];\nt [1];");
}

// ---------------------------------------------------------------------------
// Reader: one line at a time

struct LineCase {
    std::string line;
    // Without a qreg of its own the line is followed by "qreg r[9];".
    bool declares;
    std::size_t num_qubits;
    std::vector<QuantumGate> gates;
    bool refused;  // "Unrecognized or malformed line: " and the line
};

// The next two strings are the reasons the reader puts in parentheses after a bad number.
constexpr const char* kUnrecognized = "Unrecognized or malformed line: ";
constexpr const char* kInvalidDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";

// These helpers build the reader's texts without the "QASM parsing error: " prefix, which the
// callers add.
std::string unrecognized(std::string_view line) { return kUnrecognized + std::string(line); }
std::string bad_index(std::string_view line, const char* reason) {
    return "Invalid qubit index in line: '" + std::string(line) + "' (" + reason + ")";
}
std::string bad_size(std::string_view line, const char* reason) {
    return "Invalid qreg size in line: '" + std::string(line) + "' (" + reason + ")";
}

// From the cases: a line yields at most one statement. A qreg on the line wins over gates, and
// three-qubit matches win over two-qubit, which win over one-qubit. Otherwise the leftmost
// statement is taken.
TEST(QasmReader, SingleLines) {
    using G = QuantumGate;
    // (line, declares a register, qubits, gates, refused as unrecognized)
    const std::vector<LineCase> cases = {
        // The reference lines.
        {"h q[0]; x q[1];", false, 9, {G::H(0)}, false},
        {"h q[0]; cx q[0], q[1];", false, 9, {G::CX(0, 1)}, false},
        {"h q[0]; qreg q[2];", true, 2, {}, false},
        {"cx q[0],q[1];", false, 9, {G::CX(0, 1)}, false},
        {"cx q[0] , q[1];", false, 0, {}, true},
        {"h q [0];", false, 0, {}, true},
        {"h q[ 0];", false, 0, {}, true},
        {"h q[0]", false, 0, {}, true},
        {"qreg q [ 3 ] ;", true, 3, {}, false},
        {"H q[0];", false, 0, {}, true},
        {"creg c[2];", false, 0, {}, true},
        {"barrier q[0],q[1];", false, 0, {}, true},
        {"u1(0.5) q[0];", false, 0, {}, true},
        {"openqasm 2.0;", false, 0, {}, true},
        {"qreg q[0];", true, 0, {}, false},
        // Every gate name.
        {"y q[3];", false, 9, {G::Y(3)}, false},
        {"z q[3];", false, 9, {G::Z(3)}, false},
        {"s q[3];", false, 9, {G::S(3)}, false},
        {"sdg q[3];", false, 9, {G::Sdg(3)}, false},
        {"sx q[3];", false, 9, {G::SqrtX(3)}, false},
        {"sxdg q[3];", false, 9, {G::SqrtXdg(3)}, false},
        {"t q[3];", false, 9, {G::T(3)}, false},
        {"tdg q[3];", false, 9, {G::Tdg(3)}, false},
        {"cz q[4], q[1];", false, 9, {G::CZ(4, 1)}, false},
        {"swap q[4], q[1];", false, 9, {G::Swap(4, 1)}, false},
        {"ccx q[7], q[2], q[9];", false, 9, {G::CCX(7, 2, 9)}, false},
        // Three-qubit statements first, then two-qubit, then one-qubit.
        {"x q[1]; cz q[0], q[1]; ccx q[0], q[1], q[2];", false, 9, {G::CCX(0, 1, 2)}, false},
        {"x q[1]; swap q[2], q[3]; cz q[0], q[1];", false, 9, {G::Swap(2, 3)}, false},
        // Only the leftmost match of each pattern is looked at.
        {"foo q[0], q[1], q[2]; ccx q[3], q[4], q[5];", false, 0, {}, true},
        {"foo q[0], q[1]; x q[5];", false, 9, {G::X(5)}, false},
        {"ccx q[0], q[1];", false, 0, {}, true},
        {"cx q[0], q[1], q[2];", false, 0, {}, true},
        {"h q[0], q[1];", false, 0, {}, true},
        // The gate name is a whole run of [a-z_]; a run is not cut short.
        {"xh q[0];", false, 0, {}, true},
        {"_h q[0];", false, 0, {}, true},
        {"sx_ q[0];", false, 0, {}, true},
        {"Xh q[0];", false, 9, {G::H(0)}, false},
        {"1h q[0];", false, 9, {G::H(0)}, false},
        {"reg9 q[1];", false, 0, {}, true},
        // Register names: a letter, then letters, digits or underscores.
        {"h Q_1[3];", false, 9, {G::H(3)}, false},
        {"h _q[0];", false, 0, {}, true},
        {"h 1q[0];", false, 0, {}, true},
        {"cx a[1], b_2[2];", false, 9, {G::CX(1, 2)}, false},
        {"qreg 1q[2];", true, 0, {}, true},
        {"qreg [2];", true, 0, {}, true},
        // Text around the statement is ignored; spaces before ; are fine.
        {"h q[0]; // comment", false, 9, {G::H(0)}, false},
        {"garbage h q[4];", false, 9, {G::H(4)}, false},
        {"h q[0];x q[1];", false, 9, {G::H(0)}, false},
        {"h q[0]   ;", false, 9, {G::H(0)}, false},
        {"cx q[0],\tq[1]\t;", false, 9, {G::CX(0, 1)}, false},
        {"qreg q[2]; qreg r[3];", true, 2, {}, false},
        {"qreg\tq\t[\t4\t]\t;", true, 4, {}, false},
        {"h q[0]; qreg q[3]", false, 9, {G::H(0)}, false},
        // Skipped lines.
        {"// h q[0];", false, 9, {}, false},
        {"OPENQASM 3.0;", false, 9, {}, false},
        {"OPENQASMx h q[0];", false, 9, {}, false},
        {"include \"other.inc\";", false, 9, {}, false},
        {"includes h q[0];", false, 9, {}, false},
        {"   ", false, 9, {}, false},
        // Numbers: leading zeros, the machine-word limit.
        {"h q[000000000000000000000000007];", false, 9, {G::H(7)}, false},
        {"h q[18446744073709551615];", false, 9, {G::H(kMax)}, false},
        {"qreg q[18446744073709551615];", true, kMax, {}, false},
        {"h q[7];", false, 9, {G::H(7)}, false},
        // NUL is an ordinary character.
        {std::string("\0h q[0];\0", 9), false, 9, {G::H(0)}, false},
    };
    for (const LineCase& c : cases) {
        const std::string& line = c.line;
        SCOPED_TRACE(::testing::PrintToString(line));
        // Lines without a declaration get "qreg r[9];" after them, so 9 qubits shows the count
        // came from the added line.
        const std::string text = c.declares ? line : line + "\nqreg r[9];";
        const auto result = parser::from_qasm_str(text);
        if (c.refused) {
            // A refused line ends the reading before the added declaration is seen, and the error
            // quotes the line as given.
            EXPECT_EQ(error_of(result), "QASM parsing error: " + unrecognized(line));
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(result->num_qubits, c.num_qubits);
            EXPECT_EQ(result->gates, c.gates);
        }
    }
}

// Digits of other scripts still match the index pattern, so they fail as numbers rather than as
// unknown lines. Numeric characters outside that class, and signs, do not match at all. Within one
// number the first failure from the left wins: twenty nines overflow before the Arabic-Indic three
// is reached, while the nineteen-digit 1844674407370955161 still fits.
TEST(QasmReader, NumbersReadLeftToRight) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"h q[18446744073709551616];", bad_index("h q[18446744073709551616];", kTooLarge)},
        {"h q[99999999999999999999999999999];", bad_index("h q[99999999999999999999999999999];", kTooLarge)},
        {"h q[\u0663];", bad_index("h q[\u0663];", kInvalidDigit)},            // Arabic-Indic three
        {"h q[1\u0966];", bad_index("h q[1\u0966];", kInvalidDigit)},          // Devanagari zero
        {"h q[\uFF11];", bad_index("h q[\uFF11];", kInvalidDigit)},            // fullwidth one
        {"h q[\U0001D7CE];", bad_index("h q[\U0001D7CE];", kInvalidDigit)},    // mathematical bold zero
        {"h q[\U00011F51];", bad_index("h q[\U00011F51];", kInvalidDigit)},    // Kawi one
        {"h q[\U0001E4F1];", bad_index("h q[\U0001E4F1];", kInvalidDigit)},    // Nag Mundari one
        {"h q[\U0001FBF5];", bad_index("h q[\U0001FBF5];", kInvalidDigit)},    // segmented five
        // The first failure from the left decides.
        {"h q[99999999999999999999\u0663];", bad_index("h q[99999999999999999999\u0663];", kTooLarge)},
        {"h q[\u066399999999999999999999];", bad_index("h q[\u066399999999999999999999];", kInvalidDigit)},
        {"h q[1844674407370955161\u0663];", bad_index("h q[1844674407370955161\u0663];", kInvalidDigit)},
        {"h q[18446744073709551616\u0663];", bad_index("h q[18446744073709551616\u0663];", kTooLarge)},
        // Indices are read in order: the first bad one decides.
        {"cx q[\u0663], q[18446744073709551616];", bad_index("cx q[\u0663], q[18446744073709551616];", kInvalidDigit)},
        {"cx q[18446744073709551616], q[\u0663];", bad_index("cx q[18446744073709551616], q[\u0663];", kTooLarge)},
        {"ccx q[1], q[2], q[\u0663];", bad_index("ccx q[1], q[2], q[\u0663];", kInvalidDigit)},
        // qreg sizes.
        {"qreg q[18446744073709551616];", bad_size("qreg q[18446744073709551616];", kTooLarge)},
        {"qreg q[\u0663];", bad_size("qreg q[\u0663];", kInvalidDigit)},
        // Numeric characters that are not decimal digits do not match at all.
        {"h q[\u00B2];", unrecognized("h q[\u00B2];")},   // superscript two
        {"h q[\u216B];", unrecognized("h q[\u216B];")},   // Roman numeral twelve
        {"h q[\u2460];", unrecognized("h q[\u2460];")},   // circled one
        {"h q[\u00BD];", unrecognized("h q[\u00BD];")},   // one half
        {"h q[-1];", unrecognized("h q[-1];")},
        {"h q[+1];", unrecognized("h q[+1];")},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        // "qreg q[2];" comes after the line, so a failure can only come from the line itself.
        EXPECT_EQ(error_of(parser::from_qasm_str(line + "\nqreg q[2];")), "QASM parsing error: " + message);
    }
    // Digits of other scripts are accepted by the size pattern too, so the
    // failure names the size rather than an unknown line.
    ASSERT_TRUE(parser::from_qasm_str("qreg q[0000000000000000000000000000000000000002];").has_value());
}

// An independent oracle for the number reader: std::from_chars on the ASCII
// prefix before the first other digit.
TEST(QasmReader, NumbersAgainstFromChars) {
    // These are decimal digits outside ASCII, which the reader must reject as invalid digits.
    const std::vector<std::string> other_digits = {"\u0660", "\u06F5", "\u0967", "\uFF19", "\U0001D7FF",
                                                   "\U00016A60", "\u1C59"};
    // A fixed seed draws the same 3000 lines on every run, so a failure repeats.
    std::mt19937_64 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string digits;
        std::string ascii_prefix;
        bool other_seen = false;
        const int length = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < length; ++i) {
            // About one in twelve positions draws a non-ASCII digit. After the first such digit,
            // later ASCII digits stay out of ascii_prefix, since the reader stops there.
            if (rng() % 12 == 0) {
                digits += other_digits[rng() % other_digits.size()];
                other_seen = true;
            } else {
                const char d = static_cast<char>('0' + rng() % 10);
                digits += d;
                if (!other_seen) ascii_prefix += d;
            }
        }
        std::string expected_reason;
        std::uint64_t value = 0;
        // An empty prefix, with the other digit first, fails from_chars with invalid_argument.
        // other_seen is then true, so the expected reason is still the invalid digit.
        const auto parsed = std::from_chars(ascii_prefix.data(), ascii_prefix.data() + ascii_prefix.size(), value);
        // Overflow is checked first because it happens inside the prefix, to the left of any other
        // digit.
        if (parsed.ec == std::errc::result_out_of_range) {
            expected_reason = kTooLarge;
        } else if (other_seen) {
            expected_reason = kInvalidDigit;
        }
        const std::string line = "sx q[" + digits + "];";
        SCOPED_TRACE(line);
        const auto result = parser::from_qasm_str("qreg q[1];\n" + line);
        // With no reason the string was plain ASCII digits that fit, and from_chars has put its
        // value in value.
        if (expected_reason.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(result->gates, std::vector{QuantumGate::SqrtX(value)});
        } else {
            EXPECT_EQ(error_of(result), "QASM parsing error: " + bad_index(line, expected_reason.c_str()));
        }
    }
}

TEST(QasmReader, UnicodeWhiteSpace) {
    // Every White_Space character, between tokens and around the line.
    const std::vector<std::string> spaces = {
        "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
        "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
        "\u3000"};
    for (const std::string& ws : spaces) {
        SCOPED_TRACE(::testing::PrintToString(ws));
        // A line feed would split the statement across lines, so it is left out.
        if (ws == "\n") continue;  // ends the line
        {
            // The white space sits in every gap and at both ends of each line, including the
            // comment line, so it must be both trimmed and accepted between tokens.
            const auto result = parser::from_qasm_str(ws + "qreg" + ws + "q" + ws + "[" + ws + "2" + ws + "]" + ws +
                                                      ";" + ws + "\n" + ws + "cx" + ws + "q[0]," + ws + "q[1]" + ws +
                                                      ";" + ws + "\n" + ws + "// comment" + ws);
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(result->num_qubits, 2u);
            EXPECT_EQ(result->gates, std::vector{QuantumGate::CX(0, 1)});
        }
        // White space between the gate name and the register is also accepted on a one-qubit line.
        const auto gate = parser::from_qasm_str("qreg q[1];\nh" + ws + "q[0];");
        ASSERT_TRUE(gate.has_value()) << gate.error().message();
        EXPECT_EQ(gate->gates, std::vector{QuantumGate::H(0)});
    }
    // Characters that look like space but are not White_Space: neither
    // trimmed nor matched.
    const std::vector<std::string> not_spaces = {"\u180E", "\u200B", "\u2060", "\uFEFF", "\x1C", "\x1F",
                                                 std::string(1, '\0')};
    for (const std::string& other : not_spaces) {
        SCOPED_TRACE(::testing::PrintToString(other));
        const std::string line = "h" + other + "q[0];";
        EXPECT_EQ(error_of(parser::from_qasm_str("qreg q[1];\n" + line)), "QASM parsing error: " + unrecognized(line));
        // The "  " and "\t" outside padded are trimmed, so the quoted line keeps only the
        // look-alike characters.
        const std::string padded = other + "x q[1]" + other;
        EXPECT_EQ(error_of(parser::from_qasm_str("qreg q[1];\n  " + padded + "\t")),
                  "QASM parsing error: " + unrecognized(padded));
    }
}

TEST(QasmReader, MessagesQuoteTheTrimmedLine) {
    EXPECT_EQ(error_of(parser::from_qasm_str("qreg q[2];\n \u3000\tbogus line\u00A0 \r\n")),
              "QASM parsing error: Unrecognized or malformed line: bogus line");
    EXPECT_EQ(error_of(parser::from_qasm_str("\u2028 qreg q[18446744073709551616]; \u2029")),
              "QASM parsing error: Invalid qreg size in line: 'qreg q[18446744073709551616];' "
              "(number too large to fit in target type)");
}

TEST(QasmReader, WholeTexts) {
    struct Case {
        std::string text;
        std::optional<QuantumCircuit> circuit;
        std::string error;  // after "QASM parsing error: "
    };
    // A header without a qreg still fails with "declaration not found", since the header lines are
    // skipped.
    const std::string header = "OPENQASM 2.0;\ninclude \"qelib1.inc\";\n";
    const std::vector<Case> cases = {
        {"OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[3];", make(3, {}), ""},
        {"", std::nullopt, "qreg declaration not found in QASM string."},
        {"\n\n", std::nullopt, "qreg declaration not found in QASM string."},
        {header + "h q[0];", std::nullopt, "qreg declaration not found in QASM string."},
        {"qreg q[2];\nqreg r[3];", std::nullopt, "Multiple qreg declarations are not supported."},
        // The second declaration fails before its size is read.
        {"qreg q[2];\nqreg r[18446744073709551616];", std::nullopt, "Multiple qreg declarations are not supported."},
        // The first failing line ends the reading.
        {"qreg q[2];\nfoo;\nqreg q[3];", std::nullopt, "Unrecognized or malformed line: foo;"},
        {"h q[\u0663];\nfoo;", std::nullopt, "Invalid qubit index in line: 'h q[\u0663];' (invalid digit found in string)"},
        // Gates may come before or after the declaration and name any qubit.
        {"qreg q[2];\nh q[7];", make(2, {QuantumGate::H(7)}), ""},
        {"h q[7];\nqreg q[2];\ncx r[5], s[6];", make(2, {QuantumGate::H(7), QuantumGate::CX(5, 6)}), ""},
        // CR LF reads as LF; a lone CR does not end a line.
        {"OPENQASM 2.0;\r\ninclude \"qelib1.inc\";\r\nqreg q[2];\r\nh q[0];\r\ncx q[0], q[1];\r\n",
         make(2, {QuantumGate::H(0), QuantumGate::CX(0, 1)}), ""},
        {"qreg q[2];\rh q[0];", make(2, {}), ""},
        {"qreg q[2];\r\r\nh q[1];\r", make(2, {QuantumGate::H(1)}), ""},
        // A final line without line feed counts; blank lines are skipped.
        {"qreg q[1];\n\n\nx q[0];", make(1, {QuantumGate::X(0)}), ""},
        // A byte-order mark is not white space.
        {"\uFEFFOPENQASM 2.0;\nqreg q[1];", std::nullopt, "Unrecognized or malformed line: \uFEFFOPENQASM 2.0;"},
        // Register names that the reader refuses are written without complaint.
        {make(2, {}).to_qasm_str("1q"), std::nullopt, "Unrecognized or malformed line: qreg 1q[2];"},
        {make(2, {}).to_qasm_str(""), std::nullopt, "Unrecognized or malformed line: qreg [2];"},
    };
    // This goes through QuantumCircuit::from_qasm_str rather than the parser namespace, so both
    // must behave alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        const auto result = QuantumCircuit::from_qasm_str(c.text);
        if (c.circuit) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(result->num_qubits, c.circuit->num_qubits);
            EXPECT_EQ(result->gates, c.circuit->gates);
        } else {
            EXPECT_EQ(error_of(result), "QASM parsing error: " + c.error);
        }
    }
}

TEST(QasmReader, InvalidUtf8TextIsRefused) {
    // From text the UTF-8 failure carries no file context, unlike the file reader's wrapped
    // message.
    EXPECT_EQ(error_of(parser::from_qasm_str("qreg q[1];\nh q[0]; \xff")),
              "QASM parsing error: stream did not contain valid UTF-8");
}

// ---------------------------------------------------------------------------
// Round trips

QuantumCircuit random_circuit(std::mt19937_64& rng) {
    // Indices come from four bands: 0 to 3, so equal indices are common; below 1000; within 2 of
    // kMax; and any 64-bit value. Both the largest numbers and repeats get written and read back.
    auto index = [&]() -> std::size_t {
        switch (rng() % 4) {
            case 0: return rng() % 4;
            case 1: return rng() % 1000;
            case 2: return kMax - rng() % 3;
            default: return rng();
        }
    };
    QuantumCircuit c;
    // The register size is drawn the same way, so gates often name qubits above it, which the
    // writer and reader both allow.
    c.num_qubits = index();
    const std::size_t count = rng() % 40;
    for (std::size_t g = 0; g < count; ++g) {
        // Each of the 14 kinds gets one case, and default takes 13, which is CCX.
        switch (rng() % 14) {
            case 0: c.apply_h(index()); break;
            case 1: c.apply_x(index()); break;
            case 2: c.apply_y(index()); break;
            case 3: c.apply_z(index()); break;
            case 4: c.apply_s(index()); break;
            case 5: c.apply_sdg(index()); break;
            case 6: c.apply_sqrt_x(index()); break;
            case 7: c.apply_sqrt_xdg(index()); break;
            case 8: c.apply_cx(index(), index()); break;
            case 9: c.apply_cz(index(), index()); break;
            case 10: c.apply_swap(index(), index()); break;
            case 11: c.apply_t(index()); break;
            case 12: c.apply_tdg(index()); break;
            default: c.apply_ccx(index(), index(), index()); break;
        }
    }
    return c;
}

TEST(QasmRoundTrip, RandomCircuitsThroughText) {
    // Names include words the reader treats specially, such as qreg, measure and h, and each round
    // trip must still recover every gate.
    const std::vector<std::string> names = {"q", "Q", "reg_1", "a_b_9", "x__", "ZZZ", "qreg", "measure", "h"};
    std::mt19937_64 rng(2024);
    // After 400 rounds each kind must have been drawn at least once, so the round trip covers all
    // 14.
    std::vector<bool> kinds_seen(14, false);
    for (int round = 0; round < 400; ++round) {
        const QuantumCircuit c = random_circuit(rng);
        for (const QuantumGate& g : c.gates) kinds_seen[static_cast<int>(g.kind())] = true;
        const std::string& name = names[round % names.size()];
        const std::string text = c.to_qasm_str(name);
        const auto back = QuantumCircuit::from_qasm_str(text);
        ASSERT_TRUE(back.has_value()) << back.error().message() << "\n" << text;
        EXPECT_EQ(back->num_qubits, c.num_qubits);
        EXPECT_EQ(back->gates, c.gates);
        // CR LF line ends read the same.
        std::string crlf;
        // Every LF becomes CR LF. The extra "\r\n" at the end adds a blank last line, which must
        // be skipped.
        for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        const auto back_crlf = QuantumCircuit::from_qasm_str(crlf + "\r\n");
        ASSERT_TRUE(back_crlf.has_value());
        EXPECT_EQ(back_crlf->gates, c.gates);
    }
    for (int k = 0; k < 14; ++k) EXPECT_TRUE(kinds_seen[k]) << "kind " << k << " never drawn";
}

TEST(QasmRoundTrip, RandomCircuitsThroughFiles) {
    TempDir dir;
    std::mt19937_64 rng(99);
    for (int round = 0; round < 30; ++round) {
        const QuantumCircuit c = random_circuit(rng);
        // Only three file names cycle, so most writes replace an existing file and rely on
        // truncation.
        const std::string path = dir.file(std::to_string(round % 3) + ".qasm");
        ASSERT_TRUE(parser::to_qasm_file(c, path, "reg").has_value());
        // The file must hold exactly to_qasm_str's text, with no added final line feed.
        EXPECT_EQ(read_file(path), c.to_qasm_str("reg"));
        const auto back = parser::from_qasm_file(path);
        ASSERT_TRUE(back.has_value()) << back.error().message();
        EXPECT_EQ(back->num_qubits, c.num_qubits);
        EXPECT_EQ(back->gates, c.gates);
    }
}

// ---------------------------------------------------------------------------
// The `measure` warning on file descriptor 2

std::string warning(std::size_t line) {
    // Line numbers count from 1 over every line of the text, including blank and comment lines.
    return "[Warning] Line " + std::to_string(line) + ": `measure` operation is ignored by the parser.\n";
}

// Each warning is written as its line is read. "measures" and "  measure" warn too, since only the
// start of the trimmed line counts. A qreg on a measure line is taken instead, with no warning.
TEST(QasmMeasureWarning, WrittenToFileDescriptor2WithLineNumbers) {
    struct Case {
        std::string text;
        std::string warnings;
        std::size_t num_qubits;
        std::vector<QuantumGate> gates;
        std::string error;
    };
    const std::vector<Case> cases = {
        // Blank and comment lines count.
        {"OPENQASM 2.0;\n\n// c\nqreg q[1];\nmeasure q[0] -> c[0];\nh q[0];", warning(5), 1, {QuantumGate::H(0)}, ""},
        {"qreg q[2];\r\nmeasure q[0] -> c[0];\r\n\r\n  measure q[1] -> c[1];\r\nmeasures\r\n",
         warning(2) + warning(4) + warning(5), 2, {}, ""},
        // A qreg statement on a measure line wins.
        {"measure q[0]; qreg q[5];", "", 5, {}, ""},
        // The warnings before a failing line stay written.
        {"measure\nqreg q[1];\nmeasure\nnope", warning(1) + warning(3), 0, {}, "Unrecognized or malformed line: nope"},
        // Not at the start of the line: an ordinary unknown line.
        {"qreg q[1];\nx measure", "", 0, {}, "Unrecognized or malformed line: x measure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        // A new capture per case keeps each case's warnings apart. finish() runs before any check,
        // so failures print to the real stream.
        StderrCapture capture;
        const auto result = parser::from_qasm_str(c.text);
        const std::string written = capture.finish();
        EXPECT_EQ(written, c.warnings);
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(result->num_qubits, c.num_qubits);
            EXPECT_EQ(result->gates, c.gates);
        } else {
            EXPECT_EQ(error_of(result), "QASM parsing error: " + c.error);
        }
    }
}

// With descriptor 2 closed, the warning is lost but the reading goes on and the later gate is
// still returned.
TEST(QasmMeasureWarning, ClosedStandardErrorDropsTheWarning) {
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::close(STDERR_FILENO);
    const auto result = parser::from_qasm_str("qreg q[1];\nmeasure q[0] -> c[0];\nx q[0];");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->gates, std::vector{QuantumGate::X(0)});
}

// /dev/full makes every write fail with ENOSPC. The reader then throws vostrel::Panic instead of
// dropping the warning.
TEST(QasmMeasureWarning, OtherWriteFailuresStop) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "/dev/full is not available";
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(full, STDERR_FILENO);
    std::string stop;
    try {
        (void)parser::from_qasm_str("qreg q[1];\nmeasure q[0] -> c[0];");
    } catch (const vostrel::Panic& panic) {
        stop = panic.message();
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(full);
    // If no Panic was thrown, stop stays empty and this check fails.
    EXPECT_EQ(stop, "failed printing to stderr: No space left on device (os error 28)");
}

// ---------------------------------------------------------------------------
// Files

TEST(QasmFiles, WriterCreatesAndTruncates) {
    // The big circuit is written first, so the second, shorter write would leave old bytes behind
    // if the file were not truncated.
    TempDir dir;
    const std::string path = dir.file("out.qasm");
    const QuantumCircuit big = make(3, {QuantumGate::H(0), QuantumGate::CX(0, 1), QuantumGate::CCX(0, 1, 2)});
    const QuantumCircuit small = make(1, {});
    ASSERT_TRUE(parser::to_qasm_file(big, path, "q").has_value());
    EXPECT_EQ(read_file(path), big.to_qasm_str("q"));
    ASSERT_TRUE(parser::to_qasm_file(small, path, "q").has_value());
    EXPECT_EQ(read_file(path), "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[1];");
}

TEST(QasmFiles, WriterCreatesWithMode0666BeforeUmask) {
    TempDir dir;
    // The file is created with mode 0666 and the umask takes bits away: 022 gives 0644 and 077
    // gives 0600.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        const std::string path = dir.file("mode" + std::to_string(mask));
        const mode_t old = ::umask(mask);
        const auto written = parser::to_qasm_file(make(1, {}), path, "q");
        ::umask(old);
        ASSERT_TRUE(written.has_value());
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    }
}

TEST(QasmFiles, WriterErrors) {
    TempDir dir;
    const QuantumCircuit c = make(1, {QuantumGate::H(0)});
    struct Case {
        std::string path;
        std::string message;
    };
    // A missing parent and an empty path give ENOENT, and a path ending in a separator gives
    // EISDIR. A path containing NUL is refused with its own message.
    const std::vector<Case> cases = {
        {dir.file("missing/out.qasm"), "IO error: No such file or directory (os error 2)"},
        {dir.file(""), "IO error: Is a directory (os error 21)"},
        {dir.file("a") + std::string(1, '\0') + "b", "IO error: file name contained an unexpected NUL byte"},
        {std::string(1, '\0'), "IO error: file name contained an unexpected NUL byte"},
        {"", "IO error: No such file or directory (os error 2)"},
    };
    for (const Case& c2 : cases) {
        SCOPED_TRACE(::testing::PrintToString(c2.path));
        const auto result = parser::to_qasm_file(c, c2.path, "q");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), Error::Kind::Io);
        EXPECT_EQ(result.error().message(), c2.message);
    }
    // No file is made for a path with NUL: nothing named "a" appears.
    EXPECT_FALSE(fs::exists(dir.file("a")));

    // Here a failed write is returned as an Io error, while the same ENOSPC on standard error
    // stops the reader.
    if (::access("/dev/full", W_OK) == 0) {
        const auto full = parser::to_qasm_file(c, "/dev/full", "q");
        ASSERT_FALSE(full.has_value());
        EXPECT_EQ(full.error().message(), "IO error: No space left on device (os error 28)");
    }
}

// Failures to open or read the file are wrapped as "Failed to read file '<path>': " with the
// system text. The path is quoted whole, NUL included.
TEST(QasmFiles, ReaderErrors) {
    TempDir dir;
    write_file(dir.file("bad_line.qasm"), "qreg q[1];\nfoo");
    write_file(dir.file("no_qreg.qasm"), "");
    struct Case {
        std::string path;
        std::string message;
    };
    const std::string missing = dir.file("missing.qasm");
    const std::string nul_path = dir.file("a") + std::string(1, '\0') + "b";
    const std::vector<Case> cases = {
        {missing, "QASM parsing error: Failed to read file '" + missing + "': No such file or directory (os error 2)"},
        {dir.file("none/x.qasm"),
         "QASM parsing error: Failed to read file '" + dir.file("none/x.qasm") + "': No such file or directory (os error 2)"},
        {dir.file(""), "QASM parsing error: Failed to read file '" + dir.file("") + "': Is a directory (os error 21)"},
        {nul_path,
         "QASM parsing error: Failed to read file '" + nul_path + "': file name contained an unexpected NUL byte"},
        // The reader's own messages are not wrapped further.
        {dir.file("bad_line.qasm"), "QASM parsing error: Unrecognized or malformed line: foo"},
        {dir.file("no_qreg.qasm"), "QASM parsing error: qreg declaration not found in QASM string."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        EXPECT_EQ(error_of(parser::from_qasm_file(c.path)), c.message);
    }
}

// Overlong forms, surrogates, values above U+10FFFF, lone continuation bytes and truncated
// sequences fail the whole read. Boundary values just inside the valid ranges pass.
TEST(QasmFiles, ReaderValidatesUtf8Strictly) {
    TempDir dir;
    const std::string path = dir.file("text.qasm");
    const std::string invalid = "QASM parsing error: Failed to read file '" + path + "': stream did not contain valid UTF-8";
    struct Case {
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"\xff", false},
        {"\x80", false},                  // lone continuation byte
        {"\xc0\x80", false},              // overlong NUL
        {"\xc1\xbf", false},              // overlong
        {"\xe0\x80\x80", false},          // overlong three-byte
        {"\xf0\x80\x80\x80", false},      // overlong four-byte
        {"\xed\xa0\x80", false},          // surrogate U+D800
        {"\xed\xbf\xbf", false},          // surrogate U+DFFF
        {"\xf4\x90\x80\x80", false},      // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xe2\x82", false},              // truncated
        {"\xc3", false},                  // truncated at the end of the file
        {"\xc3\xa9", true},               // U+00E9
        {"\xed\x9f\xbf", true},           // U+D7FF
        {"\xee\x80\x80", true},           // U+E000
        {"\xef\xbb\xbf", true},           // U+FEFF in a comment
        {"\xf0\x90\x80\x80", true},       // U+10000
        {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // The bytes sit in a comment line, so valid ones cannot change the parsed gates.
        write_file(path, "qreg q[1];\n// " + c.bytes + "\nh q[0];");
        const auto result = parser::from_qasm_file(path);
        if (c.valid) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(result->gates, std::vector{QuantumGate::H(0)});
        } else {
            EXPECT_EQ(error_of(result), invalid);
        }
    }
}

// ---------------------------------------------------------------------------
// Fuzz: random and mutated lines give a circuit or one of the reader's
// errors, the same through text and file, and accepted circuits survive a
// second round trip.

const char* const kReaderPrefixes[] = {
    "Multiple qreg declarations are not supported.",
    "Invalid qreg size in line: '",
    "Invalid qubit index in line: '",
    "Unrecognized or malformed line: ",
    "qreg declaration not found in QASM string.",
};

// An accepted circuit must survive being written with register q and read again. A refused text
// must give one of the reader's known messages.
void check_reader_result(const std::string& text, const std::expected<QuantumCircuit, Error>& result) {
    if (result) {
        const auto again = QuantumCircuit::from_qasm_str(result->to_qasm_str("q"));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->num_qubits, result->num_qubits);
        EXPECT_EQ(again->gates, result->gates);
        return;
    }
    ASSERT_EQ(result.error().kind(), Error::Kind::QasmParsingError);
    // text() is the carried text without the "QASM parsing error: " prefix, so the prefixes can be
    // matched directly.
    const std::string& message = result.error().text();
    bool known = false;
    for (const char* prefix : kReaderPrefixes) known = known || message.starts_with(prefix);
    EXPECT_TRUE(known) << message;
    // Quoted lines come from the text.
    if (message.starts_with(kUnrecognized)) {
        // The quoted line is the trimmed input line, so it must occur verbatim somewhere in the
        // text.
        EXPECT_NE(text.find(message.substr(std::string_view(kUnrecognized).size())), std::string::npos);
    }
    if (message.starts_with("Invalid ")) {
        EXPECT_TRUE(message.ends_with(std::string("(") + kInvalidDigit + ")") ||
                    message.ends_with(std::string("(") + kTooLarge + ")"))
            << message;
    }
}

std::string random_piece(std::mt19937_64& rng) {
    // The pieces are gate names, keywords, punctuation, White_Space and look-alike characters,
    // numbers at and past the 64-bit limit, non-ASCII digits and NUL. They are picked so random
    // joins hit the reader's edge cases.
    static const std::vector<std::string> pieces = {
        "h", "x", "y", "z", "s", "sdg", "sx", "sxdg", "t", "tdg", "cx", "cz", "swap", "ccx", "qreg", "measure",
        "OPENQASM", "include", "//", "creg", "H", "foo", "_", "q", "reg_1", "[", "]", ",", ";", " ", "  ", "\t",
        "\r", "\r\n", "\n", "\u00A0", "\u3000", "\u2028", "\u0085", "\u180E", "\u200B", "\uFEFF", "0", "1", "7",
        "42", "000", "18446744073709551615", "18446744073709551616", "99999999999999999999999", "\u0663",
        "\u0966", "\uFF11", "\U0001D7CE", "\U00011F51", "\u00B2", std::string(1, '\0'), "q[0]", "q[1]",
        "q[18446744073709551616]", "q[\u0663]", "->", "c[0]", "é", "\U0001F600"};
    return pieces[rng() % pieces.size()];
}

std::string random_code_point(std::mt19937_64& rng) {
    char32_t c;
    do {
        // Any value up to U+10FFFF is drawn, and surrogates are redrawn, since UTF-8 cannot encode
        // them.
        c = static_cast<char32_t>(rng() % 0x110000);
    } while (c >= 0xD800 && c <= 0xDFFF);
    return vostrel::test::encode_utf8(c);
}

std::string mutate(std::string text, std::mt19937_64& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // Drawing modulo size + 1 also allows an insertion at the very end. An empty text always
        // edits at position 0.
        const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        switch (rng() % 5) {
            case 0: text.insert(at, random_piece(rng)); break;
            case 1: text.insert(at, random_code_point(rng)); break;
            case 2:  // a raw byte, often breaking UTF-8
                text.insert(at, 1, static_cast<char>(rng() % 256));
                break;
            case 3:
                // Up to three bytes are removed. std::string::erase stops at the end of the text.
                if (at < text.size()) text.erase(at, 1 + rng() % 3);
                break;
            default:
                // Replacing a single byte with ASCII can split a multi-byte sequence and so make
                // the text invalid UTF-8.
                if (at < text.size()) text[at] = static_cast<char>(rng() % 128);
                break;
        }
    }
    return text;
}

TEST(QasmFuzz, RandomAndMutatedTexts) {
    TempDir dir;
    const std::string path = dir.file("fuzz.qasm");
    std::mt19937_64 rng(12345);
    // One capture covers the whole loop, so measure warnings from the random texts are kept off
    // the console and checked at the end.
    StderrCapture capture;  // measure warnings go here
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        if (round % 2 == 0) {
            const int lines = static_cast<int>(rng() % 6);
            for (int l = 0; l < lines; ++l) {
                const int count = static_cast<int>(rng() % 10);
                for (int p = 0; p < count; ++p) text += random_piece(rng);
                text += rng() % 3 == 0 ? "\r\n" : "\n";
            }
        } else {
            // The circuit gets its own generator seeded from one draw, so rng advances by one draw
            // however large the circuit is.
            std::mt19937_64 circuit_rng(rng());
            text = mutate(random_circuit(circuit_rng).to_qasm_str(round % 3 == 0 ? "q" : "reg_1"), rng);
        }
        SCOPED_TRACE(::testing::PrintToString(text));
        const auto from_text = parser::from_qasm_str(text);
        write_file(path, text);
        const auto from_file = parser::from_qasm_file(path);
        // The text reader reports bad UTF-8 with no file context, while the file reader wraps it
        // with the path. Such rounds are checked only for that.
        if (!from_text && from_text.error().text() == "stream did not contain valid UTF-8") {
            ASSERT_FALSE(from_file.has_value());
            EXPECT_EQ(from_file.error().text(),
                      "Failed to read file '" + path + "': stream did not contain valid UTF-8");
            continue;
        }
        check_reader_result(text, from_text);
        // The file reader returns exactly what the text reader returns.
        ASSERT_EQ(from_file.has_value(), from_text.has_value());
        if (from_text) {
            EXPECT_EQ(from_file->num_qubits, from_text->num_qubits);
            EXPECT_EQ(from_file->gates, from_text->gates);
        } else {
            // Errors compare by kind and text, so the file reader must not reword the reader's own
            // messages.
            EXPECT_EQ(from_file.error(), from_text.error());
        }
    }
    // Every captured line is a well-formed warning.
    std::istringstream warnings(capture.finish());
    std::string line;
    // Each warning ends in "\n", so getline yields one whole warning per line.
    while (std::getline(warnings, line)) {
        EXPECT_TRUE(line.starts_with("[Warning] Line ") &&
                    line.ends_with(": `measure` operation is ignored by the parser."))
            << line;
    }
}

TEST(QasmFuzz, LongLinesStayLinear) {
    // Searching a line costs time proportional to its length; long runs of
    // gate-name characters, white space and register names must not make it
    // quadratic.
    const std::size_t n = std::size_t{1} << 20;
    // Each line holds a semicolon, so that no pattern can give up early for
    // want of one.
    const std::vector<std::string> lines = {
        std::string(n, 'a') + ";",
        std::string(n, 'a') + " q[0] ;x",
        "h" + std::string(n, ' ') + "q;",
        "h " + std::string(n, 'q') + "[0] x;",
        "h q[" + std::string(n, '1') + "] x;",
        "qreg " + std::string(n, 'q') + " [1] x;",
        [&] {
            // Repeated "h q[0], " is an argument list that never closes into a statement, so
            // matching must run along the whole line.
            std::string s;
            while (s.size() < n) s += "h q[0], ";
            return s + ";";
        }(),
        [&] {
            std::string s;
            while (s.size() < n) s += "qreg q";
            return s + ";";
        }(),
    };
    for (const std::string& line : lines) {
        const auto result = parser::from_qasm_str("qreg q[1];\n" + line);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().text().starts_with(kUnrecognized) ||
                    result.error().text().starts_with("Invalid qubit index"));
    }
    // 2^20 letters before a real statement are skipped, and the gate after them is still found.
    const auto accepted = parser::from_qasm_str("qreg q[1];\n" + std::string(n, 'a') + " h q[3];");
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->gates, std::vector{QuantumGate::H(3)});
}

// ---------------------------------------------------------------------------
// Small stacks: the reader uses a fixed, small amount of the machine stack,
// whatever the length of a line, so that it reads on a 32 KiB stack exactly
// what it reads on the main thread.

// A reader's result in a form with ==.
using Read = std::expected<std::pair<std::size_t, std::vector<QuantumGate>>, Error>;

// On success only num_qubits and gates are copied, so two readings compare with the pair's ==.
Read comparable(const std::expected<QuantumCircuit, Error>& result) {
    if (!result) return std::unexpected(result.error());
    return std::pair{result->num_qubits, result->gates};
}

TEST(QasmReader, SmallStackReadsAsTheMainThread) {
    using G = QuantumGate;
    using vostrel::test::on_small_stack;
    const std::size_t n = std::size_t{1} << 20;
    const std::string name(n, 'r');
    std::string ideographic_spaces;
    // U+3000 takes three bytes in UTF-8, so 349525 copies give 1048575 bytes, about as long as n.
    for (std::size_t i = 0; i < n / 3; ++i) ideographic_spaces += "\u3000";
    std::mt19937_64 rng(7);
    struct Case {
        std::string text;
        std::optional<Read> expected;  // when known apart from the reader
    };
    // The first five texts have known results: runs of 2^20 spaces, zeros, tabs, ideographic
    // spaces or name characters inside a statement. The rest are compared only against the
    // main-thread result.
    const std::vector<Case> cases = {
        {"qreg q[1];", std::pair{std::size_t{1}, std::vector<G>{}}},
        {"qreg" + std::string(n, ' ') + "q [ " + std::string(n, '0') + "5 ] ;",
         std::pair{std::size_t{5}, std::vector<G>{}}},
        {"qreg " + name + "[3];\nccx " + name + "[0], " + name + "[1]," + ideographic_spaces + name + "[2];",
         std::pair{std::size_t{3}, std::vector{G::CCX(0, 1, 2)}}},
        {"qreg q[2];\ncx" + std::string(n, ' ') + "q[0]," + ideographic_spaces + "q[" + std::string(n, '0') + "1]" +
             std::string(n, '\t') + ";",
         std::pair{std::size_t{2}, std::vector{G::CX(0, 1)}}},
        {"qreg q[1];\n" + std::string(n, 'a') + " h q[0];" + std::string(n, 'z'),
         std::pair{std::size_t{1}, std::vector{G::H(0)}}},
        {"qreg q[1];\nfoo" + std::string(n, ' ') + "q[0];", std::nullopt},
        {"qreg q[1];\nh q[" + std::string(n, '9') + "];", std::nullopt},
        {random_circuit(rng).to_qasm_str("q"), std::nullopt},
        {random_circuit(rng).to_qasm_str(name), std::nullopt},
    };
    TempDir dir;
    const std::string path = dir.file("small-stack.qasm");
    for (const Case& c : cases) {
        // Only the first 40 characters are shown, since most texts run to millions of bytes.
        SCOPED_TRACE(c.text.substr(0, 40));
        const Read main = comparable(parser::from_qasm_str(c.text));
        if (c.expected) {
            EXPECT_TRUE(main == *c.expected);
        }
        // on_small_stack runs the reader on a 32 KiB stack, and its result must equal the one read
        // on the main thread.
        EXPECT_TRUE(on_small_stack([&] { return comparable(parser::from_qasm_str(c.text)); }) == main);
        write_file(path, c.text);
        // The file reader is held to the same stack limit and must give the same result as the
        // text reader.
        EXPECT_TRUE(on_small_stack([&] { return comparable(parser::from_qasm_file(path)); }) == main);
    }
}

}  // namespace
