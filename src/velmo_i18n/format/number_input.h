// Number input: what a user types into a form, read with the locale's own
// separators, sign affixes and digits. The reader never raises for the text:
// it answers with a state and an issue name, so a form can tell "still
// typing" from "wrong" on every keystroke. Only what our formatter writes is
// accepted; nothing here leans on a lenient library parser.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/writer.h"
#include "velmo_i18n/format/symbols.h"

namespace velmo::i18n {

// The state of every parse result; `Ambiguous` only comes from the temporal parsers.
enum class ParseState : uint8_t { Valid = 0, Incomplete = 1, Invalid = 2, Ambiguous = 3 };
std::string_view parse_state_text(ParseState state);

// The issue names of number input, in one table.
namespace parse_issue {
inline constexpr std::string_view kEmpty = "empty";
inline constexpr std::string_view kWhitespace = "whitespace";
inline constexpr std::string_view kSignWithoutDigits = "sign_without_digits";
inline constexpr std::string_view kMultipleDecimalSeparators = "multiple_decimal_separators";
inline constexpr std::string_view kMissingIntegerDigits = "missing_integer_digits";
inline constexpr std::string_view kMissingFractionDigits = "missing_fraction_digits";
inline constexpr std::string_view kEmptyGroup = "empty_group";
inline constexpr std::string_view kUnfinishedGroup = "unfinished_group";
inline constexpr std::string_view kGroupingNotAllowed = "grouping_not_allowed";
inline constexpr std::string_view kWrongPrimaryGroup = "wrong_primary_group";
inline constexpr std::string_view kWrongSecondaryGroup = "wrong_secondary_group";
inline constexpr std::string_view kWrongLeadingGroup = "wrong_leading_group";
inline constexpr std::string_view kForeignOrInvalidDigit = "foreign_or_invalid_digit";
inline constexpr std::string_view kGroupingInFraction = "grouping_in_fraction";
inline constexpr std::string_view kNumberOutOfRange = "number_out_of_range";
inline constexpr std::string_view kMultipleExponents = "multiple_exponents";
inline constexpr std::string_view kMissingExponentDigits = "missing_exponent_digits";
inline constexpr std::string_view kForeignOrInvalidExponentDigit = "foreign_or_invalid_exponent_digit";
inline constexpr std::string_view kExponentOutOfRange = "exponent_out_of_range";
inline constexpr std::string_view kBidiControl = "bidi_control";
inline constexpr std::string_view kMissingPercentAffix = "missing_percent_affix";
inline constexpr std::string_view kWrongPercentAffix = "wrong_percent_affix";
}  // namespace parse_issue

// One number parse: a value exactly when valid, an issue exactly when not.
struct NumberParseResult {
  ParseState state = ParseState::Valid;
  std::optional<std::string> value;  // ASCII decimal text, as typed (not normalised)
  std::string_view issue;            // one of parse_issue, empty when valid

  static NumberParseResult valid(std::string value) { return {ParseState::Valid, std::move(value), {}}; }
  static NumberParseResult incomplete(std::string_view issue) { return {ParseState::Incomplete, std::nullopt, issue}; }
  static NumberParseResult invalid(std::string_view issue) { return {ParseState::Invalid, std::nullopt, issue}; }
};

// Reads `text` (valid UTF-8) as a number of the locale. Where the grouping
// separator or a sign affix holds U+0020, U+00A0 or U+202F, any of the
// three typed in its place matches; every other character matches exactly.
NumberParseResult parse_localized_number(const NumberSymbols& symbols, std::string_view text);

// The same with an optional exponent ("1.5e3" -> "1500"): the reading of a
// number profile whose input notation allows scientific notation.
NumberParseResult apply_scientific_exponent(const NumberSymbols& symbols, std::string_view text);

// `text` without U+200E, U+200F and U+061C; every other character kept in order.
std::string strip_bidi_marks(std::string_view text);

// The members shared by every parse-result object: "state", "error" (null
// when there is no issue) and the "year" of a date value. The writer puts the
// comma before any member that is not the object's first.
void write_parse_state(json::Writer& w, ParseState state);
void write_issue_field(json::Writer& w, std::string_view issue);
void write_year_field(json::Writer& w, int32_t year);

// {"state":...,"value":...,"error":...}, compact.
std::string number_parse_result_json(const NumberParseResult& result);

}  // namespace velmo::i18n
