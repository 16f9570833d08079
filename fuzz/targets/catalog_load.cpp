// The catalog loader: an artifact text as given, or read, its registry and
// artifact revisions recomputed and written again, so that mutated bundles,
// manifests and registries reach the checks behind the revision. What loads
// has one bundle per bundle locale and every manifest entry's message.
#include "fuzz.h"
#include "platform/digest/sha256.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/catalog/loader.h"
#include "velmo_i18n/common/format_registry.h"

using namespace velmo::i18n;

namespace {

void check_loaded(const LoadedCatalog& c, const std::string& text) {
  FUZZ_CHECK(c.bundles.size() == c.artifacts.size(), text);
  for (const auto& [locale, outputs] : c.manifest)
    for (const auto& [output, entry] : outputs) {
      auto bundle = c.bundles.find(entry.bundle_locale);
      FUZZ_CHECK(bundle != c.bundles.end(), text);
      FUZZ_CHECK(bundle->second.message(entry.internal_id) != nullptr, text);
    }
  for (const auto& [locale, bundle] : c.bundles) {
    FUZZ_CHECK(bundle.resource() != nullptr, text);
    FUZZ_CHECK(bundle.number.has_value() && bundle.plural.has_value(), text);
    FUZZ_CHECK(bundle.functions().size() == kBundleFunctionNames.size(), text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  bool resign = velmo::fuzz::take_choice(text, 2) == 1;
  if (!velmo::fuzz::is_utf8(text)) return -1;
  std::string artifact(text);
  if (resign) {
    auto read = read_compile_result(text);
    if (!read) return 0;
    auto registry = build_format_registry(read->formats);
    if (registry) read->formats_revision = registry->revision;
    read->revision = velmo::digest::sha256_hex(artifact_revision_input(read->compiler_version, read->artifacts,
                                                                read->manifest, read->source_maps,
                                                                read->diagnostics, read->formats,
                                                                read->formats_revision));
    artifact = write_compile_result(*read);
  }
  auto loaded = load_compiled_artifact(artifact);
  if (!loaded) {
    FUZZ_CHECK(!loaded.error().code.empty() && !loaded.error().message.empty(), artifact);
    return 0;
  }
  check_loaded(*loaded, artifact);
  // Loading is a function of the text.
  auto again = load_compiled_artifact(artifact);
  FUZZ_CHECK(again.has_value() && again->revision == loaded->revision &&
                 again->joined_bundle_text == loaded->joined_bundle_text,
             artifact);
  return 0;
}
