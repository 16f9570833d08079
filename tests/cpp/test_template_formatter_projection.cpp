// The contract projection (renderings, errors, what it tells apart and what
// it does not) and the verification battery, each of its refusals forced
// with a doctored service.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velmo_template_formatter/contract_projection.h"
#include "velmo_template_formatter/format_pass.h"
#include "velmo_template_formatter/verification.h"
#include "template_formatter_test_util.h"

using namespace velmo::template_formatter;
namespace tp = velmo::template_parser;
using velmo::unexpected;

namespace {

// Builds with default parse options; a failure is recorded along with its message, and an empty
// projection is returned so that later comparisons fail instead of crashing.
DocumentProjection project(std::string_view src) {
  auto p = build_contract_projection(src, tp::ParseOptions{});
  EXPECT_TRUE(p) << src << ": " << (p ? "" : p.error().message);
  return p ? std::move(p).value() : DocumentProjection{};
}

TEST(ContractProjection, SingleLineRendering) {
  // Each body has one more gap than it has items, for the space before, between and after them;
  // the root's trailing newline is rendered as Structural rather than as its exact text.
  EXPECT_EQ(project("<p a='x'>a</p>\n").render(),
            "DocumentProjection { body: BodyProjection { items: [Node(NodeProjection { start_tag: StartTagProjection { "
            "name: \"p\", attrs: [AttrProjection { key: \"a\", kind: Static, quote_char: Some('\\''), value: "
            "Exact(\"x\") }], item_order: [Attr(\"a\")], is_self_closing: false, foreign_source: None }, end_tag: "
            "Some(EndTagProjection { name: \"p\", source: \"</p>\", comments: [] }), body: Some(BodyProjection { "
            "items: [Text(\"a\")], gaps: [Exact(\"\"), Exact(\"\")] }) })], gaps: [Exact(\"\"), Structural] }, "
            "comments: [] }");
}

TEST(ContractProjection, PrettyRendering) {
  // The pretty form puts each field and element on its own line, four spaces deeper per level,
  // each followed by a comma; the template comment shows up both as a body item and in the
  // document's comment list.
  EXPECT_EQ(project("{# c #}").render_pretty(),
            "DocumentProjection {\n"
            "    body: BodyProjection {\n"
            "        items: [\n"
            "            TemplateComment(\n"
            "                \"{# c #}\",\n"
            "            ),\n"
            "        ],\n"
            "        gaps: [\n"
            "            Exact(\n"
            "                \"\",\n"
            "            ),\n"
            "            Exact(\n"
            "                \"\",\n"
            "            ),\n"
            "        ],\n"
            "    },\n"
            "    comments: [\n"
            "        CommentProjection {\n"
            "            kind: Template,\n"
            "            content: \"{# c #}\",\n"
            "        },\n"
            "    ],\n"
            "}");
}

TEST(ContractProjection, Escapes) {
  ProjectionArena a;
  PId list = a.list({a.text(std::string("a\"b\\\t\n\r") + '\0' + "\x01\xc3\xa9'"), a.character('\''),
                     a.character('"'), a.pair(a.boolean(true), a.none())});
  EXPECT_EQ(a.render(list), "[\"a\\\"b\\\\\\t\\n\\r\\0\\u{1}\xc3\xa9'\", '\\'', '\"', (true, None)]");
  EXPECT_EQ(a.render_pretty(a.list({})), "[]");
}

// An expression item holds the single-line rendering of its Python value, as
// an escaped text inside both renderings.
TEST(ContractProjection, ExpressionItemRendering) {
  // The expression is stored as its Python syntax dump plus one signature per comment, holding the
  // comment text, its neighbour before, a same-line flag and its neighbour after.
  const DocumentProjection p = project("{{ a  +b # n }}");
  const std::string item =
      R"(Expr("Python { syntax: \"Expression(body=BinOp(left=Name(id='a', ctx=Load()), op=Add(), )"
      R"(right=Name(id='b', ctx=Load())))\", comments: [\"n|Some(\\\"name:b\\\")|true|Some(\\\"token:)\\\")\"] }"))";
  EXPECT_NE(p.render().find("items: [" + item + "]"), std::string::npos) << p.render();
  EXPECT_NE(p.render_pretty().find("            Expr(\n                \"Python { syntax: "), std::string::npos)
      << p.render_pretty();
  // Spacing and the line break after the comment leave the projection unchanged, while a different
  // name or a different comment text changes it.
  EXPECT_TRUE(p == project("{{a + b  # n\n}}"));
  EXPECT_FALSE(p == project("{{ a + c # n }}"));
  EXPECT_FALSE(p == project("{{ a + b # m }}"));
}

TEST(ContractProjection, FillDataPattern) {
  // The data pattern is parsed into (name, alias) pairs plus a rest name; a name with no alias is
  // paired with itself.
  const std::string r =
      project("<vl-card><vl-fill name=\"a\" data=\"{ a, b as c, **rest }\">x</vl-fill></vl-card>").render();
  EXPECT_NE(r.find("key: \"data\", kind: Static, quote_char: Some('\"'), value: FillData { whole: None, fields: "
                   "[(\"a\", \"a\"), (\"b\", \"c\")], rest: Some(\"rest\") }"),
            std::string::npos)
      << r;
}

TEST(ContractProjection, Errors) {
  // An unparsable template gives ParseFailed, and the message starts with the parser's own error.
  auto parse = build_contract_projection("<div", tp::ParseOptions{});
  ASSERT_FALSE(parse);
  EXPECT_EQ(parse.error().kind, ProjectionErrorKind::ParseFailed);
  EXPECT_TRUE(parse.error().message.starts_with(
      "Velmo parse failed while building the formatter contract projection: Parse error: "))
      << parse.error().message;

  ProjectionArena a;
  // A Python failure names the given context label and keeps the parser's byte range.
  auto python = project_python_expression(a, "x +", "attribute expression");
  ASSERT_FALSE(python);
  EXPECT_EQ(python.error().kind, ProjectionErrorKind::PythonProjectionFailed);
  EXPECT_TRUE(python.error().message.starts_with("Python projection failed for attribute expression: "));
  EXPECT_NE(python.error().message.find(" at byte range "), std::string::npos);

  // Both renderings are embedded in the message, each after its own label.
  EXPECT_EQ(projection_changed("A", "B").message, "formatter contract projection changed\nbefore: A\nafter: B");
}

// A tree that does not match its text, as only a faulty parser would give.
std::string doctored(std::string_view src, void (*change)(tp::Template&)) {
  // Parses, alters the tree without touching the text, then projects; yields "ok" or the refusal
  // message.
  tp::Template t = parse_for_test(src);
  change(t);
  auto p = project_parsed_template(src, t);
  return p ? std::string("ok") : p.error().message;
}

// Assumes the first element is a node that has a body.
tp::Node::WithBody& first_node(tp::Template& t) { return *t.elements[0].node()->with_body(); }

TEST(ContractProjection, TreeThatDoesNotMatchItsText) {
  EXPECT_EQ(doctored("<p>ab</p>", [](tp::Template&) {}), "ok");
  // An end index past the 9-byte source is refused before anything reads it.
  EXPECT_EQ(doctored("<p>ab</p>", [](tp::Template& t) { first_node(t).end_tag.token.set_end_index(99); }),
            "invalid end tag span 5..99 for a 9-byte source");
  // Span 3..5 still holds "ab", so a token content of "xy" is caught.
  EXPECT_EQ(doctored("<p>ab</p>", [](tp::Template& t) { first_node(t).body.elements[0].text()->token.set_content("xy"); }),
            "text span 3..5 does not match its token content");
  // Appending a copy of the first element makes an item start at byte 0 after later items.
  EXPECT_EQ(doctored("<p>ab</p><i>c</i>", [](tp::Template& t) { t.elements.push_back(t.elements[0]); }),
            "body items overlap or are out of order at byte 0");
  // Dropping the text item leaves " x " at bytes 9..12 claimed by no item, and non-whitespace
  // there is refused.
  EXPECT_EQ(doctored("<p>ab</p> x <i>c</i>", [](tp::Template& t) { t.elements.erase(t.elements.begin() + 1); }),
            "unclaimed non-whitespace source in body gap 9..12");
}

TEST(ContractProjection, CommentSignatures) {
  ProjectionArena a;
  // Child 1 of the expression node holds the comment signatures.
  auto trailing = project_python_expression(a, "(x  # note\n + y)", "template expression");
  ASSERT_TRUE(trailing);
  const PNode& comments = a[a.child(a[*trailing], 1)];
  ASSERT_EQ(comments.count, 1u);
  const std::string& sig = a.text_of(a[a.child(comments, 0)]);
  // The text is recorded without the '#' or the space after it, followed by the token before the
  // comment.
  EXPECT_TRUE(sig.starts_with("note|Some(\"")) << sig;
  EXPECT_NE(sig.find(":x\")|true|Some(\""), std::string::npos) << sig;
  EXPECT_NE(sig.find(":+\")"), std::string::npos) << sig;

  auto own_line = project_python_expression(a, "(x\n  # note\n + y)", "template expression");
  ASSERT_TRUE(own_line);
  // A comment on its own line has the same-line flag set to false.
  EXPECT_NE(a.text_of(a[a.child(a[a.child(a[*own_line], 1)], 0)]).find("|false|"), std::string::npos);
}

// Two sources that a parameterised test compares by projection.
struct Pair {
  const char* a;
  const char* b;
};

// Changes that only move whitespace, break lines or reindent, with a trailing comment still on the
// same token's line, must leave the projection equal.
class LayoutPairs : public testing::TestWithParam<Pair> {};
TEST_P(LayoutPairs, ProjectEqually) {
  EXPECT_TRUE(project(GetParam().a) == project(GetParam().b)) << GetParam().a << "\n" << GetParam().b;
}
INSTANTIATE_TEST_SUITE_P(
    All, LayoutPairs,
    testing::Values(Pair{"<div>\n<p>a</p>\n</div>", "<div>\n  <p>a</p>\n</div>"},
                    Pair{"<div><p>a</p><p>b</p></div>\n", "<div>\n  <p>a</p>\n\n\n  <p>b</p>\n</div>\n"},
                    Pair{"<div a='1'   b='2'></div>", "<div\n  a='1'\n  b='2'\n></div>"},
                    Pair{"<p>{{ x  and   y }}</p>", "<p>{{x and y}}</p>"},
                    Pair{"<p>{{ (x  # c\n + y) }}</p>", "<p>{{ (x # c\n      + y) }}</p>"},
                    Pair{"<p vl-if='a  or b'>a</p>", "<p vl-if='a or b'>a</p>"},
                    Pair{"<ul><li vl-for='i  in  xs'>a</li></ul>", "<ul><li vl-for='i in xs'>a</li></ul>"},
                    Pair{"<div>{# c #}<p>a</p></div>", "<div>\n  {# c #}\n  <p>a</p>\n</div>"}));

// Each pair changes something the formatter must keep; VL-FOR in upper case is not read as a loop
// clause, so even spacing inside its value counts.
class MutationPairs : public testing::TestWithParam<Pair> {};
TEST_P(MutationPairs, ProjectDifferently) {
  EXPECT_FALSE(project(GetParam().a) == project(GetParam().b)) << GetParam().a << "\n" << GetParam().b;
}
INSTANTIATE_TEST_SUITE_P(
    All, MutationPairs,
    testing::Values(Pair{"<p>a</p>", "<p>b</p>"},                                // one character of text
                    Pair{"<p a='x'></p>", "<p a=\"x\"></p>"},                     // a quote character
                    Pair{"<p a='1' b='2'></p>", "<p b='2' a='1'></p>"},           // attribute order
                    Pair{"<p>{{ x and y }}</p>", "<p>{{ y and x }}</p>"},         // the syntax tree
                    Pair{"<p>{{ (x  # c\n + y) }}</p>", "<p>{{ (x\n + y  # c\n) }}</p>"},  // across a token
                    Pair{"<p>{{ (x  # c\n + y) }}</p>", "<p>{{ (x\n  # c\n + y) }}</p>"},  // to its own line
                    Pair{"<p><b>x</b> <i>y</i></p>", "<p><b>x</b>  <i>y</i></p>"},  // a kept gap widened
                    Pair{"<span>a</span>", "<span>a</span>\n"},                      // a root edge
                    Pair{"<p>a</p>{# c #}", "<p>a</p>{# d #}"},                      // comment text
                    Pair{"<div><p>a</p>{# c #}</div>", "<div><p>a{# c #}</p></div>"},  // comment moved inside
                    Pair{"<pre> a</pre>", "<pre>a</pre>"},                           // verbatim body
                    Pair{"<li VL-FOR='a  b'>x</li>", "<li VL-FOR='a b'>x</li>"},    // not a loop clause
                    Pair{"<vl-card><vl-fill name='a' data='{ a, b }'>x</vl-fill></vl-card>",
                         "<vl-card><vl-fill name='a' data='{ b, a }'>x</vl-fill></vl-card>"}));

// --- The verification battery ---

struct Battery {
  // Input text given to format_to_fixed_point and verify_formatting.
  std::string source;
  tp::ParseOptions working;
  // Result of the real formatter, which verification checks against.
  FixedPointResult first;
  // The services verification calls; tests replace single members to force one failure.
  VerificationServices services;
  // Counts calls to a replaced fixed_point service, so that only its nth call is altered.
  int fixed_point_calls = 0;

  // Formats once up front with the real formatter, which must succeed.
  explicit Battery(std::string src) : source(std::move(src)) {
    auto f = format_to_fixed_point(source, working);
    EXPECT_TRUE(f);
    first = std::move(f).value();
  }
  // Returns "ok" or the refusal message.
  std::string run() {
    auto r = verify_formatting(source, working, first, services);
    return r ? std::string("ok") : r.error().message;
  }
};

// Holds a verbatim pre body, template comments, a "fmt: skip" marker, an expression and extra
// attribute spacing, so formatting changes the text and every kept-piece check has something to
// compare.
constexpr const char* kSrc = "<div><pre> x </pre>{# c #}<p  a='1'>{{x}}</p>{# fmt: skip #}<i>y</i></div>";

TEST(VerificationBattery, PassesACorrectFormatter) { EXPECT_EQ(Battery(kSrc).run(), "ok"); }

TEST(VerificationBattery, ReplayAndSecondPass) {
  const std::string boom = "boom";
  // Replaces fixed_point with the real formatter whose nth result is passed through change; it
  // captures the battery by reference, and the real result must succeed since value() is called on
  // it.
  auto nth_call = [](Battery& b, int n, auto change) {
    b.services.fixed_point = [&b, n, change](std::string_view s, const tp::ParseOptions& o) -> FResult<FixedPointResult> {
      auto r = format_to_fixed_point(s, o);
      if (++b.fixed_point_calls == n) return change(std::move(r).value());
      return r;
    };
  };
  using Change = FResult<FixedPointResult> (*)(FixedPointResult);
  Change fail = [](FixedPointResult) -> FResult<FixedPointResult> { return unexpected(invariant_error("boom")); };
  Change alter = [](FixedPointResult r) -> FResult<FixedPointResult> {
    r.text += " ";
    return r;
  };
  Change alter_options = [](FixedPointResult r) -> FResult<FixedPointResult> {
    // Leaves the text alone but adds a foreign span, so only the options differ.
    r.options.foreign_spans.push_back(tp::ForeignSpan{0, 0, "p", 0, false});
    return r;
  };
  {
    Battery b(kSrc);
    nth_call(b, 1, fail);
    // The first fixed_point call reproduces the edit plan, so failing it reports a replay error.
    EXPECT_EQ(b.run(), "formatter could not reproduce its edit plan during verification: boom");
  }
  for (Change change : {alter, alter_options}) {
    Battery b(kSrc);
    nth_call(b, 1, change);
    // Changing either the text or the options of the replay is a plan mismatch.
    EXPECT_EQ(b.run(), "formatted template does not match the deterministic structural edit plan");
  }
  {
    Battery b(kSrc);
    nth_call(b, 2, fail);
    // The second call reformats the output.
    EXPECT_EQ(b.run(), "formatted template failed its second pass: boom");
  }
  for (Change change : {alter, alter_options}) {
    Battery b(kSrc);
    nth_call(b, 2, change);
    // Any change on that second pass counts as lost idempotence.
    EXPECT_EQ(b.run(), "formatted template was not byte-idempotent");
  }
}

TEST(VerificationBattery, Contract) {
  const std::string prefix = "formatted template changed the structural layout contract: ";
  {
    Battery b(kSrc);
    int calls = 0;
    // The first projection sees the source and the second is handed different text, so before and
    // after differ.
    b.services.project = [&calls](std::string_view s, const tp::ParseOptions& o) {
      return build_contract_projection(++calls == 2 ? std::string_view("<p>b</p>") : s, o);
    };
    std::string m = b.run();
    // The projection_changed message, pretty renderings included, is wrapped after the prefix.
    EXPECT_TRUE(m.starts_with(prefix + "formatter contract projection changed\nbefore: DocumentProjection {\n")) << m;
    EXPECT_NE(m.find("\nafter: DocumentProjection {\n"), std::string::npos);
  }
  {
    Battery b(kSrc);
    // A projection parse failure is also reported as a contract change.
    b.services.project = [](std::string_view, const tp::ParseOptions& o) { return build_contract_projection("<p", o); };
    EXPECT_TRUE(b.run().starts_with(prefix + "Velmo parse failed while building the formatter contract projection: "));
  }
}

TEST(VerificationBattery, OutputParseAndPass) {
  {
    Battery b(kSrc);
    // A reparse failure of the output is wrapped with its parse error.
    b.services.parse = [](std::string_view, const tp::ParseOptions& o) { return parse_for_formatter("<div", o); };
    EXPECT_TRUE(b.run().starts_with("formatted template did not reparse: Parse error: "));
  }
  {
    Battery b(kSrc);
    // An error from the pass service comes back unchanged: message, kind and range.
    b.services.pass = [](std::string_view, const tp::Template&, const std::vector<tp::ForeignSpan>&) -> FResult<EditPlan> {
      return unexpected(source_error(3, 4, "own"));
    };
    auto r = verify_formatting(b.source, b.working, b.first, b.services);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "own");
    EXPECT_EQ(r.error().kind, FormatErrorKind::Source);
    EXPECT_EQ(r.error().range, (ByteRange{3, 4}));
  }
}

TEST(VerificationBattery, KeptPieces) {
  // Runs the real pass and then alters its plan before verification sees it; the plan must succeed
  // because it is dereferenced.
  auto doctored = [](Battery& b, auto change) {
    b.services.pass = [change](std::string_view s, const tp::Template& t, const std::vector<tp::ForeignSpan>& f) {
      auto plan = run_format_pass(s, t, f);
      change(*plan);
      return plan;
    };
  };
  struct Case {
    void (*change)(EditPlan&);
    const char* message;
  };
  const Case cases[] = {
      {[](EditPlan& p) { p.comments.begin()->second.content += "x"; },
       "formatted template changed the canonical markup comment inventory"},
      {[](EditPlan& p) { p.protected_ranges.front().end -= 1; }, "formatted template changed protected suppression bytes"},
      {[](EditPlan& p) { p.verbatim_bodies.front() += "x"; }, "formatted template changed a verbatim body"},
  };
  for (const Case& c : cases) {
    Battery b(kSrc);
    doctored(b, c.change);
    EXPECT_EQ(b.run(), c.message);
  }
  Battery b(kSrc);
  // An end far past the source cannot be read as UTF-8 text, which gives a Source error instead of
  // a comparison message.
  doctored(b, [](EditPlan& p) { p.protected_ranges.front().end = 1u << 20; });
  auto r = verify_formatting(b.source, b.working, b.first, b.services);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "protected formatter range is not valid UTF-8 source");
  EXPECT_EQ(r.error().kind, FormatErrorKind::Source);
}

// A run whose text moved hands the battery its own reading of the result: the
// parse and plan a fresh reading makes. A run over formatted text has none,
// so the battery still parses its output itself.
TEST(VerificationBattery, FinalReadingOfAMovedText) {
  // The reading is filled only when the text moves, so kSrc must differ from its formatted form
  // for this test to hold.
  const tp::ParseOptions options;
  std::optional<FinalReading> reading;
  auto first = format_to_fixed_point(kSrc, options, &reading);
  ASSERT_TRUE(first);
  ASSERT_NE(first->text, kSrc);
  ASSERT_TRUE(reading);
  auto parsed = parse_for_formatter(first->text, first->options);
  ASSERT_TRUE(parsed);
  auto plan = run_format_pass(first->text, *parsed, first->options.foreign_spans);
  ASSERT_TRUE(plan);
  // The kept plan equals one made afresh over the formatted text and its options.
  EXPECT_TRUE(reading->plan == *plan);
  auto kept = project_parsed_template(first->text, reading->document);
  auto fresh = build_contract_projection(first->text, first->options);
  ASSERT_TRUE(kept && fresh);
  EXPECT_TRUE(*kept == *fresh);
  // Verification accepts the kept reading in place of its own parse.
  EXPECT_TRUE(verify_formatting(kSrc, options, *first, VerificationServices{}, &*reading));

  std::optional<FinalReading> none;
  // Reformatting formatted text leaves the reading empty.
  ASSERT_TRUE(format_to_fixed_point(first->text, first->options, &none));
  EXPECT_FALSE(none);
}

TEST(VerificationBattery, CanonicalCommentsIgnoreOrderAndPythonComments) {
  CommentInventory a, b;
  // Python comments are left out, and positions do not count, so a and b give equal lists.
  a.try_emplace(CommentKey{0, 5, CommentKind::Html}, CommentEntry{{}, {}, "<!--b-->", CommentKind::Html, 1});
  a.try_emplace(CommentKey{9, 12, CommentKind::Template}, CommentEntry{{}, {}, "{#a#}", CommentKind::Template, 3});
  a.try_emplace(CommentKey{20, 22, CommentKind::Python}, CommentEntry{{}, {}, "# p", CommentKind::Python, 2});
  b.try_emplace(CommentKey{0, 5, CommentKind::Template}, CommentEntry{{}, {}, "{#a#}", CommentKind::Template, 3});
  b.try_emplace(CommentKey{7, 12, CommentKind::Html}, CommentEntry{{}, {}, "<!--b-->", CommentKind::Html, 1});
  EXPECT_EQ(canonical_comment_list(a), canonical_comment_list(b));
  ASSERT_EQ(canonical_comment_list(a).size(), 2u);
  // The order does not follow source position: in a the Html comment starts first, yet the
  // Template one leads.
  EXPECT_EQ(canonical_comment_list(a)[0].kind, CommentKind::Template);
}

}  // namespace
