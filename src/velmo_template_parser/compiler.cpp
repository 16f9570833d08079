// The compile driver: directive desugaring, the element walk, control-flow
// groups, components, slots and fills.
//
// Every node body is compiled by the same walk, which keeps its own stack of
// frames instead of recursing: a frame is one element list being compiled,
// and it carries the construct of the enclosing frame that waits for its
// values (the rest of an element, the arguments of a call, the next member of
// a group). Templates of any depth therefore compile on a flat C++ stack.
#include <unordered_set>
#include <variant>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_template_parser/internal/compiler_internal.h"
#include "velmo_template_parser/internal/parser_internal.h"
#include "velmo_template_parser/messages.h"

namespace velmo::template_parser {
namespace compiler {
namespace {

// ---- directive attributes -> synthetic control-flow tags ----

constexpr std::string_view kControlFlowTags[] = {"vl-if", "vl-elif", "vl-else", "vl-for", "vl-empty"};

// A linear scan of the five control-flow tag names; the match is exact and case-sensitive.
bool is_control_flow_tag(std::string_view name) {
  for (auto t : kControlFlowTags)
    if (t == name) return true;
  return false;
}

// The attribute a control-flow tag takes, from its built-in tag rules:
// `cond` for the conditions, `each` for a loop, none for the others.
Result<std::optional<std::string_view>> directive_rule(std::string_view directive) {
  // An empty set of user rules is passed, so only the built-in rules for the directive are
  // consulted.
  static const UserRules kNoUserRules;
  const TagRules* rules = lookup_tag_rules(directive, kNoUserRules);
  if (!rules) return value_error(format(messages::kControlFlowRulesMissing, directive));
  // A null allowed_attrs means the rules allow any attribute, which leaves no single attribute to
  // rename the directive to, so it is rejected.
  if (!rules->allowed_attrs)
    return value_error(format(messages::kControlFlowRulesAllowAny, directive));
  const auto& groups = *rules->allowed_attrs;
  // At most one group holding at most one name is accepted; that name is returned, or nothing if
  // the list is empty. Per the comment above, vl-for yields "each".
  if (groups.size() > 1 || (groups.size() == 1 && groups[0].size() > 1))
    return value_error(format(messages::kControlFlowRulesAllowMany, directive));
  if (groups.empty() || groups[0].empty()) return std::optional<std::string_view>{};
  return std::optional<std::string_view>{groups[0][0]};
}

// Conditions are searched before loops. With both vl-for and vl-if on one tag, vl-if is wrapped
// first; the vl-for stays on the inner element and is wrapped when that body is pushed and
// desugared, so the condition ends up outside the loop.
std::optional<std::size_t> find_directive(const RecordList<HtmlAttr>& attrs) {
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    const auto& k = attrs[i].key.content();
    if (k == "vl-if" || k == "vl-elif" || k == "vl-else") return i;
  }
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    const auto& k = attrs[i].key.content();
    if (k == "vl-for" || k == "vl-empty") return i;
  }
  return std::nullopt;
}

// Turns an element that carries a directive attribute into a synthetic control-flow node whose
// body is the element itself.
Result<Node> wrap_directive(Node&& element, std::size_t index) {
  Node::WithBody* wb = element.with_body();
  Node::SelfClosing* sc = element.self_closing();
  HtmlStartTag& tag = wb ? wb->start_tag : sc->start_tag;
  SharedList<Token>& used = wb ? wb->used_variables : sc->used_variables;
  RecordList<Token>& introduced = wb ? wb->introduced_variables : sc->introduced_variables;

  // The attribute is moved out and erased from the element, so the directive is not compiled again
  // as an ordinary attribute.
  HtmlAttr attr = std::move(tag.attrs[index]);
  tag.attrs.erase(tag.attrs.begin() + static_cast<std::ptrdiff_t>(index));
  std::string directive = attr.key.content();
  // The directive's own variables are removed from the element's used list by Token equality, so
  // they are counted on the wrapper rather than on the element.
  if (!attr.used_variables.empty()) {
    std::vector<Token> kept = used.to_vector();
    std::erase_if(kept, [&](const Token& t) {
      for (const auto& a : attr.used_variables)
        if (a == t) return true;
      return false;
    });
    used = std::move(kept);
  }
  auto rule = directive_rule(directive);
  VELMO_TRY(rule);

  Node::WithBody wrapper;
  wrapper.start_tag.token = tag.token;
  wrapper.start_tag.name = Token{directive, tag.token.start_index(), tag.token.end_index(), tag.token.line_col()};
  wrapper.start_tag.is_self_closing = false;
  // The attribute key is renamed to the rule's name, and its end index is recomputed from that
  // name's length; a key starting at 10 renamed to "each" spans 10..14.
  if (*rule) {
    std::string_view key = **rule;
    attr.key = Token{key, attr.key.start_index(), attr.key.start_index() + key.size(), attr.key.line_col()};
    wrapper.start_tag.comments = attr.comments;
  }
  // A self-closing element has no end tag, so the synthetic end tag is placed at the start tag's
  // token.
  const Token& end_at = wb ? wb->end_tag.token : tag.token;
  wrapper.end_tag.token = Token{format("</{}>", directive), end_at.start_index(), end_at.end_index(), end_at.line_col()};
  wrapper.end_tag.name = Token{directive, end_at.start_index(), end_at.end_index(), end_at.line_col()};
  wrapper.used_variables = used;
  // The wrapper uses the element's remaining variables plus the directive's own. The attribute is
  // kept only when the rule names one, so vl-else and vl-empty wrappers carry no attributes.
  if (*rule) {
    wrapper.used_variables.append(attr.used_variables);
    wrapper.start_tag.attrs.push_back(std::move(attr));
  }
  // Only a loop takes over the element's introduced variables; for conditions they stay on the
  // element.
  if (directive == "vl-for") wrapper.introduced_variables = std::move(introduced);
  wrapper.body.elements.push_back(TemplateElement{std::move(element)});
  return Node{std::move(wrapper)};
}

// Each element of the list is examined once. Tags already named as control-flow tags are left
// alone, and a wrapped element's remaining directives are handled when its wrapper's body is
// pushed.
Result<RecordList<TemplateElement>> desugar_directive_attributes(RecordList<TemplateElement> elements) {
  for (auto& element : elements) {
    Node* node = element.node();
    if (!node) continue;
    const HtmlStartTag& tag = node->start_tag();
    if (is_control_flow_tag(tag.name.content().view())) continue;
    auto index = find_directive(tag.attrs);
    if (!index) continue;
    auto wrapped = wrap_directive(std::move(*node), *index);
    VELMO_TRY(wrapped);
    element.value = std::move(wrapped).value();
  }
  return elements;
}

// ---- what waits for a body ----

// The rest of an element: the children, then its end text.
struct ElementTail {
  // The closing part of the element, emitted after its children have been written into the same
  // output.
  GeneratedValue tail;
};

// A SlotNode, FillNode or ComponentNode call: the children go between
// `before` and `after`; a component's metadata is checked last.
struct CallTail {
  // The name of the generated call: SlotNode, FillNode or ComponentNode.
  std::string callee;
  // These are the arguments placed before the children list; `after` holds those that follow it.
  Values before;
  Values after;
  // Meta attributes are held back until the children are compiled; they are then checked and
  // turned into the final argument by finish_call.
  RecordList<HtmlAttr> meta;
  // Either "range" or "element"; it becomes the first entry of the metadata tuple.
  std::string meta_kind;
};

// An IfNode or ForNode group being compiled member by member.
struct GroupState {
  std::string callee;
  // Every member is collected up front; next is the index of the first member not yet compiled.
  std::vector<Node> members;
  std::size_t next = 0;
  Values branches;
  // These three fields hold the current member's parts while its body compiles; add_branch moves
  // them into a branch tuple.
  GeneratedValue branch_span;
  GeneratedValue branch_attrs;
  GeneratedValue branch_introduced;
  std::vector<std::string> used;
  // `seen` removes duplicates from `used` while keeping the order in which each name first appears
  // across all members.
  std::unordered_set<std::string> seen;
  // Blank text after the last member is consumed from the frame and emitted after the group's
  // call.
  std::vector<std::string> trailing_whitespace;
};

using Pending = std::variant<std::monostate, ElementTail, CallTail, GroupState>;

// An element's children are appended straight to the output of the frame
// that compiles the element (`sink`, an index into the stack); only frames
// whose values become a call argument own an output list of their own.
struct Frame {
  RecordList<TemplateElement> elements;
  // The index of the next element to step.
  std::size_t pos = 0;
  Values out;
  // The index of the frame whose `out` receives this frame's values, which is itself unless the
  // frame compiles an element's children.
  std::size_t sink = 0;
  Pending pending;
};

class Compiler {
 public:
  // Loops until the root frame finishes, stepping each element of the top frame. When a frame runs
  // out, its values and pending construct are passed to resume on the frame below.
  CompileResult run(Template tmpl) {
    // The elements move out of the template into the frames: their records
    // stay where the template's arena holds them.
    records_ = std::move(tmpl.arena);
    // The root frame waits for nothing, so it carries monostate; it is the only frame with nothing
    // pending.
    auto st = push(std::move(tmpl), std::monostate{});
    VELMO_TRY(st);
    while (true) {
      Frame& f = stack_.back();
      // pos is advanced before the step runs, so a step such as start_group sees the element after
      // the one being compiled.
      if (f.pos < f.elements.size()) {
        // Handled in place: the frame's element list does not move when
        // the stack grows, and whatever a step keeps it moves out.
        auto ok = step(f.elements[f.pos++]);
        VELMO_TRY(ok);
        continue;
      }
      // A frame owns its output only when its sink is its own index. An element-tail frame wrote
      // straight into its parent's output, so it hands on an empty list.
      const bool owns_output = f.sink == stack_.size() - 1;
      // Every list is built through emit(), so its strings are merged already.
      Values values = owns_output ? std::move(f.out) : Values{};
      Pending pending = std::move(f.pending);
      stack_.pop_back();
      // Only the root frame reaches this point with an empty stack, and because it always owns its
      // output, its values are the final result.
      if (stack_.empty()) return values;
      auto ok = resume(std::move(pending), std::move(values));
      VELMO_TRY(ok);
    }
  }

 private:
  std::unique_ptr<RecordArena> records_;  // released after the frames
  std::vector<Frame> stack_;

  // This is the output list that the current top frame writes to.
  Values& out() { return stack_[stack_.back().sink].out; }

  // Every pushed body is desugared first, so directives in nested bodies are wrapped when those
  // bodies are reached.
  Result<Ok> push(Template body, Pending pending) {
    auto elements = desugar_directive_attributes(std::move(body.elements));
    VELMO_TRY(elements);
    // Only an element's rest writes to the output it was started in.
    std::size_t sink = std::holds_alternative<ElementTail>(pending) ? stack_.back().sink : stack_.size();
    stack_.push_back(Frame{std::move(elements).value(), 0, {}, sink, std::move(pending)});
    return Ok{};
  }

  // Compiles `body` when there is one, else resumes at once with no children.
  Result<Ok> with_children(std::optional<Template> body, Pending pending) {
    // With no body, the pending construct completes at once, with an empty children list and no
    // frame pushed.
    if (body) return push(std::move(*body), std::move(pending));
    return resume(std::move(pending), {});
  }

  // Text, expressions and foreign parts are emitted straight into the current output. Nodes are
  // sent on by tag name.
  Result<Ok> step(TemplateElement& element) {
    switch (element.kind()) {
      case TemplateElement::Kind::Text:
        emit(out(), GeneratedValue::str(std::move(element.text()->token.content())));
        return Ok{};
      case TemplateElement::Kind::Expr:
        emit(out(), expr_node(std::move(*element.expr())));
        return Ok{};
      case TemplateElement::Kind::Foreign:
        emit(out(), compile_foreign_node(*element.foreign()));
        return Ok{};
      case TemplateElement::Kind::Node:
        break;
    }
    Node& node = *element.node();
    std::string_view name = node.start_tag().name.content().view();
    // Exact names are tested first. Any other vl- name becomes a component, with component and
    // element matched case-insensitively.
    if (name == "vl-if") return start_group(node, "IfNode", {"vl-elif", "vl-else"});
    if (name == "vl-for") return start_group(node, "ForNode", {"vl-empty"});
    if (name == "vl-slot") return slot_or_fill(node, "SlotNode");
    if (name == "vl-fill") return slot_or_fill(node, "FillNode");
    if (name == "vl-raw") return raw(node);
    if (starts_with(name, "vl-")) {
      std::string_view rest = std::string_view(name).substr(3);
      if (ascii_iequals(rest, "component")) return vl_component(node);
      if (ascii_iequals(rest, "element")) return vl_element(node);
      return component(node, "range");
    }
    return element_node(node);
  }

  // The arguments are, in order, the source, the token's span, the expression text and the names
  // of the used variables.
  static GeneratedValue expr_node(Expr&& e) {
    Values args;
    args.reserve(4);
    args.push_back(source_arg());
    args.push_back(span(e.token.start_index(), e.token.end_index()));
    args.push_back(GeneratedValue::str(std::move(e.value.content())));
    args.push_back(token_names(e.used_variables));
    return GeneratedValue::call("ExprNode", std::move(args));
  }

  // A self-closing vl-raw emits nothing. A body may hold only text and foreign parts; any other
  // element is an error.
  Result<Ok> raw(Node& node) {
    Node::WithBody* wb = node.with_body();
    if (!wb) return Ok{};
    for (auto& e : wb->body.elements) {
      if (auto* t = e.text()) {
        emit(out(), GeneratedValue::str(std::move(t->token.content())));
      } else if (const auto* p = e.foreign()) {
        emit(out(), compile_foreign_node(*p));
      } else {
        return value_error(std::string(messages::kSyntaxInRawBody));
      }
    }
    return Ok{};
  }

  // begin_element writes the opening parts into the current output. If there is a body, its frame
  // inherits this sink, so the children land next to them.
  Result<Ok> element_node(Node& node) {
    auto start = begin_element(std::move(node), out());
    VELMO_TRY(start);
    if (!start->body) return Ok{};
    return push(std::move(*start->body), ElementTail{std::move(start->tail)});
  }

  // ---- control-flow groups ----

  Result<Ok> start_group(Node& first, std::string callee, std::initializer_list<std::string_view> member_names) {
    // Siblings that follow are pulled into the group by advancing f.pos, so the main loop never
    // steps them. f stays valid because nothing is pushed until advance_group runs.
    GroupState g;
    g.callee = std::move(callee);
    g.members.push_back(std::move(first));
    Frame& f = stack_.back();
    std::vector<std::string> pending_ws;
    while (f.pos < f.elements.size()) {
      TemplateElement& next = f.elements[f.pos];
      // Blank text between members is dropped once another member follows. Blank text after the
      // last member is kept: for [if, "\n", elif, "\n", div] the members are if and elif, and the
      // second "\n" is re-emitted after the group.
      if (const Text* t = next.text(); t && is_blank(t->token.content())) {
        pending_ws.push_back(t->token.content());
        ++f.pos;
        continue;
      }
      const Node* n = next.node();
      bool member = false;
      if (n)
        for (auto m : member_names) member = member || n->start_tag().name.content() == m;
      if (!member) break;
      g.members.push_back(std::move(*next.node()));
      ++f.pos;
      pending_ws.clear();
    }
    g.trailing_whitespace = std::move(pending_ws);
    return advance_group(std::move(g));
  }

  // Compiles members from `g.next` until one needs its body compiled or the
  // group is complete.
  Result<Ok> advance_group(GroupState g) {
    // When a member has a body, this returns after pushing it with the group as pending; resume
    // adds the branch and calls back here. For if/else with bodies: push if body, resume, push
    // else body, resume, emit IfNode.
    while (g.next < g.members.size()) {
      Node& n = g.members[g.next++];
      const HtmlStartTag& tag = n.start_tag();
      Values attrs;
      attrs.reserve(tag.attrs.size());
      for (const auto& a : tag.attrs) {
        auto v = compile_attribute_value(a);
        VELMO_TRY(v);
        attrs.push_back(std::move(v).value());
      }
      // Used names are merged across all members without duplicates, in order of first appearance.
      const auto& used = n.with_body() ? n.with_body()->used_variables : n.self_closing()->used_variables;
      used.for_each([&](const Token& t) {
        if (g.seen.insert(t.content()).second) g.used.push_back(t.content());
      });
      const auto& introduced =
          n.with_body() ? n.with_body()->introduced_variables : n.self_closing()->introduced_variables;
      g.branch_span = node_span(n);
      g.branch_attrs = GeneratedValue::tuple(std::move(attrs));
      g.branch_introduced = names(unique_normalized_names(introduced));
      if (Node::WithBody* wb = n.with_body()) {
        Template body = std::move(wb->body);
        return push(std::move(body), std::move(g));
      }
      // A member without a body becomes a branch with an empty children list straight away.
      add_branch(g, {});
    }
    // Every member is done, so the call is emitted with the arguments: source, tuple of branches,
    // used names.
    Values args;
    args.reserve(3);
    args.push_back(source_arg());
    args.push_back(GeneratedValue::tuple(std::move(g.branches)));
    args.push_back(names(std::move(g.used)));
    emit(out(), GeneratedValue::call(std::move(g.callee), std::move(args)));
    for (auto& ws : g.trailing_whitespace) emit(out(), GeneratedValue::str(std::move(ws)));
    return Ok{};
  }

  // Each branch tuple is (span, attrs, children list, introduced names). The branch_* fields are
  // moved out, so they must be set again before the next branch.
  static void add_branch(GroupState& g, Values children) {
    Values branch;
    branch.reserve(4);
    branch.push_back(std::move(g.branch_span));
    branch.push_back(std::move(g.branch_attrs));
    branch.push_back(GeneratedValue::list(std::move(children)));
    branch.push_back(std::move(g.branch_introduced));
    g.branches.push_back(GeneratedValue::tuple(std::move(branch)));
  }

  // ---- slots, fills and components ----

  Result<Ok> slot_or_fill(Node& node, std::string callee) {
    // Arguments are the source, span and compiled attributes, then the children, then the used
    // names and the introduced names.
    const HtmlStartTag& tag = node.start_tag();
    CallTail call;
    call.callee = std::move(callee);
    Values attrs;
    for (const auto& a : tag.attrs) {
      auto v = compile_attribute_value(a);
      VELMO_TRY(v);
      attrs.push_back(std::move(v).value());
    }
    call.before.push_back(source_arg());
    call.before.push_back(node_span(node));
    call.before.push_back(GeneratedValue::tuple(std::move(attrs)));
    Node::WithBody* wb = node.with_body();
    const SharedList<Token>& used = wb ? wb->used_variables : node.self_closing()->used_variables;
    call.after.push_back(names(unique_normalized_names(used.to_vector())));
    call.after.push_back(
        names(unique_normalized_names(wb ? wb->introduced_variables : node.self_closing()->introduced_variables)));
    std::optional<Template> body;
    if (wb) body = std::move(wb->body);
    return with_children(std::move(body), std::move(call));
  }

  // The tag name after "vl-" is ASCII-lowercased, so vl-MyCard calls component "mycard". Meta
  // attributes are set aside rather than compiled here.
  Result<Ok> component(Node& node, std::string kind) {
    const HtmlStartTag& tag = node.start_tag();
    std::string_view name = tag.name.content().view();
    if (!starts_with(name, "vl-"))
      return value_error(format(messages::kComponentWithoutPrefix, name));
    std::string component_name(name.substr(3));
    for (char& c : component_name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    CallTail call;
    call.callee = "ComponentNode";
    call.meta_kind = std::move(kind);
    Values attrs;
    for (const auto& a : tag.attrs) {
      if (a.kind == HtmlAttrKind::Meta) {
        call.meta.push_back(a);
        continue;
      }
      auto v = compile_attribute_value(a);
      VELMO_TRY(v);
      attrs.push_back(std::move(v).value());
    }
    Node::WithBody* wb = node.with_body();
    call.before.push_back(source_arg());
    call.before.push_back(node_span(node));
    call.before.push_back(GeneratedValue::tuple(std::move(attrs)));
    const SharedList<Token>& used = wb ? wb->used_variables : node.self_closing()->used_variables;
    call.after.push_back(names(unique_normalized_names(used.to_vector())));
    call.after.push_back(GeneratedValue::str(std::move(component_name)));
    call.after.push_back(GeneratedValue::bool_(wb ? wb->contains_fills : node.self_closing()->contains_fills));
    std::optional<Template> body;
    if (wb) body = std::move(wb->body);
    return with_children(std::move(body), std::move(call));
  }

  // Arguments are the before values, the children list and the after values, then a metadata tuple
  // if any meta attribute was present.
  static Result<Ok> finish_call(CallTail& call, Values children, Values& out) {
    Values args = std::move(call.before);
    args.push_back(GeneratedValue::list(std::move(children)));
    for (auto& v : call.after) args.push_back(std::move(v));
    // #vl-key and #vl-ignore may each appear once, and any other meta key is an error. The tuple
    // is (kind, ("key", attr)?, ("morph", "ignore")?).
    if (!call.meta.empty()) {
      const HtmlAttr* key = nullptr;
      bool ignore = false;
      for (const auto& a : call.meta) {
        std::string_view k = a.key.content().view();
        if (k == "#vl-key") {
          if (key) return value_error(format(messages::kDuplicateComponentMetadata, k));
          key = &a;
        } else if (k == "#vl-ignore") {
          if (ignore) return value_error(format(messages::kDuplicateComponentMetadata, k));
          ignore = true;
        } else {
          return value_error(format(messages::kUnknownComponentMetadata, k));
        }
      }
      Values meta;
      meta.push_back(GeneratedValue::quoted_name(std::move(call.meta_kind)));
      if (key) {
        auto v = compile_html_attr("ExprHtmlAttr", *key);
        VELMO_TRY(v);
        Values pair;
        pair.push_back(GeneratedValue::quoted_name("key"));
        pair.push_back(std::move(v).value());
        meta.push_back(GeneratedValue::tuple(std::move(pair)));
      }
      if (ignore) {
        Values pair;
        pair.push_back(GeneratedValue::quoted_name("morph"));
        pair.push_back(GeneratedValue::quoted_name("ignore"));
        meta.push_back(GeneratedValue::tuple(std::move(pair)));
      }
      args.push_back(GeneratedValue::tuple(std::move(meta)));
    }
    emit(out, GeneratedValue::call(std::move(call.callee), std::move(args)));
    return Ok{};
  }

  // ---- vl-component and vl-element ----

  static std::optional<std::string> static_is_value(const HtmlStartTag& tag, bool any_case) {
    // Any vl-bind attribute means there is no static name. Otherwise the first matching is with a
    // non-empty inner value supplies it; any_case makes the match on is case-insensitive.
    for (const auto& a : tag.attrs)
      if (a.key.content() == "vl-bind") return std::nullopt;
    for (const auto& a : tag.attrs) {
      bool selector = any_case ? ascii_iequals(a.key.content(), "is") : a.key.content() == "is";
      if (selector && a.inner_value && !a.inner_value->content().empty()) return a.inner_value->content();
    }
    return std::nullopt;
  }

  static HtmlStartTag& start_tag_of(Node& node) {
    return node.with_body() ? node.with_body()->start_tag : node.self_closing()->start_tag;
  }

  // Having both is and vl-is is an error. A static is="card" renames the tag to vl-card and drops
  // is, and then component turns it into "card".
  Result<Ok> vl_component(Node& node) {
    HtmlStartTag& tag = start_tag_of(node);
    bool is = false, vl_is = false;
    for (const auto& a : tag.attrs) {
      is = is || a.key.content() == "is";
      vl_is = vl_is || a.key.content() == "vl-is";
    }
    if (is && vl_is) return syntax_error(format(messages::kElementIsAndVlIs, tag.name.content()));
    if (auto v = static_is_value(tag, false)) {
      tag.name.set_content("vl-" + *v);
      erase_if(tag.attrs, [](const HtmlAttr& a) { return a.key.content() == "is"; });
    }
    return component(node, "range");
  }

  // The name must start with an ASCII letter, then contain only letters, digits, '-', '.' or '_'.
  // So "my-el" passes and "1x" fails.
  static bool is_valid_html_tag_name(std::string_view v) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (v.empty() || !letter(v[0])) return false;
    for (char c : v.substr(1))
      if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.' && c != '_') return false;
    return true;
  }

  // Any element that is not text, or any non-blank text, counts as content.
  static bool has_significant_content(const Template& body) {
    for (const auto& e : body.elements) {
      const Text* t = e.text();
      if (!t || !is_blank(t->token.content())) return true;
    }
    return false;
  }

  // Both is and vl-is are matched case-insensitively here. With fills present, or with no static
  // name, the node stays a component of kind "element".
  Result<Ok> vl_element(Node& node) {
    HtmlStartTag& tag = start_tag_of(node);
    bool is = false, vl_is = false;
    for (const auto& a : tag.attrs) {
      is = is || ascii_iequals(a.key.content(), "is");
      vl_is = vl_is || (starts_with(a.key.content(), "vl-") && ascii_iequals(a.key.content().substr(3), "is"));
    }
    if (is && vl_is) return syntax_error(format(messages::kElementIsAndVlIs, tag.name.content()));
    bool fills = node.with_body() ? node.with_body()->contains_fills : node.self_closing()->contains_fills;
    std::optional<std::string> v = fills ? std::nullopt : static_is_value(tag, true);
    if (!v) return component(node, "element");
    if (!is_valid_html_tag_name(*v))
      return syntax_error(
          format(messages::kElementInvalidTagName, text::quoted(*v, {.escapes = text::Escapes::kControls})));
    tag.name.set_content(*v);
    erase_if(tag.attrs, [](const HtmlAttr& a) { return ascii_iequals(a.key.content(), "is"); });
    // A void element may keep a body only when that body is blank; it is then rebuilt as
    // self-closing, dropping the blank text, before being compiled as a plain element.
    if (is_void_element_name(*v)) {
      if (Node::WithBody* wb = node.with_body()) {
        if (has_significant_content(wb->body))
          return syntax_error(format(messages::kElementVoidWithChildren, *v));
        Node::SelfClosing sc;
        sc.start_tag = std::move(wb->start_tag);
        sc.used_variables = std::move(wb->used_variables);
        sc.introduced_variables = std::move(wb->introduced_variables);
        sc.comments = std::move(wb->comments);
        sc.contains_fills = wb->contains_fills;
        node = Node{std::move(sc)};
      }
    }
    return element_node(node);
  }

  // ---- resuming after a body ----

  // By reference: a by-value variant here made g++ 12 see its moved-from
  // alternative as uninitialized.
  Result<Ok> resume(Pending&& pending, Values children) {
    // An element tail's children were written into the same output by way of its sink, so only the
    // tail remains to emit.
    if (auto* e = std::get_if<ElementTail>(&pending)) {
      emit(out(), std::move(e->tail));  // the children are already there
      return Ok{};
    }
    if (auto* c = std::get_if<CallTail>(&pending)) return finish_call(*c, std::move(children), out());
    if (auto* g = std::get_if<GroupState>(&pending)) {
      add_branch(*g, std::move(children));
      return advance_group(std::move(*g));
    }
    // Only the root frame carries monostate, and the root is returned from run rather than
    // resumed.
    throw InternalFault("compiler: a frame finished with nothing waiting for it");
  }
};

}  // namespace
}  // namespace compiler

// The borrow scope covers the whole compile, during which the compiler holds the template's
// arenas.
CompileResult compile_template_ast(Template tmpl) {
  // No record made while compiling outlives the template, which the
  // compiler holds (with its arenas) to the end.
  SharedListBorrowScope borrow;
  return compiler::Compiler().run(std::move(tmpl));
}

// Adjacent values of the same text kind are joined: [Str "a", Str "b", Call, Str "c"] becomes [Str
// "ab", Call, Str "c"]. A Str followed by a QuotedName is not joined.
CompileValues merge_string_runs(CompileValues values) {
  using Kind = GeneratedValue::Kind;
  CompileValues out;
  out.reserve(values.size());
  for (auto& v : values) {
    bool text = v.kind == Kind::Str || v.kind == Kind::QuotedName;
    if (text && !out.empty() && out.back().kind == v.kind) {
      out.back().text += v.text;
    } else {
      out.push_back(std::move(v));
    }
  }
  return out;
}

}  // namespace velmo::template_parser
