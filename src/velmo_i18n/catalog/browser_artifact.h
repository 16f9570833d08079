// The browser artifact of a compiled catalog: for one compiled locale and a
// chosen set of outputs, the manifest facts of those outputs and, per bundle
// locale, the Fluent text of their messages and of every message they
// reference, with a SHA-256 revision over that content. Nothing is kept
// between calls; equal inputs give equal bytes.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/fluent/ast.h"
#include "velmo_i18n/catalog/artifact.h"
#include "velmo_i18n/catalog/loader.h"
#include "velmo_i18n/common/error.h"

namespace velmo::i18n {

// The artifact JSON text, or the first refusal (I18N_BROWSER_*).
Expected<std::string, I18nError> build_browser_artifact(const LoadedCatalog& catalog, std::string_view locale,
                                                        std::string_view request_json);

// Advances `it` (over a locale's output keys, ascending) to the next key that
// is `message_id` or begins with it and "."; that key, or nothing once the
// keys that could match are behind.
std::optional<std::string> next_message_output(KeyedMap<ManifestEntry>::const_iterator& it,
                                               KeyedMap<ManifestEntry>::const_iterator end,
                                               std::string_view message_id);

// Adds the id of every message that `pattern` references (through
// placeables, selectors, variants, call and term arguments) to `ids`.
void collect_message_references(const fluent::Resource& resource, const fluent::Pattern& pattern,
                                std::set<std::string_view, std::less<>>& ids);

}  // namespace velmo::i18n
