// Variable scopes: the bottom-up recompute of used variables and the checks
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

PStatus check_scope_tree(const Template& container, const std::set<std::string>& used,
                         std::vector<std::string>& scope, const ParserContext& ctx) {
  for (const TemplateElement& e : container.elements) {
    const Node* n = e.node();
    if (!n) continue;
    const std::vector<Token>& intro = introduced_of(*n);
    if (!intro.empty())
      if (auto s = check_introduced_variables(intro, used, scope, format("tag '<{}>'", tag_name_of(*n)), ctx); !s)
        return s;
    std::size_t outer = scope.size();
    for (const Token& t : intro) scope.push_back(nfkc(t.content));
    bool loop = controls_loop(*n, intro);
    const auto& nested = ctx.shared->nested_attribute_variables;
    if (!nested.empty()) {
      for (const HtmlAttr& a : n->start_tag().attrs) {
        auto it = nested.find({a.token.start_index, a.token.end_index});
        if (it == nested.end()) continue;
        std::size_t visible = loop && !is_control_flow_attribute(a.key.content) ? scope.size() : outer;
        for (const Token& d : it->second) {
          std::string dn = nfkc(d.content);
          if (used.count(dn) || std::find(scope.begin(), scope.begin() + visible, dn) != scope.begin() + visible)
            return unexpected(error_at_token(ctx, d, taken_message(d.content, "nested template attribute")));
        }
      }
    }
    if (const auto* wb = n->with_body())
      if (auto s = check_scope_tree(wb->body, used, scope, ctx); !s) return s;
    scope.resize(outer);
  }
  return Ok{};
}

}  // namespace

std::vector<Token> recompute_used_variables(Template& container) {
  std::vector<Token> r;
  for (TemplateElement& e : container.elements) {
    if (const Expr* x = e.expr()) {
      r.insert(r.end(), x->used_variables.begin(), x->used_variables.end());
      continue;
    }
    Node* n = e.node();
    if (!n) continue;
    std::vector<Token> list;
    const std::vector<Token>& intro = introduced_of(*n);
    if (auto* wb = n->with_body()) list = remove_introduced_variables(recompute_used_variables(wb->body), intro);
    bool loop = controls_loop(*n, intro);
    for (const HtmlAttr& a : n->start_tag().attrs) {
      if (loop && !is_control_flow_attribute(a.key.content)) {
        auto kept = remove_introduced_variables(a.used_variables, intro);
        list.insert(list.end(), kept.begin(), kept.end());
      } else {
        list.insert(list.end(), a.used_variables.begin(), a.used_variables.end());
      }
    }
    r.insert(r.end(), list.begin(), list.end());
    if (auto* wb = n->with_body())
      wb->used_variables = std::move(list);
    else
      n->self_closing()->used_variables = std::move(list);
  }
  container.used_variables = r;
  return r;
}

PStatus check_variable_scopes(const Template& tmpl, const ParserContext& ctx) {
  // Without a single introduced name there is nothing that could clash.
  if (!ctx.shared->any_introduced_variables && ctx.shared->nested_attribute_variables.empty()) return Ok{};
  std::set<std::string> used;
  for (const Token& t : tmpl.used_variables) used.insert(nfkc(t.content));
  std::vector<std::string> scope;
  return check_scope_tree(tmpl, used, scope, ctx);
}

}  // namespace velmo::template_parser
