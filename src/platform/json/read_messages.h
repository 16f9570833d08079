// The fixed texts of the JSON reader. `{}` marks the place of the inserted
// value (velmo::format).
#pragma once
#include <string_view>

namespace velmo::json::read_messages {

inline constexpr std::string_view kAtLineColumn = "{} at line {} column {}";

// Syntax.
inline constexpr std::string_view kEofList = "EOF while parsing a list";
// The reader uses this when the text ends inside an object: in next_key, colon, end_object and
// end_variant_object.
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
// end_variant_object also reports this when anything but the closing brace follows a variant's
// value.
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
// This covers number syntax only. A well-formed number that a double cannot hold gets
// kNumberOutOfRange instead.
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
// parse_unicode_escape also uses this for a trailing surrogate that comes first, and for a second
// escape that is not a trailing surrogate.
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Values and records.
inline constexpr std::string_view kInvalidType = "invalid type: {}, expected {}";
// Used when the kind is right but the range is not. For example, -1 read as u64 gives "invalid
// value: integer `-1`, expected u64".
inline constexpr std::string_view kInvalidValue = "invalid value: {}, expected {}";
inline constexpr std::string_view kInvalidLength = "invalid length {}, expected {}";
inline constexpr std::string_view kUnknownField = "unknown field `{}`, expected {}";
inline constexpr std::string_view kUnknownVariant = "unknown variant `{}`, expected {}";
inline constexpr std::string_view kDuplicateField = "duplicate field `{}`";
inline constexpr std::string_view kMissingField = "missing field `{}`";
// With kNoVariants, this takes the place of the expected-name list when there are no names.
// record.cpp joins it after "unknown field `{}`, ".
inline constexpr std::string_view kNoFields = "there are no fields";
inline constexpr std::string_view kNoVariants = "there are no variants";

}  // namespace velmo::json::read_messages
