#include "velmo_i18n/catalog/output_index.h"

namespace velmo::i18n {

SourceType source_type_of(std::string_view name) noexcept {
  if (name == "str") return SourceType::Str;
  if (name == "int") return SourceType::Int;
  if (name == "Decimal") return SourceType::Decimal;
  if (name == "datetime") return SourceType::Datetime;
  if (name == "Slot") return SourceType::Slot;
  if (name == "scalar") return SourceType::Scalar;
  return SourceType::Unsupported;
}

OutputIndex build_output_index(const Manifest& manifest, const KeyedMap<LocaleBundle>& bundles) {
  OutputIndex index;
  index.reserve(manifest.size());
  for (const auto& [locale, outputs] : manifest) {
    auto& by_key = index[locale];
    by_key.reserve(outputs.size());
    for (const auto& [key, entry] : outputs) {
      IndexedOutput& out = by_key[key];
      out.entry = &entry;
      auto bundle = bundles.find(entry.bundle_locale);
      if (bundle != bundles.end()) {
        out.bundle = &bundle->second;
        out.message = bundle->second.entry(entry.internal_id);
      }
      out.parameters.reserve(entry.contract.size());
      for (const auto& [name, type] : entry.contract) out.parameters.push_back({name, type, source_type_of(type)});
    }
  }
  return index;
}

}  // namespace velmo::i18n
