/*
 * Checks how decode_unistr turns backslash escapes into code points, passes other text through and
 * rejects malformed input. The decoder pushes its output into a sink, and Collect joins text and
 * code points in one string in order of arrival. The helpers decode and failure reduce a run to a
 * string, so each table row is a plain comparison.
 */
#include "core/unistr.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/error.h"

using namespace zimpra::core;

namespace {

// Writes code points as U+XXXX so the tests read without an encoding.
struct Collect {
  std::string out;
  void bytes(const char* p, std::size_t n) { out.append(p, n); }
  void code_point(char32_t c) {
    char buf[16];
    // Four digits are a minimum, so U+1F600 prints five; even eight digits fit in the buffer.
    std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(c));
    out += buf;
  }
};

std::string decode(std::string_view in) {
  Collect sink;
  decode_unistr(in, sink);
  return sink.out;
}

// Drops the decoded text and keeps only the SQLSTATE and message, or "no error" if nothing was
// thrown.
std::string failure(std::string_view in) {
  try {
    decode(in);
  } catch (const Error& e) {
    return std::string(e.sqlstate()) + " " + e.message();
  }
  return "no error";
}

}  // namespace

TEST(Unistr, Decodes) {
  // A surrogate pair yields one code point: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 =
  // 0x1F600. A doubled backslash is one literal backslash, and an escape may follow it directly.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\\0041x", "<U+0041>x"},
      {"\\u00e9", "<U+00E9>"},
      {"\\+01F600", "<U+1F600>"},
      {"\\U0001F600", "<U+1F600>"},
      {"\\uD83D\\uDE00", "<U+1F600>"},
      {"\\D83D\\DE00", "<U+1F600>"},
      {"\\\\", "\\"},
      {"a\\\\\\0042", "a\\<U+0042>"},
      {"\\u00411", "<U+0041>1"},  // the first form that fits wins, the rest is text
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in;
}

TEST(Unistr, RejectsBadEscapes) {
  // The rows go from wrong form, such as too few digits, to values that are zero or above 10FFFF,
  // then to surrogates without a partner in the right order. An escaped backslash does not
  // complete a pair.
  const struct {
    const char* in;
    const char* error;
  } cases[] = {
      {"\\", "42601 invalid Unicode escape"},
      {"\\004", "42601 invalid Unicode escape"},
      {"\\u12G4", "42601 invalid Unicode escape"},
      {"\\+12345", "42601 invalid Unicode escape"},
      {"\\U0010FFF", "42601 invalid Unicode escape"},
      {"\\x0041", "42601 invalid Unicode escape"},
      {"\\0000", "42601 invalid Unicode escape value"},
      {"\\+000000", "42601 invalid Unicode escape value"},
      {"\\+110000", "42601 invalid Unicode escape value"},
      {"\\UFFFFFFFF", "42601 invalid Unicode escape value"},
      {"\\D83Dx", "42601 invalid Unicode surrogate pair"},
      {"\\D83D\\\\", "42601 invalid Unicode surrogate pair"},
      {"\\DE00", "42601 invalid Unicode surrogate pair"},
      {"\\D83D", "42601 invalid Unicode surrogate pair"},
      {"\\D83D\\D83D", "42601 invalid Unicode surrogate pair"},
      {"\\DE00\\D83D", "42601 invalid Unicode surrogate pair"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.in), c.error) << c.in;
}

TEST(Unistr, EscapeHint) {
  try {
    decode("\\12");
    // Without this, a decode that accepted the input would let the test pass with no hint checked.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.hint(), "Unicode escapes must be \\XXXX, \\+XXXXXX, \\uXXXX or \\UXXXXXXXX.");
  }
}
