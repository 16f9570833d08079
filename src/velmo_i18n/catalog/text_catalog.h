// TextCatalog: one Fluent source for one locale, checked to hold nothing but
// literal text (no placeables, no terms, no bidi controls), so that it can
// only ever return what was written. Built completely or not at all;
// immutable afterwards.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/fluent/ast.h"
#include "velmo_i18n/catalog/bundle.h"

namespace velmo::i18n {

// The variants in the order the constructor and format can meet them.
enum class TextCatalogErrorKind : uint8_t {
  InvalidLocale,
  InvalidSource,
  UnsupportedExpression,
  UnsupportedTerm,
  DuplicateMessage,
  DuplicateAttribute,
  BidiControl,
  InstallFailed,
  UnknownMessage,
  MissingPart,
  FormatFailed,
};

struct TextCatalogError {
  TextCatalogErrorKind kind;
  std::string message;  // the text raised as ValueError
};

struct TextCatalogMessage {
  std::string id;
  std::vector<std::string> attributes;  // each once, ascending bytes
  std::vector<const fluent::Pattern*> attribute_values;  // of `attributes`, in their order
  bool has_value = false;
};

class TextCatalog {
 public:
  static Expected<TextCatalog, TextCatalogError> build(std::string_view locale, std::string_view source,
                                                       std::string origin);

  // The text of the message's value, or of its attribute `attribute`.
  Expected<std::string, TextCatalogError> format(std::string_view message_id,
                                                 std::optional<std::string_view> attribute) const;

  const std::string& origin() const noexcept { return origin_; }
  // By id, ascending bytes.
  const std::map<std::string, TextCatalogMessage, std::less<>>& messages() const noexcept { return messages_; }

 private:
  TextCatalog(std::string origin, std::string fluent_locale) : origin_(std::move(origin)), bundle_(std::move(fluent_locale)) {}

  std::string origin_;
  LocaleBundle bundle_;
  std::map<std::string, TextCatalogMessage, std::less<>> messages_;
};

}  // namespace velmo::i18n
