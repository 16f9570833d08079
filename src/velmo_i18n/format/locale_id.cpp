/*
 * Handles locale identifiers. The strict path parses a tag and applies alias replacement,
 * canonicalize_locale writes the result back as text, and check_canonical_locale compares that
 * text byte for byte with what was given. The writing direction comes from the explicit script or
 * else a likely script from the library, looked up in two fixed sorted script lists.
 */
#include "velmo_i18n/format/locale_id.h"

#include <algorithm>
#include <array>

#include "platform/locale/icu_locale.h"
#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/format/messages.h"

namespace velmo::i18n {
namespace {

// Scripts by direction, sorted by bytes. They name scripts newer than the
// library's data, so they are kept here rather than asked of it.
constexpr std::array<std::string_view, 140> kLtrScripts = {
    "Aghb", "Ahom", "Armn", "Bali", "Bamu", "Bass", "Batk", "Beng", "Berf", "Bhks", "Bopo", "Brah", "Bugi", "Buhd",
    "Cakm", "Cans", "Cari", "Cham", "Cher", "Copt", "Cpmn", "Cyrl", "Deva", "Diak", "Dogr", "Dsrt", "Dupl", "Egyp",
    "Elba", "Ethi", "Geor", "Glag", "Gong", "Gonm", "Goth", "Gran", "Grek", "Gujr", "Gukh", "Guru", "Hanb", "Hang",
    "Hani", "Hano", "Hans", "Hant", "Hira", "Hluw", "Hmng", "Hmnp", "Ital", "Jamo", "Java", "Jpan", "Kali", "Kana",
    "Kawi", "Khmr", "Khoj", "Kits", "Knda", "Kore", "Krai", "Kthi", "Lana", "Laoo", "Latn", "Lepc", "Limb", "Lina",
    "Linb", "Lisu", "Lyci", "Mahj", "Maka", "Marc", "Medf", "Mlym", "Modi", "Mong", "Mroo", "Mtei", "Mult", "Mymr",
    "Nagm", "Nand", "Newa", "Nshu", "Ogam", "Olck", "Onao", "Orya", "Osge", "Osma", "Pauc", "Perm", "Phag", "Plrd",
    "Rjng", "Runr", "Saur", "Sgnw", "Shaw", "Shrd", "Sidd", "Sind", "Sinh", "Sora", "Soyo", "Sund", "Sunu", "Sylo",
    "Tagb", "Takr", "Tale", "Talu", "Taml", "Tang", "Tavt", "Tayo", "Telu", "Tfng", "Tglg", "Thai", "Tibt", "Tirh",
    "Tnsa", "Todr", "Tols", "Toto", "Tutg", "Ugar", "Vaii", "Vith", "Wara", "Wcho", "Xpeo", "Xsux", "Yiii", "Zanb",
};
// This list is also sorted by bytes. A code found in neither list, the empty one included, has no
// direction.
constexpr std::array<std::string_view, 37> kRtlScripts = {
    "Adlm", "Arab", "Armi", "Avst", "Chrs", "Cprt", "Elym", "Gara", "Hatr", "Hebr", "Hung", "Khar", "Lydi",
    "Mand", "Mani", "Mend", "Merc", "Mero", "Narb", "Nbat", "Nkoo", "Orkh", "Ougr", "Palm", "Phli", "Phlp",
    "Phnx", "Prti", "Rohg", "Samr", "Sarb", "Sidt", "Sogd", "Sogo", "Syrc", "Thaa", "Yezi",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
  // binary_search relies on both lists staying in byte order; an entry added out of order may not
  // be found.
  return std::binary_search(list.begin(), list.end(), s);
}

std::string likely_script(const locale::LanguageId& id) {
  std::string script;
  // "und" is the undetermined language, so such a locale can take part only through its region.
  bool has_language = id.language != "und";
  // The most specific lookup runs first: language with region, then language alone, then region
  // alone, each empty result falling through. "und-EG" asks only the region.
  if (has_language && !id.region.empty()) script = locale::likely_script_of_language_region(id.language, id.region);
  if (script.empty() && has_language) script = locale::likely_script_of_language(id.language);
  if (script.empty() && !id.region.empty()) script = locale::likely_script_of_region(id.region);
  return script;
}

}  // namespace

Expected<locale::LanguageTag, std::string> canonicalize_locale_strict(std::string_view text) {
  // Empty text is refused before parsing, with its own message.
  if (text.empty()) return unexpected(std::string(msg::kLocaleEmpty));
  auto parsed = locale::parse_language_tag(text);
  if (!parsed) return unexpected(format(msg::kLocaleInvalid, text, locale::tag_error_text(parsed.error())));
  // Aliases are replaced only after a successful parse, and both failures use the same message
  // with the text unquoted.
  auto canonical = locale::canonicalize_aliases(*parsed);
  if (!canonical) return unexpected(format(msg::kLocaleInvalid, text, locale::tag_error_text(canonical.error())));
  return std::move(*canonical);
}

Expected<std::string, std::string> canonicalize_locale(std::string_view text) {
  auto tag = canonicalize_locale_strict(text);
  VELMO_TRY(tag);
  return locale::to_string(*tag);
}

Status<I18nError> check_canonical_locale(std::string_view text, std::string_view label) {
  auto parsed = locale::parse_language_tag(text);
  // A parse failure is carried into the canonical slot, so both failures produce the one
  // invalid-locale error.
  auto canonical = parsed ? locale::canonicalize_aliases(*parsed) : unexpected(parsed.error());
  if (!canonical) {
    return unexpected(I18nError(codes::kLocaleInvalid, format(msg::kLocaleInvalidIn, label, text::quoted(text),
                                         locale::tag_error_text(canonical.error()))));
  }
  std::string form = locale::to_string(*canonical);
  // The comparison is by bytes: a text that parses and canonicalises but is written differently,
  // in another letter case or as an alias, is reported with both forms quoted.
  if (form != text) {
    return unexpected(I18nError(codes::kLocaleNoncanonical,
                                format(msg::kLocaleNoncanonical, label, text::quoted(form), text::quoted(text))));
  }
  return Ok{};
}

Direction script_direction(std::string_view script) {
  if (contains(kLtrScripts, script)) return Direction::Ltr;
  if (contains(kRtlScripts, script)) return Direction::Rtl;
  return Direction::None;
}

Expected<Direction, std::string> locale_direction(std::string_view text) {
  auto tag = canonicalize_locale_strict(text);
  VELMO_TRY(tag);
  // An explicit script wins. Otherwise the likely script is used, which can be empty and then
  // gives Direction::None.
  std::string script = tag->id.script.empty() ? likely_script(tag->id) : tag->id.script;
  return script_direction(script);
}

}  // namespace velmo::i18n
