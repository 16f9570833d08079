// Fluent pattern resolution: a pattern of a parsed resource is formatted with
// a set of arguments into text, collecting the errors met on the way.
//
// The resolver knows no bundle: an Environment finds the messages, terms and
// functions a pattern refers to. Values stay texts wherever they can; number
// values come only from number literals (and from callers that pass them).
//
// Resolution is bounded. References recurse, so the depth of nested
// expressions (placeables, selectors, call arguments, references) is capped,
// and every call has a work budget of placeables resolved and bytes produced;
// a cyclic reference is an error of its own. Exceeding a bound ends the whole
// resolution with one error and incomplete text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fluent/ast.h"

namespace velmo::fluent {

// The isolation marks written around a placeable's text (U+2068, U+2069).
inline constexpr std::string_view kFsi = "\xE2\x81\xA8";
inline constexpr std::string_view kPdi = "\xE2\x81\xA9";

enum class ValueKind : uint8_t { String, Number, None, Error };

struct Value {
  ValueKind kind = ValueKind::None;
  std::string_view text;  // String: the text (borrowed; see resolve's lifetimes)
  double number = 0;      // Number
  // Number: fraction digits shown at least (those a literal writes).
  uint32_t fraction_digits = 0;

  static Value string(std::string_view s) noexcept { return {ValueKind::String, s, 0, 0}; }
  static Value of_number(double n, uint32_t digits = 0) noexcept { return {ValueKind::Number, {}, n, digits}; }
};

struct NamedValue {
  std::string_view name;
  Value value;
};

// The arguments of one function call: positional values in order, named ones
// in ascending byte order of their names (each name once).
struct CallArgs {
  std::span<const Value> positional;
  std::span<const NamedValue> named;

  // The named argument `name`, or nullptr.
  const Value* find(std::string_view name) const noexcept;
};

// The text every function takes from a value: a string's text; a number in
// plain decimal notation with the shortest digits that read back as the same
// double ("1", "1.5", "-0.25"; "NaN", "inf", "-inf"), its options ignored.
// Nothing for the other kinds. `scratch` holds a number's text.
bool value_text(const Value& v, std::string& scratch, std::string_view& out);

// A number as a placeable shows it: as value_text, then padded with zeros to
// at least `fraction_digits` digits after the point.
void append_number(std::string& out, double n, uint32_t fraction_digits);

// What a pattern can refer to.
class Environment {
 public:
  virtual ~Environment() = default;

  // A message or term (id without `-`) and the resource that holds it.
  struct Found {
    const Resource* resource = nullptr;
    const Message* message = nullptr;
    const Term* term = nullptr;
  };
  virtual Found message(std::string_view id) const = 0;
  virtual Found term(std::string_view id) const = 0;

  enum class Call : uint8_t { Done, Refused, Unknown };
  // Calls the function `name`. Done: the result string was appended to `out`;
  // Refused: the function returned the error value (nothing appended);
  // Unknown: there is no such function.
  virtual Call call(std::string_view name, const CallArgs& args, std::string& out) const = 0;

  // The plural category of a number value, matched against identifier keys
  // when a number selects; empty when the environment has no plural rules.
  virtual std::string_view plural_category(const Value& number) const { return {}; }
};

enum class ResolveErrorKind : uint8_t {
  UnknownVariable,    // name: the variable
  UnknownMessage,     // name: the id, with ".attribute" when one was asked for
  UnknownTerm,        // name: the id (with "-" and ".attribute")
  NoValue,            // name: the message id
  UnknownFunction,    // name: the function
  FunctionRefused,    // name: the function
  CyclicReference,    // name: the id referred to
  MissingDefault,     // no variant matched and none is the default
  TooDeep,            // expressions nested beyond kMaxFluentResolveDepth
  TooManyPlaceables,  // more than kMaxFluentResolvePlaceables placeables
  TooLong,            // more than kMaxFluentResolveBytes bytes produced
};

struct ResolveError {
  ResolveErrorKind kind = ResolveErrorKind::UnknownVariable;
  std::string name;
  // The error in the notation of format failures, e.g. "function NUMBER
  // refused its arguments" or "unknown variable $name".
  std::string text() const;
};

struct ResolveOptions {
  // Wraps each placeable of a pattern with more than one element in U+2068 and
  // U+2069 (references and string literals excepted).
  bool use_isolating = true;
};

// Formats `pattern` of `resource` with `args` (sorted by name, each name once;
// their texts must outlive the call) and appends the text to `out`. Errors are
// appended to `errors`; after a budget error `out` is incomplete.
void format_pattern(const Environment& env, const Resource& resource, const Pattern& pattern,
                    std::span<const NamedValue> args, const ResolveOptions& options, std::string& out,
                    std::vector<ResolveError>& errors);

// The errors as "[e1, e2]".
std::string error_list(const std::vector<ResolveError>& errors);

// The value of a string literal's raw text (escapes \\ \" \uXXXX \UXXXXXX
// decoded; code points outside Unicode scalar values become U+FFFD).
void append_unescaped(std::string& out, std::string_view raw);

}  // namespace velmo::fluent
