#include "core/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace zimpra::core;

namespace {

std::vector<int> draws(RandomGenerator& g, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; i++) out.push_back(g.draw());
  return out;
}

}  // namespace

TEST(RandomGenerator, SeedingIsDeterministicAndAFreshGeneratorIsSeededWithOne) {
  RandomGenerator a, b, fresh;
  a.seed(42);
  b.seed(7);
  const auto first = draws(a, 100);
  EXPECT_NE(first, draws(b, 100));
  b.seed(42);
  EXPECT_EQ(first, draws(b, 100));
  a.seed(1);
  EXPECT_EQ(draws(a, 100), draws(fresh, 100));
}

TEST(RandomGenerator, DrawsCoverFifteenBitsEvenly) {
  RandomGenerator g;
  g.seed(2024);
  constexpr int kDraws = 32768 * 32;
  std::vector<int> counts(RandomGenerator::kRange);
  for (int i = 0; i < kDraws; i++) {
    const int r = g.draw();
    ASSERT_GE(r, 0);
    ASSERT_LT(r, RandomGenerator::kRange);
    counts[r]++;
  }
  // Each of the 32768 values is expected 32 times; a sound generator never strays this far.
  int seen = 0;
  for (int c : counts) {
    seen += c > 0;
    EXPECT_LT(c, 80);
  }
  EXPECT_GT(seen, 32768 * 99 / 100);
  // Low and high halves alike, and odd and even alike (a weak low bit would show here).
  long low = 0, odd = 0;
  for (int r = 0; r < RandomGenerator::kRange; r++) {
    if (r < RandomGenerator::kRange / 2) low += counts[r];
    if (r % 2) odd += counts[r];
  }
  EXPECT_NEAR(static_cast<double>(low) / kDraws, 0.5, 0.005);
  EXPECT_NEAR(static_cast<double>(odd) / kDraws, 0.5, 0.005);
}

TEST(RandomFormulas, RangesFollowFromTheDraw) {
  for (int r : {0, 1, 16384, 32767}) {
    EXPECT_EQ(random_unit(r), r / 32768.0);
    EXPECT_EQ(random_value_range(r, 10, 5), random_value_range(r, 5, 10));
    EXPECT_EQ(random_integer(r) % 2, 0);
  }
  EXPECT_LT(random_unit(32767), 1.0);
  EXPECT_EQ(random_value_range(0, 10, 5), 5.0);
  EXPECT_LT(random_value_range(32767, 10, 5), 10.0);
  // finite bounds whose distance overflows a double still give a value between them
  for (int r : {0, 1, 16384, 32767}) {
    const double v = random_value_range(r, 1e308, -1e308);
    EXPECT_TRUE(v >= -1e308 && v < 1e308) << r << " " << v;
  }
  EXPECT_EQ(random_value_range(0, -1e308, 1e308), -1e308);
  // equal bounds give that bound, infinite ones too; a NaN bound gives NaN
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (int r : {0, 16384, 32767}) {
    EXPECT_EQ(random_value_range(r, 3, 3), 3.0);
    EXPECT_EQ(random_value_range(r, kInf, kInf), kInf);
    EXPECT_EQ(random_value_range(r, -kInf, -kInf), -kInf);
    EXPECT_TRUE(std::isnan(random_value_range(r, std::nan(""), 1)));
    EXPECT_TRUE(std::isnan(random_value_range(r, 1, std::nan(""))));
  }
  EXPECT_EQ(random_integer(0), -32766);
  EXPECT_EQ(random_integer(32767), 32768);
}

// The larger bound is never drawn, at any magnitude: bounds only a few doubles apart round the
// product up to it unless the formula keeps below it.
TEST(RandomFormulas, UpperBoundExcludedAtEveryMagnitude) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMax = std::numeric_limits<double>::max();
  const double next = std::nextafter(1e16, 2e16);
  const std::pair<double, double> bounds[] = {
      {1e16, 1e16 + 2},
      {1e16, next},
      {-1e16 - 2, -1e16},
      {0, 5e-324},
      {1, std::nextafter(1.0, 2.0)},
      {1e300, 1.0000001e300},
      {-1e308, 1e308},
      {5, 10},
      {-1.7976931348623157e308, 1.7976931348623157e308},
      {9007199254740992.0, 9007199254740994.0},
      // an infinite bound: a number within the range, never NaN
      {-kInf, 0},
      {0, kInf},
      {-kInf, kInf},
      {-kInf, -kMax},
      {kMax, kInf},
  };
  for (const auto& [low, high] : bounds)
    for (int r = 0; r < RandomGenerator::kRange; r++) {
      const double v = random_value_range(r, low, high);
      ASSERT_TRUE(v >= low && v < high) << low << " " << high << " r=" << r << " v=" << v;
      ASSERT_EQ(v, random_value_range(r, high, low));
    }
}

// An infinite bound counts as the largest double of its sign: every draw is a finite number, and
// draws spread over the range instead of piling up on a bound.
TEST(RandomFormulas, InfiniteBoundsGiveFiniteSpreadDraws) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> bounds[] = {{-kInf, 0}, {0, kInf}, {-kInf, kInf}, {kInf, 1}};
  for (const auto& [a, b] : bounds) {
    std::set<double> seen;
    for (int r = 0; r < RandomGenerator::kRange; r += 64) {
      const double v = random_value_range(r, a, b);
      ASSERT_TRUE(std::isfinite(v)) << a << " " << b << " r=" << r << " v=" << v;
      seen.insert(v);
    }
    EXPECT_EQ(seen.size(), RandomGenerator::kRange / 64u) << a << " " << b;
  }
}

TEST(InverseNormal, MatchesKnownQuantilesAndItsEdges) {
  struct Case {
    double p, z;
  } cases[] = {{0.5, 0.0},
               {0.975, 1.959963984540054},
               {0.025, -1.959963984540054},
               {0.8413447460685429, 1.0},
               {0.01, -2.326347874040841},
               {0.999, 3.090232306167813}};
  for (const auto& c : cases) EXPECT_NEAR(inverse_normal(c.p), c.z, 1e-8) << "p = " << c.p;
  // Symmetric on both sides of every region boundary.
  for (double p : {0.001, 0.02425, 0.0243, 0.3})
    EXPECT_NEAR(inverse_normal(p), -inverse_normal(1 - p), 1e-8);
  EXPECT_EQ(inverse_normal(0), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(inverse_normal(1), std::numeric_limits<double>::infinity());
  EXPECT_EQ(inverse_normal(-0.1), 0);
  EXPECT_EQ(inverse_normal(1.1), 0);
}

TEST(RandomNormal, EveryDrawGivesAFiniteDeviateWithinTheApproximationsReach) {
  double previous = -std::numeric_limits<double>::infinity();
  for (int r = 0; r < RandomGenerator::kRange; r++) {
    const double z = random_normal(r);
    ASSERT_TRUE(std::isfinite(z)) << "r = " << r;
    ASSERT_GT(z, previous) << "r = " << r;  // increasing in the draw
    previous = z;
  }
  EXPECT_NEAR(random_normal(0), -4.009, 0.001);
  EXPECT_NEAR(random_normal(32767), 4.009, 0.001);
  EXPECT_NEAR(random_normal(16383), 0.0, 1e-4);
}

TEST(RandomString, AlphabetsAndTheirIndexing) {
  struct Case {
    char option;
    std::string alphabet;
  } cases[] = {
      {'u', "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {'U', "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {'q', "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {'\0', "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {'l', "abcdefghijklmnopqrstuvwxyz"},
      {'L', "abcdefghijklmnopqrstuvwxyz"},
      {'a', "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {'A', "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {'x', "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {'X', "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
  };
  for (const auto& c : cases) EXPECT_EQ(random_alphabet(c.option), c.alphabet) << c.option;

  const std::string_view p = random_alphabet('p');
  EXPECT_EQ(p, random_alphabet('P'));
  ASSERT_EQ(p.size(), 96u);
  EXPECT_EQ(p.front(), '`');
  EXPECT_EQ(p.substr(p.size() - 3), " \\~");
  EXPECT_EQ(std::set<char>(p.begin(), p.end()).size(), 95u);  // V twice, all else once
  for (int ch = 32; ch < 127; ch++)
    EXPECT_NE(p.find(static_cast<char>(ch)), std::string_view::npos) << ch;

  // floor(r / 32768 * n): every draw lands in the alphabet, the first and last draws at its ends,
  // and each character takes an equal share of the draws (V two shares).
  for (char option : {'u', 'a', 'x', 'p'}) {
    const std::string_view alphabet = random_alphabet(option);
    EXPECT_EQ(random_char(alphabet, 0), alphabet.front());
    EXPECT_EQ(random_char(alphabet, 32767), alphabet.back());
    std::vector<int> share(alphabet.size());
    for (int r = 0; r < RandomGenerator::kRange; r++)
      share[static_cast<std::size_t>(static_cast<std::uint64_t>(r) * alphabet.size() >> 15)]++;
    for (std::size_t i = 0; i < share.size(); i++) {
      EXPECT_EQ(random_char(alphabet,
                            static_cast<int>((i * 32768 + alphabet.size() - 1) / alphabet.size())),
                alphabet[i]);
      EXPECT_NEAR(share[i], 32768.0 / alphabet.size(), 1.0);
    }
  }
}
