/*
 * Drives format_pattern against a TestEnv that holds one parsed resource. TestEnv finds messages
 * and terms by a linear scan over their ids, runs a few built-in test functions and uses a two-way
 * plural rule. run looks up a message, formats its value with named arguments and an isolation
 * flag, and turns each ResolveError into its text so tests can compare output and errors together.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fluent/parser.h"
#include "platform/fluent/resolver.h"
#include "platform/limits.h"

using namespace velmo;
using namespace velmo::fluent;

namespace {

// One resource; UPPER(x) upper-cases ASCII, NOPE() always refuses, and
// numbers select "one" for 1 and "other" otherwise.
class TestEnv final : public Environment {
 public:
  explicit TestEnv(const std::string& text) {
    auto r = parse_resource(std::make_shared<const std::string>(text));
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message());
    res = std::make_unique<Resource>(std::move(r).value());
  }
  // An empty Found means the id is unknown. A hit carries the resource, so spans in the message
  // can be read back.
  Found message(std::string_view id) const override {
    for (const Message& m : res->messages)
      if (res->text(m.id) == id) return {res.get(), &m, nullptr};
    return {};
  }
  Found term(std::string_view id) const override {
    for (const Term& t : res->terms)
      if (res->text(t.id) == id) return {res.get(), nullptr, &t};
    return {};
  }
  // Writes its result into out and reports Done, Refused or Unknown, which the resolver shows as
  // "NAME()" plus an error.
  Call call(std::string_view name, const CallArgs& args, std::string& out) const override {
    if (name == "NOPE") return Call::Refused;
    if (name == "ARGS") {
      // Positional texts, then name=text pairs as received.
      std::string scratch;
      // value_text fails for error values, and "?" stands in for those.
      for (const Value& v : args.positional) {
        std::string_view t;
        out += value_text(v, scratch, t) ? std::string(t) : std::string("?");
        out += ";";
      }
      // CallArguments passes "z: 2, a: \"A\"" yet expects "a=A;z=2;", so named arguments reach the
      // function sorted by name.
      for (const NamedValue& n : args.named) {
        std::string_view t;
        value_text(n.value, scratch, t);
        out += std::string(n.name) + "=" + std::string(t) + ";";
      }
      return Call::Done;
    }
    if (name != "UPPER") return Call::Unknown;
    std::string scratch;
    std::string_view t;
    if (args.positional.empty() || !value_text(args.positional[0], scratch, t)) return Call::Refused;
    // Subtracting 32 maps only ASCII a..z to A..Z, and every other byte, UTF-8 included, passes
    // through unchanged.
    for (char c : t) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    return Call::Done;
  }
  // An exact comparison: 1.0 is "one", while 1.5 and 2 are "other".
  std::string_view plural_category(const Value& v) const override { return v.number == 1 ? "one" : "other"; }

  std::unique_ptr<Resource> res;
};

struct Result {
  std::string text;
  std::vector<std::string> errors;
};

Result run(const TestEnv& env, std::string_view id, std::vector<NamedValue> args = {}, bool isolating = false) {
  Result r;
  std::vector<ResolveError> errors;
  Environment::Found f = env.message(id);
  EXPECT_TRUE(f.message && f.message->value) << id;
  // ResolveOptions takes the isolation flag, and errors are gathered rather than stopping output.
  format_pattern(env, *f.resource, *f.message->value, args, ResolveOptions{isolating}, r.text, errors);
  for (const ResolveError& e : errors) r.errors.push_back(e.text());
  return r;
}

using Errors = std::vector<std::string>;

}  // namespace

TEST(FluentResolver, TextReferencesAndLiterals) {
  TestEnv env(
      "a = Hello, { $name }!\n"
      "b = { a } and { -brand }\n"
      "-brand = Velmo { $name }\n"
      "c = {\"q\\\"\\\\\\u00e9\\U01F600\\uD800\"} { 1.50 } { -0 } { 12 } { 0.1 }\n"
      "d = { -brand(name: \"x\") } { m.attr }\n"
      "m = v\n"
      "  .attr = The attribute\n"
      "e = multi\n"
      "    line\n"
      "\n"
      "      indented\n");
  std::vector<NamedValue> args{{"name", Value::string("Ann")}};
  EXPECT_EQ(run(env, "a", args).text, "Hello, Ann!");
  // A term sees only its own arguments, and a missing one there is no error.
  Result b = run(env, "b", args);
  EXPECT_EQ(b.text, "Hello, Ann! and Velmo {$name}");
  EXPECT_TRUE(b.errors.empty());
  EXPECT_EQ(run(env, "c").text, "q\"\\\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD 1.50 -0 12 0.1");
  EXPECT_EQ(run(env, "d").text, "Velmo x The attribute");
  EXPECT_EQ(run(env, "e").text, "multi\nline\n\n  indented");
}

TEST(FluentResolver, Isolation) {
  TestEnv env("a = Hi { $x } { m } {\"s\"} { 5 }\nm = M\nb = { $x }\n");
  std::vector<NamedValue> args{{"x", Value::string("X")}};
  // U+2068 and U+2069 wrap variables and numbers, while message references and string literals
  // stay bare.
  EXPECT_EQ(run(env, "a", args, true).text, "Hi \xE2\x81\xA8X\xE2\x81\xA9 M s \xE2\x81\xA8" "5\xE2\x81\xA9");
  EXPECT_EQ(run(env, "b", args, true).text, "X");  // a lone placeable is not isolated
  EXPECT_EQ(run(env, "a", args, false).text, "Hi X M s 5");
}

TEST(FluentResolver, Selection) {
  TestEnv env(
      "a = { $s ->\n  [x] ex\n  [1] one-key\n *[other] default\n}\n"
      "b = { 1 ->\n  [one] one\n *[other] other\n}\n"
      "c = { 2.0 ->\n  [2] two\n *[other] other\n}\n"
      "d = { NOPE() ->\n  [x] ex\n *[other] default\n}\n"
      "e = { $missing ->\n  [x] ex\n *[other] default\n}\n"
      "f = { UPPER($s) ->\n  [X] upper\n *[other] default\n}\n");
  EXPECT_EQ(run(env, "a", {{"s", Value::string("x")}}).text, "ex");
  // A string never matches a number key.
  EXPECT_EQ(run(env, "a", {{"s", Value::string("1")}}).text, "default");
  // The number 1 picks "[one]" through plural_category, and for "c", 2.0 matches the number key
  // [2].
  EXPECT_EQ(run(env, "b").text, "one");
  EXPECT_EQ(run(env, "c").text, "two");
  // A refused selector quietly takes the default; a missing variable is an error.
  Result d = run(env, "d");
  EXPECT_EQ(d.text, "default");
  EXPECT_TRUE(d.errors.empty());
  EXPECT_EQ(run(env, "e").errors, Errors{"unknown variable $missing"});
  // A function result acts as a string selector, so "X" matches "[X]".
  EXPECT_EQ(run(env, "f", {{"s", Value::string("x")}}).text, "upper");
}

TEST(FluentResolver, CallArguments) {
  TestEnv env("a = { ARGS($x, \"lit\\u0041\", 1.50, m, UPPER(\"q\"), z: 2, a: \"A\") }\nm = M { $x }\n");
  // 1.50 passed as an argument prints as 1.5, unlike a literal shown in a pattern. The reference m
  // is resolved with the caller's $x, giving "M X".
  EXPECT_EQ(run(env, "a", {{"x", Value::string("X")}}).text, "X;litA;1.5;M X;Q;a=A;z=2;");
}

TEST(FluentResolver, ErrorsAndTheirTexts) {
  TestEnv env(
      "a = { $nope } { nomsg } { -noterm } { m.noattr } { attrs } { NOPE() } { NONE() } { UPPER() }\n"
      "m = v\n"
      "attrs =\n  .x = y\n"
      "cyc = { cyc2 }\ncyc2 = { cyc }\n");
  Result a = run(env, "a");
  // Failed references show as their source in braces and failed calls as "NAME()", with one error
  // each in pattern order. "m.noattr" is reported as an unknown message.
  EXPECT_EQ(a.text, "{$nope} {nomsg} {-noterm} {m.noattr} {attrs} NOPE() NONE() UPPER()");
  EXPECT_EQ(a.errors, (Errors{"unknown variable $nope", "unknown message nomsg", "unknown term -noterm",
                              "unknown message m.noattr", "message attrs has no value",
                              "function NOPE refused its arguments", "unknown function NONE",
                              "function UPPER refused its arguments"}));
  Result c = run(env, "cyc");
  EXPECT_EQ(c.text, "{???}");
  EXPECT_EQ(c.errors, Errors{"cyclic reference to cyc"});
}

namespace {
// Builds m0..m(levels-1), each referencing the next, with m(levels) = end. With doubling, each
// level references the next twice, so the last message is reached 2^levels times.
std::string chain(std::size_t levels, bool doubling) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) {
    std::string next = std::to_string(i + 1);
    text.append("m").append(std::to_string(i)).append(" = { m").append(next).append(" }");
    if (doubling) text.append(" { m").append(next).append(" }");
    text.append("\n");
  }
  text.append("m").append(std::to_string(levels)).append(" = end\n");
  return text;
}
}  // namespace

TEST(FluentResolver, DeepChainsStopWithOneError) {
  TestEnv short_chain(chain(40, false));
  EXPECT_EQ(run(short_chain, "m0").text, "end");
  // 100000 levels pass the depth limit of 600, and resolution stops with one error rather than one
  // per level.
  TestEnv long_chain(chain(100000, false));
  Result deep = run(long_chain, "m0");
  EXPECT_EQ(deep.errors, Errors{"references nested more than 600 levels deep"});
  TestEnv doubling(chain(40, true));
  // 40 levels stay under the depth limit, but 2^40 leaves would pass the limit of 10000
  // placeables.
  Result wide = run(doubling, "m0");
  EXPECT_EQ(wide.errors, Errors{"more than 10000 placeables resolved"});
  TestEnv doubling_deep(chain(100000, true));
  // Both limits could trip here, yet only one error is reported.
  EXPECT_EQ(run(doubling_deep, "m0").errors.size(), 1u);
}

TEST(FluentResolver, OutputBudget) {
  // 16 levels of doubling over a 4 KiB text: 256 MiB if unbounded.
  std::string text = chain(16, true);
  // Replacing "end" with 4096 bytes means 4096 leaves fill 16777216 bytes after about 8200
  // placeables, so the byte limit trips before the placeable limit.
  text.replace(text.rfind("end"), 3, std::string(4096, 'x'));
  TestEnv env(text);
  Result r = run(env, "m0");
  EXPECT_EQ(r.errors, Errors{"more than 16777216 bytes produced"});
  EXPECT_LE(r.text.size(), limits::kMaxFluentResolveBytes);
}

TEST(FluentResolver, NumberTexts) {
  std::string s;
  std::string_view t;
  auto text = [&](double n) {
    // Numbers print in their shortest form: 0.1, not a long binary expansion, and 1e21 written out
    // in full. NaN and -inf appear as words.
    EXPECT_TRUE(value_text(Value::of_number(n, 3), s, t));
    return std::string(t);
  };
  EXPECT_EQ(text(1.0), "1");
  EXPECT_EQ(text(1.5), "1.5");
  EXPECT_EQ(text(0.1), "0.1");
  EXPECT_EQ(text(-0.25), "-0.25");
  EXPECT_EQ(text(1e21), "1000000000000000000000");
  EXPECT_EQ(text(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(text(-std::numeric_limits<double>::infinity()), "-inf");
  // An error value has no text.
  EXPECT_FALSE(value_text(Value{ValueKind::Error}, s, t));
  std::string shown;
  // append_number prints a fixed number of fraction digits, so 1.0 with 2 gives "1.00".
  append_number(shown, 1.0, 2);
  EXPECT_EQ(shown, "1.00");
}
