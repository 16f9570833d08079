// Helpers for the grammar tests: a compact textual shape of a match tree.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "velmo_template_parser/grammar.h"

namespace grammar_test {

using velmo::template_parser::MatchTree;
using velmo::template_parser::parse_rule;
using velmo::template_parser::rule_name;
using velmo::template_parser::RuleMatch;
using velmo::template_parser::TemplateRule;

inline std::string esc(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A leaf prints as name"text", an inner node as name(child child ...). Runs of
// python_other_char leaves print as one chars"..." item.
inline std::string shape(RuleMatch m) {
  if (!m.has_children()) return std::string(rule_name(m.rule())) + esc(m.text());
  std::string out = std::string(rule_name(m.rule())) + "(";
  bool first = true;
  std::string chars;
  bool in_chars = false;
  auto flush = [&] {
    if (!in_chars) return;
    if (!first) out += " ";
    out += "chars";
    out += esc(chars);
    first = false;
    chars.clear();
    in_chars = false;
  };
  for (RuleMatch c : m.children()) {
    if (c.rule() == TemplateRule::python_other_char && !c.has_children()) {
      chars += c.text();
      in_chars = true;
      continue;
    }
    flush();
    if (!first) out += " ";
    out += shape(c);
    first = false;
  }
  flush();
  return out + ")";
}

// Collects what stream_template hands over: each element's textual form,
// taken during the call (the nodes are reused after it).
struct RecordingSink final : velmo::template_parser::TemplateElementSink {
  std::vector<std::string> handed;
  bool each_alone = true;  // no element was handed with a sibling after it

  void element(RuleMatch m) override {
    handed.push_back(m.debug_string());
    if (m.next_sibling()) each_alone = false;
  }
};

// Whether the streamed parse agrees with the whole tree: the same elements in
// order, or the same error.
inline bool stream_agrees(std::string_view text) {
  auto r = parse_rule(TemplateRule::template_, text);
  RecordingSink sink;
  auto failure = velmo::template_parser::stream_template(text, sink);
  if (!sink.each_alone || static_cast<bool>(r) == failure.has_value()) return false;
  if (failure) return failure->display() == r.error().display();
  std::vector<std::string> want;
  for (RuleMatch el : r->top().children())
    if (el.rule() != TemplateRule::EOI) want.push_back(el.debug_string());
  return want == sink.handed;
}

// The shapes of the template's elements (the child of each template_element),
// joined by spaces; "FAIL@line:col: message" when the template fails.
// Also checks that the fully tracked parse gives the same tree, and that the
// streamed parse gives the same elements.
inline std::string elements(std::string_view text) {
  auto r = parse_rule(TemplateRule::template_, text);
  auto tracked = velmo::template_parser::parse_rule_tracked(TemplateRule::template_, text);
  if (static_cast<bool>(r) != static_cast<bool>(tracked) ||
      (r && r->top().debug_string() != tracked->top().debug_string())) {
    return "MISMATCH between the quick and the tracked parse";
  }
  if (!stream_agrees(text)) return "MISMATCH between the streamed parse and the tree";
  if (!r) {
    const auto& e = r.error();
    return "FAIL@" + std::to_string(e.line_col().line) + ":" + std::to_string(e.line_col().column) + ": " +
           e.message();
  }
  std::string out;
  for (RuleMatch el : r->top().children()) {
    if (el.rule() == TemplateRule::EOI) continue;
    if (!out.empty()) out += " ";
    out += shape(el.first_child());
  }
  return out;
}

// The shape of the start rule's node, or FAIL@... as above.
inline std::string parse_shape(TemplateRule start, std::string_view text) {
  auto r = parse_rule(start, text);
  auto tracked = velmo::template_parser::parse_rule_tracked(start, text);
  if (static_cast<bool>(r) != static_cast<bool>(tracked) ||
      (r && r->top().debug_string() != tracked->top().debug_string())) {
    return "MISMATCH between the quick and the tracked parse";
  }
  if (!r) {
    const auto& e = r.error();
    return "FAIL@" + std::to_string(e.line_col().line) + ":" + std::to_string(e.line_col().column) + ": " +
           e.message();
  }
  return shape(r->top());
}

}  // namespace grammar_test
