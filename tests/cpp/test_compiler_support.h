// Builders of template records for the compiler tests.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "velmo_template_parser/ast.h"
#include "velmo_template_parser/compiler.h"
#include "velmo_template_parser/lang/python_render.h"

namespace compiler_test {

using namespace velmo::template_parser;

// Builds a token whose end is start plus the byte length of the content. The trailing pair is
// always {1, start + 1}. Example: tok("abc", 5) gives start 5, end 8 and the pair {1, 6}.
inline Token tok(std::string content, uint64_t start = 0) {
  uint64_t end = start + content.size();
  return Token{std::move(content), start, end, {1, start + 1}};
}

inline TemplateElement text(std::string s, uint64_t start = 0) { return TemplateElement{Text{tok(std::move(s), start)}}; }

// The outer token covers "{{source}}" from start, and the value token begins two bytes later, past
// the opening braces. Every used-variable token is placed at that same start + 2, wherever the
// name appears in the source. Example: expr("a+b", {"a", "b"}, 10) gives the outer token 10..17,
// the value 12..15, and both used tokens at 12.
inline TemplateElement expr(std::string source, std::vector<std::string> used, uint64_t start = 0) {
  Expr e;
  e.token = tok("{{" + source + "}}", start);
  e.value = tok(source, start + 2);
  for (auto& u : used) e.used_variables.push_back(tok(u, start + 2));
  return TemplateElement{std::move(e)};
}

// The defaults give provider "p", ordinal 0 and controls false, so most tests pass only the
// content and the start.
inline ForeignSourcePart foreign(std::string content, uint64_t start, std::string provider = "p", uint64_t ordinal = 0,
                                 bool controls = false) {
  return ForeignSourcePart{tok(std::move(content), start), std::move(provider), ordinal, controls};
}

// An attribute written key="value" (or bare when `value` is null) at `start`.
inline HtmlAttr attr(std::string key, const char* value = nullptr, HtmlAttrKind kind = HtmlAttrKind::Static,
                     uint64_t start = 0, char quote = '"') {
  HtmlAttr a;
  std::string whole = key;
  a.key = tok(key, start);
  if (value) {
    std::string v = value;
    std::string written = quote ? std::string(1, quote) + v + std::string(1, quote) : v;
    // The value starts one byte past the key, to skip the '='. The inner value starts one byte
    // further when a quote is written. Example: attr("id", "x", Static, 3) gives key 3..5, value
    // "\"x\"" at 6..9, inner value 7..8, and the whole token "id=\"x\"" at 3..9.
    uint64_t vstart = start + key.size() + 1;
    a.value = tok(written, vstart);
    a.inner_value = tok(v, vstart + (quote ? 1 : 0));
    // A zero quote writes the value bare; then value and inner_value hold the same text and
    // quote_char is left unset.
    if (quote) a.quote_char = static_cast<char32_t>(quote);
    whole += "=" + written;
  }
  a.token = tok(whole, start);
  a.kind = kind;
  return a;
}

inline HtmlAttr with_used(HtmlAttr a, std::vector<std::string> used) {
  // The used tokens sit at the inner value's start, or at 0 for a bare attribute with no value.
  for (auto& u : used) a.used_variables.push_back(tok(u, a.inner_value ? a.inner_value->start_index() : 0));
  return a;
}

inline HtmlStartTag start_tag(std::string name, RecordList<HtmlAttr> attrs = {}, uint64_t start = 0,
                              bool self_closing = false) {
  HtmlStartTag t;
  std::string whole = "<" + name;
  // The tag text joins each attribute's token content with single spaces. The attribute tokens
  // keep the offsets that were given to attr; they are not moved to their place inside this tag.
  for (auto& a : attrs) whole += " " + a.token.content();
  whole += self_closing ? "/>" : ">";
  t.token = tok(whole, start);
  t.name = tok(name, start + 1);
  t.attrs = std::move(attrs);
  t.is_self_closing = self_closing;
  return t;
}

inline Node element(std::string name, RecordList<HtmlAttr> attrs, RecordList<TemplateElement> body,
                    uint64_t start = 0) {
  Node::WithBody n;
  n.start_tag = start_tag(name, std::move(attrs), start);
  // The end tag starts one byte after the start tag's end, whatever the body holds. The end-tag
  // name sits two bytes in, past "</". Example: element("div", {}, {}, 0) gives the start tag
  // 0..5, the end tag 6..12 and the name at 8.
  n.end_tag.token = tok("</" + name + ">", start + n.start_tag.token.content().size() + 1);
  n.end_tag.name = tok(name, n.end_tag.token.start_index() + 2);
  // The node collects the used variables of its attributes, in attribute order; the body's
  // variables are not added here.
  for (const auto& a : n.start_tag.attrs)
    n.used_variables.append(a.used_variables);
  n.body.elements = std::move(body);
  return Node{std::move(n)};
}

inline Node self_closing(std::string name, RecordList<HtmlAttr> attrs = {}, uint64_t start = 0) {
  Node::SelfClosing n;
  n.start_tag = start_tag(name, std::move(attrs), start, true);
  for (const auto& a : n.start_tag.attrs)
    n.used_variables.append(a.used_variables);
  return Node{std::move(n)};
}

inline TemplateElement el(Node n) { return TemplateElement{std::move(n)}; }

inline Template tmpl(RecordList<TemplateElement> elements) {
  Template t;
  t.elements = std::move(elements);
  return t;
}

// The Python source, or "ERROR(kind): message".
inline std::string compile_text(Template t) {
  auto r = compile_template_ast(std::move(t));
  if (!r) {
    const auto& e = r.error();
    // Every error kind other than Syntax prints as "value".
    return std::string(e.kind == CompileErrorKind::Syntax ? "ERROR(syntax): " : "ERROR(value): ") + e.message;
  }
  return velmo::lang::render_python_function(std::move(r).value());
}

// Only the rendered body list (the middle line without "    body = ").
inline std::string body_of(Template t) {
  std::string s = compile_text(std::move(t));
  // rfind with position 0 is a prefix test, so an error text is returned unchanged.
  if (s.rfind("ERROR", 0) == 0) return s;
  const std::string head = "def generate_template():\n    body = ";
  const std::string tail = "\n    return body\n";
  // The head and tail are cut off by length alone, without comparing them. The result is the body
  // list only when the renderer writes exactly this wrapper.
  return s.substr(head.size(), s.size() - head.size() - tail.size());
}

}  // namespace compiler_test
