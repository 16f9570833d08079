// The fixed texts of the Python tokenizer's syntax errors, worded as the
// interpreter words them. `{}` marks the place of the inserted value
// (velmo::format).
#pragma once
#include <string_view>

namespace velmo::python::messages {

// ---- the whole source
inline constexpr std::string_view kSourceTooLong = "source code is too long";
inline constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 in source code";
inline constexpr std::string_view kNullByte = "source code cannot contain null bytes";

// ---- lines and characters
inline constexpr std::string_view kUnexpectedEof = "unexpected EOF while parsing";
inline constexpr std::string_view kUnexpectedIndent = "unexpected indent";
inline constexpr std::string_view kAfterContinuation = "unexpected character after line continuation character";
// One placeholder, filled with the bracket text the message quotes.
inline constexpr std::string_view kNeverClosed = "'{}' was never closed";
// The placeholder follows "U+", so it takes the code point's hex digits.
inline constexpr std::string_view kNonPrintable = "invalid non-printable character U+{}";
// Two placeholders in order: the character itself, then its hex digits after "U+".
inline constexpr std::string_view kInvalidCharacter = "invalid character '{}' (U+{})";
inline constexpr std::string_view kInvalidSyntax = "invalid syntax";
inline constexpr std::string_view kTooManyParentheses = "too many nested parentheses";
inline constexpr std::string_view kUnmatched = "unmatched '{}'";
// The first placeholder is the closing bracket and the second the opening one, matching the order
// of the words.
inline constexpr std::string_view kMismatched = "closing parenthesis '{}' does not match opening parenthesis '{}'";

// ---- numbers; the kind is decimal, hexadecimal, octal, binary or imaginary
inline constexpr std::string_view kInvalidLiteral = "invalid {} literal";
// The digit comes first, then the kind of literal named in the section heading.
inline constexpr std::string_view kInvalidDigit = "invalid digit '{}' in {} literal";
// Has no placeholder; it is used as written.
inline constexpr std::string_view kLeadingZeros =
    "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers";

// ---- strings; `{}` before "literal" is the f-string or t-string kind
inline constexpr std::string_view kUnterminatedString = "unterminated string literal (detected at line {})";
inline constexpr std::string_view kUnterminatedTripleString =
    "unterminated triple-quoted string literal (detected at line {})";
// These two fixed forms carry no line number, unlike the formatted variants below them.
inline constexpr std::string_view kUnterminatedFString = "unterminated f-string literal";
inline constexpr std::string_view kUnterminatedTripleFString = "unterminated triple-quoted f-string literal";
// Two placeholders: the kind ("f-string" or "t-string") and then the line number.
inline constexpr std::string_view kUnterminatedFormatted = "unterminated {} literal (detected at line {})";
inline constexpr std::string_view kUnterminatedTripleFormatted =
    "unterminated triple-quoted {} literal (detected at line {})";
inline constexpr std::string_view kTooManyNestedFStrings = "too many nested f-strings";
inline constexpr std::string_view kExpectingBrace = "{}: expecting '}'";
// The kind fills both placeholders, e.g. "f-string: newlines are not allowed in format specifiers
// for single quoted f-strings".
inline constexpr std::string_view kNewlineInSpecifier =
    "{}: newlines are not allowed in format specifiers for single quoted {}s";
inline constexpr std::string_view kSingleCloseBrace = "{}: single '}' is not allowed";
inline constexpr std::string_view kFormattedUnmatched = "{}: unmatched '{}'";

}  // namespace velmo::python::messages
