// The lookups of message resolution done once at load: for every manifest
// locale and output key, the entry, its bundle, its compiled message and its
// parameters with their source types, found by hashing instead of by
// ordered-map searches on every call. The index borrows the catalog's
// manifest and bundles, whose nodes stay in place for the catalog's life.
#pragma once
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/catalog/bundle.h"

namespace velmo::i18n {

enum class SourceType : uint8_t { Str, Int, Decimal, Datetime, Slot, Scalar, Unsupported };
SourceType source_type_of(std::string_view name) noexcept;

struct IndexedParameter {
  std::string_view name;
  std::string_view type_name;
  SourceType type = SourceType::Unsupported;
};

// One piece of a message's text known at load: literal bytes, or (when
// `argument` is set) the argument at that position of the contract as
// VELMO_TEXT places it.
struct DirectPiece {
  static constexpr uint32_t kText = UINT32_MAX;
  std::string_view text;
  uint32_t argument = kText;
};

struct IndexedOutput {
  const ManifestEntry* entry = nullptr;
  const LocaleBundle* bundle = nullptr;  // null: the entry's bundle is missing
  const BundleEntry* message = nullptr;  // null: no message of that id in the bundle
  std::vector<IndexedParameter> parameters;  // the contract, in its (byte) order of the names
  // A message value made only of text and VELMO_TEXT($p) placeables of its
  // own parameters formats, once its arguments passed their checks, to these
  // pieces joined: nothing in it can fail but the byte budget. Otherwise
  // `direct` is false and the resolver formats it.
  bool direct = false;
  std::vector<DirectPiece> pieces;
};

using OutputIndex = std::unordered_map<std::string_view, std::unordered_map<std::string_view, IndexedOutput>>;

OutputIndex build_output_index(const Manifest& manifest, const KeyedMap<LocaleBundle>& bundles);

}  // namespace velmo::i18n
