/*
 * Computes normal quantiles from two rational functions, one for the centre and one for the tails,
 * and maps an option letter to the alphabet a random string is drawn from. It holds constant
 * tables and no state, so a result depends on the argument alone. The random draws themselves come
 * from the caller.
 */
#include "core/random.h"

#include <cmath>
#include <limits>

namespace zimpra::core {

namespace {

// Acklam's published coefficients.
constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                        1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                        6.680131188771972e+01, -1.328068155288572e+01};
constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                        -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                        3.754408661907416e+00};

constexpr double kLow = 0.02425;
constexpr double kHigh = 1 - kLow;

// Gives the negative quantile of the lower tail from q = sqrt(-2 ln p): p = 0.01 gives q of about
// 3.03 and a result near -2.33.
double lower_tail(double q) {
  return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
         ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
}

constexpr char kUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kLower[] = "abcdefghijklmnopqrstuvwxyz";
constexpr char kAlpha[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kAlnum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The dialect's keyboard-order table, V twice included: code that reproduces its strings
// depends on the order and the size.
constexpr char kPrintable[] =
    "`1234567890-=qwertyuiop[]asdfghjkl;'zxcvbnm,./!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\""
    "ZXCVVBNM<>? \\~";

template <std::size_t N>
constexpr std::string_view view(const char (&s)[N]) {
  // N counts the literal's closing NUL, which must not become a character that a draw can pick.
  return {s, N - 1};
}

static_assert(view(kPrintable).size() == 96);

}  // namespace

double inverse_normal(double p) {
  // A NaN fails each comparison here and below, reaches the central formula and comes back as NaN.
  if (p < 0 || p > 1) return 0;
  // The ends are answered apart, because an infinite q would make the tail quotient NaN.
  if (p == 0) return -std::numeric_limits<double>::infinity();
  if (p == 1) return std::numeric_limits<double>::infinity();
  if (p < kLow) return lower_tail(std::sqrt(-2 * std::log(p)));
  // The distribution is symmetric, so 0.99 gives the negated result of 0.01.
  if (p > kHigh) return -lower_tail(std::sqrt(-2 * std::log(1 - p)));
  const double q = p - 0.5;
  const double r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

std::string_view random_alphabet(char option) {
  switch (option) {
    case 'l':
    case 'L':
      return view(kLower);
    case 'a':
    case 'A':
      return view(kAlpha);
    case 'x':
    case 'X':
      return view(kAlnum);
    case 'p':
    case 'P':
      return view(kPrintable);
    default:
      return view(kUpper);
  }
}

}  // namespace zimpra::core
