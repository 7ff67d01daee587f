// The Unicode text helpers shared by the parsers: the White_Space and Nd sets
// (the function and both pattern classes, over every code point), decoding
// and trimming of malformed UTF-8, the shorthand expansion, and the internal
// stops of compiled patterns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chform/text/unicode.hpp"
#include "common/small_stack.hpp"
#include "common/utf8.hpp"
#include "panic.hpp"

namespace {

using namespace vostrel::chform::text;
using vostrel::Panic;
using vostrel::test::encode_utf8;
using vostrel::test::below_frames;
using vostrel::test::kSmallStack;
using vostrel::test::on_small_stack;

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Whether `pattern` matches all of `subject`.
bool matches(const Pattern& pattern, std::string_view subject) {
    MatchData match(9);
    return pattern.search(subject, match) && match.group(subject, 0).size() == subject.size();
}

// The 25 White_Space characters.
const std::vector<char32_t> kWhiteSpace = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                           0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                           0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                           0x2029, 0x202F, 0x205F, 0x3000};

TEST(UnicodeText, WhiteSpaceIsTheSameSetEverywhere) {
    // Look-alikes that are not White_Space (PCRE2's own UCP \s takes U+180E).
    for (const char32_t c : {0x180E, 0x200B, 0x2060, 0xFEFF, 0x1C, 0x1F}) {
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    const Pattern space(R"(^\s$)");
    const Pattern not_space(R"(^\S$)");
    const Pattern in_class(R"(^[\s]$)");
    int mismatches = 0;
    for (char32_t c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
        if (is_surrogate(c)) continue;
        const bool expected = std::find(kWhiteSpace.begin(), kWhiteSpace.end(), c) != kWhiteSpace.end();
        const std::string s = encode_utf8(c);
        if (is_white_space(c) != expected || matches(space, s) != expected || matches(not_space, s) == expected ||
            matches(in_class, s) != expected) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " White_Space should be " << expected;
            ++mismatches;
        }
    }
}

// The Nd class is pinned to Unicode 15.0.  Wherever the installed PCRE2's
// own tables assign a character, its \p{Nd} must agree; where its tables are
// older than 15.0 it knows nothing of the newest digits, which are listed.
TEST(UnicodeText, DecimalNumberAgreesWithPcre2WhereItsTablesKnowTheCharacter) {
    char version[32] = {};
    ASSERT_GT(pcre2_config(PCRE2_CONFIG_UNICODE_VERSION, version), 0);
    unsigned major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(version, "%u.%u", &major, &minor), 2) << version;
    const bool newer_than_15_0 = major > 15 || (major == 15 && minor > 0);

    const Pattern digit(R"(^\d$)");
    const Pattern not_digit(R"(^\D$)");
    const Pattern in_class(R"(^[\d]$)");
    const Pattern library_nd(R"(^\p{Nd}$)");
    const Pattern library_unassigned(R"(^\p{Cn}$)");
    const auto unicode_15_digit = [](char32_t c) {
        return (c >= 0x11F50 && c <= 0x11F59) || (c >= 0x1E4F0 && c <= 0x1E4F9);  // Kawi, Nag Mundari
    };
    int mismatches = 0;
    int members = 0;
    for (char32_t c = 0; c <= 0x10FFFF && mismatches < 10; ++c) {
        if (is_surrogate(c)) continue;
        const std::string s = encode_utf8(c);
        const bool ours = matches(digit, s);
        members += ours;
        bool ok = ours != matches(not_digit, s) && ours == matches(in_class, s);
        if (unicode_15_digit(c)) {
            ok = ok && ours;
        } else if (matches(library_unassigned, s)) {
            ok = ok && !ours;  // nothing unassigned in 15.0 is a digit here either
        } else if (ours || !newer_than_15_0) {
            ok = ok && ours == matches(library_nd, s);
        }
        if (!ok) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " in our Nd: " << ours;
            ++mismatches;
        }
    }
    EXPECT_EQ(members, 680);  // the size of Nd in Unicode 15.0
}

TEST(UnicodeText, DecodeRoundTripsEveryCodePoint) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_surrogate(c)) continue;
        const std::string s = encode_utf8(c) + "x";
        const Utf8Char got = decode(s, 0);
        if (got.code != c || got.length != s.size() - 1) {
            FAIL() << "U+" << std::hex << static_cast<unsigned>(c) << " decoded as " << static_cast<unsigned>(got.code);
        }
    }
}

// A malformed sequence is one character of one byte: the next one starts at
// the following byte.
TEST(UnicodeText, MalformedBytesAreSingleCharacters) {
    const std::vector<std::string> malformed = {
        "\x80",              // stray continuation byte
        "\xc0\x80",          // overlong NUL
        "\xc1\xbf",          // overlong
        "\xe0\x9f\xbf",      // overlong three-byte
        "\xf0\x8f\xbf\xbf",  // overlong four-byte
        "\xed\xa0\x80",      // surrogate U+D800
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xf8\x88\x80\x80",  // five-byte lead
        "\xff",
        "\xe2\x82",          // truncated at the end
        "\xe2\x82" "A",      // cut short by an ASCII letter
    };
    for (const std::string& s : malformed) {
        SCOPED_TRACE(testing::PrintToString(s));
        const Utf8Char c = decode(s, 0);
        EXPECT_EQ(c.code, kInvalidCode);
        EXPECT_EQ(c.length, 1u);
        EXPECT_FALSE(is_valid_utf8(s));
        EXPECT_FALSE(is_valid_utf8("ok " + s + " ok"));
    }
    EXPECT_TRUE(is_valid_utf8("\xf4\x8f\xbf\xbf \xed\x9f\xbf \xee\x80\x80"));
}

TEST(UnicodeText, TrimKeepsMalformedBytes) {
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"\u3000\xff\u00A0", "\xff"},
        {" \xe3\x80 ", "\xe3\x80"},                 // U+3000 cut short: not white space
        {"\xc0\xa0x\xc0\xa0", "\xc0\xa0x\xc0\xa0"},  // overlong spaces are not spaces
        {"\x80\u2028", "\x80"},                     // a continuation byte before a space
        {"\xe2\u2029", "\xe2"},                     // a lead byte whose sequence is a space's
        {"\u0085\u2003 ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.text), c.trimmed) << testing::PrintToString(c.text);
    }
}

// Trimming from the end must find the same character boundaries as decoding
// from the start: the trimmed text runs from the first piece between white
// space to the last.
TEST(UnicodeText, TrimAgreesWithTheSplitIntoPieces) {
    const std::vector<std::string> parts = {" ",    "\t",   "\u00A0", "\u2028", "\u3000", "\u180E", "x",    "\u00E9",
                                            "\u4E2D", "\U0001F600", "\x80", "\xbf", "\xc3", "\xe3", "\xe3\x80",
                                            "\xf0\x9f", "\xed\xa0\x80", "\xc0\xa0", "\xf8"};
    std::mt19937_64 rng(5);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = static_cast<int>(rng() % 7);
        for (int i = 0; i < count; ++i) text += parts[rng() % parts.size()];
        std::size_t begin = std::string::npos, end = 0;
        for_each_piece(text, [&](std::size_t b, std::size_t e) {
            if (begin == std::string::npos) begin = b;
            end = e;
        });
        const std::string_view expected =
            begin == std::string::npos ? std::string_view() : std::string_view(text).substr(begin, end - begin);
        ASSERT_EQ(trim(text), expected) << testing::PrintToString(text);
    }
}

// Only \s, \d, \S and \D change; escapes, quoted text and class syntax keep
// their meaning.
TEST(UnicodeText, ExpandShorthandsLeavesOtherSyntaxAlone) {
    const struct {
        const char* pattern;
        std::vector<std::string> accepted;
        std::vector<std::string> refused;
    } cases[] = {
        {R"(\\d)", {"\\d"}, {"1", "\\1"}},                          // an escaped backslash, then d
        {R"(\Q\d[\s\E\d)", {"\\d[\\s1"}, {"1 1"}},                   // quoted text
        {R"(\x{663}\p{Nd}\w)", {"\u06631a"}, {"1 a"}},               // other escapes
        {R"(\S)", {"\u180E", "\u200B", "x"}, {"\u3000", "\u0085"}},  // complements
        {R"(\D)", {"\u00B2", "a"}, {"\U0001E4F9", "0"}},
        {R"([\d_]+)", {"1_\U00011F51"}, {"a", "1 "}},
        {R"([^\s])", {"\u180E", "a"}, {"\u2000", " "}},
        {R"([]\d]+)", {"]1]"}, {"a"}},                                // ] first in a class is a member
        {R"([^]\s]+)", {"ab"}, {"]", "a b"}},
        {R"([[:alpha:]\d]+)", {"a1\u0661"}, {"-"}},                  // a POSIX class inside
        {R"(\c[\d)", {"\x1b" "1"}, {"[1"}},                          // \c[ is ESC, not a class
        {R"(\s\d)", {"\u2028\U00011F50"}, {"\u180E1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const Pattern pattern("^(?:" + std::string(c.pattern) + ")$");
        for (const std::string& s : c.accepted) EXPECT_TRUE(matches(pattern, s)) << testing::PrintToString(s);
        for (const std::string& s : c.refused) EXPECT_FALSE(matches(pattern, s)) << testing::PrintToString(s);
    }
    EXPECT_THROW(expand_shorthands(R"([\S])"), Panic);
    EXPECT_THROW(expand_shorthands(R"(a[b\D])"), Panic);
}

TEST(UnicodeText, PatternGroupsAndInvalidText) {
    const Pattern pattern(R"((a)|(\d+))");
    MatchData match(2);
    ASSERT_TRUE(pattern.search("x42", match));
    EXPECT_EQ(match.group("x42", 0), "42");
    EXPECT_EQ(match.group("x42", 1), "");  // did not take part
    EXPECT_EQ(match.group("x42", 2), "42");
    EXPECT_THROW(match.group("x42", 3), Panic);

    // Malformed text: an internal error unless the pattern is made for it.
    EXPECT_THROW(pattern.search("\xff" "1", match), Panic);
    const Pattern tolerant(R"(\d+)", PCRE2_MATCH_INVALID_UTF);
    ASSERT_TRUE(tolerant.search("\xff\xc0\x80" "12\xff", match));
    EXPECT_EQ(match.group("\xff\xc0\x80" "12\xff", 0), "12");
    EXPECT_FALSE(tolerant.search("\xe3\x80", match));

    MatchData too_small(0);
    EXPECT_THROW(pattern.search("a", too_small), Panic);
    EXPECT_THROW(Pattern("(unclosed"), Panic);
}

// ---------------------------------------------------------------------------
// JIT and interpreter

// What one search found: the offsets of the whole match and of each of the
// pattern's `groups` groups (npos for a group that did not take part), or
// nothing when there was no match.
using Found = std::optional<std::vector<std::pair<std::size_t, std::size_t>>>;

std::vector<Found> search_all(const Pattern& pattern, std::uint32_t groups, const std::vector<std::string>& subjects) {
    std::vector<Found> found;
    MatchData match(groups);
    for (const std::string& subject : subjects) {
        if (!pattern.search(subject, match)) {
            found.emplace_back();
            continue;
        }
        std::vector<std::pair<std::size_t, std::size_t>> offsets;
        for (std::size_t g = 0; g <= groups; ++g) {
            const std::string_view group = match.group(subject, g);
            offsets.emplace_back(group.data() == nullptr ? std::string::npos : group.data() - subject.data(),
                                 group.size());
        }
        found.push_back(std::move(offsets));
    }
    return found;
}

// Whether JIT code for `text` runs out of a kJitStackSize-byte JIT stack on
// `subject`, asked of PCRE2 directly.
bool overflows_jit_stack(std::string_view text, std::string_view subject) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), PCRE2_UTF | PCRE2_UCP,
                                     &error_code, &error_offset, nullptr);
    pcre2_match_data* match = code == nullptr ? nullptr : pcre2_match_data_create_from_pattern(code, nullptr);
    pcre2_jit_stack* stack = pcre2_jit_stack_create(kJitStackSize, kJitStackSize, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    bool overflows = false;
    if (match != nullptr && stack != nullptr && context != nullptr &&
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0) {
        pcre2_jit_stack_assign(context, nullptr, stack);
        overflows = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, match,
                                context) == PCRE2_ERROR_JIT_STACKLIMIT;
    } else {
        ADD_FAILURE() << "cannot set up a JIT match";
    }
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(stack);
    pcre2_match_data_free(match);
    pcre2_code_free(code);
    return overflows;
}

std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(UnicodeText, JitAndInterpreterAgreeOnAnyStack) {
    const std::size_t n = std::size_t{1} << 20;
    // A group repeated once per character: its JIT code pushes a
    // backtracking entry per repetition, so that long subjects need more
    // JIT stack than a search has and it goes on in the interpreter.
    const std::string deep = "(a|b)*c";
    const std::string too_deep = repeat("ab", n / 8) + "c";
    ASSERT_TRUE(overflows_jit_stack(deep, too_deep));
    {
        const Pattern pattern(deep, 0, Jit::On);
        MatchData match(1);
        ASSERT_TRUE(on_small_stack([&] { return pattern.search(too_deep, match); }));
        EXPECT_EQ(match.group(too_deep, 0).size(), too_deep.size());
        EXPECT_EQ(match.group(too_deep, 1), "b");
    }

    struct Case {
        std::string pattern;
        std::uint32_t options;
        std::uint32_t groups;
        std::vector<std::string> subjects;
    };
    const std::vector<Case> cases = {
        {deep, 0, 1, {"c", "xxababc", repeat("ba", 1000) + "c", too_deep, "ab" + too_deep, "abab"}},
        // Long runs for each part of a gate-like line: name, white space,
        // register, digits, and text before and after.
        {R"((?<![a-z_])([a-z_]+)\s+([a-zA-Z][a-zA-Z0-9_]*)\[(\d+)\]\s*;)",
         0,
         3,
         {"h q[0];", "x" + std::string(n, ' ') + "q[1];", "x " + std::string(n, 'r') + "[1] ;",
          "x q[" + std::string(n, '0') + "7];", repeat("\u3000", n / 3) + "x q[1]" + repeat("\u2028", n / 3) + ";",
          std::string(n, 'a') + " x q[\u0663];", std::string(n, 'a') + ";", "h" + std::string(n, ' ') + "q;",
          repeat("h q[0], ", n / 8) + ";"}},
        {R"(^(?i)([XYZ])(\d+)$)",
         PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF,
         2,
         {"x12", "Z" + std::string(n, '9'), "Y" + std::string(n, '1') + "a", "X1\n", "X1\xff", "\xffX1"}},
        {R"((\d+)(\s*))",
         PCRE2_MATCH_INVALID_UTF,
         2,
         {"\xff\xc0\x80" "12\xff", "\xe3\x80", std::string(n, '\xff') + "1 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const Pattern jit(c.pattern, c.options, Jit::On);
        const Pattern interpreter(c.pattern, c.options, Jit::Off);
        const std::vector<Found> expected = search_all(interpreter, c.groups, c.subjects);
        EXPECT_EQ(search_all(jit, c.groups, c.subjects), expected);
        EXPECT_EQ(on_small_stack([&] { return search_all(jit, c.groups, c.subjects); }), expected);
        EXPECT_EQ(on_small_stack([&] { return search_all(interpreter, c.groups, c.subjects); }), expected);
        // Compiling takes more stack than a small thread has left below an
        // interpreter's frames, and runs on a stack of its own.
        for (Jit mode : {Jit::On, Jit::Off}) {
            std::optional<Pattern> compiled;
            on_small_stack([&] { return below_frames(kSmallStack / 1024 - 16, [&] {
                return &compiled.emplace(c.pattern, c.options, mode);
            }); });
            EXPECT_EQ(on_small_stack([&] { return search_all(*compiled, c.groups, c.subjects); }), expected);
        }
    }
}

}  // namespace
