// Python rendering of the compiler's value tree.
//
// Text reaches these literals from template source and from names chosen by
// template authors, so nothing is written raw that could end a literal early
// or that Python source cannot hold: quotes and backslashes are escaped, NUL
// (refused by the interpreter in source) becomes \x00, and bytes that are not
// UTF-8 become the surrogate escapes a Python text decoder would give them.
#include "velmo_template_parser/lang/python_render.h"

#include <charconv>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace velmo::lang {
namespace {

constexpr char kHex[] = "0123456789abcdef";
// Source the interpreter accepts (fewer than 200 nested brackets) is written
// as one expression; deeper trees are cut every kMaxBracketDepth levels.
constexpr std::size_t kHoistFromDepth = 190;
constexpr std::size_t kMaxBracketDepth = 64;
constexpr std::string_view kTemporaryPrefix = "_velmo_value_";

void hex_escape(std::string& out, char prefix, unsigned value, int digits) {
  out += '\\';
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Length of the well-formed UTF-8 sequence at s[i] (2 to 4), or 0. A
// sequence that encodes a surrogate is reported with `surrogate` set.
std::size_t utf8_sequence(std::string_view s, std::size_t i, unsigned& surrogate) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  unsigned char b0 = b(0);
  surrogate = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (b0 == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (b0 == 0xED && b(1) >= 0xA0) surrogate = 0xD000u | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (b0 == 0xF0 && b(1) < 0x90) return 0;
    if (b0 == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Escapes `text` for a Python string literal. `quoted_name` literals are
// one-line and escape every control character; Str literals are
// triple-quoted and keep line feeds and tabs as they are.
// Bytes written as they are: printable ASCII but the quote and the backslash;
// line feeds and tabs as well in Str literals.
struct PlainBytes {
  bool str[256] = {};
  bool name[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x7F; ++c) str[c] = name[c] = c != '"' && c != '\\';
    str['\n'] = str['\t'] = true;
  }
};
constexpr PlainBytes kPlain;

void escape_text(std::string& out, std::string_view text, bool quoted_name) {
  const bool* plain = quoted_name ? kPlain.name : kPlain.str;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && plain[static_cast<unsigned char>(text[run])]) ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      if (i == text.size()) break;
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      unsigned surrogate = 0;
      std::size_t n = utf8_sequence(text, i, surrogate);
      if (n == 0) {
        hex_escape(out, 'u', 0xDC00u | c, 4);
        ++i;
      } else if (surrogate) {
        hex_escape(out, 'u', surrogate, 4);
        i += n;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\r': out += "\\r"; continue;
      case '\0': out += "\\x00"; continue;
      default: break;
    }
    if (quoted_name && (c < 0x20 || c == 0x7F)) {
      if (c == '\n')
        out += "\\n";
      else if (c == '\t')
        out += "\\t";
      else
        hex_escape(out, 'x', c, 2);
      continue;
    }
    out += static_cast<char>(c);
  }
}

// Iterative, so that a deep value tree cannot exhaust the stack. A value in
// `names` is written as its temporary's name instead of its text.
void render_value(std::string& out, const GeneratedValue& root,
                  const std::unordered_map<const GeneratedValue*, std::size_t>* names) {
  using Kind = GeneratedValue::Kind;
  struct Frame {
    const GeneratedValue* value;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto open = [&](const GeneratedValue& v, bool is_root) {
    if (names && !is_root) {
      auto it = names->find(&v);
      if (it != names->end()) {
        out += kTemporaryPrefix;
        out += std::to_string(it->second);
        return;
      }
    }
    switch (v.kind) {
      case Kind::Code:
        out += v.text;
        return;
      case Kind::Str:
        out += "\"\"\"";
        escape_text(out, v.text, false);
        out += "\"\"\"";
        return;
      case Kind::QuotedName:
        out += '"';
        escape_text(out, v.text, true);
        out += '"';
        return;
      case Kind::Int: {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, v.integer).ptr;
        out.append(digits, end);
        return;
      }
      case Kind::Bool:
        out += v.boolean ? "True" : "False";
        return;
      case Kind::Tuple:
        out += '(';
        break;
      case Kind::List:
        out += '[';
        break;
      case Kind::Call:
        out += v.text;
        out += '(';
        break;
    }
    stack.push_back({&v, 0});
  };
  open(root, true);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const GeneratedValue& v = *f.value;
    if (f.next < v.items.size()) {
      if (f.next > 0) out += ", ";
      const GeneratedValue& child = v.items[f.next++];
      open(child, false);
      continue;
    }
    if (v.kind != Kind::Call && !v.items.empty()) out += ',';
    out += v.kind == Kind::List ? ']' : ')';
    stack.pop_back();
  }
}

// For a tree nested kHoistFromDepth brackets deep or more: the containers
// that start a new run of kMaxBracketDepth levels, in pre-order; each becomes
// a temporary assigned before its first use. `size` gets a close estimate of
// the rendered length, so that the output is allocated once.
std::vector<const GeneratedValue*> deep_containers(const GeneratedValue& root, std::size_t& size) {
  std::vector<const GeneratedValue*> found;
  std::size_t max_depth = 0;
  size = 0;
  std::vector<std::pair<const GeneratedValue*, std::size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    max_depth = depth > max_depth ? depth : max_depth;
    if (depth > 1 && (depth - 1) % kMaxBracketDepth == 0) found.push_back(v);
    size += v->text.size() + 4;
    for (std::size_t i = v->items.size(); i-- > 0;) {
      const GeneratedValue& item = v->items[i];
      if (!item.items.empty() || item.kind == GeneratedValue::Kind::Call)
        stack.push_back({&item, depth + 1});
      else
        size += item.text.size() + 8;
    }
  }
  if (max_depth < kHoistFromDepth) found.clear();
  return found;
}

}  // namespace

void render_python_value(std::string& out, const GeneratedValue& value) { render_value(out, value, nullptr); }

std::string render_python_function(std::vector<GeneratedValue> values) {
  GeneratedValue list = GeneratedValue::list(std::move(values));
  std::size_t size = 0;
  // The interpreter refuses source nested more than 200 brackets deep, which
  // deeply nested control flow and components reach: such subtrees are
  // assigned to temporaries first, innermost first, and the list names them.
  std::vector<const GeneratedValue*> deep = deep_containers(list, size);
  std::string out;
  out.reserve(size + size / 8 + 64);
  out += "def generate_template():\n";
  std::unordered_map<const GeneratedValue*, std::size_t> names;
  for (std::size_t i = 0; i < deep.size(); ++i) names.emplace(deep[i], i);
  for (std::size_t i = deep.size(); i-- > 0;) {
    out += "    ";
    out += kTemporaryPrefix;
    out += std::to_string(i);
    out += " = ";
    render_value(out, *deep[i], &names);
    out += '\n';
  }
  out += "    body = ";
  render_value(out, list, deep.empty() ? nullptr : &names);
  out += "\n    return body\n";
  return out;
}

}  // namespace velmo::lang
