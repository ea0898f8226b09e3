// Character classes and positions of the string toolkits on arbitrary bytes in the three
// character modes (the "other" mode with lengths that may run past the value's end): every
// span stays inside the value, every output inside its buffer.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/text_chars.h"
#include "fuzz_input.h"

namespace core = zimpra::core;

namespace {

// A double-byte encoding: high bytes lead two-byte characters, 0x8F three-byte ones.
int other_length(int, const char* s, std::size_t) {
  const auto b = static_cast<unsigned char>(*s);
  return b == 0x8F ? 3 : b >= 0x80 ? 2 : 1;
}

core::Charset charset(std::uint8_t mode) {
  switch (mode % 3) {
    case 0:
      return core::single_byte_charset();
    case 1:
      return core::utf8_charset();
    default: {
      core::Charset cs;
      cs.mode = core::CharMode::other;
      cs.length_of = other_length;
      return cs;
    }
  }
}

bool inside(const core::Span& sp, std::size_t n) {
  return sp.offset <= n && sp.size <= n - sp.offset;
}

template <typename F>
void expect_ordinary(F&& f) {
  try {
    f();
  } catch (const core::Error& e) {
    FUZZ_CHECK(core::valid_sqlstate(e.sqlstate()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zimpra::fuzz::Input in(data, size);
  const core::Charset cs = charset(in.take<std::uint8_t>());
  // Positions and counts come from SQL integer arguments: 32 bits, widened.
  const std::int64_t wide_a = in.take<std::int64_t>(), wide_b = in.take<std::int64_t>();
  const std::int64_t a = static_cast<std::int32_t>(wide_a), b = static_cast<std::int32_t>(wide_b);
  const zimpra::fuzz::Exact sb(in.bytes(1024));
  const zimpra::fuzz::Exact pb(in.bytes(16));
  const std::string_view s(sb.data(), sb.size()), p(pb.data(), pb.size());

  const std::size_t n = core::char_count(cs, s);
  FUZZ_CHECK(n <= s.size());
  FUZZ_CHECK(core::skip_chars(cs, s, 0, a) <= s.size());
  FUZZ_CHECK(inside(core::substr_span(cs, s, a, b), s.size()));
  FUZZ_CHECK(inside(core::byte_substr_span(s.size(), a, b), s.size()));

  expect_ordinary([&] {
    const std::int64_t at = core::instr(cs, s, p, a, b);
    // An empty pattern also matches after the last character.
    FUZZ_CHECK(at >= 0 && at <= static_cast<std::int64_t>(n) + (p.empty() ? 1 : 0));
  });

  std::vector<char> out(s.size() ? s.size() : 1);
  FUZZ_CHECK(core::normalize(cs, s, out.data()) <= s.size());
  FUZZ_CHECK(core::strip_chars(cs, s, p, out.data()) <= s.size());
  core::reverse_chars(cs, s, out.data());
  std::string sorted_in(s), sorted_out(out.data(), s.size());
  std::sort(sorted_in.begin(), sorted_in.end());
  std::sort(sorted_out.begin(), sorted_out.end());
  FUZZ_CHECK(sorted_in == sorted_out);

  const std::string_view l = core::lstrip(s, p, a);
  FUZZ_CHECK(l.data() >= s.data() && l.data() + l.size() == s.data() + s.size());
  const std::string_view r = core::rstrip(cs, s, p, a);
  FUZZ_CHECK(r.data() == s.data() && r.size() <= s.size());

  (void)core::is_prefix_int(wide_a, wide_b);  // bigint arguments
  expect_ordinary([&] {
    std::optional<std::int64_t> lo, hi;
    if (a & 1) lo = b;
    if (a & 2) hi = a >> 2;
    const core::CharRange range = core::rvrs_range(static_cast<std::int64_t>(n), lo, hi);
    (void)range;
  });
  expect_ordinary([&] {
    if (auto sl = core::betwn_positions(static_cast<std::int64_t>(n), a, b, (a & 1) != 0))
      FUZZ_CHECK(inside(core::substr_span(cs, s, sl->start, sl->length), s.size()));
  });
  expect_ordinary([&] {
    for (unsigned char c : s.substr(0, 16)) (void)core::is_kind(c, b % 8);
  });
  for (unsigned char c : s) {
    const char* name = core::control_char_name(c);
    FUZZ_CHECK(name == nullptr || c <= 32);
  }
  return 0;
}
