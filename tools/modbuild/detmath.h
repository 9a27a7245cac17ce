// Deterministic real functions for the sample synthesiser.
//
// The module's bytes must be the same on every machine, so the synthesiser
// does not call the C library's sin, exp or tanh (whose last bits differ
// between implementations). These use only IEEE-754 +, -, *, /, floor and
// ldexp, which are exactly rounded everywhere.
#pragma once

#include <cmath>
#include <cstdint>

namespace modbuild {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 6.28318530717958647692;
inline constexpr double kLn2 = 0.69314718055994530942;

// sin(x) by reduction to [-pi/2, pi/2] and a Taylor series to x^17.
inline double DetSin(double x) {
  double r = x - std::floor(x / kTwoPi + 0.5) * kTwoPi;
  if (r > kPi / 2) {
    r = kPi - r;
  } else if (r < -kPi / 2) {
    r = -kPi - r;
  }
  const double r2 = r * r;
  double term = r;
  double sum = r;
  for (int n = 1; n <= 8; ++n) {
    term *= -r2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

inline double DetCos(double x) {
  return DetSin(x + kPi / 2);
}

// exp(x) = 2^k * exp(r) with |r| <= ln2 / 2 and a Taylor series for exp(r).
inline double DetExp(double x) {
  if (x < -700.0) return 0.0;
  if (x > 700.0) x = 700.0;
  const double k = std::floor(x / kLn2 + 0.5);
  const double r = x - k * kLn2;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n <= 20; ++n) {
    term *= r / static_cast<double>(n);
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

inline double DetTanh(double x) {
  if (x > 20.0) return 1.0;
  if (x < -20.0) return -1.0;
  const double e = DetExp(2.0 * x);
  return (e - 1.0) / (e + 1.0);
}

// A small, fixed pseudo-random generator (xorshift64*), for noise layers.
class NoiseSource {
 public:
  explicit NoiseSource(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // Uniform in [-1, 1).
  double Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const std::uint64_t v = state_ * 0x2545F4914F6CDD1Dull;
    return static_cast<double>(v >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  std::uint64_t state_;
};

}  // namespace modbuild
