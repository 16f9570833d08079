// The Fluent (syntax 1.0) parser. It reads one source text into a Resource
// and stops at the first syntax error, which it reports with its kind, the
// byte range it concerns and the text it names.
#pragma once
#include <memory>
#include <string>

#include "platform/expected.h"
#include "platform/fluent/ast.h"

namespace velmo::fluent {

enum class ErrorKind : uint8_t {
  ExpectedToken,           // argument: the character
  ExpectedCharRange,       // argument: the range
  ExpectedMessageField,    // argument: the message identifier
  ExpectedTermField,       // argument: the term identifier
  ForbiddenCallee,
  MissingDefaultVariant,
  MissingValue,
  MultipleDefaultVariants,
  MessageReferenceAsSelector,
  TermReferenceAsSelector,
  MessageAttributeAsSelector,
  TermAttributeAsPlaceable,
  UnterminatedStringLiteral,
  PositionalArgumentFollowsNamed,
  DuplicatedNamedArgument,  // argument: the argument name
  UnknownEscapeSequence,
  InvalidUnicodeEscapeSequence,  // argument: the escape text
  UnbalancedClosingBrace,
  ExpectedInlineExpression,
  ExpectedSimpleExpressionAsSelector,
  ExpectedLiteral,
  NestedTooDeeply,
};

struct ParseError {
  ErrorKind kind = ErrorKind::ExpectedToken;
  Span range;
  std::string argument;
  // The description of the error (the texts of messages.h).
  std::string message() const;
};

Expected<Resource, ParseError> parse_resource(std::shared_ptr<const std::string> source);

}  // namespace velmo::fluent
