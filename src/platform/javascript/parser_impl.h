// Internal to the parser: the recursive-descent parser shared by the
// expression, statement and class files.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/javascript/ast.h"
#include "platform/javascript/lexer.h"
#include "platform/limits.h"

namespace velmo::js::detail {

inline constexpr uint32_t kNoPos = 0xFFFFFFFFu;

// What the cover grammar saw inside an expression that may still turn out to
// be a pattern (arrow parameters, destructuring assignment targets).
struct Cover {
  uint32_t shorthand_init = kNoPos;   // `{ a = 1 }` in an object literal
  uint32_t proto_dup = kNoPos;        // a second `__proto__: v` in one object literal
};

// The context that functions, classes and static blocks set up for their body.
struct FnCtx {
  bool in_function = false;      // `return` allowed
  bool await_expr = true;        // `await` is an expression here (module top level, async bodies)
  bool yield_expr = false;       // inside a generator body
  bool super_call = false;       // in a derived constructor
  bool super_prop = false;       // in a method, field initializer or static block
  bool new_target = false;
  bool arguments_forbidden = false;  // field initializers and static blocks
  bool in_static_block = false;
  bool in_params = false;        // parsing formal parameters: yield/await expressions forbidden

  // The context of each kind of body; the defaults are the module top level.
  static constexpr FnCtx function(bool is_async, bool is_generator) {
    FnCtx c;
    c.in_function = true;
    c.await_expr = is_async;
    c.yield_expr = is_generator;
    c.new_target = true;
    return c;
  }
  static constexpr FnCtx method(bool is_async, bool is_generator, bool derived_constructor) {
    FnCtx c = function(is_async, is_generator);
    c.super_prop = true;
    c.super_call = derived_constructor;
    return c;
  }
  // An arrow function keeps the `super`, `new.target` and `arguments` rules
  // of the code around it.
  static constexpr FnCtx arrow(const FnCtx& outer, bool is_async) {
    FnCtx c = function(is_async, false);
    c.super_call = outer.super_call;
    c.super_prop = outer.super_prop;
    c.new_target = outer.new_target;
    c.arguments_forbidden = outer.arguments_forbidden;
    return c;
  }
  static constexpr FnCtx field_initializer() {
    FnCtx c;
    c.await_expr = false;
    c.super_prop = true;
    c.new_target = true;
    c.arguments_forbidden = true;
    return c;
  }
  static constexpr FnCtx static_block() {
    FnCtx c = field_initializer();
    c.in_static_block = true;
    return c;
  }
};

struct Label {
  std::string_view name;
  bool loop;
  uint32_t label_start;  // where `name:` begins
  uint32_t body_start;   // where the labelled statement begins
};

// What a private name of a class names: a getter and a setter of the same
// name and placement make one accessor pair.
enum class PrivateKind : uint8_t { kFieldOrMethod, kGetter, kSetter, kAccessorPair };

struct PrivateScope {
  struct Decl {
    std::string_view name;
    PrivateKind kind;
    bool is_static;
  };
  std::vector<Decl> declared;
  std::vector<std::pair<std::string_view, uint32_t>> used;  // name, position
};

class Parser {
 public:
  Parser(Ast& ast, std::string_view source);
  NodeId parse_program();

 private:
  friend struct DepthGuard;
  // ---- tokens ----
  void next();
  bool is(T t) const { return tok_.type == t; }
  bool is_kw(Kw k) const { return tok_.type == T::Ident && tok_.kw == k && !tok_.escaped; }
  bool eat(T t);
  void expect(T t);
  bool eat_kw(Kw k);
  void expect_kw(Kw k);
  Token peek_token();
  bool arrow_after_peeked(const Token& peeked);  // the token after `peeked` is `=>`
  void consume_semicolon();
  [[noreturn]] void fail(uint32_t at, std::string_view message);
  [[noreturn]] void fail_at_token();
  [[noreturn]] void fail_node(NodeId n, std::string_view message);

  // ---- nodes ----
  NodeId make(Kind k, uint32_t start, uint32_t end, NodeId a = kNoNode, NodeId b = kNoNode, NodeId c = kNoNode,
               NodeId d = kNoNode);
  uint32_t mark() const { return static_cast<uint32_t>(scratch_.size()); }
  void push(NodeId n) { scratch_.push_back(n); }
  NodeId make_list(Kind k, uint32_t start, uint32_t end, uint32_t mark, NodeId a = kNoNode, NodeId b = kNoNode);
  Node& node(NodeId id) { return ast_.nodes[id]; }
  std::string_view keep(std::string s);

  // ---- identifiers ----
  NodeId parse_identifier_reference();
  NodeId parse_binding_identifier();
  NodeId parse_identifier_name();  // IdentName, any word
  void check_identifier_token(const Token& t);
  void check_binding_name(std::string_view name, uint32_t start, uint32_t end);
  NodeId parse_module_export_name();  // IdentName or StringLit

  // ---- expressions (parser_expr.cpp) ----
  NodeId parse_expression(bool in);
  NodeId parse_assign(bool in, Cover* cover = nullptr);
  NodeId finish_assign(uint32_t start, NodeId left, bool in, Cover* cover, bool has_outer);
  NodeId parse_conditional(bool in, Cover* cover);
  [[gnu::noinline]] NodeId parse_conditional_chain(uint32_t start, NodeId test, bool in);
  NodeId parse_binary(int min_prec, bool in, Cover* cover);
  NodeId parse_unary(Cover* cover);
  NodeId parse_update(Cover* cover);
  NodeId parse_lhs(Cover* cover);
  NodeId parse_call_tail(NodeId expr, uint32_t start, bool allow_call);
  NodeId parse_new();
  NodeId parse_primary(Cover* cover);
  NodeId parse_paren_or_arrow(Cover* cover);
  NodeId parse_array_literal(Cover* cover);
  NodeId parse_object_literal(Cover* cover);
  NodeId parse_property_key(bool& computed, bool allow_private);
  NodeId parse_template(NodeId tag, uint32_t start);
  void parse_args(Cover* cover, bool& trailing_comma);  // pushes the arguments
  NodeId to_param(NodeId item, bool last, bool trailing_comma);
  void record_private_use(std::string_view name, uint32_t pos);
  NodeId parse_arrow_rest(uint32_t start, NodeId params, bool is_async);
  NodeId parse_yield(bool in);
  NodeId parse_async_arrow_or_call(uint32_t start, Cover* cover);
  NodeId parse_literal_token();

  // ---- patterns ----
  NodeId parse_binding_target();  // identifier, object or array pattern
  NodeId parse_binding_element();  // target with optional default
  NodeId to_pattern(NodeId expr, bool binding);
  NodeId to_assign_target(NodeId expr);   // the target of `=` (simple or destructuring)
  NodeId to_simple_target(NodeId expr, std::string_view what);  // compound assignment and update

  // ---- functions and classes ----
  NodeId parse_function(uint32_t start, bool is_decl, bool is_async, bool id_optional);
  NodeId parse_params(uint32_t& count_out);
  NodeId parse_function_body(NodeId params, bool is_arrow, bool& strict_directive);
  // kind: Method, Get, Set, or Constructor (derived: of a class with `extends`).
  NodeId parse_method_function(uint32_t start, bool is_async, bool is_generator, MethodKind kind, bool derived);
  NodeId parse_class(uint32_t start, bool is_decl, bool id_optional);
  NodeId parse_static_block(uint32_t start);
  NodeId parse_class_element(uint32_t start, bool derived, bool& has_constructor);
  void declare_private_name(std::string_view name, PrivateKind kind, bool is_static, uint32_t pos);
  void close_private_scope();

  // ---- statements (parser_stmt.cpp) ----
  NodeId parse_statement_list_item();
  NodeId parse_statement();
  NodeId parse_module_item();
  NodeId parse_block();
  NodeId parse_var_decl(VarKind kind, bool in, bool for_head);
  NodeId parse_if();
  NodeId parse_for();
  NodeId parse_while();
  NodeId parse_do_while();
  NodeId parse_return();
  NodeId parse_break_continue(bool is_break);
  NodeId parse_throw();
  NodeId parse_try();
  NodeId parse_switch();
  NodeId parse_labeled_or_expression();
  NodeId parse_loop_body();
  NodeId parse_import();
  NodeId parse_export();
  void parse_directives(uint32_t mark, bool& strict_directive);
  void add_export_name(NodeId name_node);
  void add_export_names_of_pattern(NodeId pattern);
  void check_well_formed(NodeId string_node);

  Ast& ast_;
  Lexer lex_;
  Token tok_;
  uint32_t prev_end_ = 0;
  std::vector<NodeId> scratch_;
  int depth_ = 0;
  FnCtx ctx_;
  std::vector<Label> labels_;
  int loop_depth_ = 0;
  int breakable_depth_ = 0;
  bool last_assign_in_ = true;  // the [In] parameter of the innermost assignment expression
  uint32_t await_pos_ = kNoPos;  // first await expression since the innermost cover began
  uint32_t yield_pos_ = kNoPos;
  std::vector<PrivateScope> private_scopes_;
  std::vector<std::string_view> export_names_;
};

struct DepthGuard {
  explicit DepthGuard(Parser& p) : p_(p) {
    if (++p_.depth_ > static_cast<int>(limits::kMaxJsNestingDepth))
      p_.fail(p_.tok_.start, "Maximum nesting depth exceeded");
  }
  ~DepthGuard() { --p_.depth_; }
  Parser& p_;
};

}  // namespace velmo::js::detail
