// Internal to the parser: the recursive-descent state shared by parser.cpp
// (expressions) and parser_strings.cpp (literals, f-strings, t-strings).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/limits.h"
#include "platform/python/parse_error.h"
#include "platform/python/syntax.h"
#include "platform/python/tokenizer.h"

namespace velmo::python::detail {

// Thrown inside the parser only; parse_expression turns it into a value.
struct SyntaxFailure {
  ParseError error;
};

class Parser {
 public:
  Parser(std::string_view src, std::vector<Token> tokens) : src_(src), toks_(std::move(tokens)) {}
  NodeId parse_eval();
  Tree take_tree() { return std::move(tree_); }

  // Recursion guard: one level of expression nesting.
  struct Nest {
    Parser& p;
    explicit Nest(Parser& parser) : p(parser) {
      if (++p.nest_ > limits::kMaxPythonNesting) p.fail_at(p.tok(), "too many nested expressions");
    }
    ~Nest() { --p.nest_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
  };

  // Tokens.
  const Token& tok() const { return toks_[p_]; }
  const Token& peek(std::size_t k = 1) const { return toks_[std::min(p_ + k, toks_.size() - 1)]; }
  Tok kind() const { return toks_[p_].kind; }
  const Token& prev() const { return toks_[p_ - 1]; }
  std::string_view text(const Token& t) const { return src_.substr(t.start, t.end - t.start); }
  bool accept(Tok k) {
    if (kind() != k) return false;
    ++p_;
    return true;
  }
  const Token& expect(Tok k, std::string_view what);
  [[noreturn]] void fail(std::uint32_t a, std::uint32_t b, std::string msg) const;
  [[noreturn]] void fail_at(const Token& t, std::string msg) const { fail(t.start, t.end, std::move(msg)); }
  [[noreturn]] void fail_node(NodeId id, std::string msg) const { fail(tree_[id].start, tree_[id].end, std::move(msg)); }
  [[noreturn]] void fail_unexpected() const;
  bool starts_expression(Tok k) const;

  // Nodes.
  NodeId add(Node n);
  Node& node(NodeId id) { return tree_[id]; }
  std::uint32_t start_of(NodeId id) const { return tree_[id].start; }
  std::uint32_t end_of(NodeId id) const { return tree_[id].end; }

  // Grammar (parser.cpp).
  NodeId expressions();
  NodeId expression();
  NodeId disjunction();
  NodeId conjunction();
  NodeId inversion();
  NodeId comparison();
  NodeId binary(int min_level);
  NodeId factor();
  NodeId power();
  NodeId primary();
  NodeId atom();
  NodeId named_expression();
  NodeId walrus();
  NodeId star_named_expression();
  NodeId star_expressions();
  NodeId yield_expr();
  NodeId lambdef();
  NodeId paren_atom();
  NodeId list_atom();
  NodeId brace_atom();
  NodeId call(NodeId func, std::uint32_t start);
  NodeId subscript(NodeId value, std::uint32_t start);
  NodeId slice_item();
  std::vector<NodeId> for_if_clauses();
  NodeId star_targets();
  NodeId star_target();
  void to_store(NodeId id);
  NodeId name_node(const Token& t, Context ctx);
  std::string identifier(const Token& t) const;

  // Literals (parser_strings.cpp).
  NodeId number(const Token& t);
  NodeId strings();

 private:
  struct Piece;
  void fstring(std::vector<Piece>& parts, bool& is_template);
  void replacement_field(std::vector<Piece>& parts, bool is_template, int spec_depth);
  NodeId format_spec(const Token& colon, bool is_template, int spec_depth);
  std::string literal_text(const Token& t) const;
  NodeId joined(Kind kind, std::vector<Piece>& parts, std::uint32_t start, std::uint32_t end);

  std::string_view src_;
  std::vector<Token> toks_;
  std::size_t p_ = 0;
  std::size_t nest_ = 0;
  Tree tree_;
};

}  // namespace velmo::python::detail
