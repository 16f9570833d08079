// Loaded catalogs for the resolver's C++ tests: one public message, "m",
// compiled as `m0` of the English bundle text given, without a compile.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/catalog/loader.h"
#include "velmo_i18n/common/format_registry.h"

namespace velmo::i18n::testing_util {

// `contract`: each parameter's name and type, every one used directly.
inline LoadedCatalog load_one_message(const std::string& bundle_text,
                                      const std::vector<std::pair<std::string, std::string>>& contract) {
  CompileResult r;
  r.artifacts = {{"en", bundle_text}};
  ManifestEntry e;
  e.owner = "app";
  e.owner_source_locale = "en";
  e.definition_path = e.selected_path = "app/en.ftl";
  e.definition_end = 1;
  e.bundle_locale = "en";
  e.internal_id = "m0";
  e.selected_layer = "base";
  for (const auto& [name, type] : contract) {
    e.contract[name] = type;
    e.interface[name] = ParameterMetadata{type, true, {}};
  }
  r.manifest["en"]["m"] = e;
  r.formats_revision = format_registry_revision(r.formats);
  r.revision = artifact_revision(r);
  auto loaded = load_compiled_artifact(write_compile_result(r));
  EXPECT_TRUE(loaded) << loaded.error().message;
  return std::move(loaded).value();
}

}  // namespace velmo::i18n::testing_util
