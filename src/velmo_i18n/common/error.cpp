/*
 * Builds and serialises I18nError diagnostics. Each builder takes the error by value, sets one
 * group of fields and returns it, so calls chain as in diagnostic_in_message and
 * diagnostic_at_message. Positions are byte offsets into the catalog source, with line and column
 * derived from the start offset. diagnostic_json writes every field, with null for unset ones.
 */
#include "velmo_i18n/common/error.h"

#include "platform/json/writer.h"
#include "platform/strings.h"
#include "platform/text/line_index.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/common/codes.h"

namespace velmo::i18n {

LineColumn line_column_of_offset(std::string_view text, std::size_t offset) noexcept {
  // Only line feeds are counted as line breaks.
  text::LineCol lc = text::line_col(text, offset, text::LineBreaks::kLf);
  return {lc.line, lc.column};
}

I18nError diagnostic_at_span(I18nError error, std::string_view path, std::string_view source, std::size_t start,
                             std::size_t end) {
  // Line and column come from start alone. end is stored as given and not checked against the
  // source.
  LineColumn lc = line_column_of_offset(source, start);
  error.path = std::string(path);
  error.start = start;
  error.end = end;
  error.line = lc.line;
  error.column = lc.column;
  return error;
}

I18nError diagnostic_with_message_id(I18nError error, std::string_view key) {
  error.message_id = std::string(key);
  return error;
}

I18nError diagnostic_with_related(I18nError error, RelatedNote note) {
  // Notes accumulate in call order; none are removed or merged.
  error.related.push_back(std::move(note));
  return error;
}

RelatedNote related_note(std::string message, const CatalogRef& catalog, std::size_t start, std::size_t end) {
  LineColumn lc = line_column_of_offset(catalog.source, start);
  return {std::move(message), std::string(catalog.path), start, end, lc.line, lc.column};
}

I18nError diagnostic_in_message(std::string_view code, std::string message, const CatalogRef& catalog,
                                std::size_t start, std::size_t end, std::string_view message_identifier) {
  I18nError e = diagnostic_at_span(I18nError(code, std::move(message)), catalog.path, catalog.source, start, end);
  return diagnostic_with_message_id(std::move(e), message_identifier);
}

I18nError diagnostic_at_message(std::string_view code, std::string message, const CatalogRef& catalog,
                                std::string_view message_id) {
  // These defaults are used when the id is found nowhere: bytes 0 to the id's length.
  std::size_t start = 0, end = message_id.size();
  bool found = false;
  // The index, when present, gives the id's exact span and takes precedence over the text scan.
  if (catalog.index) {
    auto it = catalog.index->find(message_id);
    if (it != catalog.index->end()) {
      start = it->second.first;
      end = it->second.second;
      found = true;
    }
  }
  if (!found) {
    // The first line that defines the id: the id, spaces or tabs, `=`.
    std::string_view src = catalog.source;
    std::size_t line = 0;
    // For id "hello", the line "hello = Hi" matches, with end 5 bytes after the line start.
    // "hello-world = x" does not match, because '-' follows the id.
    while (line <= src.size()) {
      std::size_t nl = src.find('\n', line);
      std::string_view text = src.substr(line, nl == std::string_view::npos ? std::string_view::npos : nl - line);
      if (text.size() >= message_id.size() && text.substr(0, message_id.size()) == message_id) {
        std::size_t k = message_id.size();
        while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
        if (k < text.size() && text[k] == '=') {
          start = line;
          end = line + message_id.size();
          break;
        }
      }
      // The last line has no line feed, so the scan stops after checking it.
      if (nl == std::string_view::npos) break;
      line = nl + 1;
    }
  }
  I18nError e = diagnostic_at_span(I18nError(code, std::move(message)), catalog.path, catalog.source, start, end);
  return diagnostic_with_message_id(std::move(e), message_id);
}

I18nError missing_generated_entry(std::string_view name) {
  return I18nError(codes::kInternalSourceMap, format(texts::kGeneratedEntryMissing, text::quoted(name)));
}

std::string diagnostic_json(const I18nError& error) {
  std::string out;
  json::Writer w(out);
  // Unset optional fields are written as null, so every key is always present.
  auto opt_uint = [&](const std::optional<uint64_t>& v) { v ? w.uint(*v) : w.null(); };
  auto opt_string = [&](const std::optional<std::string>& v) { v ? w.string(*v) : w.null(); };
  w.begin_object();
  w.key("code");
  w.string(error.code);
  w.key("message");
  w.string(error.message);
  w.key("path");
  opt_string(error.path);
  w.key("start");
  opt_uint(error.start);
  w.key("end");
  opt_uint(error.end);
  w.key("line");
  opt_uint(error.line);
  w.key("column");
  opt_uint(error.column);
  w.key("message_id");
  opt_string(error.message_id);
  w.key("related");
  w.begin_array();
  // Related notes always carry all their fields, so they are written without nulls. An error with
  // no notes gives an empty array.
  for (const RelatedNote& n : error.related) {
    w.begin_object();
    w.key("message");
    w.string(n.message);
    w.key("path");
    w.string(n.path);
    w.key("start");
    w.uint(n.start);
    w.key("end");
    w.uint(n.end);
    w.key("line");
    w.uint(n.line);
    w.key("column");
    w.uint(n.column);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

}  // namespace velmo::i18n
