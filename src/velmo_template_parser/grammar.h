// The template grammar: 75 rules over template text, the match tree they
// yield, and the located error record used for grammar failures and for the
// parser's own located errors.
//
//   auto result = parse_rule(TemplateRule::template_, text);
//   if (!result) show(result.error().display());
//   for (RuleMatch el : result->top().children()) ...
//
// The tree refers to the text by offsets: keep the text alive while using it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/peg/error.h"
#include "platform/peg/matcher.h"

namespace velmo::template_parser {

// The rules in the order of their numbers; error lists sort by number. The
// name of each rule (rule_name) is the enumerator without the trailing
// underscore that `template_` needs.
enum class TemplateRule : uint8_t {
  EOI = 0,
  template_ = 1,
  template_element,
  html_comment,
  html_comment_content,
  html_directive,
  directive_content,
  html_processing_instruction,
  processing_instruction_content,
  html_raw,
  html_raw_start_tag,
  html_raw_end_tag,
  html_raw_content,
  html_raw_tag_name,
  html_text_container,
  html_script,
  html_script_start_tag,
  html_script_end_tag,
  html_script_content,
  html_script_text,
  html_script_tag_name,
  html_style,
  html_style_start_tag,
  html_style_end_tag,
  html_style_content,
  html_style_text,
  html_style_tag_name,
  html_textarea,
  html_textarea_start_tag,
  html_textarea_end_tag,
  html_textarea_content,
  html_textarea_text,
  html_textarea_tag_name,
  html_title,
  html_title_start_tag,
  html_title_end_tag,
  html_title_content,
  html_title_text,
  html_title_tag_name,
  html_tag = 39,
  html_start_tag,
  html_end_tag,
  html_self_closing_tag,
  html_tag_name,
  html_attribute,
  html_meta_attribute_name,
  html_attribute_name,
  html_attribute_value,
  double_quoted_value,
  single_quoted_value,
  unquoted_value,
  template_expression = 51,
  template_comment,
  template_comment_content,
  text,
  python_expr = 55,
  python_comment,
  python_str_triple_double,
  python_str_triple_single,
  python_str_double,
  python_str_single,
  python_esc,
  python_nested_curly,
  python_other_char,
  fill_data_pattern = 64,
  fill_data_destructure,
  fill_data_item,
  fill_data_rest,
  fill_data_field,
  fill_data_identifier,
  fill_data_ws,
  fill_data_ws_required,
  spacing,
  spacing_with_whitespace,
  WHITESPACE = 74,
};

inline constexpr std::size_t kTemplateRuleCount = 75;

// "EOI", "template", "template_element", ...
std::string_view rule_name(TemplateRule rule) noexcept;

class MatchTree;
namespace detail {
struct RuleMatchAccess;
}

// One node of the match tree: a cheap handle into the tree's node vector. It
// stays valid while the tree lives (moving the tree keeps it valid). A
// default or past-the-end handle is invalid (`!m`).
class RuleMatch {
 public:
  RuleMatch() = default;

  explicit operator bool() const noexcept { return nodes_ != nullptr; }
  TemplateRule rule() const noexcept { return static_cast<TemplateRule>(node().rule); }
  std::size_t start() const noexcept { return node().start; }
  std::size_t end() const noexcept { return node().end; }
  std::string_view text() const noexcept { return std::string_view(text_ + node().start, node().end - node().start); }

  RuleMatch first_child() const noexcept {
    const peg::Node& n = node();
    return n.next > index_ + 1 ? RuleMatch(nodes_, text_, index_ + 1, n.next) : RuleMatch();
  }
  RuleMatch next_sibling() const noexcept {
    const uint32_t next = node().next;
    return next < limit_ ? RuleMatch(nodes_, text_, next, limit_) : RuleMatch();
  }
  std::size_t child_count() const noexcept {
    std::size_t n = 0;
    for (RuleMatch c = first_child(); c; c = c.next_sibling()) ++n;
    return n;
  }
  bool has_children() const noexcept { return node().next > index_ + 1; }

  // Range over the children in order: for (RuleMatch c : m.children()).
  class Range;
  Range children() const noexcept;

  // The textual form of this match with its inner matches, e.g.
  // `unquoted_value(3..8, "{{x}}")` or
  // `html_attribute(1..4, "a=b", [html_attribute_name(1..2, "a"), ...])`.
  std::string debug_string() const;

 private:
  friend class MatchTree;
  friend struct detail::RuleMatchAccess;
  RuleMatch(const peg::Node* nodes, const char* text, uint32_t index, uint32_t limit)
      : nodes_(nodes), text_(text), index_(index), limit_(limit) {}
  const peg::Node& node() const noexcept { return nodes_[index_]; }

  const peg::Node* nodes_ = nullptr;
  const char* text_ = nullptr;
  uint32_t index_ = 0;
  uint32_t limit_ = 0;  // end of the parent's subtree
};

class RuleMatch::Range {
 public:
  class Iterator {
   public:
    explicit Iterator(RuleMatch m) : m_(m) {}
    RuleMatch operator*() const noexcept { return m_; }
    Iterator& operator++() noexcept {
      m_ = m_.next_sibling();
      return *this;
    }
    bool operator==(const Iterator& o) const noexcept { return m_.nodes_ == o.m_.nodes_ && m_.index_ == o.m_.index_; }
    bool operator!=(const Iterator& o) const noexcept { return !(*this == o); }

   private:
    RuleMatch m_;
  };
  explicit Range(RuleMatch first) : first_(first) {}
  Iterator begin() const noexcept { return Iterator(first_); }
  Iterator end() const noexcept { return Iterator(RuleMatch()); }

 private:
  RuleMatch first_;
};

inline RuleMatch::Range RuleMatch::children() const noexcept { return Range(first_child()); }

// The result of a successful parse: the nodes in pre-order over the text.
class MatchTree {
 public:
  MatchTree(std::string_view text, peg::NodeList nodes) : text_(text), nodes_(std::move(nodes)) {}
  MatchTree(const MatchTree&) = delete;
  MatchTree& operator=(const MatchTree&) = delete;
  MatchTree(MatchTree&&) = default;
  MatchTree& operator=(MatchTree&&) = default;
  ~MatchTree();

  std::string_view text() const noexcept { return text_; }
  // The start rule's node: the one top-level match.
  RuleMatch top() const noexcept {
    return nodes_.empty() ? RuleMatch()
                          : RuleMatch(nodes_.data(), text_.data(), 0, static_cast<uint32_t>(nodes_.size()));
  }
  // The list of top-level matches (exactly one after parse_rule).
  RuleMatch::Range top_level() const noexcept { return RuleMatch::Range(top()); }
  std::size_t node_count() const noexcept { return nodes_.size(); }

 private:
  std::string_view text_;
  peg::NodeList nodes_;
};

// A grammar failure or a located error of the parser: a position or a span,
// line and column, the source line(s), and a message that is either the
// expected/unexpected rule lists of a failed match or a custom text.
class GrammarError {
 public:
  // A failed match at `position` (lists are sorted and deduplicated).
  static GrammarError parsing(std::string_view text, std::size_t position, std::vector<TemplateRule> expected,
                              std::vector<TemplateRule> unexpected);
  static GrammarError at(std::string_view text, std::size_t position, std::string message);
  static GrammarError spanning(std::string_view text, std::size_t start, std::size_t end, std::string message);
  // The report of a failed match from the runtime's attempt record.
  static GrammarError from_failure(std::string_view text, peg::Failure failure);

  bool is_span() const noexcept { return e_.is_span(); }
  std::size_t start() const noexcept { return e_.start(); }
  std::size_t end() const noexcept { return e_.end(); }
  // Line and column of the position, or of the span's start.
  peg::LineCol line_col() const noexcept { return e_.start_line_col(); }
  // The span's end (pointing at the last character's visual end); equal to
  // line_col() for a position.
  peg::LineCol end_line_col() const noexcept { return e_.end_line_col(); }
  const std::string& line() const noexcept { return e_.line(); }
  const std::optional<std::string>& continued_line() const noexcept { return e_.continued_line(); }

  bool is_parsing() const noexcept { return e_.is_parsing(); }
  std::vector<TemplateRule> expected() const;
  std::vector<TemplateRule> unexpected() const;

  // The variant message: "expected a, b, or c", "unexpected x; expected y",
  // "unknown parsing error", or the custom text.
  std::string message() const { return e_.message(); }
  // The rendered multi-line text (no trailing line feed).
  std::string display() const { return e_.display(); }

 private:
  explicit GrammarError(peg::Error e) : e_(std::move(e)) {}
  peg::Error e_;
};

// Matches `start` (template_ or fill_data_pattern; any rule is accepted) over
// `text`, which must outlive the tree. Deeply nested braces in a template
// expression fail as a custom error at the offending "{".
Expected<MatchTree, GrammarError> parse_rule(TemplateRule start, std::string_view text);

// Receives the elements of a template from stream_template, in order, as
// the grammar matches them.
class TemplateElementSink {
 public:
  // A top-level template_element match. It and its inner matches are valid
  // during the call only: their nodes are reused for the next element.
  virtual void element(RuleMatch element) = 0;

 protected:
  ~TemplateElementSink() = default;
};

// parse_rule(TemplateRule::template_, text) in one pass: every top-level
// element is handed to `sink` as soon as it has matched, so the matches of
// one element at a time are held, not the whole tree. On a failure, returns
// the error parse_rule reports, after the elements before it were handed.
std::optional<GrammarError> stream_template(std::string_view text, TemplateElementSink& sink);

// Frees the node list this thread keeps from its last released match tree.
void release_spare_match_nodes() noexcept;

// The same parse with attempt tracking throughout (parse_rule tracks only when
// it reports a failure). Slower; the result is identical. For tests.
Expected<MatchTree, GrammarError> parse_rule_tracked(TemplateRule start, std::string_view text);

using text::line_col;
using text::LineCol;

}  // namespace velmo::template_parser
