#pragma once
// Pauli operators without sign: dense (one code per qubit, qubit 0 first) or
// sparse (qubit/code pairs in written order, never an identity code).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chform/error.hpp"

namespace vostrel::chform::pauli {

enum class Pauli : std::uint8_t { I = 0, X = 1, Y = 2, Z = 3 };

struct SparseTerm {
    std::size_t qubit;
    Pauli op;
    bool operator==(const SparseTerm&) const = default;
};

class PauliString {
public:
    struct Dense {
        std::vector<Pauli> codes;  // position p = qubit p
        bool operator==(const Dense&) const = default;
    };
    struct Sparse {
        std::vector<SparseTerm> terms;  // empty = identity
        bool operator==(const Sparse&) const = default;
    };

    PauliString() : value_(Sparse{}) {}
    explicit PauliString(Dense dense) : value_(std::move(dense)) {}
    explicit PauliString(Sparse sparse) : value_(std::move(sparse)) {}

    // Parses dense ("XIZ", last character = qubit 0) or sparse ("X0 Z3") text.
    static std::expected<PauliString, Error> from_str(std::string_view text);

    bool is_identity() const;
    std::string to_string() const;

    const Dense* dense() const { return std::get_if<Dense>(&value_); }
    const Sparse* sparse() const { return std::get_if<Sparse>(&value_); }

    bool operator==(const PauliString&) const = default;

private:
    std::variant<Dense, Sparse> value_;
};

}  // namespace vostrel::chform::pauli
