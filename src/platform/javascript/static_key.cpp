/*
 * Turns a property key node into the string it stands for when that is fixed at parse time: names
 * and strings as written, numbers in plain decimal, BigInts in decimal digits, and null and
 * regular expressions as text. plain_decimal and bigint_decimal do the number conversions, and any
 * other key yields no name.
 */
#include "platform/javascript/static_key.h"

#include <charconv>
#include <cmath>

#include "platform/javascript/lexer.h"

namespace velmo::js {

std::string plain_decimal(double value) {
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (std::isnan(value)) return "NaN";
  // This also covers -0, which would otherwise print with a sign.
  if (value == 0) return "0";
  char buf[400];
  // Without a precision, to_chars gives the shortest digits that read back exactly, in fixed form;
  // 400 bytes hold that form for any double.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

namespace {

// The decimal digits of a BigInt literal's value (any radix, separators allowed).
std::string bigint_decimal(std::string_view raw) {
  std::string digits;
  // For example, 0x1_Fn becomes 0x1F.
  for (char c : raw)
    if (c != '_' && c != 'n') digits.push_back(c);
  int radix = 10;
  std::size_t i = 0;
  if (digits.size() > 1 && digits[0] == '0') {
    // OR-ing 0x20 lowercases the prefix letter, so 0X and 0x both select 16.
    char k = static_cast<char>(digits[1] | 0x20);
    if (k == 'x') radix = 16;
    if (k == 'o') radix = 8;
    if (k == 'b') radix = 2;
    if (radix != 10) i = 2;
  }
  std::string dec = "0";  // little-endian decimal digits as values 0..9
  dec[0] = 0;
  // Each source digit multiplies the little-endian decimal number by radix and adds its value. For
  // 0x1F: [1], then 1*16+15 = 31 gives [1,3], read back as 31.
  for (; i < digits.size(); ++i) {
    char c = digits[i];
    int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    int carry = v;
    for (char& d : dec) {
      int x = d * radix + carry;
      d = static_cast<char>(x % 10);
      carry = x / 10;
    }
    while (carry) {
      dec.push_back(static_cast<char>(carry % 10));
      carry /= 10;
    }
  }
  while (dec.size() > 1 && dec.back() == 0) dec.pop_back();
  std::string out;
  for (auto it = dec.rbegin(); it != dec.rend(); ++it) out.push_back(static_cast<char>('0' + *it));
  return out;
}

}  // namespace

std::optional<std::string> static_key_name(const Ast& ast, NodeId key, bool computed) {
  if (key == kNoNode) return std::nullopt;
  const Node& n = ast[key];
  switch (n.kind) {
    case Kind::IdentName:
      return std::string(n.text);
    case Kind::Identifier:
      // In brackets, an identifier is a variable whose value is not known here.
      if (computed) return std::nullopt;
      return std::string(n.text);
    case Kind::StringLit:
      return std::string(n.text);
    case Kind::TemplateLit: {
      // Only a template without substitutions and with valid cooked text has a fixed value.
      if (n.count != 1) return std::nullopt;
      const Node& q = ast[ast.item(n, 0)];
      if (q.has(F_COOKED_INVALID)) return std::nullopt;
      return std::string(q.text);
    }
    case Kind::NumLit:
      // Numeric keys normalize, so 0x10 and 16.0 both give 16.
      return plain_decimal(numeric_value(n.text));
    case Kind::NullLit:
      return std::string("null");
    case Kind::BigIntLit:
      return bigint_decimal(n.text);
    case Kind::RegExpLit:
      return std::string(ast.span_text(n));
    default:
      return std::nullopt;
  }
}

}  // namespace velmo::js
