// Shared pieces of the fuzz targets: the input as text, and a property check
// that stops the run with what broke (libFuzzer saves the input on abort).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/unicode/utf8.h"

namespace velmo::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Every entry point receives text from a Python str, which is valid UTF-8.
inline bool is_utf8(std::string_view text) { return utf8::is_valid(text); }

// "-"? digits with at most one ".": what number readers give back.
inline bool is_ascii_decimal(std::string_view v) {
  std::size_t i = !v.empty() && v[0] == '-' ? 1 : 0, digits = 0, dots = 0;
  for (; i < v.size(); ++i) {
    if (v[i] == '.') ++dots;
    else if (v[i] >= '0' && v[i] <= '9') ++digits;
    else return false;
  }
  return digits > 0 && dots <= 1;
}

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "\n==fuzz property failed: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The first byte picks among `n` choices; the rest is the text.
inline unsigned take_choice(std::string_view& text, unsigned n) {
  if (text.empty()) return 0;
  unsigned c = static_cast<unsigned char>(text.front()) % n;
  text.remove_prefix(1);
  return c;
}

}  // namespace velmo::fuzz

#define FUZZ_CHECK(cond, detail)                      \
  do {                                                \
    if (!(cond)) ::velmo::fuzz::fail(#cond, (detail)); \
  } while (0)
