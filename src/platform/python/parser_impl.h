// Internal to the parser: the recursive-descent state shared by parser.cpp
// (expressions) and parser_strings.cpp (literals, f-strings, t-strings).
//
// Stack discipline: every function on a recursive path keeps a small frame.
// Nodes are built by the out-of-line `make*` helpers, error texts by cold
// helpers, and the rarer continuations (tuples, comprehensions, keyword
// arguments...) live in their own functions, so that one level of nesting
// costs little stack even in sanitizer builds.
#pragma once
#include <algorithm>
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
  // Carries the complete ParseError, both its range and its message, so the catch site only has to
  // unwrap it.
  ParseError error;
};

// Keeps error paths out of line and marked unlikely, so the std::string temporaries they build
// never enlarge the frames of the recursive grammar functions that call them.
#define VELMO_COLD [[gnu::cold, gnu::noinline]]
// Marks a function as never inlined, for the rarer grammar continuations, so their locals stay out
// of the hot recursive frame.
#define VELMO_OUTLINE [[gnu::noinline]]

// Holds the token stream, a cursor p_ into it, the nesting counter and the tree being built.
// Grammar methods advance p_ and append nodes, and every failure leaves by throwing SyntaxFailure.
class Parser {
 public:
  // The source view must outlive the parser, since token texts and error ranges are read from it.
  // Example: 300 tokens reserve 300 nodes, while 10,000 tokens reserve 4096 and let the storage
  // grow beyond that.
  Parser(std::string_view src, std::vector<Token> tokens) : src_(src), toks_(std::move(tokens)) {
    // Most expressions make fewer nodes than tokens: one allocation instead
    // of a regrowth per doubling (a template analyses thousands of them).
    tree_.nodes.reserve(std::min<std::size_t>(toks_.size(), kInitialNodes));
  }
  NodeId parse_eval();
  // Moves tree_ out, so it belongs after parse_eval and is called once.
  Tree take_tree() { return std::move(tree_); }

  // Recursion guard: `weight` levels of expression nesting.
  struct Nest {
    Parser& p;
    std::size_t weight;
    // Adds `w` before checking, so one guard of weight 4 counts as much as four guards of weight
    // 1. The destructor also runs while a SyntaxFailure unwinds, which keeps nest_ balanced for
    // the frames above.
    explicit Nest(Parser& parser, std::size_t w = 1) : p(parser), weight(w) {
      p.nest_ += w;
      if (p.nest_ > limits::kMaxPythonNesting) p.fail_too_deep();
    }
    ~Nest() { p.nest_ -= weight; }
    // Copying is deleted because each copy's destructor would subtract the weight again and push
    // nest_ below the real depth.
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
  };

  // Tokens.
  const Token& tok() const { return toks_[p_]; }
  // Clamped to the last token, so looking ahead near the end never indexes past toks_. The stream
  // must not be empty, or toks_.size() - 1 wraps around.
  const Token& peek(std::size_t k = 1) const { return toks_[std::min(p_ + k, toks_.size() - 1)]; }
  Tok kind() const { return toks_[p_].kind; }
  // Only valid once at least one token has been consumed (p_ > 0).
  const Token& prev() const { return toks_[p_ - 1]; }
  // Token start and end are byte offsets into src_, so the text is a view and no copy is made.
  std::string_view text(const Token& t) const { return src_.substr(t.start, t.end - t.start); }
  bool accept(Tok k) {
    if (kind() != k) return false;
    ++p_;
    return true;
  }
  // Also true for `async for`, which opens an asynchronous comprehension clause; `async` alone
  // does not count.
  bool at_for() const { return kind() == Tok::KwFor || (kind() == Tok::KwAsync && peek().kind == Tok::KwFor); }
  // Unlike accept, a missing token is an error, reported at the current token.
  void expect_close(Tok k) {
    if (kind() != k) fail_unexpected();
    ++p_;
  }
  bool starts_expression(Tok k) const;

  // Errors (cold, out of line: their strings never live in recursive frames).
  [[noreturn]] VELMO_COLD void fail(std::uint32_t a, std::uint32_t b, std::string_view msg) const;
  [[noreturn]] VELMO_COLD void fail_at(const Token& t, std::string_view msg) const { fail(t.start, t.end, msg); }
  [[noreturn]] VELMO_COLD void fail_node(NodeId id, std::string_view msg) const;
  [[noreturn]] VELMO_COLD void fail_unexpected() const;
  [[noreturn]] VELMO_COLD void fail_too_deep() const;
  [[noreturn]] VELMO_COLD void fail_assign_to(NodeId id) const;
  [[noreturn]] VELMO_COLD void fail_walrus_with(NodeId id) const;

  // Nodes.
  NodeId add(Node n);
  // Builds one node with up to three children and an operator byte; it is out of line so the Node
  // temporary lives only in its own frame.
  VELMO_OUTLINE NodeId make(Kind kind, std::uint32_t start, std::uint32_t end, NodeId a = kNoNode,
                            NodeId b = kNoNode, NodeId c = kNoNode, std::uint8_t op = 0);
  // Takes the child lists by rvalue so they move into the node instead of being copied.
  VELMO_OUTLINE NodeId make_list(Kind kind, std::uint32_t start, std::uint32_t end, NodeId a,
                                 std::vector<NodeId>&& items, std::vector<NodeId>&& items2 = {},
                                 std::uint8_t op = 0);
  VELMO_OUTLINE NodeId make_named(Kind kind, const Token& name, std::uint32_t start, NodeId a, std::uint8_t op,
                                  std::uint8_t flag);
  // A reference held across add or make may not stay valid if the node storage grows.
  Node& node(NodeId id) { return tree_[id]; }
  std::uint32_t start_of(NodeId id) const { return tree_[id].start; }
  std::uint32_t end_of(NodeId id) const { return tree_[id].end; }

  // Grammar (parser.cpp).
  NodeId expressions();
  NodeId expression();
  VELMO_OUTLINE NodeId conditional(std::uint32_t entry, NodeId body);
  NodeId disjunction();
  NodeId conjunction();
  VELMO_OUTLINE NodeId bool_rest(std::uint32_t entry, NodeId first, bool is_or);
  NodeId inversion();
  NodeId comparison();
  VELMO_OUTLINE NodeId compare_rest(std::uint32_t entry, NodeId left);
  NodeId binary(int min_level);
  NodeId factor();
  NodeId power();
  NodeId primary();
  NodeId atom();
  NodeId named_expression();
  VELMO_OUTLINE NodeId walrus();
  NodeId star_named_expression();
  VELMO_OUTLINE NodeId starred(bool bitwise_or_value);
  NodeId star_expressions();
  VELMO_OUTLINE NodeId yield_expr();
  VELMO_OUTLINE NodeId lambdef();
  VELMO_OUTLINE NodeId lambda_param(ArgRole role, bool& seen_default);
  NodeId paren_atom();
  VELMO_OUTLINE NodeId paren_rest(std::size_t open, NodeId first);
  NodeId list_atom();
  VELMO_OUTLINE NodeId list_rest(std::size_t open, NodeId first);
  NodeId brace_atom();
  VELMO_OUTLINE NodeId dict_rest(std::size_t open, std::vector<NodeId>&& keys, std::vector<NodeId>&& values);
  VELMO_OUTLINE NodeId set_rest(std::size_t open, NodeId first);
  VELMO_OUTLINE NodeId collection(Kind kind, std::size_t open, NodeId first, Tok close);
  VELMO_OUTLINE NodeId comprehension(Kind kind, std::size_t open, NodeId elt, NodeId value, Tok close);
  VELMO_OUTLINE NodeId attribute(NodeId value, std::uint32_t entry);
  VELMO_OUTLINE NodeId call(NodeId func, std::uint32_t start);
  VELMO_OUTLINE NodeId keyword_argument(bool named);
  VELMO_OUTLINE NodeId call_genexp(std::size_t open, NodeId elt);
  VELMO_OUTLINE NodeId subscript(NodeId value, std::uint32_t start);
  NodeId slice_item();
  VELMO_OUTLINE NodeId slice_rest(std::uint32_t start, NodeId lower);
  VELMO_OUTLINE std::vector<NodeId> for_if_clauses();
  VELMO_OUTLINE NodeId comprehension_clause();
  NodeId star_targets();
  NodeId star_target();
  void to_store(NodeId id);
  VELMO_OUTLINE NodeId name_node(const Token& t, Context ctx);
  std::string identifier(const Token& t) const;

  // Literals (parser_strings.cpp).
  VELMO_OUTLINE NodeId number(const Token& t);
  VELMO_OUTLINE NodeId strings();

 private:
  // Defined in parser_strings.cpp; only the string helpers use it.
  struct Piece;
  void fstring(std::vector<Piece>& parts, bool& is_template);
  // spec_depth counts the format specifiers around the field: 0 in the string body, 1 inside a
  // field's specifier, and so on.
  VELMO_OUTLINE void replacement_field(std::vector<Piece>& parts, bool is_template, int spec_depth);
  VELMO_OUTLINE void finish_field(std::vector<Piece>& parts, std::size_t open, NodeId value, bool is_template,
                                  int spec_depth);
  [[noreturn]] VELMO_COLD void fail_fstring(const Token& t, bool is_template, std::string_view pattern,
                                            std::string_view arg = {}) const;
  [[noreturn]] VELMO_COLD void fail_too_large(const Token& t, const std::string& msg) const { fail_at(t, msg); }
  NodeId format_spec(const Token& colon, bool is_template, int spec_depth);
  std::string literal_text(const Token& t) const;
  std::uint32_t literal_end(const Token& t) const;
  void add_literal(std::vector<Piece>& parts, const Token& t) const;
  std::string debug_text(std::size_t open) const;
  NodeId joined(Kind kind, std::vector<Piece>& parts, std::uint32_t start, std::uint32_t end);

  // Caps the up-front reservation, so a very long token stream does not reserve one node per
  // token.
  static constexpr std::size_t kInitialNodes = 4096;

  // Not owned: the caller's buffer must stay alive for the whole parse.
  std::string_view src_;
  std::vector<Token> toks_;
  // Index of the current token; accept, expect_close and every consuming step advance it.
  std::size_t p_ = 0;
  // Sum of the weights of the live Nest guards, compared against limits::kMaxPythonNesting.
  std::size_t nest_ = 0;
  Tree tree_;
};

}  // namespace velmo::python::detail
