// The error record of the internationalisation side, its JSON form, and the
// builders that locate an error in an authored catalog.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::i18n {

struct RelatedNote {
  std::string message;
  std::string path;
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t line = 0;
  uint64_t column = 0;
};

// A refusal: a fixed code, a message, optionally a place in a catalog (path,
// byte range, line and column of its start: all five or none), optionally the
// key of the entry it concerns, and further related places.
struct I18nError {
  std::string_view code;  // always one of the literals of codes.h
  std::string message;
  std::optional<std::string> path;
  std::optional<uint64_t> start;
  std::optional<uint64_t> end;
  std::optional<uint64_t> line;
  std::optional<uint64_t> column;
  std::optional<std::string> message_id;
  std::vector<RelatedNote> related;

  I18nError(std::string_view code_, std::string message_) : code(code_), message(std::move(message_)) {}
};

// Entry key (message identifier, or `-` and a term identifier) to the byte
// span of the entry's identifier, ordered by the bytes of the keys.
using EntryIndex = std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>>;

// What the builders need of a catalog: its path, its source text, and (for
// diagnostic_at_message) its entry index.
struct CatalogRef {
  std::string_view path;
  std::string_view source;
  const EntryIndex* index = nullptr;
};

struct LineColumn {
  uint64_t line = 1;
  uint64_t column = 1;
};

// 1-based line and column (in characters) of a byte offset; an offset past
// the end describes the end. Only a line feed ends a line.
LineColumn line_column_of_offset(std::string_view text, std::size_t offset) noexcept;

I18nError diagnostic_at_span(I18nError error, std::string_view path, std::string_view source, std::size_t start,
                             std::size_t end);
I18nError diagnostic_with_message_id(I18nError error, std::string_view key);
I18nError diagnostic_with_related(I18nError error, RelatedNote note);
// "previous definition is here"-style note at start..end of a catalog.
RelatedNote related_note(std::string message, const CatalogRef& catalog, std::size_t start, std::size_t end);
// A new error located at start..end of the catalog, for the message `message_identifier`.
I18nError diagnostic_in_message(std::string_view code, std::string message, const CatalogRef& catalog,
                                std::size_t start, std::size_t end, std::string_view message_identifier);
// A new error located at the definition of message `message_id` in the catalog.
I18nError diagnostic_at_message(std::string_view code, std::string message, const CatalogRef& catalog,
                                std::string_view message_id);
// I18N_INTERNAL_SOURCE_MAP "generated entry {} is missing".
I18nError missing_generated_entry(std::string_view name);

// The compact JSON form (keys code, message, path, start, end, line, column,
// message_id, related; absent values as null).
std::string diagnostic_json(const I18nError& error);

}  // namespace velmo::i18n
