// Parsing and printing of Pauli strings.
//
// Text is UTF-8.  Trimming and splitting go by Unicode White_Space; a sparse
// term is one letter and a run of Unicode decimal digits (Nd), of which only
// ASCII ones make a valid index.  Under UCP caseless matching only x, y and z
// fold to X, Y and Z, so the term pattern accepts exactly those six letters.

#include "chform/pauli/pauli_string.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "chform/text/unicode.hpp"
#include "panic.hpp"

namespace vostrel::chform::pauli {
namespace {

constexpr char kLetters[] = "IXYZ";

// The sparse-term pattern, compiled once.  `$` matches only at the very end
// (never before a final line break), and text that is not well-formed UTF-8
// simply does not match.
const text::Pattern& term_pattern() {
    static const text::Pattern pattern(R"(^(?i)([XYZ])(\d+)$)", PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF);
    return pattern;
}

std::expected<PauliString, Error> parse_sparse(std::string_view trimmed) {
    const text::Pattern& pattern = term_pattern();
    text::MatchData match(2);
    std::vector<SparseTerm> terms;
    std::unordered_set<std::size_t> seen;
    std::optional<Error> error;

    text::for_each_piece(trimmed, [&](std::size_t begin, std::size_t end) {
        if (error) return;
        const std::string_view term = trimmed.substr(begin, end - begin);
        if (!pattern.search(term, match)) {
            error = Error::pauli_string_parsing_error("invalid sparse Pauli term: '" + std::string(term) +
                                                      "' in string: '" + std::string(trimmed) + "'");
            return;
        }
        Pauli op;
        switch (match.group(term, 1).front()) {
            case 'X': case 'x': op = Pauli::X; break;
            case 'Y': case 'y': op = Pauli::Y; break;
            case 'Z': case 'z': op = Pauli::Z; break;
            default: unreachable();
        }

        const std::string_view digits = match.group(term, 2);
        const auto index = text::read_decimal(digits);
        if (!index) {
            error = Error::pauli_string_parsing_error("invalid qubit index: " + std::string(digits));
            return;
        }

        if (!seen.insert(*index).second) {
            error = Error::pauli_string_parsing_error("duplicate Pauli operator on qubit " + std::to_string(*index) +
                                                      " in string: '" + std::string(trimmed) + "'");
            return;
        }
        terms.push_back({static_cast<std::size_t>(*index), op});
    });

    if (error) return std::unexpected(std::move(*error));
    return PauliString(PauliString::Sparse{std::move(terms)});
}

std::expected<PauliString, Error> parse_dense(std::string_view trimmed) {
    std::vector<Pauli> codes;
    codes.reserve(trimmed.size());
    std::size_t position = 0;
    for (std::size_t pos = 0; pos < trimmed.size(); ++position) {
        const text::Utf8Char c = text::decode(trimmed, pos);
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
    const std::string_view trimmed = text::trim(text);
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
