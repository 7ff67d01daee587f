#pragma once
// Unicode text handling shared by the text parsers (Pauli strings, OpenQASM).
//
// Text is UTF-8.  Both parsers trim and split on the Unicode White_Space
// property, and in their patterns `\s` means exactly White_Space and `\d`
// exactly the general category Nd.  PCRE2's own UCP classes do not: its \s
// also takes U+180E, and its \d follows the Unicode tables of the installed
// library.  So the classes are spelled out here, once, and every pattern
// compiled through `Pattern` has its shorthands replaced by them.

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vostrel::chform::text {

// ---------------------------------------------------------------------------
// Characters

// One character of UTF-8 text: its code point and its length in bytes.
struct Utf8Char {
    char32_t code;
    std::size_t length;
};

// The code of a byte that does not start a well-formed sequence.  Such a
// byte counts as a character of its own, of no class.
inline constexpr char32_t kInvalidCode = 0xFFFFFFFF;

// The character that starts at byte `pos` (< text.size()).  Overlong forms,
// surrogates, code points above U+10FFFF, truncated sequences and stray
// continuation bytes give {kInvalidCode, 1}.
Utf8Char decode(std::string_view text, std::size_t pos);

// Whether `text` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Calls `piece(begin, end)`, with byte offsets into `text`, for every maximal
// run of characters that are not White_Space, left to right.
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

// `text` without White_Space at either end.  Malformed bytes are not
// White_Space, so they are kept.
std::string_view trim(std::string_view text);

// Why a run of digits is not a number.
enum class NumberError { InvalidDigit, TooLarge };

// A run of ASCII decimal digits as an unsigned 64-bit number, read left to
// right: the first byte that is not an ASCII digit, or the first step whose
// value does not fit, decides the failure.  An empty run reads as 0.
std::expected<std::uint64_t, NumberError> read_decimal(std::string_view digits);

// ---------------------------------------------------------------------------
// Pattern classes

// The members of White_Space and of Nd (as of Unicode 15.0) as the inside
// of a PCRE2 character class, without the brackets.
extern const std::string_view kWhiteSpaceClassBody;
extern const std::string_view kDecimalNumberClassBody;

// A pattern text with `\s` and `\d` replaced by the classes above, and `\S`
// and `\D` by their complements; every other character and escape is copied.
// Inside a character class, `\s` and `\d` add their members to it; `\S` and
// `\D` cannot be written there and stop with a panic.  Text quoted by
// \Q...\E is copied as it stands.
std::string expand_shorthands(std::string_view pattern);

// ---------------------------------------------------------------------------
// Compiled patterns

class MatchData;

enum class Jit : bool { Off, On };

// The most memory a JIT match may use for its backtracking stack.  The stack
// is on the heap, one per thread; a match that needs more runs again in the
// interpreter, whose backtracking memory is on the heap too.
inline constexpr std::size_t kJitStackSize = std::size_t{1} << 20;

// The machine stack that compiling a pattern runs on, taken from the heap for
// the compilation: PCRE2's compilers need several times what the smallest
// threads have.
inline constexpr std::size_t kCompileStackSize = std::size_t{1} << 18;

// A PCRE2 pattern compiled in UTF and UCP mode, with its shorthands expanded
// as above.  `options` adds compile options (PCRE2_DOLLAR_ENDONLY,
// PCRE2_MATCH_INVALID_UTF, ...).  Compile once and keep (a function-local
// static); a pattern that does not compile is an internal error, and a
// failed allocation throws std::bad_alloc.
class Pattern {
public:
    explicit Pattern(std::string_view text, std::uint32_t options = 0, Jit jit = Jit::Off);
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    ~Pattern();

    // The leftmost match in `subject`; true when found, with the groups in
    // `match`.  `options` adds match options (PCRE2_NO_UTF_CHECK for text
    // already checked).  Text that is not well-formed UTF-8 is an internal
    // error unless the pattern was compiled with PCRE2_MATCH_INVALID_UTF, in
    // which case it simply does not match where it is malformed.
    //
    // A search uses a small, fixed amount of the machine stack, whatever the
    // subject, so it is safe on threads with small stacks (32 KiB).  The
    // result does not depend on whether the JIT ran.  A failed allocation
    // throws std::bad_alloc.
    bool search(std::string_view subject, MatchData& match, std::uint32_t options = 0) const;

private:
    pcre2_code* code_;
    bool jit_;  // whether JIT code was compiled for the pattern
};

// Room for the offsets of a match: the whole match and `groups` groups.  A
// failed allocation throws std::bad_alloc.
class MatchData {
public:
    explicit MatchData(std::uint32_t groups);
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    ~MatchData();

    // Group `index` (0 = the whole match) of the last successful search of
    // `subject`; empty when the group did not take part.
    std::string_view group(std::string_view subject, std::size_t index) const;

private:
    friend class Pattern;
    pcre2_match_data* data_;
};

}  // namespace vostrel::chform::text
