// The session random generator and the formulas of the dbms_random functions, free of the
// server. Every formula is written in terms of one 15-bit draw (0..32767), the unit that code
// moved from the dialect was written against.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#ifdef POSTGRES_H
static_assert(false, "include core headers before the server headers");
#endif

namespace zimpra::core {

// splitmix64 reduced to its top 15 bits: cheap, passes the usual statistical batteries, and
// fully determined by a 32-bit seed. A fresh generator behaves as if seeded with 1.
class RandomGenerator {
 public:
  static constexpr int kRange = 32768;  // a draw lies in 0 .. kRange - 1

  RandomGenerator() { seed(1); }

  void seed(std::uint32_t s) { state_ = s; }

  int draw() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<int>(z >> 49);
  }

 private:
  std::uint64_t state_ = 1;
};

// r / 32768: 0 up to 32767/32768, never 1.
inline double random_unit(int r) { return r / static_cast<double>(RandomGenerator::kRange); }

// Uniform in [min(a, b), max(a, b)); equal bounds give that bound, a NaN bound gives NaN.
inline double random_value_range(int r, double a, double b) {
  const double low = a < b ? a : b;
  const double high = a < b ? b : a;
  if (!(low < high)) return low == high ? low : std::numeric_limits<double>::quiet_NaN();
  const double u = random_unit(r);
  // An infinite bound counts as the largest double of its sign: the formula would give NaN
  // there (0 times infinity, infinity minus infinity), a value outside every range.
  const double lo = std::isinf(low) ? -std::numeric_limits<double>::max() : low;
  const double hi = std::isinf(high) ? std::numeric_limits<double>::max() : high;
  const double span = hi - lo;
  // Bounds more than the largest double apart: the span overflows, and u * span + lo would give
  // infinity or NaN. Weighing the bounds stays between them.
  const double v = std::isinf(span) ? (1 - u) * lo + u * hi : u * span + lo;
  // Where the bounds are few doubles apart (1e16 and 1e16 + 2 are neighbours), the product
  // rounds up to the larger bound for a large share of draws: the double below it is the
  // nearest value the range holds.
  if (v >= high) return std::nextafter(high, low);
  return v;
}

// An even integer from -32766 to 32768.
inline std::int32_t random_integer(int r) { return 2 * r - 32766; }

// The inverse of the standard normal distribution function by Acklam's rational approximation
// (relative error below 1.15e-9, no refinement step). Outside (0, 1): 0 below 0 or above 1,
// minus infinity at 0 and plus infinity at 1.
double inverse_normal(double p);

// A standard normal deviate from one draw: p = (r + 1) / 32769 stays strictly inside (0, 1), so
// the result is finite, between about -4.009 and 4.009.
inline double random_normal(int r) { return inverse_normal((r + 1) / 32769.0); }

// The alphabet that a dbms_random.string option byte selects ('u' for any unknown option).
std::string_view random_alphabet(char option);

// The character of the alphabet that a draw picks: floor(r / 32768 * size), exactly.
inline char random_char(std::string_view alphabet, int r) {
  return alphabet[(static_cast<std::uint64_t>(r) * alphabet.size()) >> 15];
}

}  // namespace zimpra::core
