// The template parser's entries: a template text in, a validated Template or
// one ParseError out.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/expected.h"
#include "velmo_template_parser/ast.h"
#include "velmo_template_parser/lang/language.h"
#include "velmo_template_parser/parse_error.h"

namespace velmo::template_parser {

// Tag rules by lower-case tag name.
using UserRules = std::unordered_map<std::string, TagRules>;

template <class T>
using PResult = Expected<T, ParseError>;
using PStatus = Expected<Ok, ParseError>;

// The plain entry: no options, origin zero, no claims.
PResult<Template> parse_template_source(std::string_view source, lang::LanguageHandle language,
                                        std::shared_ptr<const UserRules> user_rules);

// The entry with options: projected parses and foreign-span claims.
// `language` is an index, 5 when not given.
PResult<Template> parse_template_with_options(std::string_view source, lang::LanguageIndex language,
                                              std::shared_ptr<const UserRules> user_rules,
                                              const ParseOptions& options);

struct ValidatedClaims {
  std::string root;
  std::vector<ForeignSpan> claims;
};
PResult<ValidatedClaims> validate_foreign_span_claims(const ParseOptions& options, std::string_view source);

ParseDiagnostic to_parse_diagnostic(const ParseError& error);

// Parses keep the memory of released results for the next parse (arena
// blocks, and on each thread the grammar's last node list); this frees it.
void release_parse_caches();

}  // namespace velmo::template_parser
