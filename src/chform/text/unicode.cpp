#include "chform/text/unicode.hpp"

#include <pthread.h>

#include <new>
#include <optional>

#include "heap_stack.hpp"
#include "panic.hpp"

namespace vostrel::chform::text {

// ---------------------------------------------------------------------------
// Characters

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

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decode(text, pos);
        if (c.code == kInvalidCode) return false;
        pos += c.length;
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        const Utf8Char c = decode(text, 0);
        if (!is_white_space(c.code)) break;
        text.remove_prefix(c.length);
    }
    // From the end: every byte that is not a continuation byte starts a
    // character (a well-formed sequence never spans one, a malformed byte is
    // a character of its own), so the last character starts at the last such
    // byte when that sequence is well-formed and reaches the end, and is a
    // single malformed continuation byte otherwise.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const Utf8Char c = decode(text, start);
        if (start + c.length != text.size() || !is_white_space(c.code)) break;
        text.remove_suffix(c.length);
    }
    return text;
}

std::expected<std::uint64_t, NumberError> read_decimal(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char d : digits) {
        if (d < '0' || d > '9') return std::unexpected(NumberError::InvalidDigit);
        if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(d - '0'), &value)) {
            return std::unexpected(NumberError::TooLarge);
        }
    }
    return value;
}

// ---------------------------------------------------------------------------
// Pattern classes

// The same set as is_white_space.
const std::string_view kWhiteSpaceClassBody =
    R"(\x{9}-\x{D}\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

const std::string_view kDecimalNumberClassBody =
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
    R"(\x{1E4F0}-\x{1E4F9}\x{1E950}-\x{1E959}\x{1FBF0}-\x{1FBF9})";

std::string expand_shorthands(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size());
    bool in_class = false;
    std::size_t i = 0;
    const auto copy = [&](std::size_t count) {
        out.append(pattern.substr(i, count));
        i += count;
    };
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            const char e = pattern[i + 1];
            if (e == 's' || e == 'd' || e == 'S' || e == 'D') {
                const std::string_view body = (e == 's' || e == 'S') ? kWhiteSpaceClassBody : kDecimalNumberClassBody;
                const bool negated = e == 'S' || e == 'D';
                if (in_class) {
                    if (negated) panic("cannot expand \\" + std::string(1, e) + " inside a character class");
                    out += body;
                } else {
                    out += negated ? "[^" : "[";
                    out += body;
                    out += ']';
                }
                i += 2;
            } else if (e == 'Q') {
                // Quoted up to \E (or the end): nothing inside is special.
                const std::size_t close = pattern.find("\\E", i + 2);
                copy(close == std::string_view::npos ? pattern.size() - i : close + 2 - i);
            } else if (e == 'c' && i + 2 < pattern.size()) {
                copy(3);  // \cX: a control character, whatever X is
            } else {
                copy(2);
            }
        } else if (!in_class && c == '[') {
            in_class = true;
            copy(1);
            // A leading ^ negates; a ] right after [ or [^ is a member.
            if (i < pattern.size() && pattern[i] == '^') copy(1);
            if (i < pattern.size() && pattern[i] == ']') copy(1);
        } else if (in_class && c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
            // A POSIX class such as [:alpha:], whose ] does not close.
            const std::size_t close = pattern.find(":]", i + 2);
            copy(close == std::string_view::npos ? 1 : close + 2 - i);
        } else {
            if (in_class && c == ']') in_class = false;
            copy(1);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Compiled patterns

namespace {

std::string error_message(int code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}

// The stack that JIT matches of one thread run on.
//
// Left to itself, JIT code backtracks on a 32 KiB block of the machine stack,
// which a thread with a small stack does not have.  Given a match context
// with a stack of its own, it runs on that, on the heap.  Such a stack must
// never serve two matches at once; one per thread ensures that, since a
// thread runs one match at a time (no pattern here has callouts, so a match
// never starts another).  It is made on the thread's first JIT match and kept
// until the thread ends, so a search costs no allocation: the stack's memory
// is reserved address space of which only the pages a match touches are used.
//
// The thread-local is trivially destructible and of the initial-exec model
// (the module's thread-locals are in the static TLS area anyway), so that a
// search reads it with one load.  The stack is freed at the thread's end by
// a thread key, whose registration, unlike that of a C++ thread-local
// destructor, reports a failure instead of ending the process.
struct ThreadJit {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;
    bool ended = false;  // the thread is ending and has freed its stack
};
[[gnu::tls_model("initial-exec")]] constinit thread_local ThreadJit t_jit;

// Frees the calling thread's stack: the destructor of the thread key.
void free_jit_stack(void*) {
    pcre2_match_context_free(t_jit.context);
    pcre2_jit_stack_free(t_jit.stack);
    t_jit = {nullptr, nullptr, true};
}

// The thread key whose value, once set, frees the thread's stack at its end;
// none when no key could be had.
const std::optional<pthread_key_t>& jit_stack_key() {
    static const std::optional<pthread_key_t> key = []() -> std::optional<pthread_key_t> {
        pthread_key_t created;
        if (pthread_key_create(&created, &free_jit_stack) != 0) return std::nullopt;
        return created;
    }();
    return key;
}

// The match context for JIT matches on this thread, or null when the stack
// cannot be had (then nothing is kept, and the next search tries again) or
// the thread is ending.
pcre2_match_context* jit_context() {
    ThreadJit& jit = t_jit;
    if (jit.context != nullptr || jit.ended) return jit.context;
    const std::optional<pthread_key_t>& key = jit_stack_key();
    if (!key) return nullptr;
    // 32 KiB at first, growing as a match needs up to kJitStackSize.
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, kJitStackSize, nullptr);
    pcre2_match_context* context = stack == nullptr ? nullptr : pcre2_match_context_create(nullptr);
    // Any value other than null makes the key's destructor run.
    if (context == nullptr || pthread_setspecific(*key, context) != 0) {
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
        return nullptr;
    }
    pcre2_jit_stack_assign(context, nullptr, stack);
    jit = {context, stack, false};
    return context;
}

}  // namespace

Pattern::Pattern(std::string_view text, std::uint32_t options, Jit jit) {
    const std::string source = expand_shorthands(text);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // PCRE2's compilers keep tens of kilobytes of work space on the machine
    // stack, more than a small thread has; they run on a stack of their own.
    on_heap_stack(kCompileStackSize, [&] {
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                              PCRE2_UTF | PCRE2_UCP | options, &error_code, &error_offset, nullptr);
        // The JIT is only a speed-up; without it the interpreter runs.
        jit_ = code_ != nullptr && jit == Jit::On && pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
    });
    if (code_ == nullptr) {
        if (error_code == PCRE2_ERROR_HEAP_FAILED) throw std::bad_alloc();
        panic("failed to compile the pattern '" + std::string(text) + "': " + error_message(error_code));
    }
}

Pattern::~Pattern() { pcre2_code_free(code_); }

bool Pattern::search(std::string_view subject, MatchData& match, std::uint32_t options) const {
    const auto run = [&](std::uint32_t more_options, pcre2_match_context* context) {
        return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                           options | more_options, match.data_, context);
    };
    // JIT code runs only on the thread's heap stack, never on the machine
    // stack.  Without JIT code or that stack, or when the match needs more
    // of the stack than it has, the interpreter runs; it finds the same
    // match, and keeps its backtracking frames on the heap (PCRE2 10.41 and
    // later), using no machine stack that grows with the subject.
    pcre2_match_context* const context = jit_ ? jit_context() : nullptr;
    int rc = context == nullptr ? PCRE2_ERROR_JIT_STACKLIMIT : run(0, context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run(PCRE2_NO_JIT, nullptr);
    if (rc > 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
    if (rc == 0) panic("pattern match data too small for its groups");
    panic("pattern search failed: " + error_message(rc));
}

MatchData::MatchData(std::uint32_t groups) : data_(pcre2_match_data_create(groups + 1, nullptr)) {
    if (data_ == nullptr) throw std::bad_alloc();
}

MatchData::~MatchData() { pcre2_match_data_free(data_); }

std::string_view MatchData::group(std::string_view subject, std::size_t index) const {
    if (index >= pcre2_get_ovector_count(data_)) panic("pattern group " + std::to_string(index) + " out of range");
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
    if (ovector[2 * index] == PCRE2_UNSET) return {};
    return subject.substr(ovector[2 * index], ovector[2 * index + 1] - ovector[2 * index]);
}

}  // namespace vostrel::chform::text
