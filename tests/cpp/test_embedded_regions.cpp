// Which script and style bodies can be handed to a host's formatter: the token
// scan, the sentinels, the dedent and the classification of whole regions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/digest/sha256.h"
#include "velmo_template_formatter/embedded_finish.h"
#include "velmo_template_formatter/embedded_plan.h"
#include "velmo_template_formatter/embedded_regions.h"
#include "velmo_template_formatter/format_pass.h"

using namespace velmo::template_formatter;

namespace {

struct ScanCase {
  const char* name;
  std::string text;
  // The language byte follows kJs and kCss; expected says whether a multiline,
  // whitespace-sensitive token is found.
  std::uint8_t language;
  bool expected;
};

class EmbeddedScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(EmbeddedScan, FindsMultilineTokens) {
  const ScanCase& c = GetParam();
  EXPECT_EQ(scan_whitespace_sensitive_tokens(c.text, c.language), c.expected) << c.name;
}

// These byte values match the language numbers that appear on requests, where a CSS request
// reports 1 and a JavaScript request reports 0.
constexpr std::uint8_t kJs = 0;
constexpr std::uint8_t kCss = 1;

// Each case's name becomes its test name, so names must be unique and usable as identifiers. The
// slash cases pin how the token before a slash decides between division and a regular expression.
// A quote after a slash read as division counts when it is on the same line, but not when it is on
// the next line. The CSS cases show which characters break a line differently from JavaScript:
// U+2028, form feed and the backtick.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmbeddedScan,
    ::testing::Values(
        ScanCase{"plain_statements", "let a = 1;\nfoo(a, 'x');\n", kJs, false},
        ScanCase{"string_line_continuation", "let a = 'one\\\ntwo';", kJs, true},
        ScanCase{"string_crlf_continuation", "let a = \"one\\\r\ntwo\";", kJs, true},
        ScanCase{"unterminated_string_at_line_end", "let a = 'one\nb", kJs, true},
        ScanCase{"template_over_two_lines", "let a = `one\ntwo`;", kJs, true},
        ScanCase{"template_one_line", "let a = `one ${b} two`;\nc();", kJs, false},
        ScanCase{"substitution_with_line_break", "let a = `x ${b +\n c}`;", kJs, true},
        ScanCase{"substitution_nested_template", "let a = `x ${`y`}`;", kJs, true},
        ScanCase{"substitution_line_comment", "let a = `x ${b // c}`;", kJs, true},
        ScanCase{"substitution_unterminated", "let a = `x ${b", kJs, true},
        ScanCase{"substitution_braces_and_string", "let a = `x ${ {k: 'v'}.k } y`;\nz();", kJs, false},
        ScanCase{"substitution_division_then_quote", "let a = `${b / c + 'd'}`;", kJs, true},
        ScanCase{"block_comment_two_lines", "/* one\ntwo */ a();", kJs, true},
        ScanCase{"block_comment_one_line", "/* one */\na();", kJs, false},
        ScanCase{"line_comment", "a(); // it's fine `here`\nb();", kJs, false},
        ScanCase{"line_separator_in_comment", "/* one\u2028two */", kJs, true},
        ScanCase{"regex_with_quote", "let r = /'/g;\nlet s = /[/\"]/;", kJs, false},
        ScanCase{"division_then_quote", "let a = b / c + 'px';", kJs, true},
        ScanCase{"division_quote_on_next_line", "let a = b / c;\nlet d = 'x';", kJs, false},
        ScanCase{"return_then_regex", "function f() { return /'/.test(x); }", kJs, false},
        ScanCase{"identifier_then_division", "x = total /'a'.length;", kJs, true},
        ScanCase{"paren_then_division", "x = (a) / 2 + \"b\";", kJs, true},
        ScanCase{"typeof_then_regex", "x = typeof /\"/;", kJs, false},
        ScanCase{"keyword_after_dot_is_property", "x = a.return / \"b\";", kJs, true},
        ScanCase{"increment_keeps_regex_allowed", "x = y++ / \"a\";", kJs, true},
        ScanCase{"number_then_division", "x = 1.5e3 / 'a'.length;", kJs, true},
        ScanCase{"css_plain", "a { color: red; }\nb { content: 'x'; }", kCss, false},
        ScanCase{"css_backslash_at_line_end", "a { content: 'x'; }\\\nb {}", kCss, true},
        ScanCase{"css_string_line_continuation", "a { content: \"x\\\ny\"; }", kCss, true},
        ScanCase{"css_comment_two_lines", "/* a\nb */ a {}", kCss, true},
        ScanCase{"css_backtick_is_ordinary", "a { content: ` }\nb {}", kCss, false},
        ScanCase{"css_escape_skips_quote", "a { content: \\'; }\nb {}", kCss, false},
        ScanCase{"css_form_feed_in_string", "a { content: 'x\fy'; }", kCss, true},
        ScanCase{"js_form_feed_in_string_is_content", "a = 'x\fy';", kJs, false},
        ScanCase{"css_line_separator_is_content", "/* a\u2028b */", kCss, false},
        ScanCase{"comment_opener_near_end", "a(); /*", kJs, false},
        ScanCase{"empty", "", kJs, false}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST(EmbeddedSentinel, ByteOrderMarkInEitherLanguage) {
  // The byte order mark counts as a sentinel in either language.
  EXPECT_TRUE(has_language_sentinel("\xEF\xBB\xBF" "a {}", kCss));
  EXPECT_TRUE(has_language_sentinel("\xEF\xBB\xBF" "a();", kJs));
  EXPECT_FALSE(has_language_sentinel("a();", kJs));
}

TEST(EmbeddedSentinel, CharsetRuleAnyCase) {
  EXPECT_TRUE(has_language_sentinel("@CHARSET \"utf-8\";", kCss));
  EXPECT_TRUE(has_language_sentinel("@charset", kCss));
  // The match ignores case and is anchored at the first byte: a leading space defeats it, and so
  // does the shorter "@charse". The byte after "@charset" need not be a space.
  EXPECT_TRUE(has_language_sentinel("@ChArSeT \"x\";", 7));  // every non-zero byte reads CSS
  EXPECT_FALSE(has_language_sentinel("@charse", kCss));
  EXPECT_TRUE(has_language_sentinel("@charset\xC3\xA9", kCss));  // byte 8 begins a character
  EXPECT_FALSE(has_language_sentinel("@charset \"x\";", kJs));
  EXPECT_FALSE(has_language_sentinel(" @charset \"x\";", kCss));
}

TEST(EmbeddedSentinel, ShebangOnlyInJavaScript) {
  EXPECT_TRUE(has_language_sentinel("#!/usr/bin/env node\nrun();", kJs));
  // A "#!" opening is a sentinel only for JavaScript.
  EXPECT_FALSE(has_language_sentinel("#!x", kCss));
}

TEST(EmbeddedDedent, RemovesCommonIndentKeepsRelative) {
  // The first and last blank lines are dropped, and the common indent of the non-blank lines, 4
  // here, is removed. The inner line "  " is shorter than that indent, so it is kept as is. "\r\n"
  // and a lone "\r" both become "\n", and trailing spaces on a line are kept. A tab and a space
  // each count as one column of indent.
  EXPECT_EQ(dedent_embedded_body("\n    a();\n  \n      b();\n  "), "a();\n  \n  b();");
  EXPECT_EQ(dedent_embedded_body("\ta\n b"), "a\nb");
  EXPECT_EQ(dedent_embedded_body("  a  \r\n\r    b\r"), "a  \n\n  b");
  EXPECT_EQ(dedent_embedded_body(" \n\t\n"), "");
  EXPECT_EQ(dedent_embedded_body(""), "");
  EXPECT_EQ(dedent_embedded_body("a\n  b"), "a\n  b");
}

TEST(EmbeddedDedent, ShebangAfterDedentIsASentinel) {
  // Dedenting moves the "#!" to the first byte, which is what makes it a sentinel.
  EXPECT_TRUE(has_language_sentinel(dedent_embedded_body("\n    #!/bin/node\n    run();\n  "), kJs));
}

// --- classification ---------------------------------------------------------

EmbeddedRegion region(std::uint64_t start, std::uint64_t end, BodyLanguage language, std::uint8_t element,
                      bool has_expressions = false, std::uint64_t indent = 0) {
  // The arguments come in a different order from the aggregate: indent is given last here but goes
  // third.
  return EmbeddedRegion{start, end, indent, language, element, has_expressions};
}

// The region of the body between the first ">" and the next "</".
EmbeddedRegion body_of(std::string_view text, std::size_t from, BodyLanguage language, std::uint8_t element,
                       std::uint64_t indent = 0) {
  // The region runs from just past the first '>' at or after from, up to the next "</".
  std::size_t start = text.find('>', from) + 1;
  std::size_t end = text.find("</", start);
  return region(start, end, language, element, false, indent);
}

TEST(EmbeddedClassify, RequestsAndIdentifiersCountEveryRegion) {
  std::string text =
      "<div>\n  <style>\n    a { color: red; }\n  </style>\n  <script>\n   \n  </script>\n"
      "  <script>\n    go();\n  </script>\n</div>\n";
  std::size_t style = text.find("<style>");
  std::size_t blank = text.find("<script>");
  std::size_t script = text.find("<script>", blank + 1);
  std::vector<EmbeddedRegion> regions{body_of(text, style, BodyLanguage::Css, 1, 2),
                                      body_of(text, blank, BodyLanguage::JavaScript, 0, 2),
                                      body_of(text, script, BodyLanguage::JavaScript, 0, 2)};
  // The ids are built from each region's place in the input list, counting regions that yield
  // nothing. The blank script at index 1 gives neither a request nor a notice, so the ids jump
  // from style-body-0 to script-body-2.
  auto result = classify_embedded_regions(text, regions, {}, "\n");
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->notices.empty());
  ASSERT_EQ(result->requests.size(), 2u);
  const EmbeddedRequest& css = result->requests[0];
  EXPECT_EQ(css.region_id, "style-body-0");
  // source is the raw byte range of the body, and text is its dedented form.
  EXPECT_EQ(css.source, "\n    a { color: red; }\n  ");
  EXPECT_EQ(css.text, "a { color: red; }");
  EXPECT_EQ(css.newline, "\n");
  EXPECT_EQ(css.range, (ByteRange{regions[0].start, regions[0].end}));
  // Given region indent 2, the request carries 4, and reframe_provider_text closes its output two
  // columns shallower than the request indent.
  EXPECT_EQ(css.indent, 4u);
  EXPECT_EQ(css.language, 1);
  EXPECT_EQ(css.kind, 1);
  EXPECT_EQ(result->requests[1].region_id, "script-body-2");
  EXPECT_EQ(result->requests[1].text, "go();");
  EXPECT_EQ(result->requests[1].language, 0);
  EXPECT_EQ(result->requests[1].kind, 0);
}

struct NoticeCase {
  const char* name;
  std::string body;
  BodyLanguage language;
  bool has_expressions;
  bool suppressed;
  const char* code;
  const char* message;
};

class EmbeddedNotices : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(EmbeddedNotices, FirstApplicableStepDecides) {
  const NoticeCase& c = GetParam();
  std::string text = "<script>" + c.body + "</script>";
  // The body starts at byte 8, right after "<script>".
  EmbeddedRegion r = region(8, 8 + c.body.size(), c.language, 0, c.has_expressions);
  std::vector<ProtectedRange> protect;
  // The range 0..9 covers the body's first byte, so suppression applies.
  if (c.suppressed) protect.push_back(ProtectedRange{0, 9, false});
  protect.push_back(ProtectedRange{0, 8, false});  // touching the body is not overlapping it
  auto result = classify_embedded_regions(text, {r}, protect, "\r\n");
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->requests.empty());
  ASSERT_EQ(result->notices.size(), 1u);
  const EmbeddedNotice& n = result->notices[0];
  EXPECT_EQ(n.code, c.code);
  EXPECT_EQ(n.message, c.message);
  EXPECT_EQ(n.region_id, "script-body-0");
  EXPECT_EQ(n.language, static_cast<std::uint8_t>(c.language));
}

constexpr const char* kSuppressed = "velmo.format.embedded-suppressed";
constexpr const char* kLanguage = "velmo.format.embedded-language-unsupported";
constexpr const char* kInterpolation = "velmo.format.embedded-interpolation-unsupported";
constexpr const char* kSuppressedText = "embedded body is protected by a formatter directive";
constexpr const char* kAlternateText = "embedded body has an alternate or dynamic language";
constexpr const char* kInterpolationText =
    "embedded body contains Velmo interpolation or comment syntax without a context-safe placeholder adapter";
constexpr const char* kTokenText =
    "embedded body contains a multiline whitespace-sensitive token that cannot be reindented safely";
constexpr const char* kSentinelText =
    "embedded body starts with a position-sensitive language sentinel that cannot be reframed safely";

// These cases fix the order of the checks. The order runs suppression, then alternate language,
// then Velmo syntax or the expression flag, then multiline tokens, then sentinels; the first check
// that applies gives the only notice. Token and sentinel refusals share the language-unsupported
// code but carry their own messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmbeddedNotices,
    ::testing::Values(
        NoticeCase{"suppressed_before_language", "{{ x }}", BodyLanguage::Other, true, true, kSuppressed,
                   kSuppressedText},
        NoticeCase{"alternate_before_interpolation", "{{ x }}", BodyLanguage::Other, true, false, kLanguage,
                   kAlternateText},
        NoticeCase{"template_expression_flag", "a();", BodyLanguage::JavaScript, true, false, kInterpolation,
                   kInterpolationText},
        NoticeCase{"comment_syntax_in_string", "a('{#');", BodyLanguage::JavaScript, false, false, kInterpolation,
                   kInterpolationText},
        NoticeCase{"interpolation_before_blank", "{{", BodyLanguage::Css, false, false, kInterpolation,
                   kInterpolationText},
        NoticeCase{"multiline_template", "\n  a = `x\n  y`;\n", BodyLanguage::JavaScript, false, false, kLanguage,
                   kTokenText},
        NoticeCase{"token_before_sentinel", "#!x\n'a\\\nb'", BodyLanguage::JavaScript, false, false, kLanguage,
                   kTokenText},
        NoticeCase{"css_backslash_line_end", "a {}\\\r\n", BodyLanguage::Css, false, false, kLanguage, kTokenText},
        NoticeCase{"shebang_after_dedent", "\r\n    #!node\r\n    go();\r\n", BodyLanguage::JavaScript, false, false,
                   kLanguage, kSentinelText},
        NoticeCase{"upper_case_charset", "\n@CHARSET \"utf-8\";\n", BodyLanguage::Css, false, false, kLanguage,
                   kSentinelText},
        NoticeCase{"byte_order_mark", "\xEF\xBB\xBF" "a {}", BodyLanguage::Css, false, false, kLanguage,
                   kSentinelText}),
    [](const ::testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });

TEST(EmbeddedClassify, BlankBodiesGiveNothingButOtherSpacesAreContent) {
  std::string text = "<script> \t\r\n\f</script><script>\xC2\xA0</script>";
  // The body " \t\r\n\f" at 8..13 is blank, so it yields nothing. The two bytes at 30..32 are not
  // treated as blank, so they become request script-body-1 with the text unchanged.
  auto result = classify_embedded_regions(
      text, {region(8, 13, BodyLanguage::JavaScript, 0), region(30, 32, BodyLanguage::JavaScript, 0)}, {}, "\n");
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->notices.empty());
  ASSERT_EQ(result->requests.size(), 1u);
  EXPECT_EQ(result->requests[0].region_id, "script-body-1");
  EXPECT_EQ(result->requests[0].text, "\xC2\xA0");
}

TEST(EmbeddedClassify, RegionOffCharacterBoundariesFailsTheCall) {
  std::string text = "<style>\xC3\xA9</style>";
  // The body is a single two-byte character at 7..9. The pairs 8..9 and 7..8 cut through it, 9..7
  // runs backwards, and 7..100 passes the end. Each pair fails the whole call, and the error
  // echoes the given range.
  for (auto [start, end] : {std::pair<std::uint64_t, std::uint64_t>{8, 9}, {7, 8}, {9, 7}, {7, 100}}) {
    auto result = classify_embedded_regions(text, {region(start, end, BodyLanguage::Css, 1)}, {}, "\n");
    ASSERT_FALSE(result) << start << ".." << end;
    EXPECT_EQ(result.error().kind, FormatErrorKind::Source);
    EXPECT_EQ(result.error().message, "embedded body is not valid UTF-8 source");
    EXPECT_EQ(result.error().range, (ByteRange{start, end}));
  }
  // A suppressed or alternate-language region is decided before the check.
  auto suppressed = classify_embedded_regions(text, {region(8, 9, BodyLanguage::Css, 1)}, {{0, 100, true}}, "\n");
  ASSERT_TRUE(suppressed);
  EXPECT_EQ(suppressed->notices.size(), 1u);
  auto alternate = classify_embedded_regions(text, {region(8, 9, BodyLanguage::Other, 1)}, {}, "\n");
  ASSERT_TRUE(alternate);
  EXPECT_EQ(alternate->notices[0].region_id, "style-body-0");
  // BodyLanguage::Other reports language 2.
  EXPECT_EQ(alternate->notices[0].language, 2);
}

// --- plans -------------------------------------------------------------------

TEST(EmbeddedPlan, IdentifierIsTheDomainDigestOfTheFormattedText) {
  // The domain tag is 29 bytes, followed by a NUL and "abc", so the explicit length is 33. Without
  // it, the string would stop at the NUL.
  std::string expected = "sha256:" + velmo::digest::sha256_hex(std::string("velmo-embedded-format-plan-v1\0abc", 33));
  EXPECT_EQ(embedded_plan_id("abc"), expected);
  // The length is 7 for "sha256:" plus 64 hex digits.
  EXPECT_EQ(expected.size(), 71u);
}

TEST(EmbeddedPlan, FormatsThenClassifiesTheFormattedText) {
  std::string source = "<div><style>a{color:red}</style><script>\r\n  go();\r\n</script><script>{{ x }}</script></div>\r\n";
  // The plan formats the source first, then classifies the formatted text. Request ranges index
  // into formatted_source, not into the input.
  auto plan = prepare_embedded_plan(source);
  ASSERT_TRUE(plan) << plan.error().message;
  auto formatted = format_source(source, {});
  ASSERT_TRUE(formatted);
  EXPECT_EQ(plan->formatted_source, *formatted);
  EXPECT_EQ(plan->id, embedded_plan_id(*formatted));
  ASSERT_EQ(plan->requests.size(), 2u);
  const std::string& text = plan->formatted_source;
  for (const EmbeddedRequest& r : plan->requests) {
    EXPECT_EQ(text.substr(r.range.start, r.range.end - r.range.start), r.source);
    // The newline of the input, "\r\n", is carried on each request, while the request text holds
    // only "\n".
    EXPECT_EQ(r.newline, "\r\n");
    EXPECT_EQ(r.text.find('\r'), std::string::npos);
  }
  EXPECT_EQ(plan->requests[0].region_id, "style-body-0");
  EXPECT_EQ(plan->requests[0].text, "a{color:red}");
  EXPECT_EQ(plan->requests[1].region_id, "script-body-1");
  EXPECT_EQ(plan->requests[1].text, "go();");
  ASSERT_EQ(plan->notices.size(), 1u);
  EXPECT_EQ(plan->notices[0].region_id, "script-body-2");
  // The third script holds "{{ x }}", so it gets a notice instead of a request.
  EXPECT_EQ(plan->notices[0].code, "velmo.format.embedded-interpolation-unsupported");
}

TEST(EmbeddedPlan, RefusalsOfTheFormatterPassThrough) {
  // An unclosed element fails the formatter, and its syntax error comes back unchanged.
  auto plan = prepare_embedded_plan("<div>");
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().kind, FormatErrorKind::Syntax);
}

}  // namespace

namespace {

TEST(EmbeddedReframe, IndentsEveryLineAndClosesAtTheElementIndent) {
  EmbeddedRequest request;
  request.indent = 4;
  request.newline = "\n";
  // Every line, blank ones included, gets the request indent, and extra relative indent is kept.
  // The provider's trailing newline is dropped. The text opens with a newline and closes at two
  // columns fewer than the request indent. Text that is only whitespace gives "".
  EXPECT_EQ(reframe_provider_text(request, "a();\n\n  b();\n"), "\n    a();\n    \n      b();\n  ");
  EXPECT_EQ(reframe_provider_text(request, " \n\t"), "");
  request.indent = 2;
  request.newline = "\r\n";
  // With indent 2 the closing line has no spaces, and "\r\n" is written throughout.
  EXPECT_EQ(reframe_provider_text(request, "a {}\r\nb {}"), "\r\n  a {}\r\n  b {}\r\n");
}

}  // namespace
