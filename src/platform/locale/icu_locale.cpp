#include "platform/locale/icu_locale.h"

#include <cstring>
#include <memory>

#include <unicode/region.h>
#include <unicode/ures.h>

namespace velmo::locale {
namespace {

// Room left in ICU's base-name buffer for alias replacement ("sh" -> "sr_Latn").
constexpr std::size_t kAliasGrowth = 8;

thread_local std::size_t tag_reader_bytes = 0;

icu::Locale from_tag_text(const std::string& text, UErrorCode& status) {
  tag_reader_bytes += text.size();
  return icu::Locale::forLanguageTag(text, status);
}

// The shortest base name that ICU can make of `id` ("en__POSIX" is longer):
// ICU writes every subtag but "und", each after a separator.
std::size_t base_name_floor(const LanguageId& id) {
  std::size_t n = id.language == "und" ? 0 : id.language.size();
  for (const std::string* part : {&id.script, &id.region})
    if (!part->empty()) n += 1 + part->size();
  for (const auto& v : id.variants) n += 1 + v.size();
  return n;
}

// The script that ICU's likely-subtags lookup gives for `id` ("lang" or
// "lang_REGION"); empty when ICU leaves the script open.
std::string maximized_script(const std::string& id) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc(id.c_str());
  loc.addLikelySubtags(status);
  if (U_FAILURE(status) || loc.isBogus()) return {};
  return loc.getScript();
}

}  // namespace

std::size_t icu_tag_reader_bytes() { return tag_reader_bytes; }

Expected<LanguageTag, TagError> canonicalize_aliases(const LanguageTag& tag) {
  // ICU replaces aliases in the language, the variants and the -t- and -u-
  // extensions only; the other extensions go around it, which also keeps
  // them clear of its length limits.
  // ICU silently drops every variant of a base name that outgrows its buffer
  // while it replaces aliases (which may lengthen it a little): refuse such
  // an identifier rather than lose its variants. Its reader takes time in the
  // square of the variants, so what surely outgrows the buffer goes first.
  if (base_name_floor(tag.id) + kAliasGrowth >= ULOC_FULLNAME_CAPACITY) return unexpected(TagError::InvalidSubtag);
  LanguageTag core = tag;
  core.others.clear();
  core.private_use.clear();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = from_tag_text(to_string(core), status);
  if (U_SUCCESS(status) && std::strlen(loc.getBaseName()) + kAliasGrowth >= ULOC_FULLNAME_CAPACITY)
    return unexpected(TagError::InvalidSubtag);
  if (U_SUCCESS(status)) loc.canonicalize(status);
  std::string out;
  if (U_SUCCESS(status)) out = loc.toLanguageTag<std::string>(status);
  if (U_FAILURE(status) || loc.isBogus()) return unexpected(TagError::InvalidExtension);
  // ICU writes the alias-replaced locale; our parser gives it canonical order.
  auto reparsed = parse_language_tag(out);
  VELMO_TRY(reparsed);
  reparsed->others = tag.others;
  reparsed->private_use = tag.private_use;
  return std::move(*reparsed);
}

// ICU's lookup falls back from language and region to the language alone,
// which is the order the callers want; an unknown language is left as it is.
std::string likely_script_of_language_region(std::string_view language, std::string_view region) {
  return maximized_script(std::string(language) + "_" + std::string(region));
}

std::string likely_script_of_language(std::string_view language) {
  return maximized_script(std::string(language));
}

std::string likely_script_of_region(std::string_view region) {
  // ICU answers a region it has no entry for with the likely script of "und"
  // (Latn); only a region of its region data has likely subtags of its own.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Region* r = icu::Region::getInstance(std::string(region).c_str(), status);
  if (U_FAILURE(status) || !r || r->getType() == URGN_UNKNOWN) return {};
  return maximized_script("und_" + std::string(region));
}

Expected<icu::Locale, std::string> to_icu_locale(const LanguageTag& tag) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = from_tag_text(to_string(tag), status);
  if (U_FAILURE(status) || loc.isBogus())
    return unexpected(std::string("locale not accepted (") + u_errorName(status) + ")");
  // ICU's data loaders fall back to the process's default locale (from the
  // environment) before the root when no locale of the chain has data. Only
  // "und" itself goes straight to the root, so a locale without data of its
  // own becomes "und" with its keywords.
  // ICU says U_USING_DEFAULT_WARNING exactly when no locale of the chain had data.
  UResourceBundle* probe = ures_open(nullptr, loc.getBaseName(), &status);
  ures_close(probe);
  if (U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING) return loc;
  status = U_ZERO_ERROR;
  icu::Locale root("und");
  std::unique_ptr<icu::StringEnumeration> keywords(loc.createKeywords(status));
  while (keywords && U_SUCCESS(status)) {
    const char* key = keywords->next(nullptr, status);
    if (!key) break;
    std::string value = loc.getKeywordValue<std::string>(key, status);
    root.setKeywordValue(key, value.c_str(), status);
  }
  if (U_FAILURE(status)) return unexpected(std::string("locale not accepted (") + u_errorName(status) + ")");
  return root;
}

}  // namespace velmo::locale
