#pragma once
// The one exception type of the native core: an internal check that a valid
// value can never fail has failed after all.  The Python layer turns it into
// PanicException; nothing else throws it, and it never signals a user error
// (those are returned as std::expected errors).

#include <exception>
#include <string>
#include <utility>

namespace vostrel {

class Panic : public std::exception {
public:
    explicit Panic(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Stops the current operation with an internal-error report carrying `message`.
[[noreturn]] inline void panic(std::string message) { throw Panic(std::move(message)); }

// The stop of code that a valid value cannot reach.
[[noreturn]] inline void unreachable(const std::string& detail = {}) {
    if (detail.empty()) panic("internal error: entered unreachable code");
    panic("internal error: entered unreachable code: " + detail);
}

}  // namespace vostrel
