// Filling fixed message texts: format("{} takes {}", a, b) replaces each "{}"
// in order. Arguments are strings, characters or integers. No other syntax.
#pragma once
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmo {

namespace detail {
// Each overload appends one argument: strings and characters as they are, booleans as "true" or
// "false", other integers in decimal.
inline void append_arg(std::string& out, std::string_view s) { out.append(s); }
inline void append_arg(std::string& out, const std::string& s) { out.append(s); }
inline void append_arg(std::string& out, const char* s) { out.append(s); }
inline void append_arg(std::string& out, char c) { out.push_back(c); }
template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>, int> = 0>
void append_arg(std::string& out, T v) {
  // 24 bytes hold any 64-bit integer, whose longest form is 20 digits or a minus sign and 19
  // digits, so to_chars cannot run out of room here.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
inline void append_arg(std::string& out, bool b) { out.append(b ? "true" : "false"); }

inline void format_into(std::string& out, std::string_view pattern) { out.append(pattern); }
// Each call fills the first "{}" with one argument and recurses on the rest. Surplus arguments are
// dropped once no "{}" is left, and the pattern's tail is appended as is. Surplus "{}" stay
// literal: format("{} of {}", 3) gives "3 of {}".
template <class A, class... Rest>
void format_into(std::string& out, std::string_view pattern, const A& a, const Rest&... rest) {
  auto pos = pattern.find("{}");
  if (pos == std::string_view::npos) {
    out.append(pattern);
    return;
  }
  out.append(pattern.substr(0, pos));
  append_arg(out, a);
  format_into(out, pattern.substr(pos + 2), rest...);
}
}  // namespace detail

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  std::string out;
  // The 16 bytes per argument are only a capacity guess; longer arguments just make the string
  // grow.
  out.reserve(pattern.size() + 16 * sizeof...(Args));
  detail::format_into(out, pattern, args...);
  return out;
}

}  // namespace velmo
