/*
 * Tests the JavaScript front end. parse_module turns source into an Ast whose nodes carry UTF-8
 * byte spans, decoded text and flags; analyze_scopes builds symbols and references from that Ast;
 * validate_regexp checks a pattern against its flags; and the Visitor walks the node tree. Several
 * tests feed inputs at and past the nesting limits, then run the parser, scope analysis, browser
 * analyses and visitor on a thread with a 1 MB stack. Input the limits admit must run there, and
 * deeper input must fail with an error.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "platform/javascript/parser.h"
#include "platform/javascript/scope.h"
#include "platform/javascript/static_key.h"
#include "platform/javascript/visitor.h"
#include "platform/javascript/lexer.h"
#include "platform/javascript/regexp.h"
#include "platform/limits.h"
#include "platform/unicode/utf8.h"
#include "velmo_browser_analysis/analysis.h"

using namespace velmo;
using namespace velmo::js;

namespace {

// Returns the nth node of kind k in the nodes vector's order, or nullptr; the post-decrement
// counts matches down, so nth = 1 skips the first match and returns the second.
const Node* find_kind(const Ast& ast, Kind k, std::size_t nth = 0) {
  for (const Node& n : ast.nodes)
    if (n.kind == k && nth-- == 0) return &n;
  return nullptr;
}

std::string text_of(const Ast& ast, const Node* n) { return std::string(ast.span_text(*n)); }

// Runs f on a thread with a 1 MB stack: the deepest input the limits admit must fit.
void on_small_stack(std::function<void()> f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t t;
  auto body = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  // f is passed by address, which stays valid because the join below waits for the thread to
  // finish before f goes out of scope.
  ASSERT_EQ(pthread_create(&t, &attr, body, &f), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

TEST(JsParser, SpansAreUtf8Bytes) {
  auto ast = parse_module("let é = `a${b}c`; x?.y;");
  ASSERT_TRUE(ast);
  const Node* id = find_kind(*ast, Kind::Identifier);
  // é takes two UTF-8 bytes, so the identifier after "let " spans bytes 4 to 6, not 4 to 5.
  EXPECT_EQ(id->start, 4u);
  EXPECT_EQ(id->end, 6u);
  EXPECT_EQ(id->text, "é");
  const Node* tpl = find_kind(*ast, Kind::TemplateLit);
  EXPECT_EQ(text_of(*ast, tpl), "`a${b}c`");
  // Index 1 picks the second template element, the c after the substitution, which as the last
  // piece carries F_TAIL.
  const Node* el = find_kind(*ast, Kind::TemplateElement, 1);
  EXPECT_EQ(text_of(*ast, el), "c");
  EXPECT_TRUE(el->has(F_TAIL));
  const Node* chain = find_kind(*ast, Kind::Chain);
  EXPECT_EQ(text_of(*ast, chain), "x?.y");
}

TEST(JsParser, DecodedValuesAndRawText) {
  auto ast = parse_module("'\\x41\\u{1F600}\\uD800'; a\\u{62}; tag`\\u{`; `x\r\ny`;");
  ASSERT_TRUE(ast);
  EXPECT_EQ(find_kind(*ast, Kind::StringLit)->text, "A\xF0\x9F\x98\x80\xED\xA0\x80");
  const Node* id = find_kind(*ast, Kind::Identifier);
  EXPECT_EQ(id->text, "ab");
  EXPECT_TRUE(id->has(F_ESCAPED));
  const Node* bad = find_kind(*ast, Kind::TemplateElement);
  EXPECT_TRUE(bad->has(F_COOKED_INVALID));
  EXPECT_EQ(template_raw(*ast, *bad), "\\u{");
  const Node* crlf = find_kind(*ast, Kind::TemplateElement, 1);
  // The CR LF inside the template reads as one LF in both the cooked and the raw text.
  EXPECT_EQ(crlf->text, "x\ny");
  EXPECT_EQ(template_raw(*ast, *crlf), "x\ny");
}

TEST(JsParser, ErrorsCarryPositions) {
  auto r = parse_module("let a = 1;\nlet b = ;");
  ASSERT_FALSE(r);
  // Errors give byte offsets: the first line and its newline take 11 bytes and "let b = " 8 more,
  // so the stray ; sits at 19.
  EXPECT_EQ(r.error().start, 19u);
  EXPECT_EQ(r.error().message, "Unexpected token ';'");
  // Source bytes that are not valid UTF-8 fail the parse.
  EXPECT_FALSE(parse_module("a\xC0\x80"));
}

TEST(JsParser, NumericValuesAndStaticKeys) {
  EXPECT_EQ(numeric_value("0x10"), 16);
  EXPECT_EQ(numeric_value("0o17"), 15);
  EXPECT_EQ(numeric_value("0b1_01"), 5);
  // Separators are dropped before conversion, so 1_000.5e1 is 1000.5 × 10 = 10005.
  EXPECT_EQ(numeric_value("1_000.5e1"), 10005);
  EXPECT_EQ(numeric_value(".5"), 0.5);
  EXPECT_EQ(numeric_value("5."), 5);
  // plain_decimal spells values out in full digits rather than exponent form, and writes an
  // infinite value as Infinity.
  EXPECT_EQ(plain_decimal(1e21), "1000000000000000000000");
  EXPECT_EQ(plain_decimal(1.5), "1.5");
  EXPECT_EQ(plain_decimal(0.1), "0.1");
  EXPECT_EQ(plain_decimal(numeric_value("1e400")), "Infinity");
  // Each property key resolves statically where it can: numbers are normalised (1.50 to 1.5, 0x10n
  // to 16), and computed template, null and regex keys give their text, while computed x and true
  // give no name.
  auto ast = parse_module("({ a: 1, 'b': 2, 1.50: 3, 0x10n: 4, [`c`]: 5, [null]: 6, [/r/g]: 7, [x]: 8, [true]: 9 })");
  ASSERT_TRUE(ast);
  std::vector<std::string> names;
  for (const Node& n : ast->nodes) {
    if (n.kind != Kind::Property) continue;
    auto k = static_key_name(*ast, n.a, n.has(F_COMPUTED));
    names.push_back(k ? *k : "<none>");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "1.5", "16", "c", "null", "/r/g", "<none>", "<none>"}));
}

TEST(JsRegexp, Validation) {
  // An empty result means the pattern is valid; any other text is the error.
  EXPECT_EQ(validate_regexp("a|b", "g"), "");
  EXPECT_EQ(validate_regexp("(?<n>a)\\k<n>", "u"), "");
  EXPECT_EQ(validate_regexp("\\p{Script=Greek}", "u"), "");
  EXPECT_EQ(validate_regexp("\\p{sc=Grek}\\p{scx=Latn}\\P{Script_Extensions=Cyrillic}", "u"), "");
  EXPECT_NE(validate_regexp("\\p{Script=greek}", "u"), "");
  EXPECT_NE(validate_regexp("\\p{Script=Klingon}", "u"), "");
  EXPECT_EQ(validate_regexp("[\\p{L}&&\\p{Lu}]", "v"), "");
  // Without u, \1 before its group and \8 are accepted; with u, \8 is rejected.
  EXPECT_EQ(validate_regexp("\\1(a)", ""), "");
  EXPECT_EQ(validate_regexp("\\8", ""), "");
  EXPECT_NE(validate_regexp("\\8", "u"), "");
  EXPECT_NE(validate_regexp("a", "gg"), "");
  EXPECT_NE(validate_regexp("(?<n>a)(?<n>b)", ""), "");
  EXPECT_NE(validate_regexp("[z-a]", ""), "");
  // A lookbehind can never take a quantifier; a lookahead can, but only without u.
  EXPECT_NE(validate_regexp("(?<=a)*", ""), "");
  EXPECT_EQ(validate_regexp("(?=a)*", ""), "");
  EXPECT_NE(validate_regexp("(?=a)*", "u"), "");
  // Class sets: one operator kind per level, ranges only in unions, no negated strings.
  EXPECT_EQ(validate_regexp("[[a-z]--[aeiou]]", "v"), "");
  EXPECT_EQ(validate_regexp("[^\\q{a|b}]", "v"), "");
  EXPECT_EQ(validate_regexp("[^\\p{RGI_Emoji}&&a]", "v"), "");
  EXPECT_NE(validate_regexp("[^\\q{ab}]", "v"), "");
  EXPECT_NE(validate_regexp("[[^\\p{RGI_Emoji}]]", "v"), "");
  EXPECT_NE(validate_regexp("[a-z&&b]", "v"), "");
  EXPECT_NE(validate_regexp("[a&&b--c]", "v"), "");
  EXPECT_NE(validate_regexp("[z-a]", "v"), "");
  // Without u or v, characters outside the BMP are two code units.
  EXPECT_NE(validate_regexp("[\xF0\x9F\x98\x80-\xF0\x9F\x98\x81]", ""), "");
  EXPECT_EQ(validate_regexp("[\xF0\x9F\x98\x80-\xF0\x9F\x98\x81]", "u"), "");
  // An astral character is accepted in a group name even without u or v.
  EXPECT_EQ(validate_regexp("(?<\xF0\x9D\x91\x93>a)", ""), "");
}

TEST(JsScope, ReferencesAndSymbols) {
  auto ast = parse_module("let a = 1; a = 2; a += b; function f(p) { return p + a + arguments.length; } c++;");
  ASSERT_TRUE(ast);
  auto info = analyze_scopes(*ast);
  ASSERT_TRUE(info);
  // Unresolved names come in source order, and arguments is listed even though it is used inside
  // function f.
  ASSERT_EQ(info->unresolved.size(), 3u);
  EXPECT_EQ(info->unresolved[0].first, "b");
  EXPECT_EQ(info->unresolved[1].first, "arguments");
  EXPECT_EQ(info->unresolved[2].first, "c");
  const Symbol* a = nullptr;
  for (const auto& s : info->symbols)
    if (s.name == "a") a = &s;
  ASSERT_NE(a, nullptr);
  // The declaration itself is not a reference; a = 2 writes, a += b reads and writes, and the use
  // inside f reads.
  ASSERT_EQ(a->references.size(), 3u);
  EXPECT_EQ(info->references[a->references[0]].flags, kWrite);
  EXPECT_EQ(info->references[a->references[1]].flags, kRead | kWrite);
  EXPECT_EQ(info->references[a->references[2]].flags, kRead);
}

TEST(JsScope, RedeclarationsAreErrors) {
  // Each of these parses, so only the scope analysis rejects it: lexical and var clashes across
  // blocks, a parameter redeclared by let, a var matching a destructured catch name, and an export
  // of an undeclared name.
  for (const char* bad : {"let a; var a;", "{ let a; { var a; } }", "function f(a) { let a; }",
                          "try {} catch ([e]) { var e; }", "export { nope };"}) {
    auto ast = parse_module(bad);
    ASSERT_TRUE(ast) << bad;
    EXPECT_FALSE(analyze_scopes(*ast)) << bad;
  }
}

TEST(JsLimits, DeepestAdmittedInputFitsInOneMegabyte) {
  auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  std::vector<std::function<std::string(std::size_t)>> shapes = {
      [&](std::size_t n) { return repeat("(", n) + "a" + repeat(")", n); },
      [&](std::size_t n) { return "x = " + repeat("[", n) + repeat("]", n); },
      [&](std::size_t n) { return "x = " + repeat("{a:", n) + "1" + repeat("}", n); },
      [&](std::size_t n) { return "let " + repeat("[", n) + "a" + repeat("]", n) + " = b"; },
      [&](std::size_t n) { return repeat("!", n) + "a"; },
      [&](std::size_t n) { return repeat("a ? ", n) + "b" + repeat(" : c", n); },
      [&](std::size_t n) { return repeat("a ** ", n) + "a"; },
      [&](std::size_t n) { return "$component(({ scope }) => { scope.x = a" + repeat("+a", n) + " })"; },
      [&](std::size_t n) { return "$component(({ scope }) => { scope.x = a" + repeat(".b", n) + " })"; },
      [&](std::size_t n) { return repeat("$component(({ scope }) => { scope.a = () => {", n) + repeat("} })", n); },
      [&](std::size_t n) { return repeat("if (a) {", n) + repeat("}", n); },
      [&](std::size_t n) { return "x = " + repeat("class { m() { return ", n) + "1" + repeat("} }", n); },
      [&](std::size_t n) { return repeat("x => ", n) + "1"; },
      [&](std::size_t n) { return repeat("`${", n) + "a" + repeat("}`", n); },
      [&](std::size_t n) { return repeat("function f() {", n) + repeat("}", n); },
      [&](std::size_t n) { return "if (a) {" + repeat("} else if (b) { if (c) x; else if (d) {", n) + repeat("}", n + 1); },
      [&](std::size_t n) { return "x = " + repeat("a ? (b ? c : d) : ", n) + "e"; },
      [&](std::size_t n) { return std::string("/") + repeat("[", n) + repeat("]", n) + "/v"; },
  };
  for (auto& shape : shapes) {
    // The largest size the limits admit.
    std::size_t lo = 1, hi = 20000;
    ASSERT_TRUE(parse_module(shape(lo)));
    // Binary search: lo always holds a size that parses and hi one taken as failing, and the gap
    // halves until they are adjacent, so lo ends at the largest admitted size.
    while (lo + 1 < hi) {
      std::size_t mid = (lo + hi) / 2;
      (parse_module(shape(mid)) ? lo : hi) = mid;
    }
    std::string in = shape(lo);
    bool parsed = false, scoped = false;
    // The browser analyses' results are ignored; each call only has to finish on the small stack.
    on_small_stack([&] {
      auto ast = parse_module(in);
      parsed = static_cast<bool>(ast);
      if (ast) scoped = static_cast<bool>(analyze_scopes(*ast));
      (void)browser_analysis::analyze_component_script(in);
      (void)browser_analysis::collect_context_members(in);
      (void)browser_analysis::analyze_browser_expression(in, "statement");
    });
    EXPECT_TRUE(parsed && scoped) << in.substr(0, 40);
  }
}

TEST(JsLimits, TooDeepInputIsAnError) {
  // Input far past the limit fails with the nesting message instead of recursing.
  std::string deep(100000, '(');
  auto r = parse_module(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Maximum nesting depth exceeded");
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "f(";
  nested += "a";
  for (int i = 0; i < 100000; ++i) nested += ")";
  EXPECT_FALSE(parse_module(nested));
  // Member chains and + sums of the same length still parse, so they are not counted as nesting.
  std::string chain = "a";
  for (int i = 0; i < 100000; ++i) chain += ".b";
  EXPECT_TRUE(parse_module(chain));
  std::string sum = "a";
  for (int i = 0; i < 100000; ++i) sum += "+a";
  EXPECT_TRUE(parse_module(sum));
}

TEST(JsParser, EveryNodeSpanLiesInsideItsParentOnCharacterBoundaries) {
  const char* programs[] = {
      "import a, { b as c } from 'm'; export default class extends a { #p = 1; static { this.x = `é${c}`; } }",
      "const f = async ({ a = 1, ...r }, [b, , ...c]) => { for await (const x of y) { label: { break label; } } };",
      "x = a?.b?.[c]?.(d) ?? e; ({ a: { b } } = f); [g.h, ...i] = j; k **= 2; l ||= m;",
      "function* g() { yield* h(); } class K { get #v() { return 1; } set #v(x) {} m() { return #v in this; } }",
      "try { throw new Error('ü') } catch ({ message }) { switch (message) { case '': default: } } finally {}",
      "x = /[a-z]+/giu.test(`line\r\nnext ${ { o: 1 }.o }`) ? 0x1_0n : .5e-3; tag`\\unicode`;",
      "if (a) b; else if (c) { d } else if (e) if (f) g; else h; else { i }",
      "x = a ? b : c ? (d ? e : f) : g ? h = i : j => k; y = l ? { m } = n : o;",
  };
  for (const char* src : programs) {
    auto ast = parse_module(src);
    ASSERT_TRUE(ast) << src << ": " << ast.error().message;
    std::string_view s = ast->source;
    // Walks each node from id 1, checking that its span is ordered, lies inside the source and
    // lies within its parent's span.
    for (NodeId id = 1; id < ast->nodes.size(); ++id) {
      const Node& n = (*ast)[id];
      ASSERT_LE(n.start, n.end) << src;
      ASSERT_LE(n.end, s.size()) << src;
      // Both ends must fall on UTF-8 character boundaries, which the é and ü in the programs put
      // to the test.
      EXPECT_TRUE(utf8::is_boundary(s, n.start) && utf8::is_boundary(s, n.end)) << src;
      for_each_child(*ast, n, [&](NodeId c) {
        const Node& k = (*ast)[c];
        EXPECT_TRUE(n.start <= k.start && k.end <= n.end)
            << src << ": child " << static_cast<int>(k.kind) << " outside " << static_cast<int>(n.kind);
      });
    }
  }
}

namespace {

// Identifiers in the order the visitor reaches them, and every access link.
struct IdentifierOrder : Visitor<IdentifierOrder> {
  explicit IdentifierOrder(const Ast& tree) : Visitor(tree) {}
  std::vector<std::string_view> names;
  std::size_t links = 0;
  // Records identifiers in visit order; returning false for an ArrowFunction keeps the walk out of
  // its body.
  bool enter(NodeId, const Node& n) {
    if (n.kind == Kind::Identifier) names.push_back(n.text);
    return n.kind != Kind::ArrowFunction;  // skipping works
  }
  // Counts each access link the visitor reports.
  void access_link(NodeId) { ++links; }
};

// Reference order: plain recursion over for_each_child that skips arrow function bodies the same
// way enter does, so the visitor must match it name for name.
void naive_order(const Ast& ast, NodeId id, std::vector<std::string_view>& out) {
  const Node& n = ast[id];
  if (n.kind == Kind::Identifier) out.push_back(n.text);
  if (n.kind == Kind::ArrowFunction) return;
  for_each_child(ast, n, [&](NodeId c) { naive_order(ast, c, out); });
}

}  // namespace

// The sources mix calls, templates, optional chains, nested conditionals and else-if chains, and
// the visitor's order must still equal the recursive one.
TEST(JsVisitor, ReachesNodesInSourceOrderThroughEveryChain) {
  for (std::string_view src : {
           "a.b(c)[d]`${e}`?.f(g) + h * i - j; k ? l : m ? n : o;",
           "if (a) b; else if (c) d; else if (e) f; else g;",
           "x = p.q.r(s, t)(u); (v || w) && y; z = () => skipped; after",
       }) {
    auto ast = parse_module(src);
    ASSERT_TRUE(ast) << src;
    IdentifierOrder v(*ast);
    v.walk_items((*ast)[ast->root]);
    std::vector<std::string_view> expected;
    naive_order(*ast, ast->root, expected);
    EXPECT_EQ(v.names, expected) << src;
  }
}

TEST(JsVisitor, LongChainsNeedNoStack) {
  std::string access = "a", sum = "a", conditional;
  for (int i = 0; i < 100000; ++i) {
    access += ".b(c)";
    sum += " + a";
    conditional += "a ? a : ";
  }
  conditional += "a";
  std::string src = access + ";\n" + sum + ";\n" + conditional + ";";
  auto ast = parse_module(src);
  ASSERT_TRUE(ast);
  std::size_t names = 0, links = 0;
  // The visitor walks chains 100000 long on the 1 MB stack, so it must not recurse once per link.
  on_small_stack([&] {
    IdentifierOrder v(*ast);
    v.walk_items((*ast)[ast->root]);
    names = v.names.size();
    links = v.links;
  });
  // The terms count the leading a plus one c per .b(c) piece, the first a plus each added a of the
  // sum, two a per conditional link, and the final a; the .b member names add none.
  EXPECT_EQ(names, 1 + 100000 + 1 + 100000 + 2 * 100000 + 1);
  // Two links come from each .b(c) piece; the sum and the conditional add none.
  EXPECT_EQ(links, 2 * 100000);
}
