/*
 * Tests the compiler's reference-graph helpers against small Fluent catalogs written inline.
 * graph_of parses each catalog, indexes its entries and records package app as owner of its
 * messages. It calls index_definitions only after every catalog is in the graph. The tests cover
 * output-key order and display, pattern lookup and definition spans, the order in which pattern
 * walks report references and variables, owner-source output checks across precedence and locale,
 * and cycle detection in ReferencePath. Several assertions depend on exact byte offsets in the
 * fixture text, so editing a fixture string can shift the expected numbers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmo_i18n/compiler/catalog.h"
#include "velmo_i18n/compiler/reference_graph.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

// One catalog to build, with defaults for an English base-layer catalog of package app at
// precedence 0, so most fixtures give only path and source.
struct Cat {
  std::string path;
  std::string source;
  std::string package = "app";
  std::string locale = "en";
  std::string layer = "base";
  int32_t precedence = 0;
};

// Package app (source locale en) owns every message its catalogs define.
ProjectGraph graph_of(std::vector<Cat> cats) {
  ProjectGraph g;
  g.packages["app"] = PackageSpec{"app", "en", {}};
  for (Cat& c : cats) {
    CheckedCatalog checked;
    checked.spec.path = c.path;
    checked.spec.package = c.package;
    checked.spec.locale = c.locale;
    checked.spec.layer = c.layer;
    checked.spec.precedence = c.precedence;
    checked.spec.source = c.source;
    auto parsed = parse_catalog_source(c.path, c.source);
    // A fixture that does not parse throws, so the test fails at once instead of checking an empty
    // catalog.
    if (!parsed) throw std::runtime_error(parsed.error().message);
    checked.parsed = std::make_shared<const ParsedCatalog>(std::move(*parsed));
    // The entry index is built from the parsed catalog after it has been moved into shared
    // storage, so it reads the same object the graph keeps.
    checked.spec.index = index_catalog_entries(*checked.parsed);
    // Only catalogs of package app record owners; emplace keeps the first owner when several
    // catalogs define the same id.
    for (const auto& [id, m] : checked.parsed->messages)
      if (c.package == "app") g.owners.emplace(id, "app");
    g.catalogs.push_back(std::move(checked));
  }
  // Runs once, after the loop, so the definitions index sees every catalog rather than only those
  // added so far.
  index_definitions(g);
  return g;
}

// Builds an OutputKey from a message id and an optional attribute name.
OutputKey key(std::string m, std::optional<std::string> a = std::nullopt) { return {std::move(m), std::move(a)}; }

// Joins the display forms with single spaces; no keys gives the empty string.
std::string keys_text(const std::vector<OutputKey>& keys) {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out.push_back(' ');
    out += display_key(k);
  }
  return out;
}

TEST(ReferenceGraph, KeyOrderAndDisplay) {
  // A key with no attribute sorts before the same message with an attribute, and message ids are
  // compared before attributes, so "a" with attribute "b" sorts before "ab".
  EXPECT_LT(key("a"), key("a", "b"));
  EXPECT_LT(key("a", "b"), key("ab"));
  EXPECT_EQ(display_key(key("a", "b")), "a.b");
}

TEST(ReferenceGraph, PatternsAndDefinitionSpans) {
  // Message m has no value and defines .title twice; v is a plain message.
  ProjectGraph g = graph_of({{"a.ftl", "m =\n    .title = T\n    .title = U\nv = V\n"}});
  const CheckedCatalog& c = g.catalogs[0];
  // m has no value, so its bare key has no pattern.
  EXPECT_EQ(find_output_pattern(c, key("m")), nullptr);
  const fluent::Pattern* title = find_output_pattern(c, key("m", "title"));
  ASSERT_NE(title, nullptr);
  // Of the two .title attributes, the first one (T) is returned.
  EXPECT_EQ(c.parsed->text(title->elements[0].span), "T");
  EXPECT_EQ(find_output_pattern(c, key("m", "x")), nullptr);
  EXPECT_EQ(find_output_pattern(c, key("none")), nullptr);
  SourceSpan s = output_definition_span(c, key("m", "title"));
  EXPECT_EQ(c.spec.source.substr(s.start, s.end - s.start), "title");
  // "m =\n" takes 4 bytes and "    ." takes 5 more, so the attribute name starts at byte 9.
  EXPECT_EQ(s.start, 9u);
  s = output_definition_span(c, key("m", "x"));
  // For an attribute that m does not define, the span reported is bytes 0 to 1.
  EXPECT_EQ(std::make_pair(s.start, s.end), std::make_pair(std::size_t{0}, std::size_t{1}));
}

TEST(ReferenceGraph, WalkOrder) {
  // The fixture covers a select expression, a function call with positional and named arguments, a
  // term call with arguments, and a nested placeable.
  ProjectGraph g = graph_of({{"a.ftl",
                              "sel = { $n ->\n    [one] { other-msg } { $v }\n   *[other] { -brand }\n}\n"
                              "call = { FUNC(first-msg, second-msg.title, k: 1) } { -t(third-msg, $w, x: 1) } { x } { x }\n"
                              "nest = { { $deep } }\n"}});
  const CheckedCatalog& c = g.catalogs[0];
  const fluent::Resource& res = *c.parsed->resource;
  const fluent::Pattern& sel = *c.parsed->messages.at("sel")->value;
  const fluent::Pattern& call = *c.parsed->messages.at("call")->value;
  // Only message references count here: -brand is reported by the term walk, and the variables $n
  // and $v are not references at all.
  EXPECT_EQ(keys_text(collect_message_references(sel, res)), "other-msg");
  EXPECT_EQ(collect_term_references(sel, res), std::vector<std::string>{"brand"});
  // References come in source order, including positional arguments of function and term calls and
  // attribute references in message.attr form; the repeated x is kept twice.
  EXPECT_EQ(keys_text(collect_message_references(call, res)), "first-msg second-msg.title third-msg x x");
  // The term call -t is reported once; the named argument values in it are not references.
  EXPECT_EQ(collect_term_references(call, res), std::vector<std::string>{"t"});
  auto v = first_variable_use(sel, res, "v");
  ASSERT_TRUE(v);
  // The span leaves out the leading '$', so the test backs up one byte to show "$v".
  EXPECT_EQ(c.spec.source.substr(v->start - 1, v->end - v->start + 1), "$v");
  // A selector variable counts as a use.
  EXPECT_TRUE(first_variable_use(sel, res, "n"));
  EXPECT_TRUE(first_variable_use(call, res, "w"));
  // A variable inside a nested placeable is also found.
  EXPECT_TRUE(first_variable_use(*c.parsed->messages.at("nest")->value, res, "deep"));
  // $v is used only in sel, so call has no use of it.
  EXPECT_FALSE(first_variable_use(call, res, "v"));
}

// The one-walk first uses agree with first_variable_use asked name by name
// (a message: its value, then its attributes in order), and hold each
// variable once, in byte order of the names.
TEST(ReferenceGraph, FirstUsesOfEveryVariable) {
  ProjectGraph g = graph_of({{"a.ftl",
                              "sel = { $n ->\n    [one] { $b } { -t($a, x: 1) }\n   *[other] { $n } { $b }\n} { $b } { $Z }\n"
                              "call = { FUNC($c, $a, k: 1) } { -t($b, $d, x: 2) } { { $a } }\n"
                              "    .title = { $a } { $e }\n"
                              "    .alt = { $e } { $f ->\n       *[x] { $g } { $a }\n    }\n"
                              "attrs =\n    .one = { $y } { $x }\n    .two = { $x } { $w } { $y }\n"
                              "none = plain { -t } { msg }\n"}});
  const CheckedCatalog& c = g.catalogs[0];
  const fluent::Resource& res = *c.parsed->resource;
  // absent never occurs, so both ways of looking it up must report none for it.
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "n", "w", "x", "y", "Z", "absent"};
  // Renders a span as start:end, or none, so a mismatch prints readable values.
  auto text_of = [&](const std::optional<SourceSpan>& s) {
    return s ? std::to_string(s->start) + ":" + std::to_string(s->end) : std::string("none");
  };
  // Lists the names from uses.sorted, each followed by a space.
  auto names_of = [](const VariableUses& uses) {
    std::string out;
    for (const VariableUse& u : uses.sorted) out += std::string(u.name) + " ";
    return out;
  };
  for (const char* id : {"sel", "call", "attrs", "none"}) {
    const fluent::Message& m = *c.parsed->messages.at(id);
    std::vector<const fluent::Pattern*> patterns;
    // The value comes first and then each attribute in order, which is the order the one-walk
    // result is expected to follow.
    if (m.value) patterns.push_back(&*m.value);
    for (const fluent::Attribute& a : m.attributes) patterns.push_back(&a.value);
    VariableUses of_message = first_variable_uses(m, res);
    for (const std::string& name : names) {
      std::optional<SourceSpan> expected;
      // The first pattern that uses the name supplies the expected span; the loop stops there.
      for (std::size_t i = 0; !expected && i < patterns.size(); ++i) expected = first_variable_use(*patterns[i], res, name);
      EXPECT_EQ(text_of(of_message.find(name)), text_of(expected)) << id << " $" << name;
      // The per-pattern overload must also agree with first_variable_use on each pattern.
      for (const fluent::Pattern* p : patterns)
        EXPECT_EQ(text_of(first_variable_uses(*p, res).find(name)), text_of(first_variable_use(*p, res, name)))
            << id << " $" << name;
    }
  }
  // $Z sorts first because uppercase bytes come before lowercase ones; $a counts even though it
  // appears only inside term call arguments.
  EXPECT_EQ(names_of(first_variable_uses(*c.parsed->messages.at("sel"), res)), "Z a b n ");
  // $e, $f and $g come only from call's attributes, yet they appear in the message's result.
  EXPECT_EQ(names_of(first_variable_uses(*c.parsed->messages.at("call"), res)), "a b c d e f g ");
  EXPECT_EQ(names_of(first_variable_uses(*c.parsed->messages.at("attrs"), res)), "w x y ");
  // none holds a term and a message reference but no variables, so the result is empty.
  EXPECT_EQ(names_of(first_variable_uses(*c.parsed->messages.at("none"), res)), "");
  // In an attribute-only message, $x is first used in the first attribute.
  auto x = first_variable_uses(*c.parsed->messages.at("attrs"), res).find("x");
  ASSERT_TRUE(x);
  // The 12 bytes from the '$' run up to the ".two" line, which shows that the use found lies in
  // .one.
  EXPECT_EQ(c.spec.source.substr(x->start - 1, 12), "$x }\n    .tw");
}

TEST(ReferenceGraph, OwnerSourceOutputs) {
  // Two English catalogs with precedence 2 and 1, plus a German one with higher precedence 9.
  ProjectGraph g = graph_of({{"hi.ftl", "m = hi\n    .title = T\n", "app", "en", "base", 2},
                             {"lo.ftl", "m = lo\n    .title = t\n    .alt = a\n", "app", "en", "base", 1},
                             {"de.ftl", "m = de\n    .extra = e\n", "app", "de", "base", 9}});
  // The expected values 0 and 1 match the positions of hi.ftl and lo.ftl in g.catalogs: hi.ftl
  // supplies m and m.title, and only lo.ftl defines .alt.
  EXPECT_EQ(*check_owner_source_outputs(g, key("m")), 0u);
  EXPECT_EQ(*check_owner_source_outputs(g, key("m", "title")), 0u);
  EXPECT_EQ(*check_owner_source_outputs(g, key("m", "alt")), 1u);
  auto missing = check_owner_source_outputs(g, key("m", "extra"));
  // .extra exists only in the German catalog, which does not count toward the source-locale
  // outputs even at precedence 9.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "I18N_OWNER_SOURCE_OUTPUT_MISSING");
  EXPECT_EQ(missing.error().message, "owner source is missing output \"m.extra\"");
  EXPECT_FALSE(missing.error().path);
  // orphan has no entry in g.owners, so the error is about ownership, not about a missing output.
  auto orphan = check_owner_source_outputs(g, key("orphan", "title"));
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().code, "I18N_UNKNOWN_PUBLIC_MESSAGE");
  EXPECT_EQ(orphan.error().message, "message \"orphan\" has no defining package");
}

TEST(ReferenceGraph, PathCycles) {
  ReferencePath path;
  // Each enter pushes a node onto the path unless that node is already on it.
  ASSERT_TRUE(path.enter(ReferenceNode::of_output(key("a"))));
  ASSERT_TRUE(path.enter(ReferenceNode::of_output(key("a", "x"))));
  ASSERT_TRUE(path.enter(ReferenceNode::of_term("a", 0)));  // a term never equals an output
  ASSERT_TRUE(path.enter(ReferenceNode::of_term("t", 1)));
  ASSERT_TRUE(path.enter(ReferenceNode::of_term("t", 2)));  // another catalog's term
  // Term t with catalog number 1 is already on the path, so entering it again is a cycle.
  auto term = path.enter(ReferenceNode::of_term("t", 1));
  ASSERT_FALSE(term);
  EXPECT_EQ(term.error().code, "I18N_REFERENCE_CYCLE");
  // The error message shows the term with its '-' prefix.
  EXPECT_EQ(term.error().message, "message/term reference cycle reaches \"-t\"");
  auto output = path.enter(ReferenceNode::of_output(key("a")));
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().message, "public reference cycle reaches \"a\"");
  // Failed enters leave the path unchanged, so the five successful nodes remain.
  EXPECT_EQ(path.nodes().size(), 5u);
  // leave pops the last node (term t, 2), so entering it again succeeds.
  path.leave();
  EXPECT_TRUE(path.enter(ReferenceNode::of_term("t", 2)));
}

}  // namespace
