#include "platform/locale/plural_rules.h"

#include <cstring>

#include <unicode/ures.h>

#include "platform/locale/icu_locale.h"

namespace velmo::locale {
namespace {

struct ResourceCloser {
  void operator()(UResourceBundle* r) const noexcept { ures_close(r); }
};
using Resource = std::unique_ptr<UResourceBundle, ResourceCloser>;

// The table of the plural data that maps locales to rule sets.
const char* table_name(PluralKind kind) { return kind == PluralKind::Cardinal ? "locales" : "locales_ordinals"; }

// The first locale of the chain from `base` (an ICU base name) that the
// table has an entry for. The chain stops before the root: a locale with no
// data of its own or of a parent has none.
Expected<std::string, std::string> find_data_locale(const char* base, PluralKind kind) {
  UErrorCode status = U_ZERO_ERROR;
  Resource plurals(ures_openDirect(nullptr, "plurals", &status));
  if (U_FAILURE(status)) return unexpected(std::string(u_errorName(status)));
  Resource table(ures_getByKey(plurals.get(), table_name(kind), nullptr, &status));
  if (U_FAILURE(status)) return unexpected(std::string(u_errorName(status)));
  char name[ULOC_FULLNAME_CAPACITY];
  std::strncpy(name, base, sizeof name - 1);
  name[sizeof name - 1] = '\0';
  while (name[0] != '\0') {
    UErrorCode lookup = U_ZERO_ERROR;
    int32_t length = 0;
    ures_getStringByKey(table.get(), name, &length, &lookup);
    if (U_SUCCESS(lookup)) return std::string(name);
    UErrorCode parent = U_ZERO_ERROR;
    char up[ULOC_FULLNAME_CAPACITY];
    int32_t n = uloc_getParent(name, up, sizeof up, &parent);
    if (U_FAILURE(parent) || n <= 0) break;
    std::memcpy(name, up, static_cast<std::size_t>(n) + 1);
  }
  return unexpected(std::string("no plural data for ") + base + " or its parents (" +
                    u_errorName(U_MISSING_RESOURCE_ERROR) + ")");
}

}  // namespace

Expected<LoadedPluralRules, std::string> load_plural_rules(const LanguageTag& tag, PluralKind kind) {
  auto loc = to_icu_locale(tag);
  VELMO_TRY(loc);
  auto found = find_data_locale(loc->getBaseName(), kind);
  VELMO_TRY(found);
  auto selector = PluralSelector::create(icu::Locale(found->c_str()), kind);
  VELMO_TRY(selector);
  return LoadedPluralRules{std::move(*found), std::move(*selector)};
}

}  // namespace velmo::locale
