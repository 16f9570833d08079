/*
 * Builds a catalog's cache key by writing its precedence in decimal and appending the fields in
 * fixed order, separated by NUL characters.
 */
#include "velmo_i18n/compiler/catalog_key.h"

#include <charconv>

namespace velmo::i18n {

std::string catalog_key(const CatalogSpec& catalog) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, catalog.precedence);
  (void)ec;  // an int32 always fits
  std::string_view precedence(digits, static_cast<std::size_t>(end - digits));
  std::string key;
  // Reserves room for "v1", the five separators and every field.
  key.reserve(8 + catalog.package.size() + catalog.layer.size() + precedence.size() + catalog.locale.size() +
              catalog.path.size());
  key.append("v1").push_back('\0');
  key.append(catalog.package).push_back('\0');
  key.append(catalog.layer).push_back('\0');
  key.append(precedence).push_back('\0');
  key.append(catalog.locale).push_back('\0');
  key.append(catalog.path);
  return key;
}

}  // namespace velmo::i18n
