/*
 * Converts UTF-8 to UTF-16 by decoding each character and appending its one or two code units.
 */
#include "platform/unicode/utf16.h"

#include "platform/unicode/utf8.h"

namespace velmo::utf16 {

void append_from_utf8(std::u16string& out, std::string_view utf8) {
  out.reserve(out.size() + utf8.size());
  for (std::size_t i = 0; i < utf8.size();) append(out, utf8::decode(utf8, i));
}

}  // namespace velmo::utf16
