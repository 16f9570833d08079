/*
 * Rewrites the Python held in one start tag's attribute values. format_for_clause walks the
 * attributes and picks a treatment per key. Loop clauses go to format_loop_clause, expression
 * attributes to format_python_expression, and vl-fill data patterns to render_fill_data; clause
 * and expression results pass through the shared PythonPassMemo. Each result that is present and
 * still fits the attribute's quoting is re-indented by indent_value and appended as a Replacement
 * over the inner value's absolute byte range. A loop clause is formatted inside a generator
 * wrapper and accepted only when the wrapper's dumped tree and comments match before and after.
 */
#include "velmo_template_formatter/attribute_python.h"

#include <algorithm>

#include "platform/python/dump.h"
#include "platform/python/parser.h"
#include "platform/text/white_space.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_formatter/python_expression.h"
#include "velmo_template_formatter/python_memo.h"
#include "velmo_template_formatter/python_messages.h"
#include "velmo_template_formatter/text_layout.h"

namespace velmo::template_formatter {

namespace py = velmo::python;
namespace tp = velmo::template_parser;

namespace {

// The prefix that makes a loop clause the generator expression "(None for <clause>)", which the
// expression parser and formatter accept; its byte length also maps wrapper offsets back to clause
// offsets.
constexpr std::string_view kClauseHead = "(None for ";
// Column budget for a value; an attribute's width is this minus the columns the element already
// uses.
constexpr std::uint64_t kLineWidth = 100;

// Appends the parser's rendered diagnostic so the invariant error says where parsing failed.
FormatError failure(std::string_view message, const py::ParseError& error) {
  return invariant_error(std::string(message) + error.render());
}

FormatError failure(std::string_view message) { return invariant_error(std::string(message)); }

// What two parses of a wrapper are compared by: the dumped tree as text and the comment records.
// The tokens let the caller find string literals in the result.
struct ParsedClause {
  std::string tree;
  std::vector<PythonCommentRecord> comments;
  std::vector<py::Token> tokens;  // with comments
};

// The tree is dumped to a string, so checking that two layouts mean the same is a plain string
// comparison.
Expected<ParsedClause, py::ParseError> parse_clause_wrapper(std::string_view wrapped) {
  VELMO_TRY_ASSIGN(ParsedPython parsed, parse_python_with_comments(wrapped));
  ParsedClause out;
  out.tree = py::dump_expression(parsed.tree);
  out.comments = python_comment_records(wrapped, parsed.tokens);
  out.tokens = std::move(parsed.tokens);
  return out;
}

// Which treatment an attribute gets. The loop attribute and "#vl-key" are
// the parser's own spellings only: other spellings are static attributes.
enum class Treatment : std::uint8_t { None, Clause, FillData, Expression };

// Order matters: the vl-fill data check runs before the expression check, so a data attribute
// without a parsed pattern gets no treatment even if it is an expression attribute. The vl-fill
// tag and key compare case-insensitively; vl-for compares exactly.
Treatment treatment_of(const tp::HtmlStartTag& tag, const tp::HtmlAttr& attr) {
  std::string_view key = attr.key.content();
  if (key == "vl-for") return Treatment::Clause;
  if (text::ascii_iequals(tag.name.content(), "vl-fill") && text::ascii_iequals(key, "data"))
    return attr.fill_data_pattern ? Treatment::FillData : Treatment::None;
  if (tag.name.content() == "vl-for" && key == "each") return Treatment::Clause;
  if (attr.kind == tp::HtmlAttrKind::Expression || key == "#vl-key") return Treatment::Expression;
  return Treatment::None;
}

// The replacement text: later lines at the element's indentation + 2, except
// the lines that continue a string literal.
std::string indent_value(const FormattedExpression& value, std::uint64_t indent, std::string_view nl) {
  // Newlines are normalized so splitting on '\n' finds every line, and the pieces are rejoined
  // with `nl`. string_lines must be ascending because cursor k only moves forward. Example: "f(\n
  // a\n)" with no string lines and indent 4 gives "f(", then 6 spaces before "  a" and before ")".
  std::string buffer;
  std::string_view text = normalize_newlines(value.text, buffer);
  std::string out;
  out.reserve(text.size());
  std::size_t line = 0, k = 0, pos = 0;
  while (true) {
    std::size_t b = text.find('\n', pos);
    std::string_view piece = text.substr(pos, b == std::string_view::npos ? std::string_view::npos : b - pos);
    if (line > 0) {
      out.append(nl);
      while (k < value.string_lines.size() && value.string_lines[k] < line) ++k;
      // A line listed in string_lines continues a multi-line string literal, and adding spaces
      // there would change the string's value.
      if (k == value.string_lines.size() || value.string_lines[k] != line)
        out.append(static_cast<std::size_t>(indent) + 2, ' ');
    }
    out.append(piece);
    if (b == std::string_view::npos) break;
    pos = b + 1;
    ++line;
  }
  return out;
}

}  // namespace

FResult<std::optional<FormattedExpression>> format_loop_clause(std::string_view clause, std::uint64_t width,
                                                               std::string_view nl, ClauseWrapperFormatter formatter) {
  // A null formatter means the real expression formatter.
  if (!formatter) formatter = [](std::string_view w, std::uint64_t n, std::string_view l) {
    return format_python_expression(w, n, l);
  };
  // Later lines carry the indentation of an earlier layout.
  std::string wrapped;
  wrapped.append(kClauseHead).append(expression_block(clause)).append(nl).append(")");
  // A suppression comment keeps the clause as written: an absent result, not an error.
  if (python_expression_suppressed(wrapped)) return std::optional<FormattedExpression>{};
  // The unformatted wrapper's parse is the reference the result is checked against; a clause that
  // fails here is rejected before any formatting.
  auto before = parse_clause_wrapper(wrapped);
  if (!before) return unexpected(failure(messages::kClauseRejected, before.error()));
  VELMO_TRY_ASSIGN(FormattedExpression formatted, formatter(wrapped, width, nl));
  const std::string& text = formatted.text;
  // The formatted text must still tokenize and parse; a parse failure is moved into `tokens` so
  // both failures report through one message.
  auto tokens = py::tokenize(text);
  if (tokens) {
    if (auto tree = py::parse_expression(text, *tokens); !tree) tokens = unexpected(std::move(tree).error());
  }
  if (!tokens) return unexpected(failure(messages::kInvalidLoopWrapper, tokens.error()));
  // The clause lies between the first `for` keyword and the last ")", which is the wrapper's own.
  // Both offsets must be in order and on UTF-8 boundaries before slicing.
  auto keyword = std::find_if(tokens->begin(), tokens->end(), [](const py::Token& t) { return t.kind == py::Tok::KwFor; });
  if (keyword == tokens->end()) return unexpected(failure(messages::kLoopKeywordRemoved));
  auto close = std::find_if(tokens->rbegin(), tokens->rend(), [](const py::Token& t) { return t.kind == py::Tok::RPar; });
  if (close == tokens->rend()) return unexpected(failure(messages::kLoopCloseRemoved));
  if (close->start < keyword->end || !utf8::is_boundary(text, keyword->end) || !utf8::is_boundary(text, close->start))
    return unexpected(failure(messages::kLoopTokenRanges));
  FormattedExpression value;
  // Trimming drops surrounding white space, including the line break before the wrapper's ")".
  value.text = std::string(text::trim_white_space(std::string_view(text).substr(keyword->end, close->start - keyword->end)));

  // Re-wrapping the extracted text shows that the slice itself, not just the formatter's output,
  // parses to the same tree with the same comments.
  std::string check;
  check.append(kClauseHead).append(value.text).append("\n)");
  auto after = parse_clause_wrapper(check);
  if (!after) return unexpected(failure(messages::kInvalidLoopClause, after.error()));
  if (after->tree != before->tree) return unexpected(failure(messages::kLoopTreeChanged));
  if (after->comments != before->comments) return unexpected(failure(messages::kLoopCommentsChanged));
  std::vector<ByteRange> strings;
  // Only string tokens wholly inside the clause are kept, shifted back by the head length: with
  // the 10-byte head, a token at [14, 20) in the check text becomes [4, 10) in value.text.
  for (const ByteRange& r : string_token_ranges(after->tokens))
    if (r.start >= kClauseHead.size() && r.end <= kClauseHead.size() + value.text.size())
      strings.push_back(ByteRange{r.start - kClauseHead.size(), r.end - kClauseHead.size()});
  value.string_lines = lines_inside_strings(value.text, strings);
  return std::optional<FormattedExpression>(std::move(value));
}

std::string render_fill_data(const tp::FillDataPattern& pattern, std::uint64_t width) {
  // A whole-data binding is emitted as written. Otherwise each field prints as its source, or as
  // "source as target" when the two differ, and a rest binding prints as "**rest".
  if (pattern.whole) return pattern.whole->content();
  std::vector<std::string> items;
  items.reserve(pattern.fields.size() + 1);
  for (const tp::FillDataField& f : pattern.fields)
    items.push_back(f.source.content() == f.target.content() ? f.source.content().str()
                                                         : f.source.content() + " as " + f.target.content());
  if (pattern.rest) items.push_back("**" + pattern.rest->content());
  std::string line = "{";
  for (std::size_t i = 0; i < items.size(); ++i) line.append(i ? ", " : "").append(items[i]);
  line += '}';
  // Width counts characters, not bytes. Example: fields a and b→c with rest r give "{a, b as c,
  // **r}", 16 characters; at width 10 this becomes one item per line, each indented two spaces and
  // ending with a comma.
  if (utf8::count_chars(line) <= width) return line;
  std::string block = "{\n";
  for (const std::string& item : items) block.append("  ").append(item).append(",\n");
  block += '}';
  return block;
}

bool fits_attribute_quoting(std::string_view value, std::optional<char32_t> quote) {
  // With a quote character, the only thing that could end the value early is that same character,
  // compared as a decoded code point.
  if (quote) {
    for (std::size_t i = 0; i < value.size();)
      if (utf8::decode(value, i) == *quote) return false;
    return true;
  }
  // An unquoted value ends at white space, "/", "=", ">", a quote, "<" or a
  // template comment.
  if (value.find("{#") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < value.size();) {
    char32_t cp = utf8::decode(value, i);
    if (text::is_white_space(cp) || cp == U'/' || cp == U'=' || cp == U'>' || cp == U'"' || cp == U'\'' || cp == U'<')
      return false;
  }
  return true;
}

FStatus format_for_clause(const RenderContext& ctx, const tp::HtmlStartTag& tag, std::uint64_t indent,
                          ProtectedLookup& prot, std::vector<Replacement>& replacements) {
  const std::string_view nl = ctx.line_break();
  for (const tp::HtmlAttr& attr : tag.attrs) {
    if (!attr.inner_value) continue;
    const tp::Token& inner = *attr.inner_value;
    const std::uint64_t start = ctx.base_offset + inner.start_index();
    const std::uint64_t end = ctx.base_offset + inner.end_index();
    // Values overlapping a protected range are left untouched.
    if (prot.overlaps(start, end)) continue;
    const Treatment treatment = treatment_of(tag, attr);
    if (treatment == Treatment::None) continue;
    // Example: indent 4 and key "vl-for" (6 characters) use 15 columns, leaving width 85. Once the
    // used columns reach 100 the width is 0.
    const std::uint64_t used = indent + 5 + utf8::count_chars(attr.key.content());
    const std::uint64_t width = used >= kLineWidth ? 0 : kLineWidth - used;

    // `value` points either at `storage` or at what the memo hands back, so the result is always
    // read through the pointer.
    std::optional<FormattedExpression> storage;
    const std::optional<FormattedExpression>* value = &storage;
    switch (treatment) {
      case Treatment::Clause: {
        // A blank loop value is no clause to the parser either.
        if (text::is_blank(inner.content())) continue;
        VELMO_TRY_ASSIGN(value, PythonPassMemo::through(ctx.python_memo, PythonPassMemo::Kind::Clause, inner.content(),
                                                        width, nl, storage,
                                                        [&] { return format_loop_clause(inner.content(), width, nl); }));
        break;
      }
      // Fill data carries no string lines, so indent_value indents every later line.
      case Treatment::FillData: storage = FormattedExpression{render_fill_data(*attr.fill_data_pattern, width), {}}; break;
      case Treatment::Expression: {
        if (PythonPassMemo::suppressed(ctx.python_memo, inner.content())) continue;
        auto format = [&]() -> FResult<std::optional<FormattedExpression>> {
          VELMO_TRY_ASSIGN(FormattedExpression formatted, format_python_expression(inner.content(), width, nl));
          return std::optional<FormattedExpression>(std::move(formatted));
        };
        VELMO_TRY_ASSIGN(value, PythonPassMemo::through(ctx.python_memo, PythonPassMemo::Kind::Expression,
                                                        inner.content(), width, nl, storage, format));
        break;
      }
      case Treatment::None: break;
    }
    // An absent result, or one that would break the attribute's quotes, leaves the source as it
    // is.
    if (!*value || !fits_attribute_quoting((*value)->text, attr.quote_char)) continue;
    replacements.push_back(Replacement{indent_value(**value, indent, nl), start, end});
  }
  return Ok{};
}

}  // namespace velmo::template_formatter
