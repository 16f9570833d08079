// The Python backend's analysis of vl-for clauses: the clause list becomes
// the body of a generator expression, whose targets give the loop variables
// and whose iterables and conditions give the variables read.
#include <algorithm>
#include <string>
#include <utility>

#include "platform/strings.h"
#include "platform/text/line_index.h"
#include "platform/unicode/utf8.h"
#include "python_safe_eval/transformer.h"
#include "velmo_template_parser/lang/language.h"
#include "velmo_template_parser/messages.h"

namespace velmo::lang {
namespace {

namespace messages = template_parser::messages;
using python::Kind;
using python::NodeId;
using python::Tree;

// A clause such as "x in xs" becomes "(None for x in xs\n)" and is parsed as a generator
// expression. The newline keeps a trailing "#" comment in the clause from swallowing the closing
// parenthesis.
constexpr std::string_view kWrapOpen = "(None for ";
constexpr std::string_view kWrapClose = "\n)";
// Offsets in the wrapped text minus this prefix are offsets in the clause. For example, wrapped
// offset 14 is clause offset 4.
constexpr std::size_t kPrefix = kWrapOpen.size();  // 10

// The number of an expression kind in the order the refusal texts use.
int discriminant(Kind kind) {
  switch (kind) {
    case Kind::BoolOp: return 0;
    case Kind::NamedExpr: return 1;
    case Kind::BinOp: return 2;
    case Kind::UnaryOp: return 3;
    case Kind::Lambda: return 4;
    case Kind::IfExp: return 5;
    case Kind::Dict: return 6;
    case Kind::Set: return 7;
    case Kind::ListComp: return 8;
    case Kind::SetComp: return 9;
    case Kind::DictComp: return 10;
    case Kind::GeneratorExp: return 11;
    case Kind::Await: return 12;
    case Kind::Yield: return 13;
    case Kind::YieldFrom: return 14;
    case Kind::Compare: return 15;
    case Kind::Call: return 16;
    case Kind::JoinedStr: return 17;
    case Kind::TemplateStr: return 18;
    case Kind::Constant: return 21;
    case Kind::Attribute: return 25;
    case Kind::Subscript: return 26;
    case Kind::Starred: return 27;
    case Kind::Name: return 28;
    case Kind::List: return 29;
    case Kind::Tuple: return 30;
    case Kind::Slice: return 31;
    default: return 32;
  }
}

// Offsets that fall inside the prefix clamp to 0 rather than wrapping around as unsigned values
// would.
std::uint64_t shift_back(std::uint64_t v) { return v > kPrefix ? v - kPrefix : 0; }

ExpressionVariable at_clause(std::string name, std::uint64_t start, std::uint64_t end, std::string_view clause) {
  // The start is clamped to the clause length, so line_col never reads past the end of the clause.
  std::size_t at = std::min<std::size_t>(start, clause.size());
  text::LineCol lc = text::line_col(clause, at);
  // An offset inside a character has no column of its own.
  return {std::move(name), start, end, lc.line, utf8::is_boundary(clause, at) ? lc.column : 1};
}

// Only names count as loop variables. Tuples are opened to any depth, starred targets are
// unwrapped to what they hold, and anything else is refused.
LangResult<std::vector<ExpressionVariable>> collect_loop_variable_names(const Tree& tree, NodeId target,
                                                                        std::string_view clause) {
  std::vector<ExpressionVariable> out;
  // Explicit stack: tuples nest only as deep as the parser admits, but the
  // walk needs no recursion at all.
  std::vector<NodeId> pending{target};
  while (!pending.empty()) {
    NodeId id = pending.back();
    pending.pop_back();
    while (tree[id].kind == Kind::Starred) id = tree[id].a;
    const python::Node& n = tree[id];
    if (n.kind == Kind::Name) {
      out.push_back(at_clause(n.text, shift_back(n.start), shift_back(n.end), clause));
    } else if (n.kind == Kind::Tuple) {
      // Items are pushed in reverse so that they pop left to right. The target "a, (b, c)"
      // therefore yields a, b, c in source order.
      for (auto it = n.items.rbegin(); it != n.items.rend(); ++it) pending.push_back(*it);
    } else {
      // An attribute target such as "a.b in xs" is refused with the text "found:
      // Discriminant(25)".
      return unexpected(format(messages::kLoopInvalidTarget, format("Discriminant({})", discriminant(n.kind))));
    }
  }
  return out;
}

// The sub-expression's text is reparsed on its own, and each found offset is shifted by s -
// kPrefix. For "x in xs if x > n", the condition spans wrapped offsets 21..26. Reparsing "x > n"
// finds x at 0 and n at 4. x is bound and skipped, and n maps to 21 - 10 + 4 = 15 in the clause.
LangResult<std::vector<ExpressionVariable>> collect_clause_used_variables(const Tree& tree, NodeId expr,
                                                                          std::string_view wrapped,
                                                                          std::string_view clause,
                                                                          const std::vector<std::string>& bound) {
  std::size_t s = tree[expr].start, e = tree[expr].end;
  // A range that starts inside the wrapper, runs past the wrapped text, or is reversed is refused.
  // Otherwise substr would be given an out-of-range position.
  if (s < kPrefix || e > wrapped.size() || s > e) return unexpected(std::string(messages::kLoopRangeInternal));
  auto analysis = python_parse_expression(wrapped.substr(s, e - s));
  VELMO_TRY(analysis);
  std::vector<ExpressionVariable> out;
  for (ExpressionVariable& v : analysis->used_variables) {
    // A name bound by this clause or an earlier one is a loop variable, not a read. Repeated reads
    // of the same name are all kept.
    if (std::find(bound.begin(), bound.end(), v.name) != bound.end()) continue;
    std::uint64_t start = (s - kPrefix) + v.start;
    std::uint64_t end = (s - kPrefix) + v.end;
    out.push_back(at_clause(std::move(v.name), start, end, clause));
  }
  return out;
}

}  // namespace

LangResult<LoopVariables> python_extract_loop_variables(std::string_view clause) {
  std::string wrapped;
  wrapped.reserve(clause.size() + kPrefix + kWrapClose.size());
  wrapped += kWrapOpen;
  wrapped += clause;
  wrapped += kWrapClose;
  auto parsed = safe_eval::parse_wrapped_expression(wrapped, clause, kPrefix);
  VELMO_TRY(parsed);
  const Tree& tree = *parsed;
  // Clause text can close the wrapper early. For example, "x in y) + (z" parses as a binary
  // operation, not a generator, and is refused here.
  if (tree[tree.root].kind != Kind::GeneratorExp) return unexpected(std::string(messages::kLoopNotComprehension));
  // Each comprehension clause node holds its target in a, its iterable in b, and its conditions in
  // items.
  const std::vector<NodeId>& clauses = tree[tree.root].items;

  LoopVariables result;
  // The names are kept per clause so that the bound set can grow one clause at a time in the
  // second pass.
  std::vector<std::vector<std::string>> names_per_clause;
  for (NodeId c : clauses) {
    auto names = collect_loop_variable_names(tree, tree[c].a, clause);
    VELMO_TRY(names);
    // An empty tuple target, as in "() in xs", yields no names and is refused.
    if (names->empty()) return unexpected(std::string(messages::kLoopClauseWithoutVariable));
    std::vector<std::string> texts;
    for (ExpressionVariable& v : *names) {
      texts.push_back(v.name);
      result.loop_variables.push_back(std::move(v));
    }
    names_per_clause.push_back(std::move(texts));
  }

  std::vector<std::string> bound;
  auto append = [&](LangResult<std::vector<ExpressionVariable>> found) -> bool {
    if (!found) return false;
    for (ExpressionVariable& v : *found) result.used_variables.push_back(std::move(v));
    return true;
  };
  // Order matters here. A clause's iterable is checked with only the earlier clauses' names bound;
  // its own targets are added before its conditions. In "x in xs for y in x if y", xs is reported
  // as read, while x and y are not.
  for (std::size_t k = 0; k < clauses.size(); ++k) {
    NodeId c = clauses[k];
    auto iter = collect_clause_used_variables(tree, tree[c].b, wrapped, clause, bound);
    VELMO_TRY(iter);
    append(std::move(iter));
    bound.insert(bound.end(), names_per_clause[k].begin(), names_per_clause[k].end());
    for (NodeId cond : tree[c].items) {
      auto used = collect_clause_used_variables(tree, cond, wrapped, clause, bound);
      VELMO_TRY(used);
      append(std::move(used));
    }
  }
  return result;
}

}  // namespace velmo::lang
