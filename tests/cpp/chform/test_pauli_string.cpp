// Parsing, printing and the identity test of Pauli strings.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "chform/pauli/pauli_string.hpp"
#include "common/small_stack.hpp"

namespace {

using vostrel::chform::Error;
using vostrel::chform::pauli::Pauli;
using vostrel::chform::pauli::PauliString;
using vostrel::chform::pauli::SparseTerm;

using Dense = PauliString::Dense;
using Sparse = PauliString::Sparse;

// One row of the accepted-input table. The instantiation below turns `name` into the test's name,
// so each name must be unique and made only of letters, digits and underscores. `value` is turned
// into a PauliString of the same kind, Dense or Sparse, before the comparison.
struct Accepted {
    const char* name;
    std::string text;
    std::variant<Dense, Sparse> value;  // dense codes are listed qubit 0 first
    // The canonical print, which can differ from `text`: whitespace is trimmed, letters are
    // upper-cased, leading zeros are dropped and terms are joined by one space. For example "x0
    // z3" prints "X0 Z3". Each input that reads as the identity prints "I".
    std::string printed;
    bool identity;
};

// Short aliases so that the table rows read as Pauli letters.
constexpr Pauli I = Pauli::I, X = Pauli::X, Y = Pauli::Y, Z = Pauli::Z;

// Each identity shortcut yields an empty Sparse value, never a Dense one. Sparse terms stay in
// written order and are not sorted. The two largest-index rows show that 2^64 - 1 fits, and that
// leading zeros do not count towards that limit.
const std::vector<Accepted> kAccepted = {
    // The identity shortcut, after trimming of any Unicode whitespace.
    {"empty", "", Sparse{}, "I", true},
    {"blanks", "   ", Sparse{}, "I", true},
    {"upper_i", "I", Sparse{}, "I", true},
    {"lower_i", "i", Sparse{}, "I", true},
    {"padded_i", " i ", Sparse{}, "I", true},
    {"controls_and_ideographic_space", "\t\n\v\f\r\u3000I\u00A0", Sparse{}, "I", true},
    {"only_unicode_spaces", "\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205F", Sparse{}, "I", true},

    // Dense: the last character is qubit 0.
    {"dense_ii", "II", Dense{{I, I}}, "II", true},
    {"dense_xyz", "XYZ", Dense{{Z, Y, X}}, "XYZ", false},
    {"dense_mixed", "IXIZ", Dense{{Z, I, X, I}}, "IXIZ", false},
    {"dense_trimmed_unicode", "\u2003XIZ\u0085\u3000", Dense{{Z, I, X}}, "XIZ", false},

    // Sparse: terms in written order, letters of either case, any White_Space between.
    {"sparse_lower_case_gap", "x0   z3", Sparse{{{0, X}, {3, Z}}}, "X0 Z3", false},
    {"sparse_keeps_order", "Z3 X0", Sparse{{{3, Z}, {0, X}}}, "Z3 X0", false},
    {"sparse_leading_zeros", "X007", Sparse{{{7, X}}}, "X7", false},
    {"sparse_zero_index", "y0", Sparse{{{0, Y}}}, "Y0", false},
    {"sparse_unicode_separators", "\u00A0y5\u2028Z2\u205Fx11\u3000", Sparse{{{5, Y}, {2, Z}, {11, X}}},
     "Y5 Z2 X11", false},
    {"sparse_largest_index", "X18446744073709551615", Sparse{{{18446744073709551615ull, X}}},
     "X18446744073709551615", false},
    {"sparse_largest_index_zero_padded", "z00018446744073709551615", Sparse{{{18446744073709551615ull, Z}}},
     "Z18446744073709551615", false},
};

// The fixture only fixes the parameter type; it has no setup of its own.
class PauliAccepted : public testing::TestWithParam<Accepted> {};

// After the field checks, the printed text is parsed again and must give the same value, so every
// canonical print must itself be accepted input. For example "X007" prints "X7", and that parses
// back to {7, X}.
TEST_P(PauliAccepted, ParsesPrintsAndRoundTrips) {
    const Accepted& c = GetParam();
    const auto parsed = PauliString::from_str(c.text);
    // ASSERT stops the case here, so `*parsed` is never dereferenced on a failed parse; the
    // streamed message shows the parser's reason.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();

    // std::visit calls the PauliString constructor for whichever alternative the row holds. That
    // matters because a Dense and a Sparse value of the same operator are unequal (see
    // DenseAndSparseOfTheSameOperatorDiffer).
    const PauliString expected = std::visit([](const auto& v) { return PauliString(v); }, c.value);
    EXPECT_EQ(*parsed, expected);
    EXPECT_EQ(parsed->to_string(), c.printed);
    EXPECT_EQ(parsed->is_identity(), c.identity);

    const auto reparsed = PauliString::from_str(parsed->to_string());
    ASSERT_TRUE(reparsed.has_value()) << reparsed.error().message();
    EXPECT_EQ(*reparsed, *parsed);
}

// The fourth argument names each instance after its row, so a failure reads as
// Table/PauliAccepted.ParsesPrintsAndRoundTrips/dense_xyz.
INSTANTIATE_TEST_SUITE_P(Table, PauliAccepted, testing::ValuesIn(kAccepted),
                         [](const testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

// One rejected input and the exact message it must give. The fixed prefix is added in the test
// body, which keeps the table rows short.
struct Rejected {
    const char* name;
    std::string text;
    std::string message;  // without the error type's prefix
};

const std::vector<Rejected> kRejected = {
    // Dense: only upper-case I, X, Y, Z; positions count characters of the trimmed text.
    {"lower_x", "x", "invalid character 'x' at position 0 in dense PauliString"},
    {"lower_xyz", "xyz", "invalid character 'x' at position 0 in dense PauliString"},
    {"inner_blank", "X Y", "invalid character ' ' at position 1 in dense PauliString"},
    {"two_byte_char_second", "X\u00E9Z", "invalid character '\u00E9' at position 1 in dense PauliString"},
    {"two_byte_char_first", "\u00E9XZ", "invalid character '\u00E9' at position 0 in dense PauliString"},
    {"three_byte_char", "XYZ\u4E2D", "invalid character '\u4E2D' at position 3 in dense PauliString"},
    {"four_byte_char", "IZ\U0001F600X", "invalid character '\U0001F600' at position 2 in dense PauliString"},
    {"position_after_trimmed_space", "\u3000\u3000XQ", "invalid character 'Q' at position 1 in dense PauliString"},
    {"double_i", "ii", "invalid character 'i' at position 0 in dense PauliString"},
    // Not White_Space, so neither trimmed nor a separator.
    {"mongolian_vowel_separator", "\u180EX", "invalid character '\u180E' at position 0 in dense PauliString"},
    {"zero_width_space", "X\u200B", "invalid character '\u200B' at position 1 in dense PauliString"},
    {"information_separator", "X\x1C", "invalid character '\x1C' at position 1 in dense PauliString"},
    // A non-ASCII digit does not make the text sparse.
    {"arabic_indic_digit_dense", "X\u0661", "invalid character '\u0661' at position 1 in dense PauliString"},

    // Sparse terms: one of x, y, z, X, Y, Z and one or more decimal digits, nothing else.
    {"identity_term", "I0", "invalid sparse Pauli term: 'I0' in string: 'I0'"},
    {"term_without_digits", "X1 Y", "invalid sparse Pauli term: 'Y' in string: 'X1 Y'"},
    {"comma_joined", "X1,Y2", "invalid sparse Pauli term: 'X1,Y2' in string: 'X1,Y2'"},
    {"dense_letters_with_digit", "IXYZ0", "invalid sparse Pauli term: 'IXYZ0' in string: 'IXYZ0'"},
    {"two_terms_unseparated", "X1Y2", "invalid sparse Pauli term: 'X1Y2' in string: 'X1Y2'"},
    {"letter_apart_from_digits", " X 1 ", "invalid sparse Pauli term: 'X' in string: 'X 1'"},
    {"signed_index", "Z+1", "invalid sparse Pauli term: 'Z+1' in string: 'Z+1'"},
    {"fullwidth_letter", "\uFF581", "invalid sparse Pauli term: '\uFF581' in string: '\uFF581'"},
    {"zero_width_space_in_term", "X1\u200B Z2", "invalid sparse Pauli term: 'X1\u200B' in string: 'X1\u200B Z2'"},
    {"digits_only", "12", "invalid sparse Pauli term: '12' in string: '12'"},

    // Qubit indices: ASCII digits only and at most 2^64 - 1.
    {"index_two_to_64", "X18446744073709551616", "invalid qubit index: 18446744073709551616"},
    {"index_far_too_large", "Y1 Z99999999999999999999", "invalid qubit index: 99999999999999999999"},
    {"arabic_indic_digit_sparse", "X1 Y\u0661", "invalid qubit index: \u0661"},
    {"mixed_digits", "z1\u0662", "invalid qubit index: 1\u0662"},
    {"fullwidth_digit", "X\uFF11 Z1", "invalid qubit index: \uFF11"},
    {"kawi_digit_sparse", "X1 Y\U00011F51", "invalid qubit index: \U00011F51"},  // Nd since Unicode 15.0

    // Duplicates by value; the quoted string is the trimmed text.
    {"duplicate", "X1 Z01", "duplicate Pauli operator on qubit 1 in string: 'X1 Z01'"},
    {"duplicate_trimmed", " \u2003X1 Z01\t", "duplicate Pauli operator on qubit 1 in string: 'X1 Z01'"},
    {"duplicate_same_letter", "Y0 X2 y000", "duplicate Pauli operator on qubit 0 in string: 'Y0 X2 y000'"},

    // The leftmost failing term decides, and a term's checks run in order.
    {"duplicate_before_bad_term", "X1 X1 Q", "duplicate Pauli operator on qubit 1 in string: 'X1 X1 Q'"},
    {"bad_term_before_duplicate", "X1 Q X1", "invalid sparse Pauli term: 'Q' in string: 'X1 Q X1'"},
    {"bad_index_before_bad_term", "X99999999999999999999 Y", "invalid qubit index: 99999999999999999999"},
};

class PauliRejected : public testing::TestWithParam<Rejected> {};

// Each row checks both the error kind and the full message text.
TEST_P(PauliRejected, ReportsTheMessage) {
    const Rejected& c = GetParam();
    const auto parsed = PauliString::from_str(c.text);
    // The streamed value is built only when the assertion fails, that is, when a value is present,
    // so `parsed->to_string()` is then valid and shows what was wrongly accepted.
    ASSERT_FALSE(parsed.has_value()) << parsed->to_string();
    EXPECT_EQ(parsed.error().kind(), Error::Kind::PauliStringParsingError);
    EXPECT_EQ(parsed.error().message(), "Pauli string parsing error: " + c.message);
}

INSTANTIATE_TEST_SUITE_P(Table, PauliRejected, testing::ValuesIn(kRejected),
                         [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

// The NUL is made as std::string(1, '\0') so that concatenation keeps it. A literal such as "X\0Z"
// turned into a std::string through const char* would stop at the NUL.
TEST(PauliString, EmbeddedNulIsACharacterNotAnEnd) {
    const std::string nul(1, '\0');
    const auto dense = PauliString::from_str("X" + nul + "Z");
    ASSERT_FALSE(dense.has_value());
    EXPECT_EQ(dense.error().message(),
              "Pauli string parsing error: invalid character '" + nul + "' at position 1 in dense PauliString");

    // "X1" contains an ASCII digit, so the text is parsed as sparse. The NUL is not White_Space,
    // so it stays inside the term and makes the term malformed.
    const auto sparse = PauliString::from_str("X1" + nul);
    ASSERT_FALSE(sparse.has_value());
    EXPECT_EQ(sparse.error().message(),
              "Pauli string parsing error: invalid sparse Pauli term: 'X1" + nul + "' in string: 'X1" + nul + "'");
}

// Values made by the constructors, without parsing. A default-constructed value and an empty Dense
// both count as the identity and print "I". An all-I Dense of 130 qubits is also the identity, but
// it prints in full. A Sparse value prints its terms in the order given.
TEST(PauliString, ValuesBuiltDirectly) {
    EXPECT_TRUE(PauliString().is_identity());
    EXPECT_EQ(PauliString().to_string(), "I");

    const PauliString empty_dense(Dense{});
    EXPECT_TRUE(empty_dense.is_identity());
    EXPECT_EQ(empty_dense.to_string(), "I");

    const PauliString xiz(Dense{{Z, I, X}});
    EXPECT_FALSE(xiz.is_identity());
    EXPECT_EQ(xiz.to_string(), "XIZ");

    const PauliString all_i(Dense{std::vector<Pauli>(130, I)});
    EXPECT_TRUE(all_i.is_identity());
    EXPECT_EQ(all_i.to_string(), std::string(130, 'I'));

    const PauliString sparse(Sparse{{{12, Z}, {0, X}, {3, Y}}});
    EXPECT_FALSE(sparse.is_identity());
    EXPECT_EQ(sparse.to_string(), "Z12 X0 Y3");
}

TEST(PauliString, DenseAndSparseOfTheSameOperatorDiffer) {
    // "ZI" and "Z1" name the same operator but are different values.
    const auto dense = PauliString::from_str("ZI");
    const auto sparse = PauliString::from_str("Z1");
    ASSERT_TRUE(dense.has_value());
    ASSERT_TRUE(sparse.has_value());
    // The non-null accessors confirm which kind each parse produced before the two values are
    // compared.
    ASSERT_NE(dense->dense(), nullptr);
    ASSERT_NE(sparse->sparse(), nullptr);
    EXPECT_NE(*dense, *sparse);
}

// n = 2^20, so each long text has 1,048,576 characters in the part that repeats. The texts cover
// 10000 terms cycling through x, Y, z; an index padded with 2^20 zeros; an index of 2^20 nines,
// which is too large; a term of 2^20 ones that ends in 'q'; and a letter separated from its digit
// by 2^20 blanks. Some of these texts are accepted and some rejected.
TEST(PauliString, SmallStackParsesAsTheMainThread) {
    // Long terms, many terms and long dense text read the same on a 32 KiB
    // stack as on the main thread.
    const std::size_t n = std::size_t{1} << 20;
    std::string many_terms;
    for (std::size_t q = 0; q < 10000; ++q) {
        many_terms += "xYz"[q % 3];
        many_terms += std::to_string(q);
        many_terms += ' ';
    }
    std::string dense;
    for (std::size_t i = 0; i < n / 4; ++i) dense += "XYZI";
    const std::string zeros(n, '0'), nines(n, '9'), ones(n, '1'), blanks(n, ' ');
    const std::vector<std::string> texts = {
        "X0 Y1 Z2", many_terms, "Z" + zeros + "7", dense, "X1 Y" + nines, "X1 Z" + ones + "q", "X" + blanks + "1",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto main = PauliString::from_str(text);
        // The lambda's result is compared with the main-thread result as a whole. A rejected text
        // must therefore give the same rejection on the 32 KiB stack as on the main thread.
        EXPECT_TRUE(vostrel::test::on_small_stack([&] { return PauliString::from_str(text); }) == main);
    }
    // "Z", 2^20 zeros and then "7" must reduce to index 7, so leading zeros never count towards
    // the index limit.
    EXPECT_EQ(PauliString::from_str(texts[2]), PauliString(Sparse{{{7, Z}}}));
}

}  // namespace
