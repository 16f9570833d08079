// The 75 rules of the template grammar over the peg runtime.
//
// Every rule runs through Matcher::rule (node + attempt tracking) according to
// its kind: normal rules directly, atomic rules with an atomic body, and
// compound-atomic rules inside a compound-atomic context. Bodies that invoke
// no rule have no observable effect but the length they consume, so they are
// written as direct byte scans; bodies that invoke rules (even inside
// lookaheads, where compound-atomic rules are still tracked) run through the
// runtime, and the scans only skip positions where those rules cannot start.
//
// A parse runs first without attempt tracking (see parse_rule). In that mode a
// failed rule leaves no trace at all, so the choices below skip alternatives
// that cannot match at the next bytes; with tracking on, every alternative
// runs so that every attempt is recorded. The report run of a failed template
// tracks only from where the elements stopped (Matcher::track_from); below
// that the shortcuts stay valid, as every alternative they skip fails at its
// own position or one character on.
#include "velmo_template_parser/grammar.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/unicode/properties.h"
#include "velmo_template_parser/messages.h"

namespace velmo::template_parser {

namespace detail {
// Handles to the nodes of a match that is still being made.
struct RuleMatchAccess {
  static RuleMatch make(const peg::NodeList& nodes, std::string_view text, std::size_t index) {
    return RuleMatch(nodes.data(), text.data(), static_cast<uint32_t>(index), static_cast<uint32_t>(nodes.size()));
  }
};
}  // namespace detail

namespace {

using R = TemplateRule;
using peg::Atomicity;

constexpr std::array<std::string_view, kTemplateRuleCount> kRuleNames = {
    "EOI",
    "template",
    "template_element",
    "html_comment",
    "html_comment_content",
    "html_directive",
    "directive_content",
    "html_processing_instruction",
    "processing_instruction_content",
    "html_raw",
    "html_raw_start_tag",
    "html_raw_end_tag",
    "html_raw_content",
    "html_raw_tag_name",
    "html_text_container",
    "html_script",
    "html_script_start_tag",
    "html_script_end_tag",
    "html_script_content",
    "html_script_text",
    "html_script_tag_name",
    "html_style",
    "html_style_start_tag",
    "html_style_end_tag",
    "html_style_content",
    "html_style_text",
    "html_style_tag_name",
    "html_textarea",
    "html_textarea_start_tag",
    "html_textarea_end_tag",
    "html_textarea_content",
    "html_textarea_text",
    "html_textarea_tag_name",
    "html_title",
    "html_title_start_tag",
    "html_title_end_tag",
    "html_title_content",
    "html_title_text",
    "html_title_tag_name",
    "html_tag",
    "html_start_tag",
    "html_end_tag",
    "html_self_closing_tag",
    "html_tag_name",
    "html_attribute",
    "html_meta_attribute_name",
    "html_attribute_name",
    "html_attribute_value",
    "double_quoted_value",
    "single_quoted_value",
    "unquoted_value",
    "template_expression",
    "template_comment",
    "template_comment_content",
    "text",
    "python_expr",
    "python_comment",
    "python_str_triple_double",
    "python_str_triple_single",
    "python_str_double",
    "python_str_single",
    "python_esc",
    "python_nested_curly",
    "python_other_char",
    "fill_data_pattern",
    "fill_data_destructure",
    "fill_data_item",
    "fill_data_rest",
    "fill_data_field",
    "fill_data_identifier",
    "fill_data_ws",
    "fill_data_ws_required",
    "spacing",
    "spacing_with_whitespace",
    "WHITESPACE",
};

std::string_view name_of_id(peg::RuleId id) {
  return id < kRuleNames.size() ? kRuleNames[id] : std::string_view("?");
}

constexpr peg::RuleId id(R r) { return static_cast<peg::RuleId>(r); }

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Thrown out of the matcher when brace groups nest beyond the limit; caught
// in parse_rule, so it never leaves this file.
struct NestingLimitReached {
  std::size_t position;
};

// The four text containers share one six-rule shape; `base` is html_X.
struct Container {
  peg::RuleId base;
  std::string_view name;  // lower case
};
constexpr Container kScript{id(R::html_script), "script"};
constexpr Container kStyle{id(R::html_style), "style"};
constexpr Container kTextarea{id(R::html_textarea), "textarea"};
constexpr Container kTitle{id(R::html_title), "title"};

class Grammar : public peg::Matcher {
 public:
  using peg::Matcher::Matcher;

  bool run(R start) {
    switch (start) {
      case R::EOI: return EOI();
      case R::template_: return template_rule();
      case R::template_element: return template_element();
      case R::html_comment: return html_comment();
      case R::html_comment_content: return html_comment_content();
      case R::html_directive: return html_directive();
      case R::directive_content: return directive_content();
      case R::html_processing_instruction: return html_processing_instruction();
      case R::processing_instruction_content: return processing_instruction_content();
      case R::html_raw: return html_raw();
      case R::html_raw_start_tag: return html_raw_start_tag();
      case R::html_raw_end_tag: return html_raw_end_tag();
      case R::html_raw_content: return html_raw_content();
      case R::html_raw_tag_name: return html_raw_tag_name();
      case R::html_text_container: return html_text_container();
      case R::html_tag: return html_tag();
      case R::html_start_tag: return html_start_tag();
      case R::html_end_tag: return html_end_tag();
      case R::html_self_closing_tag: return html_self_closing_tag();
      case R::html_tag_name: return html_tag_name();
      case R::html_attribute: return html_attribute();
      case R::html_meta_attribute_name: return html_meta_attribute_name();
      case R::html_attribute_name: return html_attribute_name();
      case R::html_attribute_value: return html_attribute_value();
      case R::double_quoted_value: return double_quoted_value();
      case R::single_quoted_value: return single_quoted_value();
      case R::unquoted_value: return unquoted_value();
      case R::template_expression: return template_expression();
      case R::template_comment: return template_comment();
      case R::template_comment_content: return template_comment_content();
      case R::text: return text_rule();
      case R::python_expr: return python_expr();
      case R::python_comment: return python_comment();
      case R::python_str_triple_double: return python_str_triple('"');
      case R::python_str_triple_single: return python_str_triple('\'');
      case R::python_str_double: return python_str('"');
      case R::python_str_single: return python_str('\'');
      case R::python_esc: return python_esc();
      case R::python_nested_curly: return python_nested_curly();
      case R::python_other_char: return python_other_char();
      case R::fill_data_pattern: return fill_data_pattern();
      case R::fill_data_destructure: return fill_data_destructure();
      case R::fill_data_item: return fill_data_item();
      case R::fill_data_rest: return fill_data_rest();
      case R::fill_data_field: return fill_data_field();
      case R::fill_data_identifier: return fill_data_identifier();
      case R::fill_data_ws: return ws_star();
      case R::fill_data_ws_required: return ws_plus();
      case R::spacing: return spacing();
      case R::spacing_with_whitespace: return spacing_with_whitespace();
      case R::WHITESPACE: return whitespace();
      default: break;
    }
    // The container rules: html_X .. html_X_tag_name for the four containers.
    const auto n = id(start);
    for (const Container& c : {kScript, kStyle, kTextarea, kTitle}) {
      if (n < c.base || n > c.base + 5) continue;
      switch (n - c.base) {
        case 0: return container(c);
        case 1: return container_start_tag(c);
        case 2: return container_end_tag(c);
        case 3: return container_content(c);
        case 4: return container_text(c);
        default: return container_tag_name(c);
      }
    }
    return false;
  }

  // Elements of the template rule go to `sink` as they match (recording on).
  void set_sink(TemplateElementSink* sink) noexcept { sink_ = sink; }

  // Where template's repetition of elements stopped: template_element fails
  // there, an attempt that every report of a failed template is at or beyond.
  std::size_t elements_end() const noexcept { return elements_end_; }

 private:
  // ---- rule kinds -------------------------------------------------------

  template <class F>
  bool normal(peg::RuleId r, F&& body) {
    return rule(r, body);
  }
  template <class F>
  bool atomic_rule(peg::RuleId r, F&& body) {
    return rule(r, [&] { return atomic(Atomicity::Atomic, body); });
  }
  template <class F>
  bool compound(peg::RuleId r, F&& body) {
    return atomic(Atomicity::CompoundAtomic, [&] { return rule(r, body); });
  }

  // ---- scanning helpers -------------------------------------------------

  char at(std::size_t i) const { return i < text().size() ? text()[i] : '\0'; }
  bool has(std::size_t i) const { return i < text().size(); }

  // The last search for one needle: from `from`, first found at `found`
  // (npos: none). A later search from any p with from <= p <= found has the
  // same answer, so a run of openers that all lack their closer (such as many
  // "<!--" without "-->") costs one scan, not one scan each.
  struct FindMemo {
    std::size_t from = std::string_view::npos;
    std::size_t found = std::string_view::npos;
  };

  std::size_t find_from(FindMemo& memo, std::string_view needle, std::size_t p) {
    if (memo.from != std::string_view::npos && p >= memo.from && p <= memo.found) return memo.found;
    memo.from = p;
    memo.found = needle.size() == 1 ? text().find(needle[0], p) : text().find(needle, p);
    return memo.found;
  }

  // Moves to the first occurrence of `needle` at or after the position, or to
  // the end: the body (!needle ~ ANY)*.
  void skip_to(FindMemo& memo, std::string_view needle) {
    const std::size_t f = find_from(memo, needle, pos());
    set_pos(f == std::string_view::npos ? text().size() : f);
  }

  // WHITESPACE (silent, atomic body).
  bool whitespace() {
    if (has(pos()) && is_ws(text()[pos()])) {
      set_pos(pos() + 1);
      return true;
    }
    return false;
  }
  bool ws_star() {
    while (whitespace()) {
    }
    return true;
  }
  bool ws_plus() {
    if (!whitespace()) return false;
    return ws_star();
  }

  // ---- template, declarations, raw blocks, containers --------------

  bool EOI() {
    return normal(id(R::EOI), [&] { return end_of_input(); });
  }

  bool template_rule() {
    return compound(id(R::template_), [&] {
      if (sink_) {
        stream_elements();
      } else {
        repeat([&] { return template_element(); });
      }
      elements_end_ = pos();
      return EOI();
    });
  }

  // template_element*, each element handed to the sink as it closes and its
  // nodes dropped then, so that the next one reuses their storage. The
  // repetition is greedy and only EOI follows it, so a matched element is
  // undone only when the whole parse fails.
  void stream_elements() {
    const std::size_t first = nodes().size();
    while (true) {
      const std::size_t p = pos();
      if (!sequence([&] { return template_element(); })) break;
      if (nodes().size() > first) {
        sink_->element(detail::RuleMatchAccess::make(nodes(), text(), first));
        truncate_nodes(first);
      }
      if (pos() == p) break;
    }
  }

  bool template_element() {
    if (!tracking()) return normal(id(R::template_element), [&] { return template_element_quick(); });
    return normal(id(R::template_element), [&] {
      return html_comment() || html_directive() || html_processing_instruction() || html_raw() ||
             html_text_container() || html_tag() || template_expression() || template_comment() || text_rule();
    });
  }

  // template_element's choice without the alternatives that the next two
  // bytes rule out.
  bool template_element_quick() {
    const std::size_t p = pos();
    const char c = at(p);
    const char next = at(p + 1);
    if (c == '<') {
      if (next == '!') return html_comment() || html_directive();
      if (next == '?') return html_processing_instruction();
      if (next == '/') return html_tag();
      if (is_ascii_letter(next)) {
        if (next == 'v' && peek_literal_at(p, "<vl-raw") && html_raw()) return true;
        if ((next == 's' || next == 'S' || next == 't' || next == 'T') && html_text_container()) return true;
        return html_tag();
      }
      return text_rule();
    }
    if (c == '{') {
      if (next == '{') return template_expression();
      if (next == '#') return template_comment();
    }
    return text_rule();
  }

  bool html_comment() {
    return normal(id(R::html_comment),
                  [&] { return literal("<!--") && html_comment_content() && literal("-->"); });
  }

  bool html_comment_content() {
    return atomic_rule(id(R::html_comment_content), [&] {
      skip_to(comment_end_, "-->");
      return true;
    });
  }

  bool html_directive() {
    return atomic_rule(id(R::html_directive),
                       [&] { return literal("<!") && directive_content() && literal(">"); });
  }

  bool directive_content() {
    return atomic_rule(id(R::directive_content), [&] {
      skip_to(greater_than_, ">");
      return true;
    });
  }

  bool html_processing_instruction() {
    return atomic_rule(id(R::html_processing_instruction),
                       [&] { return literal("<?") && processing_instruction_content() && literal(">"); });
  }

  bool processing_instruction_content() {
    return atomic_rule(id(R::processing_instruction_content), [&] {
      skip_to(greater_than_, ">");
      return true;
    });
  }

  bool html_raw() {
    return normal(id(R::html_raw), [&] { return html_raw_start_tag() && html_raw_content() && html_raw_end_tag(); });
  }

  // (spacing_with_whitespace ~ html_attribute)* ~ spacing*
  bool attributes_and_spacing() {
    repeat([&] { return spacing_with_whitespace() && html_attribute(); });
    repeat([&] { return spacing(); });
    return true;
  }

  bool html_raw_start_tag() {
    return normal(id(R::html_raw_start_tag), [&] {
      return literal("<") && html_raw_tag_name() && attributes_and_spacing() && literal(">");
    });
  }

  bool html_raw_end_tag() {
    return normal(id(R::html_raw_end_tag), [&] {
      return literal("</") && html_raw_tag_name() && attributes_and_spacing() && literal(">");
    });
  }

  // (!html_raw_end_tag ~ ANY)*: the end tag can only begin at "</"; the test
  // elsewhere fails on its first literal with no effect.
  bool html_raw_content() {
    return atomic_rule(id(R::html_raw_content), [&] {
      const std::size_t begin = pos();
      if (remembered(raw_end_, begin)) return true;
      while (true) {
        std::size_t lt = text().find("</", pos());
        if (lt == std::string_view::npos) {
          set_pos(text().size());
          break;
        }
        set_pos(lt);
        if (!lookahead(false, [&] { return html_raw_end_tag(); })) break;
        set_pos(lt + 1);
      }
      remember(raw_end_, begin);
      return true;
    });
  }

  // The scans of raw and container bodies for their end tags, remembered like
  // the closer searches: where an end tag can begin does not depend on where
  // the scan started. Only without tracking, where the end-tag tests that a
  // remembered answer skips would have recorded nothing.
  bool remembered(const FindMemo& memo, std::size_t p) {
    if (tracking_enabled() || memo.from == std::string_view::npos || p < memo.from || p > memo.found) return false;
    set_pos(memo.found);
    return true;
  }
  void remember(FindMemo& memo, std::size_t from) {
    if (tracking_enabled()) return;
    memo.from = from;
    memo.found = pos();
  }

  bool html_raw_tag_name() {
    return atomic_rule(id(R::html_raw_tag_name), [&] { return literal("vl-raw"); });
  }

  bool html_text_container() {
    return normal(id(R::html_text_container),
                  [&] { return container(kScript) || container(kStyle) || container(kTextarea) || container(kTitle); });
  }

  bool container(const Container& c) {
    return normal(c.base,
                  [&] { return container_start_tag(c) && container_content(c) && container_end_tag(c); });
  }

  bool container_start_tag(const Container& c) {
    return normal(c.base + 1, [&] {
      return literal("<") && container_tag_name(c) && attributes_and_spacing() && literal(">");
    });
  }

  bool container_end_tag(const Container& c) {
    return normal(c.base + 2, [&] {
      return literal("</") && container_tag_name(c) && attributes_and_spacing() && literal(">");
    });
  }

  bool container_content(const Container& c) {
    return normal(c.base + 3, [&] {
      repeat([&] {
        if (!tracking() && at(pos()) == '{') {
          if (at(pos() + 1) == '{') return template_expression();
          if (at(pos() + 1) == '#') return template_comment();
          return container_text(c);
        }
        if (!tracking()) return container_text(c);
        return template_expression() || template_comment() || container_text(c);
      });
      return true;
    });
  }

  // (!(html_X_end_tag | "{{" | "{#") ~ ANY)+: only "<" and "{" can stop it.
  bool container_text(const Container& c) {
    return atomic_rule(c.base + 4, [&] {
      const std::size_t begin = pos();
      FindMemo& memo = container_stop_[(c.base - kScript.base) / 6];
      if (remembered(memo, begin)) return pos() > begin;
      const std::string_view s = text();
      std::size_t i = begin;
      while (true) {
        while (i < s.size() && s[i] != '<' && s[i] != '{') ++i;
        if (i >= s.size()) break;
        if (s[i] == '{') {
          if (at(i + 1) == '{' || at(i + 1) == '#') break;
          ++i;
          continue;
        }
        if (at(i + 1) == '/') {
          set_pos(i);
          const bool not_end = lookahead(false, [&] { return container_end_tag(c); });
          if (!not_end) break;
        }
        ++i;
      }
      set_pos(i);
      remember(memo, begin);
      return i > begin;
    });
  }

  bool container_tag_name(const Container& c) {
    return atomic_rule(c.base + 5, [&] { return literal_insensitive(c.name); });
  }

  // ---- tags and attributes ---------------------------------------

  bool html_tag() {
    return normal(id(R::html_tag), [&] { return html_start_tag() || html_end_tag() || html_self_closing_tag(); });
  }

  bool html_start_tag() {
    return compound(id(R::html_start_tag), [&] {
      return literal("<") && html_tag_name() && attributes_and_spacing() && literal(">");
    });
  }

  bool html_end_tag() {
    return compound(id(R::html_end_tag), [&] {
      return literal("</") && html_tag_name() && attributes_and_spacing() && literal(">");
    });
  }

  bool html_self_closing_tag() {
    return compound(id(R::html_self_closing_tag), [&] {
      return literal("<") && html_tag_name() && attributes_and_spacing() && literal("/>");
    });
  }

  // Index of the first byte at or after `i` where a name of the given class
  // stops: whitespace, one of `stops`, "{#", or the end.
  std::size_t scan_name(std::size_t i, std::string_view stops) const {
    const std::string_view s = text();
    while (i < s.size()) {
      const char ch = s[i];
      if (is_ws(ch) || stops.find(ch) != std::string_view::npos) break;
      if (ch == '{' && at(i + 1) == '#') break;
      ++i;
    }
    return i;
  }

  bool html_tag_name() {
    return atomic_rule(id(R::html_tag_name), [&] {
      if (!has(pos()) || !is_ascii_letter(text()[pos()])) return false;
      set_pos(scan_name(pos() + 1, "/>"));
      return true;
    });
  }

  bool html_attribute() {
    return normal(id(R::html_attribute), [&] {
      if (!(html_meta_attribute_name() || html_attribute_name())) return false;
      optional([&] { return html_attribute_value(); });
      return true;
    });
  }

  bool html_meta_attribute_name() {
    if (!tracking() && at(pos()) != '#') return false;
    return atomic_rule(id(R::html_meta_attribute_name), [&] {
      if (!literal("#vl-")) return false;
      set_pos(scan_name(pos(), "=/><"));
      return true;
    });
  }

  bool html_attribute_name() {
    return atomic_rule(id(R::html_attribute_name), [&] {
      std::size_t e = scan_name(pos(), "=/><");
      if (e == pos()) return false;
      set_pos(e);
      return true;
    });
  }

  bool html_attribute_value() {
    if (!tracking() && at(pos()) != '=' && !is_ws(at(pos()))) return false;
    return normal(id(R::html_attribute_value), [&] {
      ws_star();
      if (!literal("=")) return false;
      ws_star();
      return double_quoted_value() || single_quoted_value() || unquoted_value();
    });
  }

  bool quoted(char q) {
    if (!byte(q)) return false;
    const std::size_t close = find_from(q == '"' ? double_quote_ : single_quote_, std::string_view(&q, 1), pos());
    if (close == std::string_view::npos) return false;
    set_pos(close + 1);
    return true;
  }

  bool double_quoted_value() {
    return atomic_rule(id(R::double_quoted_value), [&] { return quoted('"'); });
  }

  bool single_quoted_value() {
    return atomic_rule(id(R::single_quoted_value), [&] { return quoted('\''); });
  }

  bool unquoted_value() {
    return atomic_rule(id(R::unquoted_value), [&] {
      std::size_t e = scan_name(pos(), "\"'=<>");
      if (e == pos()) return false;
      set_pos(e);
      return true;
    });
  }

  // ---- template expressions, comments, text ----------------------

  bool template_expression() {
    return compound(id(R::template_expression), [&] {
      if (!literal("{{")) return false;
      ws_star();
      if (!python_expr()) return false;
      ws_star();
      return literal("}}");
    });
  }

  bool template_comment() {
    if (!tracking() && !(at(pos()) == '{' && at(pos() + 1) == '#')) return false;
    return atomic_rule(id(R::template_comment),
                       [&] { return literal("{#") && template_comment_content() && literal("#}"); });
  }

  bool template_comment_content() {
    return atomic_rule(id(R::template_comment_content), [&] {
      skip_to(template_comment_end_, "#}");
      return true;
    });
  }

  // Text stops before "<" + (letter | "/" | "!" | "?"), "{{" and "{#".
  bool text_rule() {
    return atomic_rule(id(R::text), [&] {
      const std::string_view s = text();
      const std::size_t begin = pos();
      std::size_t i = begin;
      while (true) {
        while (i < s.size() && s[i] != '<' && s[i] != '{') ++i;
        if (i >= s.size()) break;
        const char next = at(i + 1);
        if (s[i] == '<') {
          if (is_ascii_letter(next) || next == '/' || next == '!' || next == '?') break;
        } else if (next == '{' || next == '#') {
          break;
        }
        ++i;
      }
      set_pos(i);
      return i > begin;
    });
  }

  // ---- python expression scanning --------------------------------

  // (python_comment | python_str_triple_double | python_str_triple_single |
  //  python_str_double | python_str_single | python_nested_curly |
  //  python_other_char)*
  //
  // python_nested_curly ("{" ~ python_expr ~ "}") is the grammar's only
  // recursion. It is unrolled onto an explicit stack of open groups, so deep
  // input costs heap, not C stack; each step makes exactly the attempts the
  // recursive form would, in the same order.
  bool python_expr() {
    return compound(id(R::python_expr), [&] { return python_expr_body(); });
  }

  struct OpenGroup {
    std::size_t brace;  // offset of its "{"
    std::size_t nodes;  // node count before the group
    RuleFrame inner;    // the nested python_expr rule
  };

  bool python_expr_body() {
    std::vector<OpenGroup> open;
    while (true) {
      if (python_item(open)) continue;
      // The repetition at the innermost depth ends: its python_expr succeeds,
      // and the enclosing group needs its "}" here.
      while (true) {
        if (open.empty()) return true;
        const OpenGroup g = open.back();
        open.pop_back();
        exit_rule(g.inner, true);
        if (byte('}')) break;
        // The group fails as a whole: back to its "{", whose last alternative
        // (an ordinary character) fails too, ending the enclosing repetition.
        set_pos(g.brace);
        truncate_nodes(g.nodes);
        if (python_other_char()) break;
      }
    }
  }

  // One round of python_expr's choice; an opened group counts as a match.
  bool python_item(std::vector<OpenGroup>& open) {
    if (!tracking()) {
      // Alternatives that the next byte rules out are skipped.
      if (!has(pos())) return false;
      switch (text()[pos()]) {
        case '#': return python_comment();
        case '"': return python_str_triple('"') || python_str('"') || python_other_char();
        case '\'': return python_str_triple('\'') || python_str('\'') || python_other_char();
        case '{': return open_group(open);
        case '}': return false;
        default: return python_other_char();
      }
    }
    if (python_comment() || python_str_triple('"') || python_str_triple('\'') || python_str('"') ||
        python_str('\'')) {
      return true;
    }
    if (has(pos()) && text()[pos()] == '{') return open_group(open);
    return python_other_char();
  }

  // The start of python_nested_curly: "{" and the entry of python_expr.
  bool open_group(std::vector<OpenGroup>& open) {
    if (depth_ + open.size() >= limits::kMaxTemplateExpressionNesting) throw NestingLimitReached{pos()};
    const std::size_t brace = pos();
    const std::size_t nodes_before = nodes().size();
    set_pos(brace + 1);
    open.push_back(OpenGroup{brace, nodes_before, enter_rule(id(R::python_expr))});
    return true;
  }

  bool python_comment() {
    return atomic_rule(id(R::python_comment), [&] {
      if (!byte('#')) return false;
      const std::string_view s = text();
      std::size_t i = pos();
      while (i < s.size() && s[i] != '\r' && s[i] != '\n' && !(s[i] == '}' && at(i + 1) == '}')) ++i;
      set_pos(i);
      return true;
    });
  }

  bool python_str_triple(char q) {
    const char delim[3] = {q, q, q};
    const std::string_view d(delim, 3);
    return atomic_rule(id(q == '"' ? R::python_str_triple_double : R::python_str_triple_single), [&] {
      if (!literal(d)) return false;
      const std::size_t close = find_from(q == '"' ? triple_double_ : triple_single_, d, pos());
      if (close == std::string_view::npos) return false;
      set_pos(close + 3);
      return true;
    });
  }

  // q ~ (python_esc | !q ~ ANY)* ~ q
  //
  // A scan that reaches the end without its closer passes every later quote q
  // as one of its characters, so a string opened there steps through the same
  // positions from the next byte on and fails too: remembered, a run of such
  // quotes (an unclosed string full of escaped quotes) costs one scan.
  bool python_str(char q) {
    return atomic_rule(id(q == '"' ? R::python_str_double : R::python_str_single), [&] {
      if (!byte(q)) return false;
      std::size_t& unclosed = unclosed_str_[q == '"' ? 0 : 1];
      if (pos() >= unclosed) return false;
      const std::string_view s = text();
      std::size_t i = pos();
      while (i < s.size()) {
        const char ch = s[i];
        if (ch == '\\' && i + 1 < s.size()) {
          i = char_end(i + 1);
        } else if (ch == q) {
          set_pos(i + 1);
          return true;
        } else {
          i = char_end(i);
        }
      }
      unclosed = pos();
      return false;
    });
  }

  // "\\" ~ ANY (silent); as a start rule only: the string rules inline it.
  bool python_esc() {
    return sequence([&] { return byte('\\') && any(); });
  }

  // "{" ~ python_expr ~ "}" (silent), as a start rule; inside python_expr the
  // groups are handled by python_expr_body.
  bool python_nested_curly() {
    if (!has(pos()) || text()[pos()] != '{') return false;
    if (depth_ >= limits::kMaxTemplateExpressionNesting) throw NestingLimitReached{pos()};
    ++depth_;
    const bool ok = sequence([&] { return byte('{') && python_expr() && byte('}'); });
    --depth_;
    return ok;
  }

  bool python_other_char() {
    return normal(id(R::python_other_char), [&] {
      if (!has(pos())) return false;
      const char ch = text()[pos()];
      if (ch == '{' || ch == '}') return false;
      return any();
    });
  }

  // ---- fill-data patterns, spacing -------------------------------

  bool fill_data_pattern() {
    return compound(id(R::fill_data_pattern), [&] {
      if (!start_of_input()) return false;
      ws_star();
      if (!(fill_data_destructure() || fill_data_identifier())) return false;
      ws_star();
      return EOI();
    });
  }

  bool fill_data_destructure() {
    return normal(id(R::fill_data_destructure), [&] {
      if (!literal("{")) return false;
      ws_star();
      if (!fill_data_item()) return false;
      repeat([&] { return ws_star() && literal(",") && ws_star() && fill_data_item(); });
      ws_star();
      literal(",");
      ws_star();
      return literal("}");
    });
  }

  bool fill_data_item() {
    return normal(id(R::fill_data_item), [&] { return fill_data_rest() || fill_data_field(); });
  }

  bool fill_data_rest() {
    return normal(id(R::fill_data_rest), [&] { return literal("**") && ws_star() && fill_data_identifier(); });
  }

  bool fill_data_field() {
    return normal(id(R::fill_data_field), [&] {
      if (!fill_data_identifier()) return false;
      optional([&] { return ws_plus() && literal("as") && ws_plus() && fill_data_identifier(); });
      return true;
    });
  }

  bool fill_data_identifier() {
    return atomic_rule(id(R::fill_data_identifier), [&] {
      if (!has(pos())) return false;
      std::size_t after = 0;
      char32_t cp = peek_char(after);
      if (cp != U'_' && !unicode::is_xid_start(cp)) return false;
      set_pos(after);
      while (has(pos())) {
        cp = peek_char(after);
        if (cp != U'_' && !unicode::is_xid_continue(cp)) break;
        set_pos(after);
      }
      return true;
    });
  }

  bool spacing() {
    if (!tracking() && !is_ws(at(pos())) && at(pos()) != '{') return false;
    return compound(id(R::spacing), [&] { return whitespace() || template_comment(); });
  }

  bool spacing_with_whitespace() {
    if (!tracking() && !is_ws(at(pos())) && at(pos()) != '{') return false;
    return compound(id(R::spacing_with_whitespace), [&] {
      return repeat1([&] {
        repeat([&] { return template_comment(); });
        if (!whitespace()) return false;
        repeat([&] { return template_comment(); });
        return true;
      });
    });
  }

  TemplateElementSink* sink_ = nullptr;
  std::size_t depth_ = 0;
  std::size_t elements_end_ = 0;
  FindMemo comment_end_, greater_than_, template_comment_end_, double_quote_, single_quote_, triple_double_,
      triple_single_;
  FindMemo raw_end_;
  std::array<FindMemo, 4> container_stop_;
  // Where the earliest string body that never closes began, per quote ('"', '\'').
  std::size_t unclosed_str_[2] = {std::string_view::npos, std::string_view::npos};
};

}  // namespace

std::string_view rule_name(TemplateRule rule) noexcept { return name_of_id(id(rule)); }

std::string RuleMatch::debug_string() const {
  if (!*this) return "<none>";
  std::string out;
  auto quote = [&out](std::string_view s) {
    out.push_back('"');
    for (unsigned char c : s) {
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
          if (c < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out.append("\\x");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
    }
    out.push_back('"');
  };
  // Pre-order walk without recursion: `open` holds the subtree ends of the
  // nodes whose child lists are still open.
  std::vector<uint32_t> open;
  bool first_in_list = true;
  const uint32_t stop = node().next;
  for (uint32_t i = index_; i < stop; ++i) {
    while (!open.empty() && open.back() <= i) {
      out.append("])");
      open.pop_back();
      first_in_list = false;
    }
    if (!first_in_list) out.append(", ");
    const peg::Node& n = nodes_[i];
    out.append(name_of_id(n.rule));
    out.append(velmo::format("({}..{}, ", n.start, n.end));
    quote(std::string_view(text_ + n.start, n.end - n.start));
    if (n.next > i + 1) {
      out.append(", [");
      open.push_back(n.next);
      first_in_list = true;
    } else {
      out.push_back(')');
      first_in_list = false;
    }
  }
  while (!open.empty()) {
    out.append("])");
    open.pop_back();
  }
  return out;
}

GrammarError GrammarError::parsing(std::string_view text, std::size_t position, std::vector<TemplateRule> expected,
                                   std::vector<TemplateRule> unexpected) {
  std::vector<peg::RuleId> e, u;
  for (R r : expected) e.push_back(id(r));
  for (R r : unexpected) u.push_back(id(r));
  return GrammarError(peg::Error::parsing(text, position, std::move(e), std::move(u), &name_of_id));
}

GrammarError GrammarError::at(std::string_view text, std::size_t position, std::string message) {
  return GrammarError(peg::Error::custom_at(text, position, std::move(message)));
}

GrammarError GrammarError::spanning(std::string_view text, std::size_t start, std::size_t end, std::string message) {
  return GrammarError(peg::Error::custom_span(text, start, end, std::move(message)));
}

GrammarError GrammarError::from_failure(std::string_view text, peg::Failure failure) {
  return GrammarError(peg::Error::parsing(text, failure.position, std::move(failure.expected),
                                          std::move(failure.unexpected), &name_of_id));
}

std::vector<TemplateRule> GrammarError::expected() const {
  std::vector<TemplateRule> out;
  for (peg::RuleId r : e_.expected()) out.push_back(static_cast<R>(r));
  return out;
}

std::vector<TemplateRule> GrammarError::unexpected() const {
  std::vector<TemplateRule> out;
  for (peg::RuleId r : e_.unexpected()) out.push_back(static_cast<R>(r));
  return out;
}

namespace {

// The node list of the last released match tree on this thread, kept for the
// next parse: fresh memory costs a page fault per page on first touch, which
// was a tenth of a large parse. Lists above the bound are released.
constexpr std::size_t kSpareNodes = (std::size_t{16} << 20) / sizeof(peg::Node);
thread_local peg::NodeList spare_nodes;

// A streamed parse holds one element's matches at a time: its node list
// starts at this size and grows only for a larger element.
constexpr std::size_t kStreamNodes = 4096;

Expected<MatchTree, GrammarError> run_parse(TemplateRule start, std::string_view text, bool untracked_first,
                                            TemplateElementSink* sink = nullptr) {
  // Node offsets are 32-bit.
  constexpr std::size_t kMaxText = 0xFFFFFFFEu;
  if (text.size() > kMaxText) {
    return unexpected(GrammarError::at(text, 0, velmo::format(messages::kTemplateTooLarge, text.size(), kMaxText)));
  }
  const auto limit_error = [&](std::size_t position) {
    return GrammarError::at(text, position,
                            velmo::format(messages::kBracesTooDeep, limits::kMaxTemplateExpressionNesting));
  };
  // First without attempt tracking; a failure runs again with it to build the
  // report (the match itself does not depend on tracking).
  std::size_t floor = 0;
  if (untracked_first) {
    Grammar g(text);
    g.nodes() = std::move(spare_nodes);
    g.nodes().clear();
    g.set_tracking(false);
    g.set_sink(sink);
    // Room for typical markup (about one node per two bytes) without growth;
    // capped so that a huge text does not reserve a huge block up front.
    g.reserve_nodes(16 + std::min<std::size_t>(text.size() / 2, sink ? kStreamNodes : std::size_t(1) << 22));
    bool ok = false;
    try {
      ok = g.run(start);
    } catch (const NestingLimitReached& limit) {
      return unexpected(limit_error(limit.position));
    }
    if (ok) return MatchTree(text, std::move(g.nodes()));
    if (start == TemplateRule::template_) floor = g.elements_end();
  }
  Grammar g(text);
  // After a failed first run this run only builds the report, and needs to
  // track attempts only from where the first run's elements stopped.
  g.set_recording(!untracked_first);
  g.track_from(floor);
  bool ok = false;
  try {
    ok = g.run(start);
  } catch (const NestingLimitReached& limit) {
    return unexpected(limit_error(limit.position));
  }
  if (ok) {
    if (untracked_first) throw InternalFault("template grammar: the tracked run matched where the first run failed");
    return MatchTree(text, std::move(g.nodes()));
  }
  peg::Failure f = g.take_failure();
  return unexpected(GrammarError::from_failure(text, std::move(f)));
}

}  // namespace

MatchTree::~MatchTree() {
  if (nodes_.capacity() > spare_nodes.capacity() && nodes_.capacity() <= kSpareNodes) spare_nodes = std::move(nodes_);
}

void release_spare_match_nodes() noexcept { spare_nodes = peg::NodeList(); }

Expected<MatchTree, GrammarError> parse_rule(TemplateRule start, std::string_view text) {
  return run_parse(start, text, true);
}

std::optional<GrammarError> stream_template(std::string_view text, TemplateElementSink& sink) {
  auto tree = run_parse(TemplateRule::template_, text, true, &sink);
  if (tree) return std::nullopt;
  return std::move(tree).error();
}

Expected<MatchTree, GrammarError> parse_rule_tracked(TemplateRule start, std::string_view text) {
  return run_parse(start, text, false);
}

}  // namespace velmo::template_parser
