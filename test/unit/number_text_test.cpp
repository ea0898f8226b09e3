#include "core/number_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace zimpra::core;

namespace {

std::string localize(std::string_view s, std::string_view point) {
  std::string out(localized_size(s, point), '\0');
  out.resize(localize_point(s, point, out.data()));
  return out;
}

std::string delocalize(const Charset& cs, std::string_view s, std::string_view point,
                       std::string_view thousands) {
  std::string out(s.size(), '\0');
  out.resize(delocalize_number(cs, s, point, thousands, out.data()));
  return out;
}

// A two-byte encoding whose second bytes may look like ASCII: a separator byte inside a
// character must not match.
int two_byte_length(int, const char* s, std::size_t) {
  return (static_cast<unsigned char>(*s) & 0x80) ? 2 : 1;
}

}  // namespace

TEST(NumberText, TrimsFractionZeros) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"12.500", "12.5"}, {"12.000", "12"}, {"100", "100"},      {"0.00", "0"},
               {"0.50", "0.5"},    {"10.0", "10"},   {"-0.010", "-0.01"}, {"NaN", "NaN"},
               {"", ""},           {".", ""},        {"1e+100", "1e+100"}};
  for (const auto& c : cases) {
    const std::string_view s(c.in);
    EXPECT_EQ(s.substr(0, trimmed_fraction_length(s)), c.out) << c.in;
  }
}

TEST(NumberText, WritesTheWholeDecimalPoint) {
  EXPECT_EQ(localize("1.25", ","), "1,25");
  EXPECT_EQ(localize("1.25", "."), "1.25");
  EXPECT_EQ(localize("1.25", ""), "1.25");
  EXPECT_EQ(localize("1e+100", ","), "1e+100");
  // U+066B, the Arabic decimal separator: two bytes in UTF-8, written whole.
  EXPECT_EQ(localize("-1.5", "\xD9\xAB"),
            "-1\xD9\xAB"
            "5");
}

TEST(NumberText, ReadsPointAndSeparatorAsWholeCharacters) {
  const Charset utf8 = utf8_charset();
  EXPECT_EQ(delocalize(utf8, "1,5", ",", "."), "1.5");
  EXPECT_EQ(delocalize(utf8, "1.234,5", ",", "."), "1,234.5");
  EXPECT_EQ(delocalize(utf8, "1.5", ".", ""), "1.5");
  // U+202F (narrow no-break space) as thousands separator, U+066B as decimal point.
  EXPECT_EQ(delocalize(utf8,
                       "1\xE2\x80\xAF"
                       "234\xD9\xAB"
                       "5",
                       "\xD9\xAB", "\xE2\x80\xAF"),
            "1,234.5");
  // Only the first byte of a separator is not the separator.
  EXPECT_EQ(delocalize(utf8,
                       "1\xE2\x80"
                       "5",
                       ".", "\xE2\x80\xAF"),
            "1\xE2\x80"
            "5");

  Charset two;
  two.mode = CharMode::other;
  two.length_of = two_byte_length;
  // The second byte of the first character is ',', which is not a separator there.
  EXPECT_EQ(delocalize(two,
                       "\x81,"
                       "1,5",
                       ",", ""),
            "\x81,"
            "1.5");
  // A character cut by the end of the text stays within it.
  EXPECT_EQ(delocalize(two, "1\x81", ",", ""), "1\x81");
}
