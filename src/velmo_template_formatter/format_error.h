// The formatter's one error value. Every step returns its result or a
// FormatError; nothing is thrown across them. Only the code leaves the system,
// so two kinds share "velmo.format.invariant".
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/expected.h"
#include "velmo_template_parser/ast.h"
#include "velmo_template_parser/parse_error.h"

namespace velmo::template_formatter {

enum class FormatErrorKind : std::uint8_t { Syntax, Suppression, Source, ProviderInvalid, Invariant };

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

struct FormatError {
  std::optional<ByteRange> range;
  std::string message;
  std::unique_ptr<template_parser::ParseDiagnostic> diagnostic;  // only from wrap_parse_error
  FormatErrorKind kind = FormatErrorKind::Invariant;

  // Displaying an error yields its message alone: that is how one error is
  // quoted inside another's.
  const std::string& text() const noexcept { return message; }
};

template <class T>
using FResult = Expected<T, FormatError>;
using FStatus = Expected<Ok, FormatError>;

std::string_view format_error_code(FormatErrorKind kind) noexcept;

// A failed structural check on a byte range; always carries the range.
FormatError source_error(std::uint64_t start, std::uint64_t end, std::string message);
// A broken internal guarantee, without a place.
FormatError invariant_error(std::string message);

// The parser's failure as a Syntax error carrying the parser's diagnostic.
FormatError wrap_parse_error(const template_parser::ParseError& error);
// "Parse error: " and the parser's text (for a grammar error its rendered,
// multi-line form).
std::string display_parse_error(const template_parser::ParseError& error);

}  // namespace velmo::template_formatter
