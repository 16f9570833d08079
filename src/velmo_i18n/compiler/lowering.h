// Lowering: one checked pattern of an authored catalog becomes the run-time
// message text of a compiled bundle. Plain text passes through, every
// placeable becomes one of the constructs the run-time bundle understands
// (VELMO_TEXT, SLOT, NUMBER, DATETIME, VELMO_PLURAL, internal ids), and each
// rewritten construct records where it came from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/fluent/ast.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/project_graph.h"
#include "velmo_i18n/compiler/reference_graph.h"
#include "velmo_i18n/compiler/request.h"

namespace velmo::i18n {

// One rewritten placeable: the authored span of its expression (a select's:
// its selector) in the catalog source, and the range of exactly the
// construct in the lowered text.
struct SourceMapOperation {
  std::optional<std::string> detail;
  std::string_view kind;  // "scalar", "slot", "number", "datetime", "public-reference",
                          // "private-term", "plural-selector", "ordinal-selector"
  uint64_t authored_start = 0;
  uint64_t authored_end = 0;
  uint64_t generated_start = 0;
  uint64_t generated_end = 0;
};

struct LoweredPattern {
  std::string text;
  std::vector<SourceMapOperation> operations;
};

// Variable name (without `$`) to type name ("str", "int", "Decimal",
// "datetime", "Slot", "scalar").
using ParameterTypes = std::map<std::string, std::string, std::less<>>;

// What a lowering call needs besides the pattern.
struct LoweringInputs {
  const OutputKey& output;        // the output being lowered
  std::size_t catalog;            // index of the catalog that holds the pattern
  std::string_view locale;        // the candidate graph's selected locale
  const SelectedOutputs& selected;  // output to the catalog selected for it (and more)
  const ProjectGraph& graph;
  const ParameterTypes& types;    // empty for a private term's value
};

// "velmo-" and 20 hex digits of the SHA-256 of the output's key text.
std::string internal_message_id(std::string_view locale, const OutputKey& output, const CatalogSpec& catalog);
// "velmo-term-" and 20 hex digits of the SHA-256 of the term's key text.
std::string internal_term_id(std::string_view locale, std::string_view term, const CatalogSpec& catalog);
// "exact-" and the 64 hex digits of the SHA-256 of a canonical value.
std::string exact_key(std::string_view canonical);

// Appends a fragment; its operations move to where its text lands.
void append_fragment(LoweredPattern& out, LoweredPattern fragment);

// A pattern lowered for the right-hand side of one bundle line "ID = ...":
// continuation lines are indented so that the run-time value equals the
// authored one byte for byte.
Expected<LoweredPattern, I18nError> lower_catalog_text(const fluent::Pattern& pattern, const LoweringInputs& in);
Expected<LoweredPattern, I18nError> lower_inline_expression(const fluent::InlineExpression& e,
                                                            const LoweringInputs& in);
Expected<LoweredPattern, I18nError> lower_select_expression(const fluent::Expression& e, const LoweringInputs& in);

}  // namespace velmo::i18n
