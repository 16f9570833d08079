// The per-output phases of a compile: for every active locale and public
// output, the source interface, the candidate graph and its checks, the
// lowering of every definition the output needs into bundle lines, the
// pending source maps and the manifest entry; then the bundles, the format
// gate and the finished source maps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/expected.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/compiler/lowering.h"
#include "velmo_i18n/compiler/project_graph.h"

namespace velmo::i18n {

// One lowered operation waiting for its bundle's final text.
// The texts are views of what CompiledOutputs keeps (the display keys, the
// keys of the bundle lines), so that an operation copies no text.
struct PendingSourceMap {
  std::string_view output;  // display key
  std::string_view internal_id;
  const CheckedCatalog* catalog = nullptr;  // authored path and source text
  std::string_view bundle_locale;
  SourceMapOperation operation;
};

// Internal id to its line "ID = text\n", in no order: the bundle sorts them.
using BundleLines = std::unordered_map<std::string, std::string>;

struct CompiledOutputs {
  // Bundle locale to its lines.
  KeyedMap<BundleLines> bundle_lines;
  std::vector<PendingSourceMap> pending;
  // The display keys the pending source maps name.
  std::deque<std::string> output_names;
  Manifest manifest;
  uint64_t linked_outputs = 0;
};

// Every (active locale, public output) pair in locale order, then output
// order; the first error ends the compile.
Status<I18nError> compile_outputs(const ProjectGraph& graph, const std::vector<std::string>& active_locales,
                                  CompiledOutputs& out);

// Per bundle locale, each internal id (a view of the key in the bundle
// lines) to where its line's text after "ID = " starts in the bundle.
using ValueOffsets = KeyedMap<std::unordered_map<std::string_view, std::size_t>>;

// The bundles: each locale's lines in id order. `value_offsets` receives
// where each line's value starts, so that source maps never search the text
// for a line head; it views the keys of `bundle_lines`.
TextMap join_bundles(const KeyedMap<BundleLines>& bundle_lines, ValueOffsets& value_offsets);

// The run-time gate on format operations: DATETIME is refused, NUMBER must
// name a profile of the registry.
Status<I18nError> check_format_operation(const FormatRegistrySpec& formats, std::string_view kind,
                                         const std::optional<std::string>& detail);

// Format-checked, deduplicated source maps in their sorted order.
Expected<std::vector<SourceMapEntry>, I18nError> finish_source_maps(const std::vector<PendingSourceMap>& pending,
                                                                   const TextMap& artifacts,
                                                                   const ValueOffsets& value_offsets,
                                                                   const FormatRegistrySpec& formats);

}  // namespace velmo::i18n
