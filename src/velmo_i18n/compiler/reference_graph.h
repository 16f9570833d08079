// The vocabulary of every walk over message and term references: output
// keys, the walk order over a pattern and its collectors, the pattern and
// definition span of an output in a catalog, the owner source of an output,
// and the reference path that turns a repeated node into a cycle error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/expected.h"
#include "platform/fluent/ast.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/catalog.h"
#include "velmo_i18n/compiler/project_graph.h"

namespace velmo::i18n {

// "m", or "m.attr" for an attribute.
std::string display_key(const OutputKey& output);

// A node of a reference walk: an output, or a private term of one catalog.
struct ReferenceNode {
  enum class Kind : uint8_t { Output, Term };
  Kind kind = Kind::Output;
  OutputKey output;      // outputs
  std::string term;      // terms: the identifier without "-"
  std::size_t catalog = 0;  // terms: the catalog that defines it

  static ReferenceNode of_output(OutputKey key) { return {Kind::Output, std::move(key), {}, 0}; }
  static ReferenceNode of_term(std::string id, std::size_t catalog) { return {Kind::Term, {}, std::move(id), catalog}; }
  friend bool operator==(const ReferenceNode&, const ReferenceNode&) = default;
};

struct ReferenceNodeHash {
  std::size_t operator()(const ReferenceNode& n) const noexcept {
    if (n.kind == ReferenceNode::Kind::Output) return OutputKeyHash{}(n.output);
    return (std::hash<std::string_view>{}(n.term) ^ n.catalog) * 0x9E3779B97F4A7C15ull + 2;
  }
};

// The nodes from the start of one walk down to the node being visited; a
// node is found on it without a scan, so a walk down a chain stays linear.
class ReferencePath {
 public:
  // Pushes `node`; I18N_REFERENCE_CYCLE when the path already holds it,
  // I18N_REFERENCE_DEPTH when it holds kMaxReferenceDepth nodes.
  Status<I18nError> enter(ReferenceNode node);
  void leave() {
    if (!on_path_.empty()) on_path_.erase(nodes_.back());
    nodes_.pop_back();
  }
  const std::vector<ReferenceNode>& nodes() const noexcept { return nodes_; }

 private:
  // Short paths are scanned; from kIndexedPath nodes on, a set holds them.
  static constexpr std::size_t kIndexedPath = 32;
  std::vector<ReferenceNode> nodes_;
  std::unordered_set<ReferenceNode, ReferenceNodeHash> on_path_;
};

// The outputs and terms that the selected definition of an output (or a
// term) refers to, in walk order with repeats; terms are those of the
// catalog that refers to them, `catalog`.
struct ClosureReferences {
  std::size_t catalog = 0;
  std::vector<OutputKey> outputs;
  std::vector<std::string> terms;
};

// An output whose whole reference closure is defined in one locale: the
// catalog that defines it there (`references.catalog`), the nodes of its
// longest reference chain (itself included), what it refers to, and the
// internal id of its compiled line once the compile has lowered it.
struct SelectedOutput {
  std::size_t height = 0;
  ClosureReferences references;
  std::string internal_id;
};
using SelectedOutputs = std::unordered_map<OutputKey, SelectedOutput, OutputKeyHash>;

// The output's pattern in the catalog: the message's value, or the first
// attribute of that name; none when the catalog does not define it.
const fluent::Pattern* find_output_pattern(const CheckedCatalog& catalog, const OutputKey& key);
// The same in `m`, a message of `catalog`.
const fluent::Pattern* message_output_pattern(const ParsedCatalog& catalog, const fluent::Message& m,
                                              const OutputKey& key);
// The span of the attribute's identifier when the message has it, else the
// span of the message identifier (the message must exist).
SourceSpan output_definition_span(const CheckedCatalog& catalog, const OutputKey& key);

// In walk order, with repeats: elements in order; a select's selector before
// its variants; a term's own reference before its call arguments;
// positional arguments before named ones.
std::vector<OutputKey> collect_message_references(const fluent::Pattern& pattern, const fluent::Resource& resource);
std::vector<std::string> collect_term_references(const fluent::Pattern& pattern, const fluent::Resource& resource);
// The span of the name (after "$") of the first use of `$name`, or none.
std::optional<SourceSpan> first_variable_use(const fluent::Pattern& pattern, const fluent::Resource& resource,
                                             std::string_view name);

// A variable and the span of the name (after "$") of its first use.
struct VariableUse {
  std::string_view name;  // views the resource's source
  SourceSpan span;
};

// The first use of every variable of a pattern or a message, taken in one
// walk: asking first_variable_use once per variable walks the pattern once
// per variable, quadratic in a message of many variables.
struct VariableUses {
  std::vector<VariableUse> sorted;  // one per variable, in byte order of the names

  std::optional<SourceSpan> find(std::string_view name) const;
};

// In the walk order of first_variable_use.
VariableUses first_variable_uses(const fluent::Pattern& pattern, const fluent::Resource& resource);
// The message's value first, then its attributes in order.
VariableUses first_variable_uses(const fluent::Message& message, const fluent::Resource& resource);

// The owner source catalog that defines the output, picked by the
// definition selection rule; errors carry a code and a message only.
Expected<std::size_t, I18nError> check_owner_source_outputs(const ProjectGraph& graph, const OutputKey& key);

}  // namespace velmo::i18n
