// The codes and message texts of lowering. `{}` marks the place of the
// inserted value (velmo::format); "quoted" says the value takes the quoted form.
#pragma once
#include <string_view>

namespace velmo::i18n {

namespace codes {
// Each code is a fixed identifier string; the text below with the same member name gives its
// wording, with one `{}` for each inserted value, filled in order.
inline constexpr std::string_view kFormatRequired = "I18N_FORMAT_REQUIRED";
inline constexpr std::string_view kInternalContract = "I18N_INTERNAL_CONTRACT";
inline constexpr std::string_view kFunctionUnsupported = "I18N_FUNCTION_UNSUPPORTED";
inline constexpr std::string_view kFormatOperand = "I18N_FORMAT_OPERAND";
inline constexpr std::string_view kFormatType = "I18N_FORMAT_TYPE";
inline constexpr std::string_view kInternalGraph = "I18N_INTERNAL_GRAPH";
// Holds its own identifier text: it shares no member name with any entry of texts.
inline constexpr std::string_view kPhase0SubsetExpression = "I18N_PHASE0_SUBSET_EXPRESSION";
inline constexpr std::string_view kSelectorVariantDuplicate = "I18N_SELECTOR_VARIANT_DUPLICATE";
inline constexpr std::string_view kOrdinalSelector = "I18N_ORDINAL_SELECTOR";
inline constexpr std::string_view kSelectorUnsupported = "I18N_SELECTOR_UNSUPPORTED";
inline constexpr std::string_view kSelectorType = "I18N_SELECTOR_TYPE";
inline constexpr std::string_view kStringSelectorNumberVariant = "I18N_STRING_SELECTOR_NUMBER_VARIANT";
inline constexpr std::string_view kExactSelectorValue = "I18N_EXACT_SELECTOR_VALUE";
inline constexpr std::string_view kExactSelectorDuplicate = "I18N_EXACT_SELECTOR_DUPLICATE";
inline constexpr std::string_view kSelectorVariant = "I18N_SELECTOR_VARIANT";
}  // namespace codes

namespace texts {
// Takes no inserted value, so the text goes out exactly as written.
inline constexpr std::string_view kBidiInLoweredText =
    "decoded catalog text contains a prohibited bidi-control character";
// Takes two values: the variable name, which follows a literal `$` in the text, and then its type.
inline constexpr std::string_view kFormatRequired = "${} has type {} and must use NUMBER or DATETIME";
// Takes one value, the variable name, which follows a literal `$` in the text.
inline constexpr std::string_view kNoSourceType = "no source type for ${}";
inline constexpr std::string_view kFunctionUnsupported = "authored function {} is not supported";
inline constexpr std::string_view kFormatOperand = "{} requires exactly one variable operand";
// Takes three values in order: the function name, the variable name after a literal `$`, and then
// the type.
inline constexpr std::string_view kFormatType = "{} cannot format ${} with type {}";  // None or Some(quoted)
// Like kProfileNamed and kProfileLiteral below, it takes only the name of the function being
// formatted.
inline constexpr std::string_view kProfileOptions = "{} requires one literal profile and no other options";
inline constexpr std::string_view kProfileNamed = "{} requires a literal profile";
inline constexpr std::string_view kProfileLiteral = "{} profile must be a string literal";
inline constexpr std::string_view kProfileInvalid = "invalid formatter profile {}";  // quoted
inline constexpr std::string_view kOmittedReference = "linked graph omitted public reference {}";  // quoted
// Takes no inserted value.
inline constexpr std::string_view kTermSubset = "term attributes and term arguments are outside this compiler slice";

inline constexpr std::string_view kVariantDuplicate = "selector variant {} is declared more than once";  // quoted
// Takes no value, and neither do kOrdinalOption and kSelectorUnsupported.
inline constexpr std::string_view kOrdinalSelector = "ordinal selector requires exactly one variable";
// The escaped quotes put the option into the text exactly as it is written in catalog syntax.
inline constexpr std::string_view kOrdinalOption = "NUMBER selector must use the literal option type: \"ordinal\"";
inline constexpr std::string_view kSelectorUnsupported =
    "selector must be a numeric variable or NUMBER($value, type: \"ordinal\")";
// Takes one value, the selector variable's name, which follows a literal `$` in the text.
inline constexpr std::string_view kSelectorType = "selector ${} must have type int or Decimal";
inline constexpr std::string_view kStringSelectorNumber = "string selector ${} cannot use numeric variants";
// The value is inserted in its quoted form, as with the duplicate and plural-category texts that
// follow.
inline constexpr std::string_view kExactValue = "exact selector value {} is not canonical numeric input";  // quoted
inline constexpr std::string_view kExactDuplicate = "exact selector value {} is declared more than once";  // quoted
inline constexpr std::string_view kPluralCategory = "unsupported plural category {}";                     // quoted
}  // namespace texts

}  // namespace velmo::i18n
