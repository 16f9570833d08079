/*
 * Writes compact JSON text: byte-level escaping helpers, fixed-width integer output, and a Writer
 * whose frame stack decides where commas go and refuses misuse. Each raw helper writes into room
 * reserved for the worst case and returns the new end, then the caller shrinks or advances its
 * buffer to that end. Long inputs are cut into slices so each reservation stays bounded. Writer
 * values call before_value first, which updates the innermost frame and adds the separator.
 */
#include "platform/json/writer.h"

#include <array>
#include <charconv>
#include <cstring>

namespace velmo::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: copy; otherwise the escape letter ('u' for a \u00XX escape).
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}
constexpr std::array<char, 256> kEscape = make_escape_table();

inline char* put_escape(char* d, unsigned char c) {
  char e = kEscape[c];
  *d++ = '\\';
  if (e == 'u') {
    *d++ = 'u';
    *d++ = '0';
    *d++ = '0';
    *d++ = kHex[c >> 4];
    *d++ = kHex[c & 15];
  } else {
    *d++ = e;
  }
  return d;
}

inline char* put_unit_escape(char* d, char16_t u) {
  *d++ = '\\';
  *d++ = 'u';
  *d++ = kHex[(u >> 12) & 15];
  *d++ = kHex[(u >> 8) & 15];
  *d++ = kHex[(u >> 4) & 15];
  *d++ = kHex[u & 15];
  return d;
}

// True when any of the 8 bytes in `w` needs an escape: below 0x20, '"' or '\\'.
inline bool needs_escape8(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  uint64_t below20 = (w - ones * 0x20) & ~w;
  uint64_t quote = w ^ (ones * '"');
  uint64_t slash = w ^ (ones * '\\');
  uint64_t zq = (quote - ones) & ~quote;
  uint64_t zs = (slash - ones) & ~slash;
  return ((below20 | zq | zs) & highs) != 0;
}

// Up to 6 bytes per unit.
char* put_units(char* d, const char16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    char16_t u = units[i];
    if (u < 0x80) {
      if (kEscape[u]) d = put_escape(d, static_cast<unsigned char>(u));
      else *d++ = static_cast<char>(u);
    } else if (u < 0x800) {
      *d++ = static_cast<char>(0xC0 | (u >> 6));
      *d++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // A high surrogate followed by a low one forms a pair: D83D DE00 gives 0x10000 + (0x3D <<
      // 10) + 0x200 = 0x1F600, four UTF-8 bytes. The pair consumes two units, hence the extra ++i.
      if (u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        *d++ = static_cast<char>(0xF0 | (cp >> 18));
        *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
        ++i;
      } else {
        d = put_unit_escape(d, u);
      }
    } else {
      *d++ = static_cast<char>(0xE0 | (u >> 12));
      *d++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *d++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return d;
}

// Long texts are written in slices so that the room asked for stays bounded.
constexpr std::size_t kSlice = 4096;

}  // namespace

char* write_escaped(char* d, const char* p, std::size_t n) noexcept {
  const char* end = p + n;
  while (p != end) {
    // Copies eight plain bytes per step. After one flagged block, the loop handles a single byte
    // and then tries eight again. A tail shorter than eight bytes always goes byte by byte.
    if (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (!needs_escape8(w)) {
        std::memcpy(d, &w, 8);
        d += 8;
        p += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(*p++);
    if (kEscape[c] == 0) *d++ = static_cast<char>(c);
    else d = put_escape(d, c);
  }
  return d;
}

void append_long_string(Buffer& out, std::string_view s) {
  out.put('"');
  while (true) {
    // Slices of at most kSlice bytes. For example, 10000 bytes are written as 4096, 4096 and 1808.
    // The room is 6 per byte plus one for the closing quote, written only after the last slice.
    std::size_t n = s.size() < kSlice ? s.size() : kSlice;
    char* d = out.ensure(6 * n + 1);
    d = write_escaped(d, s.data(), n);
    s.remove_prefix(n);
    if (s.empty()) {
      *d++ = '"';
      out.advance_to(d);
      return;
    }
    out.advance_to(d);
  }
}

void append_string_utf16(Buffer& out, const char16_t* units, std::size_t count) {
  out.put('"');
  while (true) {
    std::size_t n = count < kSlice ? count : kSlice;
    // Never split a surrogate pair across slices.
    if (n < count && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
    char* d = out.ensure(6 * n + 1);
    d = put_units(d, units, n);
    units += n;
    count -= n;
    if (!count) {
      *d++ = '"';
      out.advance_to(d);
      return;
    }
    out.advance_to(d);
  }
}

void append_escaped(std::string& out, std::string_view s) {
  std::size_t old = out.size();
  // Reserves the worst case of 6 bytes per input byte, then trims to the end that write_escaped
  // returns.
  out.resize(old + 6 * s.size());
  char* end = write_escaped(out.data() + old, s.data(), s.size());
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void append_string_utf16(std::string& out, const char16_t* units, std::size_t count) {
  std::size_t old = out.size();
  out.resize(old + 6 * count + 2);
  char* d = out.data() + old;
  *d++ = '"';
  d = put_units(d, units, count);
  *d++ = '"';
  out.resize(static_cast<std::size_t>(d - out.data()));
}

void append_uint(std::string& out, uint64_t value) {
  // 20 bytes hold the digits of any uint64, since the largest value has 20.
  char buf[20];
  out.append(buf, write_uint(buf, value));
}

void append_int(std::string& out, int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void Writer::before_value() {
  if (stack_.empty()) {
    // Outside any container, exactly one root value may be written.
    if (wrote_root_) throw InternalFault("json::Writer: a second root value");
    wrote_root_ = true;
    return;
  }
  Frame& f = stack_.back();
  // ArrayFirst becomes Array with no comma, and later array values get a leading comma.
  // ObjectValue becomes ObjectKey, so the next key adds the comma. ObjectKeyFirst and ObjectKey
  // reach the default case.
  switch (f) {
    case Frame::ArrayFirst:
      f = Frame::Array;
      break;
    case Frame::Array:
      out_.push_back(',');
      break;
    case Frame::ObjectValue:
      f = Frame::ObjectKey;
      break;
    default:
      throw InternalFault("json::Writer: a value where an object key is due");
  }
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back(Frame::ObjectKeyFirst);
}

void Writer::end_object() {
  if (stack_.empty() || (stack_.back() != Frame::ObjectKeyFirst && stack_.back() != Frame::ObjectKey))
    throw InternalFault("json::Writer: end_object outside an object");
  stack_.pop_back();
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back(Frame::ArrayFirst);
}

void Writer::end_array() {
  if (stack_.empty() || (stack_.back() != Frame::ArrayFirst && stack_.back() != Frame::Array))
    throw InternalFault("json::Writer: end_array outside an array");
  stack_.pop_back();
  out_.push_back(']');
}

void Writer::key(std::string_view name) {
  if (stack_.empty() || (stack_.back() != Frame::ObjectKeyFirst && stack_.back() != Frame::ObjectKey))
    throw InternalFault("json::Writer: a key outside an object");
  // Every key but the first in an object is preceded by a comma. Setting ObjectValue lets
  // before_value accept the value that follows, and it also makes end_object fail until that value
  // is written.
  if (stack_.back() == Frame::ObjectKey) out_.push_back(',');
  stack_.back() = Frame::ObjectValue;
  append_string(out_, name);
  out_.push_back(':');
}

void Writer::string(std::string_view utf8) {
  before_value();
  append_string(out_, utf8);
}

void Writer::uint(uint64_t v) {
  before_value();
  append_uint(out_, v);
}

void Writer::integer(int64_t v) {
  before_value();
  append_int(out_, v);
}

void Writer::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::raw(std::string_view json_text) {
  // The text is appended as given and counts as one value for the separator rules.
  before_value();
  out_.append(json_text);
}

}  // namespace velmo::json
