#include "velmo_template_formatter/python_expression.h"

#include <algorithm>
#include <limits>

#include "platform/limits.h"
#include "platform/python/comment_neighbours.h"
#include "platform/python/dump.h"
#include "platform/python/formatter.h"
#include "platform/python/parser.h"
#include "platform/text/newlines.h"
#include "platform/text/white_space.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_formatter/python_messages.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace py = velmo::python;

namespace {

// The brackets the call wrapper "x((...))" puts around a source, and a margin.
constexpr std::size_t kWrapperNesting = 8;

// White space of the suppression comments: spaces, tabs and form feeds.
std::string_view trim_comment_space(std::string_view s) noexcept {
  constexpr std::string_view kSpace = " \t\f";
  std::size_t a = s.find_first_not_of(kSpace);
  if (a == std::string_view::npos) return {};
  std::size_t b = s.find_last_not_of(kSpace);
  return s.substr(a, b - a + 1);
}

// `head` + optional white space + one of `words`, exactly.
bool is_directive(std::string_view s, std::string_view head, std::initializer_list<std::string_view> words) noexcept {
  if (!s.starts_with(head)) return false;
  s.remove_prefix(head.size());
  std::size_t k = s.find_first_not_of(" \t\f");
  if (k != std::string_view::npos) s.remove_prefix(k);
  return std::find(words.begin(), words.end(), s) != words.end();
}

std::string_view token_text(std::string_view source, const py::Token& t) noexcept {
  return source.substr(t.start, t.end - t.start);
}

std::string describe(std::string_view source, const py::Token& t) {
  std::string out(py::token_description(t.kind));
  out += ':';
  out += token_text(source, t);
  return out;
}

bool has_suppression_comment(std::string_view source, const std::vector<py::Token>& tokens) noexcept {
  return std::any_of(tokens.begin(), tokens.end(), [&](const py::Token& t) {
    return t.kind == py::Tok::Comment && is_suppression_comment(token_text(source, t));
  });
}

FormatError failure(std::string_view message, const py::ParseError& error) {
  return invariant_error(std::string(message) + error.render());
}

// Ranges of `strings` that fall inside [from, to), made relative to `from`.
std::vector<ByteRange> shifted_ranges(const std::vector<ByteRange>& strings, std::uint64_t from, std::uint64_t to) {
  std::vector<ByteRange> out;
  for (const ByteRange& r : strings)
    if (r.start >= from && r.end <= to) out.push_back(ByteRange{r.start - from, r.end - from});
  return out;
}

// `text` trimmed of White_Space, with `strings` moved along.
std::string trimmed_with(std::string_view text, std::vector<ByteRange>& strings) {
  std::size_t lead = 0;
  std::string_view t = text::trim_white_space(text, &lead);
  strings = shifted_ranges(strings, lead, lead + t.size());
  return std::string(t);
}

std::string in_parentheses(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  out.append("(\n").append(text).append("\n)");
  return out;
}

std::optional<std::vector<PythonCommentRecord>> comment_records_of(std::string_view text) {
  auto tokens = py::tokenize_with_comments(text);
  if (!tokens) return std::nullopt;
  return python_comment_records(text, *tokens);
}

// Parentheses around the whole expression are layout: a split expression
// keeps the wrapper's pair, and an expression read inside the parser's pair
// may come back without it. The comments must then keep their neighbours
// with the pair around both texts, or around the original alone.
bool same_comments_in_parentheses(std::string_view text, std::string_view result) {
  auto before = comment_records_of(in_parentheses(text));
  if (!before) return false;
  auto bare = comment_records_of(result);
  if (bare && *bare == *before) return true;
  auto around = comment_records_of(in_parentheses(result));
  return around && *around == *before;
}

// dedent_block that also reports where the string ranges went. A fixed
// first line is neither cut nor counted: it goes on after other text.
std::string dedent_tracking(std::string_view text, std::vector<ByteRange>& strings, bool first_line_fixed = false);

}  // namespace

Expected<ParsedPython, py::ParseError> parse_python_with_comments(std::string_view text) {
  auto tokens = py::tokenize_with_comments(text);
  if (!tokens) return unexpected(std::move(tokens).error());
  std::vector<py::Token> plain;
  plain.reserve(tokens->size());
  for (const py::Token& t : *tokens)
    if (t.kind != py::Tok::Comment) plain.push_back(t);
  auto tree = py::parse_expression(text, std::move(plain));
  if (!tree) return unexpected(std::move(tree).error());
  return ParsedPython{std::move(tokens).value(), std::move(tree).value()};
}

std::vector<PythonCommentRecord> python_comment_records(std::string_view source, const std::vector<py::Token>& tokens) {
  std::vector<PythonCommentRecord> out;
  py::for_each_comment(source, tokens, [&](std::size_t i, std::size_t previous, std::size_t next, bool same_line) {
    PythonCommentRecord r;
    std::string_view body = token_text(source, tokens[i]);
    if (!body.empty() && body.front() == '#') body.remove_prefix(1);
    r.text = std::string(text::trim_white_space(body));
    if (previous < tokens.size()) {
      r.previous_token = describe(source, tokens[previous]);
      r.same_line = same_line;
    }
    if (next < tokens.size()) r.next_token = describe(source, tokens[next]);
    out.push_back(std::move(r));
  });
  return out;
}

bool is_suppression_comment(std::string_view comment) noexcept {
  std::string_view body = comment;
  if (!body.empty() && body.front() == '#') body.remove_prefix(1);
  body = trim_comment_space(body);
  if (is_directive(body, "fmt:", {"off", "on", "skip"}) || is_directive(body, "yapf:", {"disable", "enable"}))
    return true;
  std::size_t pos = 0;
  while (true) {
    std::size_t hash = comment.find('#', pos);
    std::string_view piece = comment.substr(pos, hash == std::string_view::npos ? std::string_view::npos : hash - pos);
    if (is_directive(trim_comment_space(piece), "fmt:", {"skip"})) return true;
    if (hash == std::string_view::npos) return false;
    pos = hash + 1;
  }
}

bool python_expression_suppressed(std::string_view text) {
  if (text.find('#') == std::string_view::npos) return false;
  if (auto parsed = parse_python_with_comments(text)) return has_suppression_comment(text, parsed->tokens);
  std::string inside = in_parentheses(text);
  auto parsed = parse_python_with_comments(inside);
  return parsed && has_suppression_comment(inside, parsed->tokens);
}

std::vector<ByteRange> string_token_ranges(const std::vector<py::Token>& tokens) {
  std::vector<ByteRange> out;
  std::size_t depth = 0;
  std::uint64_t start = 0;
  for (const py::Token& t : tokens) {
    if (t.kind == py::Tok::String && depth == 0) {
      out.push_back(ByteRange{t.start, t.end});
    } else if (t.kind == py::Tok::FStringStart) {
      if (depth++ == 0) start = t.start;
    } else if (t.kind == py::Tok::FStringEnd && depth > 0) {
      if (--depth == 0) out.push_back(ByteRange{start, t.end});
    }
  }
  return out;
}

std::vector<std::size_t> lines_inside_strings(std::string_view text, std::span<const ByteRange> strings) {
  std::vector<std::size_t> out;
  if (strings.empty()) return out;
  std::size_t line = 0;
  std::size_t k = 0;
  for (std::size_t pos = text.find('\n'); pos != std::string_view::npos; pos = text.find('\n', pos + 1)) {
    ++line;
    const std::uint64_t begin = pos + 1;
    while (k < strings.size() && strings[k].end <= begin) ++k;
    if (k < strings.size() && strings[k].start < begin) out.push_back(line);
  }
  return out;
}

namespace {

std::string dedent_tracking(std::string_view input, std::vector<ByteRange>& strings, bool first_line_fixed) {
  std::string norm_buffer;
  std::string_view text = input;
  if (text.find('\r') != std::string_view::npos) {
    norm_buffer = text::normalize_newlines(text);
    text = norm_buffer;
  }
  std::size_t lead = 0;
  while (lead < text.size() && text[lead] == '\n') ++lead;
  std::size_t stop = text.size();
  while (stop > lead && text[stop - 1] == '\n') --stop;
  std::string_view body = text.substr(lead, stop - lead);
  std::vector<ByteRange> local = shifted_ranges(strings, lead, stop);
  std::vector<std::size_t> kept = lines_inside_strings(body, local);

  struct Line {
    std::string_view text;
    std::size_t start;
    bool kept;
  };
  std::vector<Line> lines;
  {
    std::size_t a = 0, k = 0, index = 0;
    while (true) {
      std::size_t b = body.find('\n', a);
      std::string_view l = body.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a);
      bool keep = k < kept.size() && kept[k] == index;
      if (keep) ++k;
      keep = keep || (first_line_fixed && index == 0);
      lines.push_back(Line{l, a, keep});
      ++index;
      if (b == std::string_view::npos) break;
      a = b + 1;
    }
  }
  std::size_t common = std::numeric_limits<std::size_t>::max();
  for (const Line& l : lines) {
    if (l.kept || text::is_blank(l.text)) continue;
    std::size_t k = l.text.find_first_not_of(" \t");
    common = std::min(common, k == std::string_view::npos ? l.text.size() : k);
  }
  if (common == std::numeric_limits<std::size_t>::max()) common = 0;
  std::string out;
  out.reserve(body.size());
  // Where each kept byte of `body` lands in `out`, to move the ranges.
  std::vector<std::pair<std::size_t, std::size_t>> moved;  // (line start in body, line start in out)
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    const Line& l = lines[i];
    std::size_t cut = 0;
    if (!l.kept && l.text.size() >= common && utf8::is_boundary(l.text, common)) cut = common;
    moved.emplace_back(l.start + cut, out.size());
    out.append(l.text.substr(cut));
  }
  // A string range starts on some line after its cut and never spans a cut
  // (its later lines are kept), so one shift per start line moves it whole.
  std::vector<ByteRange> result;
  std::size_t m = 0;
  for (const ByteRange& r : local) {
    while (m + 1 < moved.size() && lines[m + 1].start <= r.start) ++m;
    if (r.start < moved[m].first) continue;  // inside a removed indentation: cannot happen
    std::uint64_t shift_from = moved[m].first, shift_to = moved[m].second;
    result.push_back(ByteRange{r.start - shift_from + shift_to, r.end - shift_from + shift_to});
  }
  strings = std::move(result);
  return out;
}

}  // namespace

std::string dedent_block(std::string_view text, std::span<const ByteRange> strings) {
  std::vector<ByteRange> moved(strings.begin(), strings.end());
  return dedent_tracking(text, moved);
}

std::string expression_block(std::string_view value) {
  std::size_t lead = 0;
  std::string_view trimmed = text::trim_white_space(value, &lead);
  if (!contains_line_break(trimmed)) return std::string(trimmed);
  const std::size_t brk = lead == 0 ? std::string_view::npos : value.find_last_of("\r\n", lead - 1);
  const bool first_line_fixed = brk == std::string_view::npos;
  const std::size_t line_start = first_line_fixed ? lead : brk + 1;
  std::string_view indentation = value.substr(line_start, lead - line_start);
  if (indentation.find_first_not_of(" \t") != std::string_view::npos) return std::string(trimmed);
  std::string block = text::normalize_newlines(value.substr(line_start, lead - line_start + trimmed.size()));
  const std::size_t first = indentation.size();
  std::string_view code = std::string_view(block).substr(first);
  std::vector<ByteRange> strings;
  // A string token holds a quote: without one there is nothing to keep.
  if (code.find_first_of("'\"") == std::string_view::npos) {
  } else if (auto tokens = py::tokenize(code)) {
    strings = string_token_ranges(*tokens);
  } else if (auto inside = py::tokenize(in_parentheses(code))) {
    strings = shifted_ranges(string_token_ranges(*inside), 2, 2 + code.size());
  }
  for (ByteRange& r : strings) {
    r.start += first;
    r.end += first;
  }
  std::vector<ByteRange> moved = strings;
  std::string dedented = dedent_tracking(block, moved, first_line_fixed);
  return std::string(text::trim_white_space(dedented));
}

FResult<FormattedExpression> format_python_expression(std::string_view input, std::uint64_t width,
                                                      std::string_view newline, WrappedExpressionFormatter formatter) {
  if (!formatter) formatter = &py::format_wrapped_expression;
  // The value as written may carry the line breaks and the indentation of an
  // earlier multi-line layout; the braces layout puts them back.
  const std::string block = expression_block(input);
  const std::string_view text = block;

  // 1-3. The expression, its comments, its suppression. The template
  // parser reads an expression inside parentheses, so one that continues
  // lines outside brackets is formatted inside them.
  std::string parenthesized;
  std::string_view source = text;
  auto before = parse_python_with_comments(text);
  if (!before) {
    parenthesized = in_parentheses(text);
    auto inside = parse_python_with_comments(parenthesized);
    if (!inside) return unexpected(failure(messages::kExpressionRejected, before.error()));
    before = std::move(inside);
    source = parenthesized;
  }
  if (has_suppression_comment(source, before->tokens)) {
    FormattedExpression same{std::string(text), {}};
    std::string buffer;
    std::string_view lines = text;
    if (text.find('\r') != std::string_view::npos) lines = buffer = text::normalize_newlines(text);
    if (auto tokens = py::tokenize(lines)) same.string_lines = lines_inside_strings(lines, string_token_ranges(*tokens));
    return same;
  }

  // 4. The wrapper must parse with the same grammar. It puts the parsed
  // source inside brackets, so only nesting near the parser's limits can
  // fail it, and a source of few tokens nests too little for that.
  if (before->tokens.size() + kWrapperNesting >= limits::kMaxPythonNesting) {
    std::string wrapper;
    wrapper.reserve(source.size() + 5 + 3 * newline.size());
    wrapper.append("x((").append(newline).append(source).append(newline).append("))").append(newline);
    if (auto w = py::parse_expression(wrapper); !w) return unexpected(failure(messages::kWrapperUnparsable, w.error()));
  }
  // String tokens keep their bytes: only a source with a multi-line string
  // needs the ranges of the formatted one.
  const std::vector<ByteRange> source_strings = string_token_ranges(before->tokens);
  const bool multi_line_strings = std::any_of(source_strings.begin(), source_strings.end(), [&](const ByteRange& r) {
    return contains_line_break(source.substr(r.start, r.end - r.start));
  });

  // 5-6. Format it; the call must come back whole.
  const std::uint32_t columns = static_cast<std::uint32_t>(std::min<std::uint64_t>(width, 1u << 30));
  // The built-in formatter reads the source exactly as step 1 did: its
  // tokens and tree are that reading's.
  auto out = formatter == &py::format_wrapped_expression
                 ? Expected<std::string, py::ParseError>(
                       py::format_wrapped_parsed(source, before->tokens, before->tree, columns, newline))
                 : formatter(source, columns, newline);
  if (!out) return unexpected(invariant_error(std::string(messages::kProviderFailed) + out.error().render()));
  const std::size_t tail = 1 + newline.size();
  if (out->size() < 2 + tail || !out->starts_with("x(") || out->compare(out->size() - tail, 1, ")") != 0 ||
      out->compare(out->size() - newline.size(), newline.size(), newline) != 0)
    return unexpected(invariant_error(std::string(messages::kWrapperChanged)));

  // 7. Unwrap. String ranges come from the formatted call itself: the lines
  // of a multi-line literal keep their bytes through every dedent.
  std::string normalized = out->find('\r') == std::string::npos ? std::move(out).value()
                                                                 : text::normalize_newlines(*out);
  // The usual result: the call on one line around the text itself.
  // Unwrapping it (the argument's pair dropped, as the text parses) gives the
  // text back, the reading step 1 made.
  constexpr std::string_view kOpen = "x((", kClose = "))\n";
  if (source.data() == text.data() && !contains_line_break(text) &&
      normalized.size() == kOpen.size() + text.size() + kClose.size() && normalized.starts_with(kOpen) &&
      normalized.ends_with(kClose) && std::string_view(normalized).substr(kOpen.size(), text.size()) == text)
    return FormattedExpression{std::string(text), {}};
  const std::size_t inner_end = normalized.size() - 2;  // ")\n"
  std::vector<ByteRange> strings;
  if (multi_line_strings)
    if (auto call_tokens = py::tokenize(normalized)) strings = shifted_ranges(string_token_ranges(*call_tokens), 2, inner_end);
  std::string dedented = dedent_tracking(std::string_view(normalized).substr(2, inner_end - 2), strings);
  std::string result = trimmed_with(dedented, strings);
  std::optional<ParsedPython> after;
  if (result.size() >= 2 && result.front() == '(' && result.back() == ')') {
    std::vector<ByteRange> inner_strings = shifted_ranges(strings, 1, result.size() - 1);
    std::string shorter =
        trimmed_with(dedent_tracking(std::string_view(result).substr(1, result.size() - 2), inner_strings),
                     inner_strings);
    // The formatter keeps the wrapper's inner pair; without it, a result
    // equal to the text step 1 read parses as that reading did.
    if (source.data() == text.data() && shorter == text) {
      result = std::move(shorter);
    } else if (auto parsed = parse_python_with_comments(shorter)) {
      result = std::move(shorter);
      after = std::move(parsed).value();
    }
  }

  // 8-10. The result parses to the same tree with the same comments. A
  // result that is the text step 1 read is that same reading: its tree and
  // comment records are the ones step 1 made.
  const bool unchanged = !after && source.data() == text.data() && result == text;
  if (unchanged) {
    FormattedExpression formatted;
    if (multi_line_strings) formatted.string_lines = lines_inside_strings(result, string_token_ranges(before->tokens));
    formatted.text = std::move(result);
    return formatted;
  }
  if (!after) {
    auto parsed = parse_python_with_comments(result);
    if (!parsed) return unexpected(failure(messages::kInvalidSyntax, parsed.error()));
    after = std::move(parsed).value();
  }
  if (py::dump_expression(after->tree) != py::dump_expression(before->tree))
    return unexpected(invariant_error(std::string(messages::kTreeChanged)));
  if (python_comment_records(result, after->tokens) != python_comment_records(source, before->tokens) &&
      !same_comments_in_parentheses(text, result))
    return unexpected(invariant_error(std::string(messages::kCommentsChanged)));

  FormattedExpression formatted;
  if (multi_line_strings) formatted.string_lines = lines_inside_strings(result, string_token_ranges(after->tokens));
  formatted.text = std::move(result);
  return formatted;
}

}  // namespace velmo::template_formatter
