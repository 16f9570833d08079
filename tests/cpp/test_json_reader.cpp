/*
 * Tests json::Reader, which reads a JSON text and reports errors with a line and column, and the
 * record helpers built on it. read_record reads a struct described by a RecordShape in object or
 * array form, calling back with each field's index so the caller decodes that field. read_enum
 * reads a variant given as a string or a one-key object. The helpers read a value, call finish so
 * trailing input fails, and the tests compare error().text() with the exact message.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/record.h"

using namespace velmo;

namespace {

// The error text of reading one value of any kind, or "" when it reads.
std::string any_value(std::string_view text) {
  json::Reader r(text);
  // finish must also succeed, so any text after the value is an error.
  if (r.skip_value() && r.finish()) return "";
  return r.error().text();
}

// A record of three members, the last one optional.
struct Unit {
  std::string artifact_json;
  std::string layer;
  int32_t precedence = 7;
};
// precedence is marked false, which makes it optional, so an object without it keeps the default
// 7.
constexpr json::Field kUnitFields[] = {{"artifact_json"}, {"layer"}, {"precedence", false}};
// LinkUnitInput is the name printed in length and type errors.
constexpr json::RecordShape kUnitShape{"LinkUnitInput", kUnitFields};

bool read_unit(json::Reader& r, Unit& u) {
  // The index follows kUnitFields order in both object and array form; a false return from a field
  // read makes read_unit fail with that field's error.
  return json::read_record(r, kUnitShape, [&](json::Reader& rr, std::size_t i) {
    switch (i) {
      case 0: return rr.read_string(u.artifact_json);
      case 1: return rr.read_string(u.layer);
      // "i32" is the type name shown in range errors.
      default: return rr.read_i32(u.precedence, "i32");
    }
  });
}

// Reads one Unit and returns "" on success, or the error text.
std::string unit_error(std::string_view text) {
  json::Reader r(text);
  Unit u;
  if (read_unit(r, u) && r.finish()) return "";
  return r.error().text();
}

constexpr std::array<std::string_view, 3> kPolicies = {"ignore", "warning", "error"};

// Returns the matched variant's name, or the error text.
std::string policy(std::string_view text) {
  json::Reader r(text);
  // 99 is only a start value; kPolicies[i] is read only after success.
  std::size_t i = 99;
  if (json::read_enum(r, kPolicies, i) && r.finish()) return std::string(kPolicies[i]);
  return r.error().text();
}

}  // namespace

TEST(JsonReader, SyntaxErrorsWithLineAndColumn) {
  struct Case {
    std::string_view text, error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"fals3", "expected ident at line 1 column 5"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"-", "invalid number at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1]\n\n  ]", "trailing characters at line 3 column 3"},
  };
  // Incomplete literals and numbers such as nul, tru, 1. and 1e report end of input, while a wrong
  // byte such as the x in nulx is reported at its own column.
  for (const Case& c : cases) EXPECT_EQ(any_value(c.text), c.error) << c.text;
}

TEST(JsonReader, AcceptsValidDocuments) {
  // Duplicate keys, 1e-400 and 18446744073709551616, one past the u64 range, are all accepted when
  // the value is only skipped.
  for (std::string_view text :
       {"null", " true ", "false", "0", "-0", "1.5e-3", "1E+2", "1e-400", "0.0000", "18446744073709551616",
        "\"\\u00e9\\ud83d\\ude00\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "[]", "{}", "[[],{}]",
        "{\"a\":[1,{\"b\":null}],\"a\":2}", "\"\xc3\xa9\xe2\x80\xae\""})
    EXPECT_EQ(any_value(text), "") << text;
}

TEST(JsonReader, DecodesStrings) {
  json::Reader r("\"a\\u00e9\\ud83d\\ude00\\n\xe2\x82\xac\"");
  std::string s;
  ASSERT_TRUE(r.read_string(s));
  EXPECT_EQ(s, "a\xc3\xa9\xf0\x9f\x98\x80\n\xe2\x82\xac");
}

TEST(JsonReader, DepthLimitAt128thLevel) {
  // 127 nested arrays read; the 128th opening bracket fails at column 128.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(any_value(ok), "");
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(any_value(deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Each {"a": prefix is 5 bytes, so the 128th { sits at column 127 × 5 + 1 = 636.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(any_value(objects), "recursion limit exceeded at line 1 column 636");
  // Far deeper input fails the same way without using stack.
  EXPECT_EQ(any_value(std::string(1000000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, ValueDescriptionsInTypeErrors) {
  struct Case {
    std::string_view text, error;
  };
  // Reads a u32 and returns its digits, or the error text.
  auto u32 = [](std::string_view text) {
    json::Reader r(text);
    uint32_t v = 0;
    if (r.read_u32(v) && r.finish()) return std::to_string(v);
    return r.error().text();
  };
  // Integers outside u32 are invalid values; -0, fractions, exponents and numbers past u64 are
  // floating point and shown as such, 1e3 as 1000.0 and 2^64 rounded to 18446744073709552000.0.
  const Case cases[] = {
      {"4294967295", "4294967295"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
      {"1e3", "invalid type: floating point `1000.0`, expected u32 at line 1 column 3"},
      {"-0", "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
      {"1.5e-7", "invalid type: floating point `0.00000015`, expected u32 at line 1 column 6"},
      {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 20"},
      {"\"1\"", "invalid type: string \"1\", expected u32 at line 1 column 3"},
      {"\"a\\\"\\n\"", "invalid type: string \"a\\\"\\n\", expected u32 at line 1 column 7"},
      {"null", "invalid type: null, expected u32 at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected u32 at line 1 column 4"},
      {" [1]", "invalid type: sequence, expected u32 at line 1 column 1"},
      {"{}", "invalid type: map, expected u32 at line 1 column 0"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"?", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(u32(c.text), c.error) << c.text;

  auto i32 = [](std::string_view text) {
    json::Reader r(text);
    int32_t v = 0;
    if (r.read_i32(v) && r.finish()) return std::to_string(v);
    return r.error().text();
  };
  // Both ends of the i32 range are checked: -2147483648 reads, while 2147483648 and -2147483649
  // are rejected.
  EXPECT_EQ(i32("-2147483648"), "-2147483648");
  EXPECT_EQ(i32("2147483648"), "invalid value: integer `2147483648`, expected i32 at line 1 column 10");
  EXPECT_EQ(i32("-2147483649"), "invalid value: integer `-2147483649`, expected i32 at line 1 column 11");
}

TEST(JsonRecord, ObjectAndArrayForms) {
  // The object form takes keys in any order.
  json::Reader r("{\"layer\":\"app\",\"artifact_json\":\"{}\"}");
  Unit u;
  ASSERT_TRUE(read_unit(r, u) && r.finish()) << r.error().text();
  EXPECT_EQ(u.layer, "app");
  EXPECT_EQ(u.artifact_json, "{}");
  EXPECT_EQ(u.precedence, 7);  // the default stays

  // The array form is positional, and two elements leave precedence at its default.
  json::Reader a("[\"x\", \"y\", -3]");
  Unit v;
  ASSERT_TRUE(read_unit(a, v) && a.finish());
  EXPECT_EQ(v.precedence, -3);
  json::Reader b("[\"x\",\"y\"]");
  Unit w;
  ASSERT_TRUE(read_unit(b, w) && b.finish());
  EXPECT_EQ(w.precedence, 7);
}

TEST(JsonRecord, FieldErrors) {
  struct Case {
    std::string_view text, error;
  };
  // Missing fields are reported at the closing brace, in declaration order; a one-element array
  // fails on length while two elements pass; a fourth element is trailing characters at its own
  // column.
  const Case cases[] = {
      {"{}", "missing field `artifact_json` at line 1 column 2"},
      {"{\"artifact_json\":\"\"}", "missing field `layer` at line 1 column 20"},
      {"{\"artifact_json\":\"\",\"artifact_json\":\"\"}", "duplicate field `artifact_json` at line 1 column 35"},
      {"{\"bogus\" : 1}",
       "unknown field `bogus`, expected one of `artifact_json`, `layer`, `precedence` at line 1 column 9"},
      {"[\"x\"]", "invalid length 1, expected struct LinkUnitInput with 3 elements at line 1 column 5"},
      {"[]", "invalid length 0, expected struct LinkUnitInput with 3 elements at line 1 column 2"},
      {"[\"x\",\"y\",1,2]", "trailing characters at line 1 column 12"},
      {"[\"x\",\"y\",1,]", "trailing comma at line 1 column 12"},
      {"\"x\"", "invalid type: string \"x\", expected struct LinkUnitInput at line 1 column 3"},
      {"null", "invalid type: null, expected struct LinkUnitInput at line 1 column 4"},
      {"{\"layer\":1}", "invalid type: integer `1`, expected a string at line 1 column 10"},
      {"{\"artifact_json\":[]}", "invalid type: sequence, expected a string at line 1 column 17"},
      {"{\"artifact_json\":\"\",\"layer\":\"\",\"precedence\":2147483648}",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 54"},
  };
  for (const Case& c : cases) EXPECT_EQ(unit_error(c.text), c.error) << c.text;
}

TEST(JsonRecord, UnknownFieldsMayBeAllowed) {
  static constexpr json::Field fields[] = {{"a"}};
  // The third argument allows unknown keys, whose values, nested ones too, are skipped and never
  // reach the callback.
  const json::RecordShape shape{"Node", fields, true};
  json::Reader r("{\"x\":[1,{\"y\":2}],\"a\":\"v\",\"z\":null}");
  std::string a;
  ASSERT_TRUE(json::read_record(r, shape, [&](json::Reader& rr, std::size_t) { return rr.read_string(a); }) &&
              r.finish());
  EXPECT_EQ(a, "v");
}

TEST(JsonRecord, Enumerations) {
  struct Case {
    std::string_view text, result;
  };
  // A variant is a string or a one-key object whose value is null; other values, extra keys, a
  // wrong-case name and an empty object all fail.
  const Case cases[] = {
      {"\"warning\"", "warning"},
      {"{\"error\":null}", "error"},
      {" { \"ignore\" : null } ", "ignore"},
      {"\"Warning\"", "unknown variant `Warning`, expected one of `ignore`, `warning`, `error` at line 1 column 9"},
      {"null", "expected value at line 1 column 1"},
      {"3", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"error\":1}", "invalid type: integer `1`, expected unit at line 1 column 10"},
      {"{\"error\":null,\"x\":null}", "expected value at line 1 column 13"},
      {"{\"error\":null", "EOF while parsing an object at line 1 column 13"},
      {"{\"nope\":null}", "unknown variant `nope`, expected one of `ignore`, `warning`, `error` at line 1 column 7"},
      {"{}", "expected value at line 1 column 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(policy(c.text), c.result) << c.text;
}

TEST(JsonRecord, OneOfTexts) {
  constexpr std::string_view one[] = {"a"};
  constexpr std::string_view two[] = {"a", "b"};
  // one_of writes a lone name bare, joins two with or, and lists three or more after "one of" with
  // commas.
  EXPECT_EQ(json::one_of(one), "`a`");
  EXPECT_EQ(json::one_of(two), "`a` or `b`");
  EXPECT_EQ(json::one_of(kPolicies), "one of `ignore`, `warning`, `error`");
}
