#include "velmo_core_py/pyapi/text_result.h"

#include <cstdint>
#include <cstring>

#include "velmo_core_py/pyapi/convert.h"

namespace velmo::py {
namespace {

// Longer texts take the interpreter's decoder: the UCS-4 copy would cost
// more memory than it saves time.
constexpr std::size_t kMaxWideChars = 1024;

static_assert(sizeof(wchar_t) == 4, "the wide-character road needs UCS-4 wchar_t");

bool has_non_ascii(const unsigned char* p, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) return true;
  }
  for (; i < n; ++i)
    if (p[i] & 0x80) return true;
  return false;
}

// Strict UTF-8 (no overlongs, surrogates or values above U+10FFFF) into
// `out`; the count of characters, or -1 at the first invalid sequence.
long decode_strict(const unsigned char* p, std::size_t n, wchar_t* out) noexcept {
  std::size_t i = 0, k = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out[k++] = b;
      ++i;
      continue;
    }
    std::size_t len;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
      len = 2;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      min = 0x10000;
    } else {
      return -1;
    }
    if (i + len > n) return -1;
    char32_t cp = b & (0xFF >> (len + 1));
    for (std::size_t j = 1; j < len; ++j) {
      if ((p[i + j] & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (p[i + j] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    out[k++] = static_cast<wchar_t>(cp);
    i += len;
  }
  return static_cast<long>(k);
}

}  // namespace

Ref from_text(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t n = utf8.size();
  if (n > kMaxWideChars || !has_non_ascii(p, n)) return from_str(utf8);
  wchar_t wide[kMaxWideChars];
  long count = decode_strict(p, n, wide);
  if (count < 0) return from_str(utf8);
  return Ref::check(PyUnicode_FromWideChar(wide, static_cast<Py_ssize_t>(count)));
}

}  // namespace velmo::py
