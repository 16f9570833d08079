/*
 * Tests how one Fluent catalog's messages are lowered into the text the run-time reads. Each
 * Project wraps a graph of exactly one catalog, fixed selected outputs and fixed parameter types,
 * and its lower() passes one message's pattern with those inputs to lower_catalog_text. The tests
 * check the rewritten text and the operations it records (kind, detail, generated and authored
 * spans). They also check the code and message of each refusal, where a diagnostic is located, and
 * that a lowered multi-line value, once parsed again, reads the same as the authored one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/fluent/parser.h"
#include "velmo_i18n/compiler/catalog.h"
#include "velmo_i18n/compiler/lowering.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

// Expected results of internal_message_id, internal_term_id and exact_key for the fixture catalog,
// compared literally, so any change to how these ids are derived must update them here.
constexpr std::string_view kGreetId = "velmo-a9167f9ee23a5cac6eeb";
constexpr std::string_view kGreetTitleId = "velmo-8ed69405434080e18a48";
constexpr std::string_view kBrandTermId = "velmo-term-5e2f484ab0bed4f21863";
constexpr std::string_view kExact0 = "exact-5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9";
constexpr std::string_view kExact15 = "exact-9f29a130438b81170b92a42650f9a94291ecad60bd47af2a3886e75f7f728725";

// One catalog "app/en.ftl" of package app, layer base, in which `greet`
// (and its attribute `title`) are selected from that same catalog.
struct Project {
  // Holds exactly one catalog, pushed by the constructor; pattern() and lower() always read
  // catalogs[0].
  ProjectGraph graph;
  // Only greet and greet.title may be referenced from lowered text; a reference to any other
  // public message, such as "other", is refused with I18N_INTERNAL_GRAPH.
  SelectedOutputs selected{{{"greet", std::nullopt}, {}}, {{"greet", "title"}, {}}};
  // Source types by variable name; a variable missing here, like $nope, is refused as an internal
  // contract error in plain use, and shows as type None inside NUMBER.
  ParameterTypes types{{"s", "str"}, {"x", "scalar"}, {"slot", "Slot"}, {"n", "int"}, {"d", "Decimal"},
                       {"t", "datetime"}};

  // `checked`: read as an authored catalog is read (with its bidi and
  // duplicate checks); otherwise only parsed, as text from elsewhere may be.
  explicit Project(std::string source, bool checked = true) {
    CheckedCatalog c;
    c.spec.path = "app/en.ftl";
    c.spec.package = "app";
    c.spec.layer = "base";
    c.spec.locale = "en";
    c.spec.source = std::move(source);
    if (checked) {
      // The checked path runs the authored-catalog checks; any failure throws, so the test aborts
      // with the parser's message.
      auto parsed = parse_catalog_source(c.spec.path, c.spec.source);
      if (!parsed) throw std::runtime_error(parsed.error().message);
      c.parsed = std::make_shared<const ParsedCatalog>(std::move(*parsed));
    } else {
      // The unchecked path uses the raw Fluent parser and fills the message map by hand, so bidi
      // controls reach lowering itself, as BidiControlsInUncheckedText needs.
      auto res = fluent::parse_resource(std::make_shared<const std::string>(c.spec.source));
      if (!res) throw std::runtime_error(res.error().message());
      ParsedCatalog parsed;
      parsed.resource = std::make_shared<const fluent::Resource>(std::move(*res));
      // Only messages go in the map, keyed by their id text; with duplicate ids emplace keeps the
      // first.
      for (const auto& m : parsed.resource->messages) parsed.messages.emplace(parsed.text(m.id), &m);
      c.parsed = std::make_shared<const ParsedCatalog>(std::move(parsed));
    }
    // Indexed only after `parsed` is set, since the index is built from the parsed catalog.
    c.spec.index = index_catalog_entries(*c.parsed);
    graph.catalogs.push_back(std::move(c));
  }

  // Throws std::out_of_range when no message has that id.
  const fluent::Pattern& pattern(std::string_view id) const { return *graph.catalogs[0].parsed->messages.at(std::string(id))->value; }

  // Lowers the message's value (no attribute) as locale "en", catalog index 0.
  Expected<LoweredPattern, I18nError> lower(std::string_view id = "m") const {
    OutputKey key{std::string(id), std::nullopt};
    LoweringInputs in{key, 0, "en", selected, graph, types};
    return lower_catalog_text(pattern(id), in);
  }
  // Success and failure both give one string, so a single EXPECT_EQ covers either outcome.
  std::string text(std::string_view id = "m") const {
    auto r = lower(id);
    return r ? r->text : "error: " + r.error().message;
  }
  // Gives "CODE: message" on refusal, and "ok: " plus the text if lowering unexpectedly succeeds,
  // so the failing assertion shows what came out.
  std::string error(std::string_view id = "m") const {
    auto r = lower(id);
    return r ? "ok: " + r->text : std::string(r.error().code) + ": " + r.error().message;
  }
};

// The message id depends on the locale as well as the key: the same key in "de" gives a different
// id.
TEST(Lowering, InternalIds) {
  Project p("greet = x\n");
  const CatalogSpec& c = p.graph.catalogs[0].spec;
  EXPECT_EQ(internal_message_id("en", {"greet", std::nullopt}, c), kGreetId);
  EXPECT_EQ(internal_message_id("en", {"greet", "title"}, c), kGreetTitleId);
  EXPECT_NE(internal_message_id("de", {"greet", std::nullopt}, c), kGreetId);
  EXPECT_EQ(internal_term_id("en", "brand", c), kBrandTermId);
  EXPECT_EQ(exact_key("0"), kExact0);
}

TEST(Lowering, ConstructsAndOperations) {
  Project p(
      "greet = hi\n    .title = T\n-brand = B\n"
      "plain = just text\n"
      "str = { $s } and { $x }\n"
      "slot = a { $slot }\n"
      "num = { NUMBER($n, profile: \"compact\") } { DATETIME($t, profile: \"short-1\") }\n"
      "refs = { greet } { greet.title } { greet } { -brand }\n"
      "lits = { \"a\\\"b\" } { 1.50 } { { $s } }\n");
  EXPECT_EQ(p.text("plain"), "just text");
  auto str = p.lower("str");
  ASSERT_TRUE(str);
  EXPECT_EQ(str->text, "{ VELMO_TEXT($s) } and { VELMO_TEXT($x) }");
  ASSERT_EQ(str->operations.size(), 2u);
  EXPECT_EQ(str->operations[0].kind, "scalar");
  EXPECT_EQ(str->operations[0].detail, "s");
  // "{ " is two bytes and "VELMO_TEXT($s)" fourteen, so the operation spans bytes 2 to 16 of the
  // lowered text.
  EXPECT_EQ(str->operations[0].generated_start, 2u);
  EXPECT_EQ(str->operations[0].generated_end, 16u);
  const std::string& src = p.graph.catalogs[0].spec.source;
  // Authored spans index the original catalog source, not the lowered text.
  EXPECT_EQ(src.substr(str->operations[1].authored_start,
                       str->operations[1].authored_end - str->operations[1].authored_start), "$x");
  EXPECT_EQ(p.text("slot"), "a { SLOT($slot) }");
  auto num = p.lower("num");
  ASSERT_TRUE(num);
  EXPECT_EQ(num->text, "{ NUMBER($n, profile: \"compact\") } { DATETIME($t, profile: \"short-1\") }");
  EXPECT_EQ(num->operations[0].kind, "number");
  EXPECT_EQ(num->operations[0].detail, "compact");
  EXPECT_EQ(num->operations[1].kind, "datetime");
  auto refs = p.lower("refs");
  ASSERT_TRUE(refs);
  // Each reference becomes an internal id; greet referenced twice gets the same id both times, and
  // the term gets its term id.
  EXPECT_EQ(refs->text, "{ " + std::string(kGreetId) + " } { " + std::string(kGreetTitleId) + " } { " +
                            std::string(kGreetId) + " } { " + std::string(kBrandTermId) + " }");
  ASSERT_EQ(refs->operations.size(), 4u);
  EXPECT_EQ(refs->operations[1].detail, "greet.title");
  EXPECT_EQ(refs->operations[2].detail, "greet");
  EXPECT_EQ(refs->operations[3].kind, "private-term");
  EXPECT_EQ(refs->operations[3].detail, "-brand");
  // Every reference operation's generated span begins with the internal id prefix.
  for (const auto& op : refs->operations)
    EXPECT_EQ(refs->text.substr(op.generated_start, op.generated_end - op.generated_start).rfind("velmo-", 0), 0u);
  auto lits = p.lower("lits");
  ASSERT_TRUE(lits);
  // String and number literals stay as authored; only the variable inside the nested placeable is
  // rewritten, so only one operation is recorded.
  EXPECT_EQ(lits->text, "{ \"a\\\"b\" } { 1.50 } { { VELMO_TEXT($s) } }");
  ASSERT_EQ(lits->operations.size(), 1u);
  // The fifteen bytes include the space before the closing brace of the inner placeable.
  EXPECT_EQ(lits->text.substr(lits->operations[0].generated_start, 15), "VELMO_TEXT($s) ");
}

// `source` is a whole catalog; only message m is lowered, so other entries serve as reference
// targets.
struct Refusal {
  const char* source;  // the message m
  const char* expected;
};
class LoweringRefusals : public testing::TestWithParam<Refusal> {};
// Each case compares the exact "CODE: message" string produced by Project::error.
TEST_P(LoweringRefusals, CodeAndMessage) { EXPECT_EQ(Project(GetParam().source).error(), GetParam().expected); }
// Lets gtest print the catalog source when a case fails, instead of raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.source; }

INSTANTIATE_TEST_SUITE_P(
    Lowering, LoweringRefusals,
    testing::Values(
        Refusal{"m = { $n }\n", "I18N_FORMAT_REQUIRED: $n has type int and must use NUMBER or DATETIME"},
        Refusal{"m = { $nope }\n", "I18N_INTERNAL_CONTRACT: no source type for $nope"},
        Refusal{"m = { PLURAL($n) }\n", "I18N_FUNCTION_UNSUPPORTED: authored function PLURAL is not supported"},
        Refusal{"m = { NUMBER(1, profile: \"p\") }\n", "I18N_FORMAT_OPERAND: NUMBER requires exactly one variable operand"},
        Refusal{"m = { NUMBER($s, profile: \"p\") }\n", "I18N_FORMAT_TYPE: NUMBER cannot format $s with type Some(\"str\")"},
        Refusal{"m = { NUMBER($q, profile: \"p\") }\n", "I18N_FORMAT_TYPE: NUMBER cannot format $q with type None"},
        Refusal{"m = { DATETIME($n, profile: \"p\") }\n", "I18N_FORMAT_TYPE: DATETIME cannot format $n with type Some(\"int\")"},
        Refusal{"m = { NUMBER($n) }\n", "I18N_FORMAT_PROFILE: NUMBER requires one literal profile and no other options"},
        Refusal{"m = { NUMBER($n, profile: \"p\", style: \"x\") }\n",
                "I18N_FORMAT_PROFILE: NUMBER requires one literal profile and no other options"},
        Refusal{"m = { NUMBER($n, style: \"p\") }\n", "I18N_FORMAT_PROFILE: NUMBER requires a literal profile"},
        Refusal{"m = { NUMBER($n, profile: 3) }\n", "I18N_FORMAT_PROFILE: NUMBER profile must be a string literal"},
        Refusal{"m = { NUMBER($n, profile: \"a b\") }\n", "I18N_FORMAT_PROFILE: invalid formatter profile \"a b\""},
        Refusal{"m = { other }\nother = o\n", "I18N_INTERNAL_GRAPH: linked graph omitted public reference \"other\""},
        Refusal{"m = { -t(x: 1) }\n-t = x\n",
                "I18N_PHASE0_SUBSET_EXPRESSION: term attributes and term arguments are outside this compiler slice"},
        Refusal{"m = { $s ->\n    [a] x\n    [a] y\n   *[b] z\n}\n",
                "I18N_SELECTOR_VARIANT_DUPLICATE: selector variant \"a\" is declared more than once"},
        Refusal{"m = { NUMBER($n, $d, type: \"ordinal\") ->\n   *[one] x\n}\n",
                "I18N_ORDINAL_SELECTOR: ordinal selector requires exactly one variable"},
        Refusal{"m = { NUMBER($n) ->\n   *[one] x\n}\n",
                "I18N_SELECTOR_UNSUPPORTED: NUMBER selector must use the literal option type: \"ordinal\""},
        Refusal{"m = { \"a\" ->\n   *[one] x\n}\n",
                "I18N_SELECTOR_UNSUPPORTED: selector must be a numeric variable or NUMBER($value, type: \"ordinal\")"},
        Refusal{"m = { $t ->\n   *[one] x\n}\n", "I18N_SELECTOR_TYPE: selector $t must have type int or Decimal"},
        Refusal{"m = { NUMBER($s, type: \"ordinal\") ->\n   *[one] x\n}\n",
                "I18N_SELECTOR_TYPE: selector $s must have type int or Decimal"},
        Refusal{"m = { $s ->\n    [1] x\n   *[b] z\n}\n",
                "I18N_STRING_SELECTOR_NUMBER_VARIANT: string selector $s cannot use numeric variants"},
        Refusal{"m = { $n ->\n    [01] x\n   *[other] z\n}\n",
                "I18N_EXACT_SELECTOR_VALUE: exact selector value \"01\" is not canonical numeric input"},
        Refusal{"m = { $n ->\n    [1] x\n    [1.0] y\n   *[other] z\n}\n",
                "I18N_EXACT_SELECTOR_DUPLICATE: exact selector value \"1\" is declared more than once"},
        Refusal{"m = { $n ->\n    [-0] x\n    [0] y\n   *[other] z\n}\n",
                "I18N_EXACT_SELECTOR_DUPLICATE: exact selector value \"0\" is declared more than once"},
        Refusal{"m = { $n ->\n    [male] x\n    [01] y\n   *[other] z\n}\n",
                "I18N_EXACT_SELECTOR_VALUE: exact selector value \"01\" is not canonical numeric input"},
        Refusal{"m = { $n ->\n    [male] x\n   *[other] z\n}\n",
                "I18N_SELECTOR_VARIANT: unsupported plural category \"male\""}));

// Checked parsing would refuse these before lowering, so both cases use unchecked text: a literal
// U+200E in the text, and the same character only after decoding a string-literal escape.
TEST(Lowering, BidiControlsInUncheckedText) {
  EXPECT_EQ(Project("m = a\u200Eb\n", false).error(),
            "I18N_BIDI_CONTROL_CATALOG: decoded catalog text contains a prohibited bidi-control character");
  EXPECT_EQ(Project("m = { \"\\u200E\" }\n", false).error(),
            "I18N_BIDI_CONTROL_CATALOG: decoded Fluent string contains a prohibited bidi-control character");
}

TEST(Lowering, RefusalIsLocatedWithTheMessageId) {
  auto r = Project("greet = hi\nm = x { NUMBER($n) }\n").lower();
  ASSERT_FALSE(r);
  EXPECT_EQ(diagnostic_json(r.error()),
            R"({"code":"I18N_FORMAT_PROFILE","message":"NUMBER requires one literal profile and no other options",)"
            R"("path":"app/en.ftl","start":19,"end":29,"line":2,"column":9,"message_id":"m","related":[]})");
}

TEST(Lowering, Selects) {
  Project p(
      "text = { $s ->\n    [a] A { $x }\n   *[b] B\n}\n"
      "card = { $n ->\n    [0] none\n    [1.50] one and a half\n    [one] one\n   *[other] { NUMBER($n, profile: \"p\") }\n}\n"
      "ord = { NUMBER($d, type: \"ordinal\") ->\n    [two] 2nd\n   *[other] nth\n}\n"
      "plain = { $n ->\n    [one] x\n   *[other] y\n}\n");
  // A lowered select puts four spaces before each variant, default included, and ends with " }"
  // after a newline.
  EXPECT_EQ(p.text("text"), "{ $s ->\n    [a] A { VELMO_TEXT($x) }\n    *[b] B\n }");
  auto card = p.lower("card");
  ASSERT_TRUE(card);
  // Numeric variant keys become exact keys, and the exact option lists canonical value:key pairs;
  // 1.50 is written as 1.5, matching the detail "0,1.5".
  std::string call = "VELMO_PLURAL($n, exact: \"0:" + std::string(kExact0) + ",1.5:" + std::string(kExact15) + "\")";
  EXPECT_EQ(card->text, "{ " + call + " ->\n    [" + std::string(kExact0) + "] none\n    [" + std::string(kExact15) +
                            "] one and a half\n    [one] one\n    *[other] { NUMBER($n, profile: \"p\") }\n }");
  ASSERT_EQ(card->operations.size(), 2u);
  EXPECT_EQ(card->operations[0].kind, "plural-selector");
  EXPECT_EQ(card->operations[0].detail, "0,1.5");
  EXPECT_EQ(card->text.substr(card->operations[0].generated_start,
                              card->operations[0].generated_end - card->operations[0].generated_start), call);
  EXPECT_EQ(card->operations[1].kind, "number");
  EXPECT_EQ(card->text.substr(card->operations[1].generated_start, 6), "NUMBER");
  auto ord = p.lower("ord");
  ASSERT_TRUE(ord);
  // An ordinal NUMBER selector becomes VELMO_PLURAL with mode "ordinal" and has no detail; its
  // authored span covers the whole NUMBER call.
  EXPECT_EQ(ord->text, "{ VELMO_PLURAL($d, mode: \"ordinal\") ->\n    [two] 2nd\n    *[other] nth\n }");
  EXPECT_EQ(ord->operations[0].kind, "ordinal-selector");
  EXPECT_EQ(ord->operations[0].detail, std::nullopt);
  const std::string& src = p.graph.catalogs[0].spec.source;
  EXPECT_EQ(src.substr(ord->operations[0].authored_start, ord->operations[0].authored_end - ord->operations[0].authored_start),
            "NUMBER($d, type: \"ordinal\")");
  // A numeric selector with only category variants gets no exact option.
  EXPECT_EQ(p.text("plain"), "{ VELMO_PLURAL($n) ->\n    [one] x\n    *[other] y\n }");
}

// The value of a parsed pattern as the run-time reads it: text, string
// literals as their raw text, every other placeable as "{}", and a select as
// its variants' values.
std::string flatten(const fluent::Resource& res, const fluent::Pattern& p) {
  // Recurses into each variant's value; a placeable other than a string literal counts only as
  // "{}", so rewritten function names and ids do not change the result.
  std::string out;
  for (const auto& el : p.elements) {
    if (el.is_text) {
      out += res.text(el.span);
      continue;
    }
    const fluent::Expression& e = *el.expression;
    if (e.is_select) {
      out += "{";
      for (const auto& v : e.variants) out += "[" + flatten(res, v.value) + "]";
      out += "}";
    } else if (e.inline_expression.kind == fluent::InlineKind::StringLiteral) {
      out += res.text(e.inline_expression.value);
    } else {
      out += "{}";
    }
  }
  return out;
}

class MultiLine : public testing::TestWithParam<const char*> {};

// Wraps the lowered text as message x, parses it again and compares its flattened value with the
// authored one, which checks that indentation, blank lines and line endings keep their meaning
// after lowering.
TEST_P(MultiLine, BundleLineReadsBackToTheAuthoredValue) {
  Project p(GetParam());
  auto lowered = p.lower();
  ASSERT_TRUE(lowered) << lowered.error().message;
  std::string line = "x = " + lowered->text + "\n";
  auto bundle = fluent::parse_resource(std::make_shared<const std::string>(line));
  ASSERT_TRUE(bundle) << bundle.error().message() << "\n" << line;
  ASSERT_EQ(bundle->messages.size(), 1u) << line;
  const fluent::Resource& authored = *p.graph.catalogs[0].parsed->resource;
  // The authored side is flattened with the catalog's own resource, whose spans refer to the
  // original source.
  EXPECT_EQ(flatten(*bundle, *bundle->messages[0].value), flatten(authored, p.pattern("m"))) << line;
}

// The cases cover blank lines inside a value, lines deeper or shallower than the first, CRLF
// endings, lines after a placeable, and multi-line variants with a trailing text.
INSTANTIATE_TEST_SUITE_P(
    Lowering, MultiLine,
    testing::Values("m =\n    Hello\n    world\n", "m =\n    Hello\n\n\n    world\n", "m =\n    first\n        second\n",
                    "m =\n        deep\n    shallow\n", "m = a\r\n  b\r\n\r\n   c\r\n",
                    "m =\n    { $s }\n      after a placeable\n", "m = x\n    { $s } y\n        z\n",
                    "m = { $n ->\n    [one] one\n        line two\n\n      three\n   *[other]\n        many\n          more\n    } tail\n      end\n",
                    "m = { $s ->\n   *[a]\n            deep first\n        then\n}\n"));

}  // namespace
