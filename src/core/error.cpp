/*
 * Checks SQLSTATEs, builds the exception that carries a failure and flattens one into fixed
 * buffers. capture_current sorts the exception in flight by type and hands its texts to set, which
 * cuts each to its buffer through copy_truncated. A malformed state becomes XX000 on both paths,
 * in the constructor and in set.
 */
#include "core/error.h"

#include <cstring>
#include <new>

namespace zimpra::core {

bool valid_sqlstate(std::string_view s) noexcept {
  if (s.size() != 5) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

Error::Error(std::string_view sqlstate, std::string message, std::string detail, std::string hint)
    : message_(std::move(message)), detail_(std::move(detail)), hint_(std::move(hint)) {
  // The check comes first, so that exactly five bytes can be read from either source.
  std::memcpy(sqlstate_, valid_sqlstate(sqlstate) ? sqlstate.data() : "XX000", 5);
  sqlstate_[5] = '\0';
}

void copy_truncated(char* dst, std::size_t size, std::string_view src) noexcept {
  if (size == 0) return;
  // One byte is kept for the NUL: a size of 6 leaves room for 5 bytes of text.
  std::size_t n = src.size() < size - 1 ? src.size() : size - 1;
  if (n < src.size()) {
    // Step back over continuation bytes so the cut lands on a character boundary.
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  }
  if (n > 0) std::memcpy(dst, src.data(), n);  // an empty view may have no data at all
  dst[n] = '\0';
}

void ErrorReport::set(std::string_view state, std::string_view msg, std::string_view det,
                      std::string_view hnt) noexcept {
  copy_truncated(sqlstate, sizeof sqlstate, valid_sqlstate(state) ? state : "XX000");
  copy_truncated(message, sizeof message, msg);
  copy_truncated(detail, sizeof detail, det);
  copy_truncated(hint, sizeof hint, hnt);
}

void ErrorReport::capture_current() noexcept {
  try {
    // The rethrow lets the handlers pick by type; std::exception comes after the types derived
    // from it, or it would take them.
    throw;
  } catch (const Error& e) {
    set(e.sqlstate(), e.message(), e.detail(), e.hint());
  } catch (const std::bad_alloc&) {
    set("53200", "out of memory");
  } catch (const std::exception& e) {
    set("XX000", e.what());
  } catch (...) {
    set("XX000", "unexpected C++ exception");
  }
}

}  // namespace zimpra::core
