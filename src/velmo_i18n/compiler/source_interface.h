// The source interface of a public output: every variable that the output
// needs, with its type, taken from the owner sources of the output and of
// everything it reaches. Building it runs the source-side checks: owner
// sources and cycles, @param grammar and unused declarations, missing
// declarations under the "error" policy, type agreement across references
// and the rules on private terms.
#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/expected.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/line_indexes.h"
#include "velmo_i18n/compiler/params.h"
#include "velmo_i18n/compiler/project_graph.h"
#include "velmo_i18n/compiler/reference_graph.h"

namespace velmo::i18n {

// Variable name (without "$") to its metadata, in byte order of the names.
using Interface = KeyedMap<ParameterMetadata>;
// Variable name to type name.
using Contract = TextMap;

Contract interface_contract(const Interface& interface);

// Adds `entry` under `name`: a new name is inserted; the same type ors
// `direct` and merges the declarations (sorted, duplicates dropped); another
// type is I18N_TRANSITIVE_TYPE_CONFLICT, located at message `message_id` of
// `catalog`.
Status<I18nError> merge_interface_entry(Interface& interface, const std::string& name, const ParameterMetadata& entry,
                                        const CheckedCatalog& catalog, std::string_view message_id);

// The interfaces and contracts of one compile. A completed walk holds no
// cycle, so its result is kept and handed out again: a message referenced
// twice at every level of a long chain is walked once, not 2^n times, and
// every result and first error stays what a fresh walk would give.
class SourceInterfaces {
 public:
  explicit SourceInterfaces(const ProjectGraph& graph) : graph_(graph) {}
  SourceInterfaces(const SourceInterfaces&) = delete;
  SourceInterfaces& operator=(const SourceInterfaces&) = delete;

  // The interface of the output, or the first error of its source side.
  Expected<const Interface*, I18nError> build_message_reference_graph(const OutputKey& key);
  // Its contract: each variable's type name.
  Expected<const Contract*, I18nError> build_definition_graph(const OutputKey& key);

  const ProjectGraph& graph() const noexcept { return graph_; }

  // The catalog that check_owner_source_outputs chose for an output whose
  // interface was built, or nothing.
  std::optional<std::size_t> owner_catalog(const OutputKey& key) const {
    auto it = owners_.find(key);
    return it == owners_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  }

 private:
  Expected<const Interface*, I18nError> build_output_interface(const OutputKey& key, ReferencePath& path);
  Expected<const Interface*, I18nError> build_term_interface(std::size_t catalog, const std::string& term,
                                                             ReferencePath& path, std::string_view message_id);

  // What the outputs of one message (its value and each attribute) share:
  // read once per message, not once per output, which would be quadratic in
  // a message of many attributes.
  struct MessageParams {
    Expected<ParamDeclarations, I18nError> declared;
    Status<I18nError> unused;           // the unused-declaration check
    std::optional<VariableUses> uses;   // taken once a variable lacks a declaration
  };
  MessageParams& message_params(const CheckedCatalog& catalog, const fluent::Message& message);

  const ProjectGraph& graph_;
  // Node-based maps: the pointers handed out stay valid for the compile.
  std::unordered_map<OutputKey, Interface, OutputKeyHash> outputs_;
  std::unordered_map<OutputKey, Contract, OutputKeyHash> contracts_;
  std::unordered_map<OutputKey, std::size_t, OutputKeyHash> owners_;
  std::map<std::pair<std::size_t, std::string>, Interface> terms_;
  std::unordered_map<const fluent::Message*, MessageParams> messages_;
  LineIndexes lines_;
};

}  // namespace velmo::i18n
