// Variable scopes: the used variables of a finished node and the checks
// that introduced names neither repeat, nor shadow, nor clash with context
// variables. The tree's depth is bounded by the builder's nesting limit.
#include <algorithm>
#include <set>

#include "platform/strings.h"
#include "velmo_template_parser/parser_internal.h"

namespace velmo::template_parser {

namespace {

bool is_control_flow_attribute(const std::string& key) {
  return key == "vl-if" || key == "vl-elif" || key == "vl-else" || key == "vl-for" || key == "vl-empty";
}

bool controls_loop(const Node& n, const std::vector<Token>& introduced) {
  if (introduced.empty()) return false;
  const std::string& name = tag_name_of(n);
  if (name == "vl-for" || name == "vl-fill") return false;
  for (const HtmlAttr& a : n.start_tag().attrs)
    if (a.key.content == "vl-for") return true;
  return false;
}

const std::vector<Token>& introduced_of(const Node& n) {
  return n.with_body() ? n.with_body()->introduced_variables : n.self_closing()->introduced_variables;
}

std::string taken_message(const std::string& name, std::string_view label) {
  return format(
      "Cannot define variable '{}' in {} - variable name is already taken. Variable shadowing is not allowed, use a "
      "different name.",
      name, label);
}

PStatus check_introduced_variables(const std::vector<Token>& tokens, const std::set<std::string>& used,
                                   const std::vector<std::string>& scope, std::string_view label,
                                   const ParserContext& ctx) {
  std::set<std::string> seen;
  for (const Token& t : tokens) {
    std::string n = nfkc(t.content);
    if (seen.count(n))
      return unexpected(error_at_token(
          ctx, t,
          format("Cannot define variable '{}' more than once in {}. Use a distinct name for each binding.", t.content,
                 label)));
    seen.insert(n);
    if (used.count(n) || std::find(scope.begin(), scope.end(), n) != scope.end())
      return unexpected(error_at_token(ctx, t, taken_message(t.content, label)));
  }
  return Ok{};
}

// Checks one node against the scope and pushes its introduced names; the
// caller restores the scope to `outer` when the node's subtree is done.
PStatus check_scope_node(const Node& n, const std::set<std::string>& used, std::vector<std::string>& scope,
                         const ParserContext& ctx) {
  const std::vector<Token>& intro = introduced_of(n);
  if (!intro.empty())
    if (auto s = check_introduced_variables(intro, used, scope, format("tag '<{}>'", tag_name_of(n)), ctx); !s)
      return s;
  std::size_t outer = scope.size();
  for (const Token& t : intro) scope.push_back(nfkc(t.content));
  bool loop = controls_loop(n, intro);
  const auto& nested = ctx.shared->nested_attribute_variables;
  if (nested.empty()) return Ok{};
  for (const HtmlAttr& a : n.start_tag().attrs) {
    auto it = nested.find({a.token.start_index, a.token.end_index});
    if (it == nested.end()) continue;
    std::size_t visible = loop && !is_control_flow_attribute(a.key.content) ? scope.size() : outer;
    for (const Token& d : it->second) {
      std::string dn = nfkc(d.content);
      if (used.count(dn) || std::find(scope.begin(), scope.begin() + visible, dn) != scope.begin() + visible)
        return unexpected(error_at_token(ctx, d, taken_message(d.content, "nested template attribute")));
    }
  }
  return Ok{};
}

// Walks the tree in document order with an explicit stack, so the depth of
// the tree costs no C stack.
PStatus check_scope_tree(const Template& root, const std::set<std::string>& used, const ParserContext& ctx) {
  struct Frame {
    const Template* container;
    std::size_t index;
    std::size_t outer;  // scope size to restore when this body is done
  };
  std::vector<std::string> scope;
  std::vector<Frame> stack{{&root, 0, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.index == f.container->elements.size()) {
      scope.resize(f.outer);
      stack.pop_back();
      continue;
    }
    const Node* n = f.container->elements[f.index++].node();
    if (!n) continue;
    std::size_t outer = scope.size();
    if (auto s = check_scope_node(*n, used, scope, ctx); !s) return s;
    if (const auto* wb = n->with_body())
      stack.push_back({&wb->body, 0, outer});
    else
      scope.resize(outer);
  }
  return Ok{};
}

}  // namespace

void add_node_used_variables(Node& n, Template& container) {
  const std::vector<Token>& intro = introduced_of(n);
  SharedList<Token> list;
  std::shared_ptr<const ExcludedNames> excluded;
  if (!intro.empty()) {
    auto names = std::make_shared<ExcludedNames>();
    names->reserve(intro.size());
    for (const Token& t : intro) names->push_back(nfkc(t.content));
    excluded = std::move(names);
  }
  // The body's list is held by reference, never copied: nested nodes would
  // otherwise copy every name below them once per level.
  if (auto* wb = n.with_body()) list.append_shared(wb->body.used_variables, excluded);
  bool loop = controls_loop(n, intro);
  for (const HtmlAttr& a : n.start_tag().attrs) {
    if (a.used_variables.empty()) continue;
    if (loop && !is_control_flow_attribute(a.key.content))
      list.append(remove_introduced_variables(a.used_variables, intro));
    else
      list.append(a.used_variables);
  }
  container.used_variables.append_shared(list);
  if (auto* wb = n.with_body())
    wb->used_variables = std::move(list);
  else
    n.self_closing()->used_variables = std::move(list);
}

PStatus check_variable_scopes(const Template& tmpl, const ParserContext& ctx) {
  // Without a single introduced name there is nothing that could clash.
  if (!ctx.shared->any_introduced_variables && ctx.shared->nested_attribute_variables.empty()) return Ok{};
  std::set<std::string> used;
  tmpl.used_variables.for_each([&](const Token& t) { used.insert(nfkc(t.content)); });
  return check_scope_tree(tmpl, used, ctx);
}

}  // namespace velmo::template_parser
