// Grammar failures: positions, expected/unexpected lists and display texts,
// the nesting limit, and properties over random text.
#include <gtest/gtest.h>
#include <pthread.h>

#include <random>
#include <string>
#include <vector>

#include "grammar_test_util.h"
#include "platform/limits.h"
#include "platform/unicode/utf8.h"

using namespace grammar_test;
using velmo::template_parser::GrammarError;

namespace {

// The expected list reported when an expression body runs to the end of the input, built from
// every item of python_expr. The display cases append it after "  = ", and the nesting test
// compares it with message() alone, which carries no display framing.
const char* const kPythonItems =
    "expected python_comment, python_str_triple_double, python_str_triple_single, python_str_double, "
    "python_str_single, or python_other_char";

// One display case: label names the generated test through the name lambda of the suite, start
// picks the grammar rule to parse from, and display is the full rendered error text.
struct ErrorCase {
  const char* label;
  TemplateRule start;
  std::string input;
  std::string display;
};

class GrammarErrorDisplay : public ::testing::TestWithParam<ErrorCase> {};

// Besides the exact text, each case must yield a point error (not a span) of the parsing kind,
// that is, one built from expected and unexpected rule lists rather than a custom message.
TEST_P(GrammarErrorDisplay, ByteForByte) {
  const ErrorCase& c = GetParam();
  auto r = parse_rule(c.start, c.input);
  ASSERT_FALSE(r) << esc(c.input);
  EXPECT_EQ(r.error().display(), c.display);
  EXPECT_FALSE(r.error().is_span());
  EXPECT_TRUE(r.error().is_parsing());
}

// Short names for the two start rules used throughout the file.
const TemplateRule T = TemplateRule::template_;
const TemplateRule F = TemplateRule::fill_data_pattern;

INSTANTIATE_TEST_SUITE_P(
    Cases, GrammarErrorDisplay,
    ::testing::Values(
        // The body is scanned to the end; every item of python_expr is
        // expected there.
        ErrorCase{"unclosed_expression", T, "{{ x",
                  std::string(" --> 1:5\n  |\n1 | {{ x\n  |     ^---\n  |\n  = ") + kPythonItems},
        ErrorCase{"single_closing_brace", T, "{{ x }",
                  std::string(" --> 1:6\n  |\n1 | {{ x }\n  |      ^---\n  |\n  = ") + kPythonItems},
        ErrorCase{"second_line", T, "<p>\n  {{ a }\n</p>",
                  std::string(" --> 2:8\n  |\n2 |   {{ a }\n  |        ^---\n  |\n  = ") + kPythonItems},
        ErrorCase{"crlf_lines", T, "a\r\n{{ x",
                  std::string(" --> 2:5\n  |\n2 | {{ x\n  |     ^---\n  |\n  = ") + kPythonItems},
        ErrorCase{"after_final_lf", T, "{{ a\n",
                  std::string(" --> 2:1\n  |\n2 | \n  | ^---\n  |\n  = ") + kPythonItems},
        // "<!" without "-->" or ">": the furthest attempts are the tag names.
        ErrorCase{"unclosed_comment", T, "<!-- a",
                  " --> 1:2\n  |\n1 | <!-- a\n  |  ^---\n  |\n  = expected html_raw_tag_name, html_script_tag_name, "
                  "html_style_tag_name, html_textarea_tag_name, html_title_tag_name, or html_tag_name"},
        ErrorCase{"end_tag_without_name", T, "a </ b",
                  " --> 1:5\n  |\n1 | a </ b\n  |     ^---\n  |\n  = expected html_tag_name"},
        ErrorCase{"tag_at_end", T, "a<b",
                  " --> 1:4\n  |\n1 | a<b\n  |    ^---\n  |\n  = expected template_comment"},
        ErrorCase{"tag_then_lf", T, "a<b\n",
                  " --> 2:1\n  |\n2 | \n  | ^---\n  |\n  = expected html_attribute or template_comment"},
        // At position 0 the start rule itself replaces the attempts made
        // inside it.
        ErrorCase{"open_comment_at_start", T, "{# open",
                  " --> 1:1\n  |\n1 | {# open\n  | ^---\n  |\n  = expected template"},
        ErrorCase{"open_comment_later", T, "x {# open",
                  " --> 1:3\n  |\n1 | x {# open\n  |   ^---\n  |\n  = expected EOI or template_element"},
        ErrorCase{"line_twelve", T, std::string(11, '\n') + "ab {#",
                  "  --> 12:4\n   |\n12 | ab {#\n   |    ^---\n   |\n   = expected EOI or template_element"},
        ErrorCase{"fill_two_names", F, "a b", " --> 1:3\n  |\n1 | a b\n  |   ^---\n  |\n  = expected EOI"},
        ErrorCase{"fill_double_comma", F, "{a,,}",
                  " --> 1:4\n  |\n1 | {a,,}\n  |    ^---\n  |\n  = expected fill_data_item"},
        ErrorCase{"fill_empty", F, "", " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected fill_data_pattern"},
        ErrorCase{"fill_rest_expected", F, "{a\nas}",
                  " --> 1:2\n  |\n1 | {a\n  |  ^---\n  |\n  = expected fill_data_rest"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

TEST(GrammarErrors, ReportRunAgreesWithFullTrackingAfterLongPrefixes) {
  // The report of a failed parse tracks attempts only from where the first
  // run's elements stopped; attempts further on made by alternatives given
  // up earlier (here a container whose body ran to the end) still count.
  std::string prefix;
  // 200 copies of one complete, valid line make a long prefix. Any failure therefore lies in the
  // appended tail, far from the start.
  for (int i = 0; i < 200; ++i) prefix += "<p class=\"c\">{{ x }} <b>t</b></p>\n";
  // Each tail fails on its own, and each stops the parse in a different construct: a title end
  // tag, script text, a comment, stray angle brackets, braces, a raw element, an attribute value
  // and a comment inside a tag.
  for (std::string tail : {"<title>ab</title <b", "<script>a {{ b</script>", "<!-- a", "x<<y", "{{ {a } }",
                           "<vl-raw>a</vl-raw x", "<a b=c=d>", "<a\t{# c #}"}) {
    // Three texts per tail: the tail alone, the tail after the prefix, and the same followed by a
    // newline and the prefix again. The quick parse and the tracked parse must agree on all three.
    for (const std::string& text : {tail, prefix + tail, prefix + tail + "\n" + prefix}) {
      auto quick = parse_rule(T, text);
      auto full = velmo::template_parser::parse_rule_tracked(T, text);
      ASSERT_EQ(static_cast<bool>(quick), static_cast<bool>(full)) << esc(tail);
      // Only the first two texts are no longer than prefix plus tail, so only they are required to
      // fail. The third may parse either way as long as both parsers agree.
      if (text.size() <= prefix.size() + tail.size()) {
        ASSERT_FALSE(quick) << esc(tail);
      }
      // When the parse fails, the quick report must render byte for byte like the fully tracked
      // one, including its expected list.
      if (!quick) {
        EXPECT_EQ(quick.error().display(), full.error().display()) << esc(tail);
      }
    }
  }
  // "<title>ab</title <b" is 7 + 2 + 7 + 1 + 2 = 19 bytes, so the reported start, prefix.size() +
  // 19, is the very end of the input.
  auto r = parse_rule(T, prefix + "<title>ab</title <b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().start(), prefix.size() + 19);
  EXPECT_EQ(r.error().message(),
            "expected html_title_end_tag, html_title_text, template_expression, or template_comment");
}

// Messages sort and deduplicate rule names. One item reads "expected X", two read "X or Y", and
// three or more use a comma before the final "or". Unexpected items come first, joined to the
// expected ones by "; ", and two empty lists give "unknown parsing error".
TEST(GrammarErrors, ListsAndMessageVariants) {
  using R = TemplateRule;
  // The duplicate spacing_with_whitespace collapses to one entry, and expected() returns the list
  // sorted rather than in the order given.
  auto e = GrammarError::parsing("x", 0, {R::spacing_with_whitespace, R::spacing, R::spacing_with_whitespace}, {});
  EXPECT_EQ(e.message(), "expected spacing or spacing_with_whitespace");
  EXPECT_EQ(e.expected(), (std::vector<R>{R::spacing, R::spacing_with_whitespace}));
  // Given as text, EOI, template_element, the items come out in name order.
  EXPECT_EQ(GrammarError::parsing("x", 0, {R::text, R::EOI, R::template_element}, {}).message(),
            "expected EOI, template_element, or text");
  EXPECT_EQ(GrammarError::parsing("x", 0, {R::EOI}, {}).message(), "expected EOI");
  EXPECT_EQ(GrammarError::parsing("x", 0, {}, {}).message(), "unknown parsing error");
  EXPECT_EQ(GrammarError::parsing("x", 0, {R::EOI}, {R::spacing, R::html_tag}).message(),
            "unexpected html_tag or spacing; expected EOI");
  EXPECT_EQ(GrammarError::parsing("x", 0, {}, {R::spacing}).message(), "unexpected spacing");
}

TEST(GrammarErrors, CustomErrorsAtPositionsAndSpans) {
  std::string text = "<div>\n  <p>x</q>\n</div>";
  auto at = GrammarError::at(text, 9, "Failed to parse template: boom");
  EXPECT_EQ(at.display(), " --> 2:4\n  |\n2 |   <p>x</q>\n  |    ^---\n  |\n  = Failed to parse template: boom");
  EXPECT_EQ(at.start(), 9u);
  EXPECT_EQ(at.end(), 9u);
  auto span = GrammarError::spanning(text, 12, 16, "Unexpected end tag");
  EXPECT_TRUE(span.is_span());
  EXPECT_EQ(span.line_col(), (velmo::template_parser::LineCol{2, 7}));
  EXPECT_EQ(span.end_line_col(), (velmo::template_parser::LineCol{2, 11}));
  EXPECT_EQ(span.display(), " --> 2:7\n  |\n2 |   <p>x</q>\n  |       ^--^\n  |\n  = Unexpected end tag");
  // A span over several lines shows its first and last lines with "..." between them. The
  // underline is drawn under the last line, from column 1 to its end column 7 ("^----^").
  auto whole = GrammarError::spanning(text, 0, text.size(), "M");
  EXPECT_EQ(whole.display(), " --> 1:1\n  |\n1 | <div>\n  | ...\n3 | </div>\n  | ^----^\n  |\n  = M");
}

// ---- nesting limit ------------------------------------------------------------

TEST(GrammarNesting, DeepBracesFailAtTheOffendingBrace) {
  // The limit comes from the shared platform limits, so the expected offsets below follow it
  // rather than a fixed count.
  const std::size_t limit = velmo::limits::kMaxTemplateExpressionNesting;
  const std::string message = "braces nested more than " + std::to_string(limit) + " levels deep in a template expression";
  // After the 3-byte "{{ ", brace k sits at offset 2 + k. The first brace beyond the limit is
  // therefore at offset 3 + limit. It fails there with a custom error (is_parsing false) instead
  // of recursing through all 100000.
  std::string deep = "{{ " + std::string(100000, '{');
  auto r = parse_rule(T, deep);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().is_parsing());
  EXPECT_EQ(r.error().start(), 3 + limit);
  EXPECT_EQ(r.error().message(), message);

  // Exactly limit levels, all closed, must still parse.
  std::string at_limit = "{{ " + std::string(limit, '{') + std::string(limit, '}') + " }}";
  EXPECT_TRUE(parse_rule(T, at_limit));
  // As many unclosed groups as the limit admits: every group fails, and the
  // expression then misses its "}}" at the end of the input.
  std::string unclosed = "{{ " + std::string(limit, '{');
  // limit open braces stay within the limit, so this is an ordinary parsing error at the end of
  // the input, not the nesting error.
  auto u = parse_rule(T, unclosed);
  ASSERT_FALSE(u);
  EXPECT_TRUE(u.error().is_parsing());
  EXPECT_EQ(u.error().start(), unclosed.size());
  EXPECT_EQ(u.error().message(), kPythonItems);
  std::string over = "<p>\n{{ " + std::string(limit + 1, '{') + std::string(limit + 1, '}') + " }}";
  auto o = parse_rule(T, over);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().start(), 7 + limit);
  EXPECT_EQ(o.error().line_col(), (velmo::template_parser::LineCol{2, 4 + limit}));
}

// Only braces count toward the limit. Deep runs of tags, brackets and quotes are read without
// recursion.
TEST(GrammarNesting, FlatConstructsNeedNoRecursion) {
  std::string tags;
  for (int i = 0; i < 100000; ++i) tags += "<div>";
  for (int i = 0; i < 100000; ++i) tags += "</div>";
  auto r = parse_rule(T, tags);
  ASSERT_TRUE(r);
  // Each of the 200000 tags is its own direct child of the top match, plus one further child, so
  // the open tags do not nest in the tree.
  EXPECT_EQ(r->top().child_count(), 200001u);
  std::string brackets = "{{ " + std::string(100000, '[') + std::string(100000, '(') + " }}";
  EXPECT_TRUE(parse_rule(T, brackets));
  std::string strings = "{{ " + std::string(100000, '"') + " }}";
  EXPECT_TRUE(parse_rule(T, strings));
}

// The thread body reports through out, a bool owned by the caller. The result is true only if the
// deepest admitted expression parses and an input ten braces over the limit fails.
void* parse_deepest(void* out) {
  const std::size_t limit = velmo::limits::kMaxTemplateExpressionNesting;
  std::string text = "{{ " + std::string(limit, '{') + "x" + std::string(limit, '}') + " }}";
  *static_cast<bool*>(out) = static_cast<bool>(parse_rule(T, text));
  // Ten levels over the limit must be refused before any deeper recursion happens, so even this
  // case fits the small stack.
  std::string over = "{{ " + std::string(limit + 10, '{');
  *static_cast<bool*>(out) &= !parse_rule(T, over);
  return nullptr;
}

TEST(GrammarNesting, DeepestAdmittedInputRunsOnASmallStack) {
  // The deepest input the limit admits must fit well under 1 MB of stack,
  // sanitizer builds included: run it on a 512 KB thread.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 512 KB is half of the 1 MB the budget is stated against. The deepest admitted input must fit
  // in it.
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  bool ok = false;
  // ok is read only after pthread_join returns, so the thread's write to it is complete by then.
  ASSERT_EQ(pthread_create(&thread, &attr, &parse_deepest, &ok), 0);
  pthread_join(thread, nullptr);
  // The attribute object is no longer needed once the thread has been created, and destroying it
  // does not affect the running thread.
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(ok);
}

// ---- properties over random text ----------------------------------------------

// Checks the tree invariants without recursion: children lie inside their
// parent, in order, without overlap.
void check_tree(const MatchTree& tree, std::string_view text) {
  // An explicit stack replaces recursion, so very deep trees cannot overflow the call stack.
  std::vector<RuleMatch> stack{tree.top()};
  // The top match must cover the whole text, from 0 to its size.
  ASSERT_EQ(tree.top().start(), 0u);
  ASSERT_EQ(tree.top().end(), text.size());
  while (!stack.empty()) {
    RuleMatch m = stack.back();
    stack.pop_back();
    ASSERT_LE(m.start(), m.end());
    // cursor holds the end of the previous sibling. Requiring each child to start at or after it
    // keeps siblings in order and non-overlapping.
    std::size_t cursor = m.start();
    for (RuleMatch c : m.children()) {
      ASSERT_GE(c.start(), cursor);
      ASSERT_LE(c.end(), m.end());
      cursor = c.end();
      stack.push_back(c);
    }
  }
}

// Checks a failure report against the text: the start lies within the text, line_col agrees with
// the free line_col function, and the rendered display has the fixed six-line shape.
void check_error(const GrammarError& e, std::string_view text) {
  ASSERT_LE(e.start(), text.size());
  EXPECT_EQ(e.line_col(), velmo::template_parser::line_col(text, e.start()));
  std::string display = e.display();
  // Line 1: pad, "--> ", line, ":", column; line 4: pad, " | ", underline.
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (true) {
    std::size_t nl = display.find('\n', from);
    // The last segment, after the final '\n', is kept too, so a display of six lines yields six
    // entries.
    lines.push_back(display.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  // The six lines are the header, an empty gutter, the source line, the underline, another empty
  // gutter and the message.
  ASSERT_EQ(lines.size(), 6u);
  const std::string pad(std::to_string(e.line_col().line).size(), ' ');
  EXPECT_EQ(lines[0], pad + "--> " + std::to_string(e.line_col().line) + ":" + std::to_string(e.line_col().column));
  ASSERT_EQ(lines[3].substr(0, pad.size() + 3), pad + " | ");
  const std::string underline = lines[3].substr(pad.size() + 3);
  const std::size_t caret = underline.find('^');
  ASSERT_NE(caret, std::string::npos);
  // Errors from parsing are points, so the underline must end in "^---" rather than a span's
  // "^--^".
  EXPECT_EQ(underline.substr(caret), "^---");
  // The caret position is compared in UTF-8 characters, not bytes, so multibyte pieces in the
  // random text do not shift it.
  const std::size_t line_chars = velmo::utf8::count_chars(e.line());
  // The caret stands under the reported column, unless the line text is
  // shorter (a lone CR before the position is dropped from it).
  EXPECT_EQ(caret, std::min<std::size_t>(e.line_col().column - 1, line_chars)) << display;
  EXPECT_EQ(lines[5], pad + " = " + e.message());
}

TEST(GrammarProperties, RandomTextTerminatesWithConsistentReports) {
  static const char* const pieces[] = {
      "<",    ">",       "</",     "/>",   "{{",      "}}",     "{#",    "#}",     "{",     "}",      "\"",
      "'",    "=",       " ",      "\n",   "\t",      "\r\n",   "a",     "div",    "x",     "!",      "?",
      "-->",  "<!--",    "vl-raw", "script", "SCRIPT", "title", "#vl-", "**",     ",",     "as",     "\\",
      "\xC3\xA9", "\xE5\x90\x8D", "#",  "1",  "_",  "\"\"\"", "'''",   "\r",
  };
  // A fixed seed makes every round repeatable, so a failing input can be reproduced.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(pieces) / sizeof(pieces[0]) - 1);
  // Lengths run from 0 to 40 pieces, so an empty text is among the inputs.
  std::uniform_int_distribution<int> length(0, 40);
  // Half of the texts come from pieces that mostly form valid templates.
  static const char* const valid_pieces[] = {
      "<div class=\"a\">", "</div>", "<br/>", "text ", "{{ x }}", "{{ {'a': [1]} }}", "{# c #}", "\n",
      "<a href=x title='t'>", "<!-- c -->", "<script>a < b</script>", "<vl-raw>{{</vl-raw>", "{{ \"}}\" }}",
      "<style>{{ s }}</style>", "<?pi?>", "<!DOCTYPE html>", "&amp;", "<p {# c #} #vl-key=\"k\">",
  };
  std::uniform_int_distribution<std::size_t> pick_valid(0, sizeof(valid_pieces) / sizeof(valid_pieces[0]) - 1);
  std::size_t failures = 0, successes = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    // Even rounds are mostly valid. In them, one piece in eight on average is drawn from the
    // broken pieces instead.
    const bool mostly_valid = round % 2 == 0;
    for (int n = length(rng); n > 0; --n) {
      text += mostly_valid && rng() % 8 != 0 ? valid_pieces[pick_valid(rng)] : pieces[pick(rng)];
    }
    // Every text is parsed from both start rules, so each round makes two parses.
    for (TemplateRule start : {T, F}) {
      auto r = parse_rule(start, text);
      // The quick first pass and the fully tracked pass agree.
      auto tracked = velmo::template_parser::parse_rule_tracked(start, text);
      ASSERT_EQ(static_cast<bool>(r), static_cast<bool>(tracked));
      // So does the streamed parse, element by element.
      if (start == T) {
        // The streamed comparison applies only to the template rule.
        ASSERT_TRUE(stream_agrees(text)) << esc(text);
      }
      if (r) {
        ++successes;
        // A successful quick parse must build the same tree as the tracked one, compared through
        // the debug strings.
        ASSERT_EQ(r->top().debug_string(), tracked->top().debug_string());
        check_tree(*r, text);
      } else {
        ASSERT_EQ(r.error().display(), tracked.error().display());
        ++failures;
        check_error(r.error(), text);
      }
      // After the first failing input the test stops, so the input is reported once instead of
      // thousands of follow-on failures.
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "input: " << esc(text);
        return;
      }
    }
  }
  // Out of 8000 parses, more than 400 must fail and more than 400 succeed, so both branches above
  // are really exercised.
  EXPECT_GT(failures, 400u);
  EXPECT_GT(successes, 400u);
}

}  // namespace

namespace {

TEST(GrammarProperties, ArbitraryBytesNeverCrash) {
  // Cores receive valid UTF-8, but arbitrary bytes (truncated sequences,
  // stray continuation bytes, NUL) must still terminate with positions
  // inside the text.
  std::mt19937 rng(777);
  // The pieces include lone lead bytes, stray continuation bytes and a NUL. The NUL is built with
  // an explicit length, because a view made from "\0" alone would be empty.
  static const std::string_view pieces[] = {"<", "{{", "}}", "{#", "#}", "\"", "'", "\xC3", "\xA9", "\xF0", "\xE2\x82",
                                             "\x80", "a", " ", "\n", "\r", std::string_view("\0", 1), "</", "=", ">"};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(pieces) / sizeof(pieces[0]) - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // 0 to 29 pieces per text.
    for (int n = static_cast<int>(rng() % 30); n > 0; --n) text += pieces[pick(rng)];
    // python_expr is parsed directly as a start rule too, so the expression grammar also sees the
    // raw bytes outside a template.
    for (TemplateRule start : {T, F, TemplateRule::python_expr}) {
      auto r = parse_rule(start, text);
      if (r) {
        // On success, only the chain of first children is walked. Each match in it must end within
        // the text.
        for (RuleMatch c = r->top(); c; c = c.first_child()) ASSERT_LE(c.end(), text.size());
      } else {
        ASSERT_LE(r.error().start(), text.size());
        ASSERT_FALSE(r.error().display().empty());
      }
    }
  }
}

}  // namespace
