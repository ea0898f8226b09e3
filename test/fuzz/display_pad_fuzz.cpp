// Display padding: plans for any string, fill and width under a measure whose character lengths
// may run past the value's end and whose widths may be zero or negative. The plan must stay
// inside both values and the byte bound, and fill exactly up to the target when widths are
// positive.
#include <cstdint>
#include <vector>

#include "core/display_pad.h"
#include "fuzz_input.h"

namespace {

struct Truncated {};

// UTF-8 lead-byte lengths; widths from the byte, so that the fuzzer controls them.
struct Measure {
  bool positive;
  int length(const unsigned char* p) const {
    const unsigned char b = *p;
    return b < 0x80             ? 1
           : (b & 0xE0) == 0xC0 ? 2
           : (b & 0xF0) == 0xE0 ? 3
           : (b & 0xF8) == 0xF0 ? 4
                                : 1;
  }
  int width(const unsigned char* p) const {
    return positive ? 1 + (*p % 3) : (*p % 5) - 1;  // 1..3, or -1..3
  }
  [[noreturn]] void truncated(const char*, std::size_t) const { throw Truncated{}; }
};

std::int64_t width_of(const Measure& m, const char* data, std::size_t n) {
  std::int64_t w = 0;
  for (std::size_t i = 0; i < n;) {
    const auto* p = reinterpret_cast<const unsigned char*>(data + i);
    w += m.width(p);
    i += static_cast<std::size_t>(m.length(p));
  }
  return w;
}

bool on_boundary(const Measure& m, const char* data, std::size_t n, std::size_t at) {
  std::size_t i = 0;
  while (i < at && i < n)
    i += static_cast<std::size_t>(m.length(reinterpret_cast<const unsigned char*>(data + i)));
  return i == at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zimpra::fuzz::Input in(data, size);
  Measure m{(in.take<std::uint8_t>() & 1) != 0};
  const std::int64_t width = in.take<std::int64_t>() % 5000;
  const std::size_t max_bytes = in.take<std::uint16_t>() + 1;
  const zimpra::fuzz::Exact s(in.bytes(2048));
  const zimpra::fuzz::Exact f(in.bytes(64));
  zimpra::core::PadPlan plan;
  try {
    plan = zimpra::core::plan_pad(s.data(), s.size(), width, f.data(), f.size(), 1, max_bytes, m);
  } catch (const Truncated&) {
    return 0;
  } catch (const zimpra::core::Error& e) {
    FUZZ_CHECK(std::string_view(e.sqlstate()) == "54000");
    return 0;
  }
  FUZZ_CHECK(plan.head <= s.size() && plan.tail <= f.size());
  const std::size_t bytes = zimpra::core::pad_result_size(plan, f.size(), 1);
  FUZZ_CHECK(bytes <= max_bytes);
  FUZZ_CHECK(on_boundary(m, s.data(), s.size(), plan.head));
  FUZZ_CHECK(on_boundary(m, f.data(), f.size(), plan.tail));
  if (m.positive) {
    // An empty fill pads nothing: the result is empty, as padding to zero columns.
    std::int64_t target =
        width < 0 ? 0 : (width > zimpra::core::kMaxPadWidth ? zimpra::core::kMaxPadWidth : width);
    if (f.size() == 0) target = 0;
    const std::int64_t got =
        width_of(m, s.data(), plan.head) +
        static_cast<std::int64_t>(plan.passes) * width_of(m, f.data(), f.size()) +
        width_of(m, f.data(), plan.tail) + (plan.space ? 1 : 0);
    FUZZ_CHECK(got <= target);
    // A character too wide for the last columns gives way to one space: at most one column short.
    FUZZ_CHECK(got >= target - 1);
  }
  return 0;
}
