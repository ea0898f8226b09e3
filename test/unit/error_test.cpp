/*
 * Checks how a caught exception, or a text set directly, ends up in the C strings of an
 * ErrorReport. The exception tests go through one helper that throws and captures; the others
 * exercise truncation, where a text must fit its buffer with the terminator.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using zimpra::core::Error;
using zimpra::core::ErrorReport;

namespace {

ErrorReport capture(void (*thrower)()) {
  ErrorReport r;
  try {
    thrower();
  } catch (...) {
    // Must run inside the handler: it takes no argument, and the exception is current only until
    // the handler ends.
    r.capture_current();
  }
  return r;
}

}  // namespace

TEST(ErrorReport, KeepsTheTextsOfACoreError) {
  ErrorReport r = capture([] { throw Error("22023", "invalid parameter", "bad start", "try 1"); });
  EXPECT_STREQ(r.sqlstate, "22023");
  EXPECT_STREQ(r.message, "invalid parameter");
  EXPECT_STREQ(r.detail, "bad start");
  EXPECT_STREQ(r.hint, "try 1");
}

TEST(ErrorReport, MapsOtherExceptions) {
  struct Case {
    void (*thrower)();
    const char* sqlstate;
    const char* message;
  };
  // The last two rows carry a four-character code and one with a lower-case letter; both become
  // XX000 while the message is kept.
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, "53200", "out of memory"},
      {[] { throw std::runtime_error("boom"); }, "XX000", "boom"},
      {[] { throw 42; }, "XX000", "unexpected C++ exception"},
      {[] { throw Error("2202", "short code"); }, "XX000", "short code"},
      {[] { throw Error("22a23", "lower case code"); }, "XX000", "lower case code"},
  };
  for (const Case& c : cases) {
    ErrorReport r = capture(c.thrower);
    EXPECT_STREQ(r.sqlstate, c.sqlstate) << c.message;
    EXPECT_STREQ(r.message, c.message);
    EXPECT_STREQ(r.detail, "");
  }
}

TEST(ErrorReport, CutsLongTextsOnACharacterBoundary) {
  // 'é' is two bytes: a cut at an odd offset must not leave half of one behind.
  std::string long_text(ErrorReport::kMessageSize * 2, 'x');
  for (std::size_t i = 1; i < long_text.size(); i += 2) {
    long_text[i - 1] = '\xC3';
    long_text[i] = '\xA9';
  }
  ErrorReport r;
  r.set("22000", long_text);
  std::string kept = r.message;
  EXPECT_LT(kept.size(), ErrorReport::kMessageSize);
  // All characters here are two bytes, so an odd size would mean a split one.
  EXPECT_EQ(kept.size() % 2, 0u);
  EXPECT_EQ(kept, long_text.substr(0, kept.size()));
}

TEST(ErrorReport, CopyTruncatedHandlesTinyBuffers) {
  // Starts as 'z' so that the check can see the terminator being written, the only byte that fits.
  char one[1] = {'z'};
  zimpra::core::copy_truncated(one, sizeof one, "abc");
  EXPECT_EQ(one[0], '\0');
  char four[4];
  zimpra::core::copy_truncated(four, sizeof four, "abcdef");
  EXPECT_STREQ(four, "abc");
}
