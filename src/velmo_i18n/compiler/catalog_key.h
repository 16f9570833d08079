// The text that names a request catalog in the parser cache: "v1", package,
// layer, precedence in decimal, locale and path, joined by NUL characters
// and taken exactly as the request holds them (nothing is escaped).
#pragma once
#include <string>

#include "velmo_i18n/compiler/request.h"

namespace velmo::i18n {

std::string catalog_key(const CatalogSpec& catalog);

}  // namespace velmo::i18n
