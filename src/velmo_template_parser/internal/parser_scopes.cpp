// Variable scopes: the used variables of a finished node, and the checks
// that introduced names neither repeat, nor shadow, nor clash with context
// variables, recorded as the tags are read.
#include <algorithm>
#include <set>

#include "platform/strings.h"
#include "velmo_template_parser/internal/parser_internal.h"
#include "velmo_template_parser/messages.h"

namespace velmo::template_parser {

namespace {

bool is_control_flow_attribute(const std::string& key) {
  return key == "vl-if" || key == "vl-elif" || key == "vl-else" || key == "vl-for" || key == "vl-empty";
}

bool controls_loop(const HtmlStartTag& st, std::span<const Token> introduced) {
  if (introduced.empty()) return false;
  std::string_view name = st.name.content().view();
  if (name == "vl-for" || name == "vl-fill") return false;
  for (const HtmlAttr& a : st.attrs)
    if (a.key.content() == "vl-for") return true;
  return false;
}

const RecordList<Token>& introduced_of(const Node& n) {
  return n.with_body() ? n.with_body()->introduced_variables : n.self_closing()->introduced_variables;
}

bool is_ascii(std::string_view s) noexcept {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string taken_message(const std::string& name, std::string_view label) {
  return format(messages::kVariableTaken, name, label);
}

}  // namespace

// ---- scope checks ----------------------------------------------------------

void ScopeChecks::add(const HtmlStartTag& st, std::span<const Token> intro, const ParserContext& ctx) {
  const auto& nested = ctx.shared->nested_attribute_variables;
  if (intro.empty() && nested.empty()) return;
  if (!intro.empty()) {
    std::string label = format("tag '<{}>'", st.name.content());
    std::set<std::string> seen;
    for (const Token& t : intro) {
      std::string n = nfkc(t.content());
      Kind kind = seen.count(n)                                                  ? Kind::Repeated
                  : std::find(scope_.begin(), scope_.end(), n) != scope_.end() ? Kind::Taken
                                                                                 : Kind::IfUsed;
      seen.insert(n);
      entries_.push_back({t, std::move(n), label, kind});
      if (kind == Kind::Repeated) return;  // the first error of the tag: nothing after it can be reported
    }
  }
  if (nested.empty()) return;
  std::size_t outer = scope_.size();
  std::vector<std::string> own;  // the tag's names, visible to its own attributes on a loop
  bool loop = controls_loop(st, intro);
  if (loop)
    for (const Token& t : intro) own.push_back(nfkc(t.content()));
  for (const HtmlAttr& a : st.attrs) {
    auto it = nested.find({a.token.start_index(), a.token.end_index()});
    if (it == nested.end()) continue;
    bool sees_own = loop && !is_control_flow_attribute(a.key.content());
    for (const Token& d : it->second) {
      std::string dn = nfkc(d.content());
      bool taken = std::find(scope_.begin(), scope_.begin() + static_cast<std::ptrdiff_t>(outer), dn) !=
                       scope_.begin() + static_cast<std::ptrdiff_t>(outer) ||
                   (sees_own && std::find(own.begin(), own.end(), dn) != own.end());
      entries_.push_back(
          {d, std::move(dn), std::string(messages::kNestedAttributeLabel), taken ? Kind::Taken : Kind::IfUsed});
    }
  }
}

void ScopeChecks::open(const std::vector<Token>& intro) {
  marks_.push_back(scope_.size());
  for (const Token& t : intro) scope_.push_back(nfkc(t.content()));
}

void ScopeChecks::close() {
  scope_.resize(marks_.back());
  marks_.pop_back();
}

PStatus ScopeChecks::finish(const Template& tmpl, const ParserContext& ctx) const {
  if (entries_.empty()) return Ok{};
  // Only the names the checks ask about are looked up among the used
  // variables, and an ASCII name is its own normal form.
  TextMap<bool> asked;  // name -> used somewhere
  for (const Entry& e : entries_)
    if (e.kind == Kind::IfUsed) asked.emplace(e.name, false);
  if (!asked.empty())
    tmpl.used_variables.for_each([&](const Token& t) {
      auto it = is_ascii(t.content()) ? asked.find(std::string_view(t.content())) : asked.find(nfkc(t.content()));
      if (it != asked.end()) it->second = true;
    });
  for (const Entry& e : entries_) {
    if (e.kind == Kind::Repeated)
      return unexpected(error_at_token(
          ctx, e.token,
          format(messages::kVariableRepeated, e.token.content(), e.label)));
    if (e.kind == Kind::Taken || asked.find(std::string_view(e.name))->second)
      return unexpected(error_at_token(ctx, e.token, taken_message(e.token.content(), e.label)));
  }
  return Ok{};
}

namespace {

}  // namespace

void add_node_used_variables(Node& n, Template& container) {
  const RecordList<Token>& intro = introduced_of(n);
  bool attr_variables = false;
  for (const HtmlAttr& a : n.start_tag().attrs) attr_variables = attr_variables || !a.used_variables.empty();
  // Most nodes introduce no name and read none in their attributes: the
  // node's list is its body's (or none), as below, without the name list.
  if (intro.empty() && !attr_variables) {
    if (auto* wb = n.with_body()) {
      wb->used_variables = wb->body.used_variables;
      container.used_variables.append_shared(wb->used_variables);
    }
    return;
  }
  SharedList<Token> list;
  ExcludedNames names;
  names.reserve(intro.size());
  for (const Token& t : intro) names.push_back(nfkc(t.content()));
  const ExcludedNames* excluded = names.empty() ? nullptr : &names;
  // The body's list is held by reference, never copied: nested nodes would
  // otherwise copy every name below them once per level. With nothing left
  // out and nothing added, the node's list is the body's own.
  if (auto* wb = n.with_body()) {
    if (!excluded && !attr_variables)
      list = wb->body.used_variables;
    else
      list.append_shared(wb->body.used_variables, excluded);
  }
  bool loop = controls_loop(n.start_tag(), intro);
  for (const HtmlAttr& a : n.start_tag().attrs) {
    if (a.used_variables.empty()) continue;
    if (loop && !is_control_flow_attribute(a.key.content()))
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

}  // namespace velmo::template_parser
