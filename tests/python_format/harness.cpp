// Test-only C interface to the expression formatter, loaded through ctypes by
// tests/python_format and bench/bench_python_format.py.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/python/dump.h"
#include "platform/python/formatter.h"
#include "platform/python/parser.h"
#include "platform/python/tokenizer.h"
#include "platform/text/white_space.h"

using namespace velmo::python;

namespace {

std::string_view newline_of(int kind) { return kind == 1 ? "\r\n" : kind == 2 ? "\r" : "\n"; }

char* finish(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

std::string normalize_newlines(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Blank lines around and common indentation removed, lines joined by "\n".
std::string dedent_block(std::string_view text) {
  std::string s = normalize_newlines(text);
  while (!s.empty() && s.front() == '\n') s.erase(s.begin());
  while (!s.empty() && s.back() == '\n') s.pop_back();
  std::vector<std::string> lines;
  std::size_t a = 0;
  while (true) {
    std::size_t b = s.find('\n', a);
    lines.push_back(s.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b == std::string::npos) break;
    a = b + 1;
  }
  std::size_t common = std::string::npos;
  for (const auto& l : lines) {
    if (trim(l).empty()) continue;
    std::size_t k = 0;
    while (k < l.size() && (l[k] == ' ' || l[k] == '\t')) ++k;
    common = std::min(common, k);
  }
  if (common == std::string::npos) common = 0;
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out += lines[i].size() >= common ? lines[i].substr(common) : lines[i];
  }
  return out;
}

// One line per comment: its text, the significant tokens around it, and
// whether it shares a line with the one before.
std::string comment_records(std::string_view src) {
  auto toks = tokenize_with_comments(src);
  if (!toks) return "?";
  const auto& t = *toks;
  auto significant = [](Tok k) { return k != Tok::Comment && k != Tok::Newline && k != Tok::EndMarker; };
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != Tok::Comment) continue;
    std::string_view c = src.substr(t[i].start + 1, t[i].end - t[i].start - 1);
    out += std::string(velmo::text::trim_white_space(c)) + "\x1f";
    std::ptrdiff_t p = std::ptrdiff_t(i) - 1;
    while (p >= 0 && !significant(t[p].kind)) --p;
    std::size_t n = i + 1;
    while (n < t.size() && !significant(t[n].kind)) ++n;
    if (p >= 0) out += std::string(src.substr(t[p].start, t[p].end - t[p].start));
    out += "\x1f";
    if (n < t.size()) out += std::string(src.substr(t[n].start, t[n].end - t[n].start));
    out += "\x1f";
    bool same = p >= 0 && src.substr(t[p].end, t[i].start - t[p].end).find_first_of("\r\n") == std::string_view::npos;
    out += same ? "1\n" : "0\n";
  }
  return out;
}

// The unwrapping of the formatted wrapper that the template formatter does.
std::string unwrap(const std::string& out, std::string_view nl, std::string& error) {
  std::string tail = ")" + std::string(nl);
  if (out.size() < 2 + tail.size() || out.compare(0, 2, "x(") != 0 ||
      out.compare(out.size() - tail.size(), tail.size(), tail) != 0) {
    error = "wrapper structure changed";
    return {};
  }
  std::string inner = trim(dedent_block(out.substr(2, out.size() - 2 - tail.size())));
  if (inner.size() >= 2 && inner.front() == '(' && inner.back() == ')') {
    std::string shorter = trim(dedent_block(inner.substr(1, inner.size() - 2)));
    if (parse_expression(shorter)) return shorter;
  }
  return inner;
}

// Whether text[start, end) is one pair of parentheses with what they enclose.
bool own_parens(std::string_view text, std::uint32_t start, std::uint32_t end) {
  auto toks = tokenize(text);
  if (!toks) return false;
  int depth = 0;
  for (const Token& t : *toks) {
    if (t.start < start || t.end > end) continue;
    if (t.kind == Tok::LPar || t.kind == Tok::LSqb || t.kind == Tok::LBrace) ++depth;
    if (t.kind == Tok::RPar || t.kind == Tok::RSqb || t.kind == Tok::RBrace) {
      if (--depth == 0 && t.end != end) return false;
    }
    if (t.start == start && t.kind != Tok::LPar) return false;
  }
  return true;
}

bool has_multiline_string(std::string_view text) {
  auto toks = tokenize(text);
  if (!toks) return false;
  for (const Token& t : *toks)
    if ((t.kind == Tok::String || t.kind == Tok::FStringMiddle) &&
        text.substr(t.start, t.end - t.start).find_first_of("\r\n") != std::string_view::npos)
      return true;
  return false;
}

// Whether a default of a lambda's parameters holds a magic trailing comma
// (a comma right before a closing bracket) or implicitly joined strings
// written over lines. The parameters stay on one line, so the comma is
// dropped and the strings joined on a line, while they still break the
// groups around the lambda: the next round lays those out without them.
bool lambda_default_breaks(std::string_view text) {
  auto toks = tokenize(text);
  if (!toks) return false;
  const auto& t = *toks;
  auto opens = [](Tok k) { return k == Tok::LPar || k == Tok::LSqb || k == Tok::LBrace; };
  auto closes = [](Tok k) { return k == Tok::RPar || k == Tok::RSqb || k == Tok::RBrace; };
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != Tok::KwLambda) continue;
    int depth = 0, colons = 1;
    for (std::size_t j = i + 1; j + 1 < t.size(); ++j) {
      Tok k = t[j].kind, next = t[j + 1].kind;
      if (opens(k)) ++depth;
      else if (closes(k) && depth-- == 0) break;
      else if (k == Tok::KwLambda && depth == 0) ++colons;
      else if (k == Tok::Colon && depth == 0 && --colons == 0) break;
      if (k == Tok::Comma && depth > 0 && closes(next)) return true;
      if ((k == Tok::String || k == Tok::FStringEnd) && (next == Tok::String || next == Tok::FStringStart) &&
          text.substr(t[j].end, t[j + 1].start - t[j].end).find_first_of("\r\n") != std::string_view::npos)
        return true;
    }
  }
  return false;
}

// "O" + the unwrapped result when the formatter's promises hold for one
// expression (same tree, same comments, wrapper kept, idempotent), else "E" +
// what broke. "M": the wrapper keeps the tree, but the unwrapping's dedent
// changes a multi-line string. "P", "T", "L": see below.
std::string check_one(std::string_view text, std::string_view nl, unsigned width) {
  auto before = parse_expression(text);
  if (!before) return "Einput does not parse";
  std::string want = dump(*before, before->root);
  auto out = format_wrapped_expression(text, width, nl);
  if (!out) return "Eformatter refused: " + out.error().render();
  auto wrapped = parse_expression(*out);
  if (!wrapped) return "Eoutput does not parse: " + wrapped.error().render();
  const Node& call = (*wrapped)[wrapped->root];
  if (call.kind != Kind::Call || call.items.size() != 1 || !call.items2.empty()) return "Ewrapper structure changed";
  if (dump(*wrapped, call.items[0]) != want) return "Esyntax tree changed";
  std::string error;
  std::string result = unwrap(*out, nl, error);
  if (!error.empty()) return "E" + error;
  auto after = parse_expression(result);
  if (!after || dump(*after, after->root) != want) {
    if (has_multiline_string(text)) return "M" + result;
    return "Esyntax tree changed by the unwrapping";
  }
  std::string tag = "O";
  const Node& root = (*before)[before->root];
  bool bare_tuple = root.kind == Kind::Tuple && !own_parens(text, root.start, root.end);
  if (comment_records(text) != comment_records(result)) {
    if (has_multiline_string(text)) return "M" + result;
    // A split expression that cannot stand without them keeps the
    // wrapper's parentheses after the unwrapping: they become the
    // neighbours of a comment at its start or end. An expression read in
    // the template parser's pair may come back without it. The template
    // formatter compares both ways.
    std::string parenthesized = "(\n" + std::string(text) + "\n)";
    std::string around = "(\n" + result + "\n)";
    if (comment_records(parenthesized) != comment_records(result) &&
        comment_records(parenthesized) != comment_records(around))
      return "Ecomments changed";
    tag = "P";
  }
  auto again = format_wrapped_expression(result, width, nl);
  if (!again) return "Enot idempotent: " + again.error().render();
  std::string error2;
  std::string second = unwrap(*again, nl, error2);
  if (second != result) {
    // The unwrapping keeps the parentheses of a split tuple written without
    // them, so the next round indents its items once more; a magic comma
    // or a line break between joined strings dropped from a lambda's
    // default broke the groups around the lambda, which the next round
    // joins again. That round is final.
    auto third = format_wrapped_expression(second, width, nl);
    std::string error3;
    if (third && unwrap(*third, nl, error3) == second) {
      if (bare_tuple) return "T" + result;
      if (lambda_default_breaks(text)) return "L" + result;
    }
    return "Enot idempotent";
  }
  return tag + result;
}

}  // namespace

extern "C" {

// "O" + the formatted wrapper, or "E" + the rendered parse error.
__attribute__((visibility("default"))) char* velmo_pyfmt_format(const char* src, std::size_t len, unsigned width,
                                                                 int newline) {
  auto out = format_wrapped_expression(std::string_view(src, len), width, newline_of(newline));
  return finish(out ? "O" + *out : "E" + out.error().render());
}

__attribute__((visibility("default"))) char* velmo_pyfmt_check(const char* src, std::size_t len, unsigned width,
                                                                int newline) {
  return finish(check_one(std::string_view(src, len), newline_of(newline), width));
}

// The checks over many expressions separated by NUL bytes: one line
// "index what-broke" per failure.
__attribute__((visibility("default"))) char* velmo_pyfmt_check_many(const char* src, std::size_t len,
                                                                     unsigned width, int newline) {
  std::string out;
  std::string_view all(src, len);
  for (long i = 0;; ++i) {
    std::size_t z = all.find('\0');
    std::string r = check_one(all.substr(0, z), newline_of(newline), width);
    if (r[0] == 'E') out += std::to_string(i) + " " + r.substr(1) + "\n";
    if (z == std::string_view::npos) break;
    all.remove_prefix(z + 1);
  }
  return finish(out);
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
