#include "platform/python/formatter.h"

#include <algorithm>

#include "platform/python/comment_neighbours.h"
#include "platform/python/format_builder.h"
#include "platform/python/parser.h"
#include "platform/python/tokenizer.h"
#include "platform/text/white_space.h"

namespace velmo::python {

namespace {

// Each comment with its neighbours: its text after "#", the significant
// tokens before and after it, and whether it shares a line with the one
// before. Equal lists mean the comments stayed where they were.
std::vector<std::string> comment_neighbours(std::string_view src, const std::vector<Token>& toks) {
  std::vector<std::string> out;
  auto text_of = [&](const Token& t) { return src.substr(t.start, t.end - t.start); };
  for_each_comment(src, toks, [&](std::size_t i, std::size_t previous, std::size_t next, bool same_line) {
    std::string r(text::trim_white_space(text_of(toks[i]).substr(1)));
    r += '\x1f';
    if (previous < toks.size()) {
      r += text_of(toks[previous]);
      r += same_line ? "\x1f" "1" : "\x1f" "0";
    }
    r += '\x1f';
    if (next < toks.size()) r += text_of(toks[next]);
    out.push_back(std::move(r));
  });
  return out;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Whether a comment that ends the line of the argument's "(" would lose that
// neighbour once the expression is taken out of the wrapper: the unwrapping
// drops the argument's pair where the text between parses without it, that
// is where it breaks no line outside its own brackets and the expression
// needs no parentheses of its own (a named expression, a generator).
bool strands_comment_after_argument(std::string_view out, const std::vector<Token>& toks, Kind root) {
  if (root == Kind::NamedExpr || root == Kind::GeneratorExp) return false;
  std::size_t arg = 0;
  for (int significant = 0; arg < toks.size(); ++arg)
    if (toks[arg].kind != Tok::Comment && ++significant == 3) break;  // "x", "(", the argument's "("
  if (arg + 1 >= toks.size() || toks[arg].kind != Tok::LPar || toks[arg + 1].kind != Tok::Comment ||
      has_line_break(out.substr(toks[arg].end, toks[arg + 1].start - toks[arg].end)))
    return false;
  int depth = 0;
  std::size_t prev = arg;
  for (std::size_t i = arg + 1; i < toks.size(); ++i) {
    const Token& t = toks[i];
    if (t.kind == Tok::Comment || t.kind == Tok::Newline) continue;
    if (depth == 0 && t.kind == Tok::RPar) return true;  // the argument's ")": one line between
    if (depth == 0 && prev != arg && has_line_break(out.substr(toks[prev].end, t.start - toks[prev].end)))
      return false;
    if (t.kind == Tok::LPar || t.kind == Tok::LSqb || t.kind == Tok::LBrace || t.kind == Tok::FStringStart) ++depth;
    else if (t.kind == Tok::RPar || t.kind == Tok::RSqb || t.kind == Tok::RBrace || t.kind == Tok::FStringEnd) --depth;
    prev = i;
  }
  return true;
}

}  // namespace

Expected<std::string, ParseError> format_wrapped_expression(std::string_view text, std::uint32_t width,
                                                            std::string_view newline) {
  // One tokenization serves the parse and the layout; the wrapper's brackets
  // are laid out around the text's tree, never parsed.
  auto tokens = tokenize_with_comments(text);
  if (!tokens) return unexpected(std::move(tokens).error());
  std::vector<Token> plain;
  plain.reserve(tokens->size());
  for (const Token& t : *tokens)
    if (t.kind != Tok::Comment) plain.push_back(t);
  auto tree = parse_expression(text, std::move(plain));
  if (!tree) return unexpected(std::move(tree).error());
  return format_wrapped_parsed(text, *tokens, *tree, width, newline);
}

std::string format_wrapped_parsed(std::string_view text, const std::vector<Token>& tokens, const Tree& tree,
                                  std::uint32_t width, std::string_view newline) {
  const bool has_comments =
      std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == Tok::Comment; });
  // One document per thread, its storage kept from one expression to the next.
  thread_local layout::Doc doc;
  struct Trim {
    layout::Doc& d;
    ~Trim() { d.trim(); }
  } trim{doc};
  bool placed = build_layout(text, tree, tokens, doc);
  std::string wrapper;
  if (!placed || has_comments) {
    wrapper.append("x((").append(newline).append(text).append(newline).append("))").append(newline);
    // A comment that cannot stay between the same tokens keeps the text as written.
    if (!placed) return wrapper;
  }
  std::string out = doc.print(width + 2, 2, newline);
  out.append(newline);
  if (has_comments) {
    auto before = tokenize_with_comments(wrapper);
    auto after = tokenize_with_comments(out);
    if (!before || !after || comment_neighbours(out, *after) != comment_neighbours(wrapper, *before) ||
        strands_comment_after_argument(out, *after, tree[tree.root].kind))
      return wrapper;
  }
  return out;
}

}  // namespace velmo::python
