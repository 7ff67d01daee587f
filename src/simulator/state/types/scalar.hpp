#pragma once
// An exact coefficient: zero, or e^(i*pi*phase/4) * 2^(-inv_sqrt2_power/2).
// Products stay exact; a coefficient becomes a complex number only through
// `to_complex` and `conj_product`, each with one exp2 and one sincos.

#include <cmath>
#include <complex>
#include <cstdint>

namespace vostrel::simulator::state {

inline constexpr double kQuarterPi = 0.7853981633974483;

class Scalar {
public:
    static constexpr Scalar zero() { return Scalar(); }
    static constexpr Scalar polar(std::uint8_t phase, std::int64_t inv_sqrt2_power) {
        return Scalar(static_cast<std::uint8_t>(phase & 7), inv_sqrt2_power);
    }
    static constexpr Scalar one() { return polar(0, 0); }

    constexpr bool is_zero() const { return is_zero_; }
    constexpr std::uint8_t phase() const { return phase_; }
    constexpr std::int64_t inv_sqrt2_power() const { return power_; }

    constexpr Scalar operator*(const Scalar& other) const {
        if (is_zero_ || other.is_zero_) return zero();
        return polar(static_cast<std::uint8_t>((phase_ + other.phase_) & 7), power_ + other.power_);
    }
    // Times 2^(-1/2).
    constexpr Scalar times_inv_sqrt2() const { return is_zero_ ? *this : polar(phase_, power_ + 1); }
    // Times e^(-i*pi/4).
    constexpr Scalar times_omega_conj() const {
        return is_zero_ ? *this : polar(static_cast<std::uint8_t>((phase_ + 7) & 7), power_);
    }
    // Times 2^(d/2).
    constexpr Scalar times_sqrt2_power(std::int64_t d) const { return is_zero_ ? *this : polar(phase_, power_ - d); }

    // The value as a complex number.
    std::complex<double> to_complex() const {
        if (is_zero_) return {0.0, 0.0};
        return from_polar(static_cast<double>(power_) * -0.5, phase_);
    }
    // conj(a) * b, from the exact fields in one step.
    static std::complex<double> conj_product(const Scalar& a, const Scalar& b) {
        if (a.is_zero_ || b.is_zero_) return {0.0, 0.0};
        return from_polar(static_cast<double>(a.power_ + b.power_) * -0.5,
                          static_cast<std::uint8_t>((b.phase_ - a.phase_) & 7));
    }
    // |a|^2 = conj(a) * a, whose angle is 0.
    static double norm_squared(const Scalar& a) {
        if (a.is_zero_) return 0.0;
        return std::exp2(static_cast<double>(a.power_ + a.power_) * -0.5);
    }

    constexpr bool operator==(const Scalar&) const = default;

private:
    constexpr Scalar() = default;
    constexpr Scalar(std::uint8_t phase, std::int64_t power) : is_zero_(false), phase_(phase), power_(power) {}

    static std::complex<double> from_polar(double log2_modulus, std::uint8_t phase) {
        double m = std::exp2(log2_modulus);
        double s, c;
        ::sincos(static_cast<double>(phase) * kQuarterPi, &s, &c);
        return {m * c, m * s};
    }

    bool is_zero_ = true;
    std::uint8_t phase_ = 0;
    std::int64_t power_ = 0;
};

}  // namespace vostrel::simulator::state
