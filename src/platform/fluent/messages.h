// The descriptions of Fluent syntax errors. `{}` marks the place of the
// inserted value (velmo::format).
#pragma once
#include <string_view>

namespace velmo::fluent::messages {

// The argument is the one character the parser required at that point, such as "=" or "}", or a
// single space after the hashes of a comment line.
inline constexpr std::string_view kExpectedToken = "Expected a token starting with \"{}\"";
// The argument is a description of the accepted bytes rather than a list of them, for example
// "a-zA-Z", "0-9" or the two line-end forms.
inline constexpr std::string_view kExpectedCharRange = "Expected one of \"{}\"";
// Reported for a message that has neither a value nor any attribute, with the message identifier
// inserted.
inline constexpr std::string_view kExpectedMessageField = "Expected a message field for \"{}\"";
// Reported for a term without a value; attributes alone do not satisfy it.
inline constexpr std::string_view kExpectedTermField = "Expected a term field for \"{}\"";
inline constexpr std::string_view kForbiddenCallee = "Callee is not allowed here";
inline constexpr std::string_view kMissingDefaultVariant = "The select expression must have a default variant";
inline constexpr std::string_view kMissingValue = "Expected a value";
inline constexpr std::string_view kMultipleDefaultVariants = "A select expression can only have one default variant";
inline constexpr std::string_view kMessageReferenceAsSelector = "Message references can't be used as a selector";
inline constexpr std::string_view kTermReferenceAsSelector = "Term references can't be used as a selector";
inline constexpr std::string_view kMessageAttributeAsSelector = "Message attributes can't be used as a selector";
// Said of a term attribute used as a placeable; callers match this text.
inline constexpr std::string_view kTermAttributeAsPlaceable = "Term attributes can't be used as a selector";
inline constexpr std::string_view kUnterminatedStringLiteral = "Unterminated string literal";
inline constexpr std::string_view kPositionalArgumentFollowsNamed =
    "Positional arguments must come before named arguments";
inline constexpr std::string_view kDuplicatedNamedArgument = "The \"{}\" argument appears twice";
inline constexpr std::string_view kUnknownEscapeSequence = "Unknown escape sequence";
// The argument holds the hex digits that were read plus the whole character that stopped them.
inline constexpr std::string_view kInvalidUnicodeEscapeSequence = "Invalid unicode escape sequence, \"{}\"";
inline constexpr std::string_view kUnbalancedClosingBrace = "Unbalanced closing brace";
inline constexpr std::string_view kExpectedInlineExpression = "Expected an inline expression";
inline constexpr std::string_view kExpectedSimpleExpressionAsSelector = "Expected a simple expression as selector";
inline constexpr std::string_view kExpectedLiteral = "Expected a string or number literal";
// The argument is the parser's nesting limit written as decimal text.
inline constexpr std::string_view kNestedTooDeeply = "Expressions are nested more than {} levels deep";

}  // namespace velmo::fluent::messages
