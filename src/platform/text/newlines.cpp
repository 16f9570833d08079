/*
 * Rewrites line ends to LF by jumping from CR to CR with memchr and copying the runs between them.
 */
#include "platform/text/newlines.h"

#include <cstring>

namespace velmo::text {

std::string normalize_newlines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const char* p = s.data();
  std::size_t i = 0;
  while (i < s.size()) {
    const void* hit = std::memchr(p + i, '\r', s.size() - i);
    std::size_t cr = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : s.size();
    out.append(p + i, cr - i);
    if (cr == s.size()) break;
    out += '\n';
    i = cr + 1;
    // An LF right after the CR belongs to the same line end, so "a\r\nb" gives "a\nb".
    if (i < s.size() && p[i] == '\n') ++i;
  }
  return out;
}

}  // namespace velmo::text
