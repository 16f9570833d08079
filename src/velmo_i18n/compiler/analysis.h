// Source analysis for editors: where one authored catalog defines messages,
// attributes and terms and where its patterns refer to messages and terms,
// after the checks that a compile runs on the catalog alone.
#pragma once
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "velmo_i18n/common/error.h"

namespace velmo::i18n {

struct SourceItem {
  std::string_view kind;  // "message", "attribute" or "term"
  std::string token;
  std::size_t start = 0;
  std::size_t end = 0;
};

// {"schema_version":1,"definitions":[...],"references":[...]}, or the first error.
Expected<std::string, I18nError> analyze_source(std::string_view path, std::string_view source);

// True when `a` sorts strictly before `b`: by start, end, then token bytes.
bool compare_source_items(const SourceItem& a, const SourceItem& b) noexcept;

}  // namespace velmo::i18n
