// The strict parser of Unicode BCP 47 locale identifiers and their canonical
// syntax. ICU's own parser is lenient (it accepts '_', drops bad subtags), so
// we check the grammar ourselves and hand ICU only identifiers that passed.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.h"

namespace velmo::locale {

enum class TagError {
  InvalidLanguage,
  InvalidSubtag,
  InvalidExtension,
  DuplicatedExtension,
};

// The reason text of a parse failure.
std::string_view tag_error_text(TagError e);

// Every subtag is stored in its canonical letter case.
struct LanguageId {
  std::string language;               // lower case, 2-3 or 5-8 letters
  std::string script;                 // title case, or empty
  std::string region;                 // upper case letters or three digits, or empty
  std::vector<std::string> variants;  // lower case, sorted, no duplicates
};

struct Keyword {
  std::string key;                  // two characters
  std::vector<std::string> values;  // of a -u- keyword, "true" is not stored
};

struct OtherExtension {
  char singleton;
  std::vector<std::string> subtags;
};

struct LanguageTag {
  LanguageId id;
  // -u-: attributes (sorted) and keywords (sorted by key; the first of a
  // repeated key wins).
  bool has_unicode = false;
  std::vector<std::string> attributes;
  std::vector<Keyword> keywords;
  // -t-: an optional language and fields (sorted by key).
  bool has_transform = false;
  bool has_tlang = false;
  LanguageId tlang;
  std::vector<Keyword> tfields;
  // Other singletons, sorted; the private use subtags (-x-) come last.
  std::vector<OtherExtension> others;
  std::vector<std::string> private_use;

  // The value of a -u- keyword, or nullptr when the locale has none. An empty
  // vector stands for "true".
  const std::vector<std::string>* keyword(std::string_view key) const;
};

Expected<LanguageTag, TagError> parse_language_tag(std::string_view text);

// The UTS #35 canonical syntax: subtags in canonical case, variants and
// extensions in canonical order, joined by hyphens.
std::string to_string(const LanguageId& id);
std::string to_string(const LanguageTag& tag);

}  // namespace velmo::locale
