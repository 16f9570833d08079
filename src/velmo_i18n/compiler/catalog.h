// Reading one authored catalog: the bidi scan, the Fluent parse, the string
// escape check and the duplicate checks, in that order; the entry index; the
// source span of an expression; the bidi check of imported compiled text.
#pragma once
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/expected.h"
#include "platform/fluent/ast.h"
#include "velmo_i18n/common/error.h"

namespace velmo::i18n {

struct ParsedCatalog {
  ParsedCatalog() = default;
  // Moved, never copied: `message_index` views the keys of `messages`.
  ParsedCatalog(ParsedCatalog&&) = default;
  ParsedCatalog& operator=(ParsedCatalog&&) = default;
  ParsedCatalog(const ParsedCatalog&) = delete;
  ParsedCatalog& operator=(const ParsedCatalog&) = delete;

  std::string digest;  // SHA-256 of the source, lower-case hex
  // Owns the shared source buffer that every span indexes.
  std::shared_ptr<const fluent::Resource> resource;
  // By identifier (a term's without its `-`), in byte order; the entries
  // live in `resource`.
  std::map<std::string, const fluent::Message*, std::less<>> messages;
  std::map<std::string, const fluent::Term*, std::less<>> terms;
  // `messages` hashed, keyed by views of its keys; made by the readers of a
  // catalog. A catalog assembled without it is searched in `messages`.
  std::unordered_map<std::string_view, const fluent::Message*> message_index;

  // The attributes of the messages that have many, by message and name (the
  // first of each name), so that looking up every attribute of a message
  // costs time linear in their number. Made by the readers of a catalog once
  // `resource` is in place (index_attributes); a message with few attributes,
  // or a catalog assembled without the index, is searched in order.
  struct AttributeKey {
    const fluent::Message* message;
    std::string_view name;
    friend bool operator==(const AttributeKey&, const AttributeKey&) = default;
  };
  struct AttributeKeyHash {
    std::size_t operator()(const AttributeKey& k) const noexcept {
      return std::hash<std::string_view>{}(k.name) ^ (std::hash<const void*>{}(k.message) * 0x9E3779B97F4A7C15ull);
    }
  };
  static constexpr std::size_t kIndexedAttributes = 8;
  std::unordered_map<AttributeKey, const fluent::Attribute*, AttributeKeyHash> attribute_index;
  bool attributes_indexed = false;
  void index_attributes();

  // The message `id`, or nullptr.
  const fluent::Message* find_message(std::string_view id) const {
    if (message_index.size() == messages.size()) {
      auto it = message_index.find(id);
      return it == message_index.end() ? nullptr : it->second;
    }
    auto it = messages.find(id);
    return it == messages.end() ? nullptr : it->second;
  }
  // The first attribute `name` of `m`, a message of this catalog, or nullptr.
  const fluent::Attribute* find_attribute(const fluent::Message& m, std::string_view name) const;
  // The message `id`, which must be there (std::out_of_range otherwise).
  const fluent::Message& message_at(std::string_view id) const {
    const fluent::Message* m = find_message(id);
    if (!m) throw std::out_of_range("no such message");
    return *m;
  }

  std::string_view source() const noexcept { return *resource->source; }
  std::string_view text(fluent::Span s) const noexcept { return resource->text(s); }
};

struct SourceSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

Expected<ParsedCatalog, I18nError> parse_catalog_source(std::string_view path, std::string_view source);
EntryIndex index_catalog_entries(const ParsedCatalog& catalog);

// The first string literal of the pattern whose decoded value would hold a
// bidi control, as an error located at the literal and its quotes.
Status<I18nError> check_literal_bidi(const fluent::Pattern& pattern, const CatalogRef& catalog, std::string_view key);
// True when the raw text of a literal (between its quotes) holds a bidi
// control or an escape that decodes to one.
bool literal_escapes_bidi_control(std::string_view raw) noexcept;

Expected<SourceSpan, I18nError> expression_source_span(const fluent::InlineExpression& e, std::string_view source);
Expected<SourceSpan, I18nError> placeable_source_span(const fluent::Expression& e, std::string_view source);

// Text elements with a bidi control, then check_literal_bidi.
Status<I18nError> check_compiled_text_bidi(const fluent::Pattern& pattern, const CatalogRef& catalog,
                                           std::string_view key);

}  // namespace velmo::i18n
