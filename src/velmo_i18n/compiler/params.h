// `@param` declarations in the comment above a message, the variables that a
// pattern uses, and the check that every declared variable is used.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/fluent/ast.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/catalog.h"

namespace velmo::i18n {

struct ParamDeclaration {
  std::string type_name;  // str, int, Slot, Decimal or datetime
  std::optional<std::string> description;
  std::size_t start = 0;  // the comment content line in the catalog source
  std::size_t end = 0;
};

// Variable name (without `$`) to its declaration, in byte order of the names.
using ParamDeclarations = std::map<std::string, ParamDeclaration, std::less<>>;
using ReducedParamDeclarations = std::map<std::string, std::string, std::less<>>;

// `catalog` holds the source text that the message's spans index (and
// locates errors).
Expected<ParamDeclarations, I18nError> parse_param_declarations(const fluent::Message& message,
                                                                const CatalogRef& catalog);
Expected<ReducedParamDeclarations, I18nError> collect_param_declarations(const fluent::Message& message,
                                                                         const CatalogRef& catalog);

// Variable names in document order, with repeats.
std::vector<std::string_view> collect_pattern_variables(const fluent::Pattern& pattern, std::string_view source);
void collect_expression_variables(const fluent::InlineExpression& e, std::string_view source,
                                  std::vector<std::string_view>& out);
std::set<std::string_view> pattern_variables(const fluent::Pattern& pattern, std::string_view source);

// I18N_PARAM_UNUSED for the first declared name (in byte order) that neither
// the value nor any attribute uses.
Status<I18nError> check_unused_params(const fluent::Message& message, const ReducedParamDeclarations& declared,
                                      const CatalogRef& catalog);

}  // namespace velmo::i18n
