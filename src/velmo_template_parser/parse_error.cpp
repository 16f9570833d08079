#include "velmo_template_parser/parse_error.h"

#include <algorithm>

#include "platform/strings.h"
#include "platform/unicode/utf8.h"

namespace velmo::template_parser {

namespace {

// The line around `pos`: from after the last LF before it to after the first
// LF at or after it.
std::string_view line_around(std::string_view text, std::size_t pos) {
  std::size_t b = pos == 0 ? 0 : text.rfind('\n', pos - 1);
  b = (b == std::string_view::npos || pos == 0) ? 0 : b + 1;
  std::size_t e = text.find('\n', pos);
  e = e == std::string_view::npos ? text.size() : e + 1;
  return text.substr(b, e - b);
}

std::string visible_breaks(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 8);
  for (char c : line) {
    if (c == '\r')
      out += "\xE2\x90\x8D";  // ␍
    else if (c == '\n')
      out += "\xE2\x90\x8A";  // ␊
    else
      out += c;
  }
  return out;
}

std::string without_breaks(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string underline_prefix(std::string_view line_text, std::uint64_t column) {
  std::string out;
  std::size_t i = 0;
  for (std::uint64_t k = 1; k < column && i < line_text.size(); ++k) {
    std::size_t j = i;
    char32_t c = utf8::decode(line_text, j);
    out += c == U'\t' ? '\t' : ' ';
    i = j;
  }
  return out;
}

std::string render(const LocatedError& e, std::string_view line_text, const std::optional<std::string>& continued) {
  std::uint64_t top = e.start_lc.line;
  if (e.span) top = std::max(top, e.end_lc.line);
  std::string num = std::to_string(top);
  std::string pad(num.size(), ' ');
  std::string underline;
  if (!e.span) {
    underline = underline_prefix(line_text, e.start_lc.column) + "^---";
  } else {
    std::uint64_t sc = e.start_lc.column, ec = e.end_lc.column;
    if (ec < sc) {
      std::uint64_t nsc = ec - 1, nec = sc + 1;
      sc = nsc;
      ec = nec;
    }
    underline = underline_prefix(line_text, sc) + "^";
    if (ec > sc + 1) underline += std::string(ec - sc - 2, '-') + "^";
  }
  auto right = [&](std::uint64_t n) {
    std::string s = std::to_string(n);
    return std::string(pad.size() > s.size() ? pad.size() - s.size() : 0, ' ') + s;
  };
  std::string out = pad + "--> " + std::to_string(e.start_lc.line) + ":" + std::to_string(e.start_lc.column) + "\n";
  out += pad + " |\n";
  if (!continued) {
    out += std::to_string(e.start_lc.line) + " | " + std::string(line_text) + "\n";
  } else {
    out += right(e.start_lc.line) + " | " + std::string(line_text) + "\n";
    if (e.end_lc.line >= e.start_lc.line + 2) out += pad + " | ...\n";
    out += right(e.end_lc.line) + " | " + *continued + "\n";
  }
  out += pad + " | " + underline + "\n";
  out += pad + " |\n";
  out += pad + " = " + e.message;
  return out;
}

}  // namespace

ParseError error_at_position(std::string_view text, std::size_t pos, std::string message) {
  if (!utf8::is_boundary(text, pos)) return ParseError::value(std::move(message));
  ParseError err;
  err.kind = ParseError::Kind::Grammar;
  LocatedError& e = err.located;
  e.message = std::move(message);
  e.start = e.end = pos;
  e.span = false;
  e.start_lc = e.end_lc = line_column(text, pos);
  std::string_view line = line_around(text, pos);
  std::string line_text =
      pos < text.size() && (text[pos] == '\n' || text[pos] == '\r') ? visible_breaks(line) : without_breaks(line);
  e.display = render(e, line_text, std::nullopt);
  return err;
}

ParseError error_at_span(std::string_view text, std::size_t start, std::size_t end, std::string message) {
  if (end < start || !utf8::is_boundary(text, start) || !utf8::is_boundary(text, end))
    return ParseError::value(std::move(message));
  ParseError err;
  err.kind = ParseError::Kind::Grammar;
  LocatedError& e = err.located;
  e.message = std::move(message);
  e.start = start;
  e.end = end;
  e.span = true;
  e.start_lc = line_column(text, start);
  if (end == 0) {
    e.end_lc = {1, 2};
  } else {
    SourcePos lc = line_column(text, end);
    if (lc.column == 1) {
      std::size_t k = end - 1;
      while (k > 0 && utf8::is_continuation(static_cast<unsigned char>(text[k]))) --k;
      SourcePos prev = line_column(text, k);
      e.end_lc = {prev.line, prev.column + 1};
    } else {
      e.end_lc = lc;
    }
  }
  // The lines the span touches, from its start on.
  std::string_view first, last;
  std::size_t count = 0;
  std::size_t cur = start;
  while (cur <= end && cur < text.size()) {
    std::string_view line = line_around(text, cur);
    if (count == 0) first = line;
    last = line;
    ++count;
    cur = static_cast<std::size_t>(line.data() - text.data()) + line.size();
  }
  std::string_view body = text.substr(start, end - start);
  bool visible = !body.empty() && (body.front() == '\r' || body.front() == '\n' || body.back() == '\r' ||
                                   body.back() == '\n');
  std::string line_text = count == 0 ? std::string() : (visible ? visible_breaks(first) : without_breaks(first));
  std::optional<std::string> continued;
  if (count > 1) continued = visible ? std::string(last) : visible_breaks(last);
  e.display = render(e, line_text, continued);
  return err;
}

ParseDiagnosticFields parse_error_to_diagnostic(const ParseError& error) {
  ParseDiagnosticFields d;
  if (error.is_value()) {
    d.code = "velmo.parse.value";
    d.message = "Parse error: " + error.message;
    return d;
  }
  const LocatedError& e = error.located;
  d.code = "velmo.parse.syntax";
  d.message = "Parse error: " + e.display;
  d.start_index = e.start;
  d.end_index = e.end;
  d.start_line = e.start_lc.line;
  d.start_column = e.start_lc.column;
  d.end_line = e.end_lc.line;
  d.end_column = e.end_lc.column;
  return d;
}

std::string join_rule_names_or(const std::string_view* names, std::size_t count) {
  std::string out;
  if (count == 0) return out;
  if (count == 1) return std::string(names[0]);
  if (count == 2) return std::string(names[0]) + " or " + std::string(names[1]);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    out += names[i];
    out += ", ";
  }
  out += "or ";
  out += names[count - 1];
  return out;
}

}  // namespace velmo::template_parser
