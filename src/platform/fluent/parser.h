// The Fluent (syntax 1.0) parser. It reads one source text into a Resource
// and stops at the first syntax error, which it reports with its kind, the
// byte range it concerns and the text it names.
#pragma once
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "platform/expected.h"
#include "platform/fluent/ast.h"
#include "platform/limits.h"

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
  std::string argument;  // NestedTooDeeply: the limit
  // With recovery: the bytes of the entry that the error spoiled, skipped up
  // to the next line that starts an entry.
  std::optional<Span> entry;
  // The description of the error (the texts of messages.h).
  std::string message() const;
};

// `max_nesting`: catalog sources take the Fluent limit; compiled bundle text
// takes the level that lowering adds (kMaxFluentCompiledNesting).
Expected<Resource, ParseError> parse_resource(std::shared_ptr<const std::string> source,
                                              std::size_t max_nesting = limits::kMaxFluentNesting);

// Reads the whole text: an entry with a syntax error is skipped (left out of
// the resource) and reading resumes at the next entry, so every error of the
// text is reported, in source order.
struct RecoveredResource {
  Resource resource;
  std::vector<ParseError> errors;
};
RecoveredResource parse_resource_recovering(std::shared_ptr<const std::string> source);

}  // namespace velmo::fluent
