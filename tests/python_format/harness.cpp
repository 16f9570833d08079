// Test-only C interface to the expression formatter, loaded through ctypes by
// tests/python_format and bench/bench_python_format.py.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/python/formatter.h"

using namespace velmo::python;

namespace {

std::string_view newline_of(int kind) { return kind == 1 ? "\r\n" : kind == 2 ? "\r" : "\n"; }

char* finish(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

}  // namespace

extern "C" {

// "O" + the formatted wrapper, or "E" + the rendered parse error.
__attribute__((visibility("default"))) char* velmo_pyfmt_format(const char* src, std::size_t len, unsigned width,
                                                                 int newline) {
  auto out = format_wrapped_expression(std::string_view(src, len), width, newline_of(newline));
  return finish(out ? "O" + *out : "E" + out.error().render());
}

// Formats many expressions separated by NUL bytes; returns the number formatted.
__attribute__((visibility("default"))) long velmo_pyfmt_format_many(const char* src, std::size_t len,
                                                                    unsigned width) {
  long ok = 0;
  std::string_view all(src, len);
  while (!all.empty()) {
    std::size_t z = all.find('\0');
    if (format_wrapped_expression(all.substr(0, z), width, "\n")) ++ok;
    if (z == std::string_view::npos) break;
    all.remove_prefix(z + 1);
  }
  return ok;
}

__attribute__((visibility("default"))) void velmo_pyfmt_free(char* p) { std::free(p); }
}
