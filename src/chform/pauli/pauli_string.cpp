// Parsing and printing of Pauli strings.
//
// Text is UTF-8.  Whitespace is the Unicode White_Space set, handled here by
// hand (trimming and splitting): PCRE2's UCP \s also takes U+180E, which is
// not White_Space, so no pattern is used for it.  The sparse-term pattern
// only needs the Unicode digit class, which PCRE2 gives in UCP mode
// (\d = \p{Nd}).  Under UCP caseless matching only x, y and z fold to X, Y
// and Z, so the pattern accepts exactly those six letters.

#define PCRE2_CODE_UNIT_WIDTH 8
#include "chform/pauli/pauli_string.hpp"

#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "panic.hpp"

namespace vostrel::chform::pauli {
namespace {

constexpr char kLetters[] = "IXYZ";

// One character of UTF-8 text: its code point and its length in bytes.  A
// byte that does not start a well-formed sequence counts as a character of
// its own, with no code point of any class used here.
struct Utf8Char {
    char32_t code;
    std::size_t length;
};

constexpr char32_t kInvalidCode = 0xFFFFFFFF;

Utf8Char decode(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1};
    // Sequence length, payload bits of the lead byte, smallest code point
    // that needs this length (shorter encodings are not well-formed).
    struct Form {
        std::size_t length;
        char32_t code;
        char32_t min;
    };
    Form form;
    if ((lead & 0xE0) == 0xC0) {
        form = {2, lead & 0x1Fu, 0x80};
    } else if ((lead & 0xF0) == 0xE0) {
        form = {3, lead & 0x0Fu, 0x800};
    } else if ((lead & 0xF8) == 0xF0) {
        form = {4, lead & 0x07u, 0x10000};
    } else {
        return {kInvalidCode, 1};
    }
    auto [length, code, min] = form;
    if (pos + length > text.size()) return {kInvalidCode, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return {kInvalidCode, 1};
        code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {kInvalidCode, 1};
    return {code, length};
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Calls `piece(begin, end)` for every maximal run of non-whitespace
// characters, as byte offsets into `text`.
template <typename F>
void for_each_piece(std::string_view text, F&& piece) {
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        const Utf8Char c = decode(text, pos);
        if (is_white_space(c.code)) {
            if (start != std::string_view::npos) piece(start, pos);
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = pos;
        }
        pos += c.length;
    }
    if (start != std::string_view::npos) piece(start, pos);
}

std::string_view trim(std::string_view text) {
    std::size_t begin = std::string_view::npos;
    std::size_t end = 0;
    for_each_piece(text, [&](std::size_t b, std::size_t e) {
        if (begin == std::string_view::npos) begin = b;
        end = e;
    });
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, end - begin);
}

// The sparse-term pattern, compiled once.  `$` matches only at the very end
// (never before a final line break), and text that is not well-formed UTF-8
// simply does not match.
class TermPattern {
public:
    TermPattern() {
        int error_code = 0;
        PCRE2_SIZE error_offset = 0;
        constexpr char kPattern[] = "^(?i)([XYZ])(\\d+)$";
        code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED,
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF,
                                  &error_code, &error_offset, nullptr));
        if (!code_) panic("failed to compile the sparse Pauli term pattern");
    }

    const pcre2_code* code() const { return code_.get(); }

private:
    struct Free {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };
    std::unique_ptr<pcre2_code, Free> code_;
};

const TermPattern& term_pattern() {
    static const TermPattern pattern;
    return pattern;
}

class MatchData {
public:
    explicit MatchData(const pcre2_code* code) : data_(pcre2_match_data_create_from_pattern(code, nullptr)) {
        if (!data_) panic("failed to allocate regular-expression match data");
    }
    ~MatchData() { pcre2_match_data_free(data_); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;

    pcre2_match_data* get() const { return data_; }

private:
    pcre2_match_data* data_;
};

std::expected<PauliString, Error> parse_sparse(std::string_view trimmed) {
    const pcre2_code* pattern = term_pattern().code();
    const MatchData match(pattern);
    std::vector<SparseTerm> terms;
    std::unordered_set<std::size_t> seen;
    std::optional<Error> error;

    for_each_piece(trimmed, [&](std::size_t begin, std::size_t end) {
        if (error) return;
        const std::string_view term = trimmed.substr(begin, end - begin);
        const int rc = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(term.data()), term.size(), 0, 0,
                                   match.get(), nullptr);
        if (rc < 3) {
            error = Error::pauli_string_parsing_error("invalid sparse Pauli term: '" + std::string(term) +
                                                      "' in string: '" + std::string(trimmed) + "'");
            return;
        }
        const PCRE2_SIZE* groups = pcre2_get_ovector_pointer(match.get());

        Pauli op;
        switch (term[groups[2]]) {
            case 'X': case 'x': op = Pauli::X; break;
            case 'Y': case 'y': op = Pauli::Y; break;
            case 'Z': case 'z': op = Pauli::Z; break;
            default: unreachable();
        }

        const std::string_view digits = term.substr(groups[4], groups[5] - groups[4]);
        std::uint64_t index = 0;
        for (const char d : digits) {
            if (d < '0' || d > '9' || __builtin_mul_overflow(index, std::uint64_t{10}, &index) ||
                __builtin_add_overflow(index, static_cast<std::uint64_t>(d - '0'), &index)) {
                error = Error::pauli_string_parsing_error("invalid qubit index: " + std::string(digits));
                return;
            }
        }

        if (!seen.insert(index).second) {
            error = Error::pauli_string_parsing_error("duplicate Pauli operator on qubit " + std::to_string(index) +
                                                      " in string: '" + std::string(trimmed) + "'");
            return;
        }
        terms.push_back({static_cast<std::size_t>(index), op});
    });

    if (error) return std::unexpected(std::move(*error));
    return PauliString(PauliString::Sparse{std::move(terms)});
}

std::expected<PauliString, Error> parse_dense(std::string_view trimmed) {
    std::vector<Pauli> codes;
    codes.reserve(trimmed.size());
    std::size_t position = 0;
    for (std::size_t pos = 0; pos < trimmed.size(); ++position) {
        const Utf8Char c = decode(trimmed, pos);
        switch (c.code) {
            case 'I': codes.push_back(Pauli::I); break;
            case 'X': codes.push_back(Pauli::X); break;
            case 'Y': codes.push_back(Pauli::Y); break;
            case 'Z': codes.push_back(Pauli::Z); break;
            default:
                return std::unexpected(Error::pauli_string_parsing_error(
                    "invalid character '" + std::string(trimmed.substr(pos, c.length)) + "' at position " +
                    std::to_string(position) + " in dense PauliString"));
        }
        pos += c.length;
    }
    std::reverse(codes.begin(), codes.end());
    return PauliString(PauliString::Dense{std::move(codes)});
}

}  // namespace

std::expected<PauliString, Error> PauliString::from_str(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty() || trimmed == "I" || trimmed == "i") return PauliString(Sparse{});
    if (std::any_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return parse_sparse(trimmed);
    }
    return parse_dense(trimmed);
}

bool PauliString::is_identity() const {
    if (const Sparse* s = sparse()) return s->terms.empty();
    const Dense& d = std::get<Dense>(value_);
    return std::all_of(d.codes.begin(), d.codes.end(), [](Pauli p) { return p == Pauli::I; });
}

std::string PauliString::to_string() const {
    if (const Sparse* s = sparse()) {
        if (s->terms.empty()) return "I";
        std::string out;
        for (const SparseTerm& term : s->terms) {
            if (!out.empty()) out += ' ';
            out += kLetters[static_cast<std::size_t>(term.op)];
            out += std::to_string(term.qubit);
        }
        return out;
    }
    const Dense& d = std::get<Dense>(value_);
    if (d.codes.empty()) return "I";
    std::string out;
    out.reserve(d.codes.size());
    for (auto it = d.codes.rbegin(); it != d.codes.rend(); ++it) out += kLetters[static_cast<std::size_t>(*it)];
    return out;
}

}  // namespace vostrel::chform::pauli
