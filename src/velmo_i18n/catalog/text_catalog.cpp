/*
 * Builds a read-only catalog from one Fluent source for one locale and returns its messages as
 * literal text. build checks the locale and parses the whole source. It then walks the entries,
 * rejecting terms, repeated messages or attributes, and any pattern holding a placeable or a bidi
 * control. It keeps each message's attributes sorted, then hands the resource to the bundle.
 * format needs the id in both the records and the bundle, picks the value or an attribute, and
 * joins the text elements. Every failure is a TextCatalogError whose kind names the check that
 * failed.
 */
#include "velmo_i18n/catalog/text_catalog.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "platform/expected.h"
#include "platform/fluent/parser.h"
#include "platform/locale/icu_locale.h"
#include "platform/locale/language_tag.h"
#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "platform/work_counter.h"
#include "velmo_i18n/catalog/text_catalog_messages.h"
#include "velmo_i18n/common/text_checks.h"

namespace velmo::i18n {
namespace {

using Kind = TextCatalogErrorKind;

Unexpected<TextCatalogError> fail(Kind kind, std::string message) {
  return unexpected(TextCatalogError{kind, std::move(message)});
}

// "" for a value, ".name" for an attribute.
std::string part_suffix(std::optional<std::string_view> attribute) {
  return attribute ? format(".{}", *attribute) : std::string();
}

// Joins the items with ", " inside square brackets: {"a", "b"} gives "[a, b]", and an empty list
// gives "[]".
std::string bracketed(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  out += "]";
  return out;
}

std::string source_errors(const std::vector<fluent::ParseError>& errors) {
  std::vector<std::string> items;
  items.reserve(errors.size());
  for (const fluent::ParseError& e : errors) {
    // An error not tied to an entry reports its own range as the entry span, so both pairs of
    // numbers are always filled.
    fluent::Span entry = e.entry.value_or(e.range);
    items.push_back(format(texts::kTextSourceError, e.message(), e.range.start, e.range.end, entry.start, entry.end));
  }
  return bracketed(items);
}

// The first element that is not plain text decides: a placeable, or text
// holding a bidi control.
Status<TextCatalogError> check_text_catalog_entry(const fluent::Resource& resource, const fluent::Pattern& pattern,
                                                  std::string_view origin, std::string_view message_id,
                                                  std::optional<std::string_view> attribute) {
  // Within one element, a placeable is reported before any bidi check. An attribute, if given,
  // appears in the message as a ".name" suffix.
  for (const fluent::PatternElement& el : pattern.elements) {
    if (!el.is_text)
      return fail(Kind::UnsupportedExpression, format(texts::kTextUnsupportedExpression, origin,
                                                      text::quoted(message_id), part_suffix(attribute)));
    if (contains_bidi_control(resource.text(el.span)))
      return fail(Kind::BidiControl,
                  format(texts::kTextBidiControl, origin, text::quoted(message_id), part_suffix(attribute)));
  }
  return Ok{};
}

// The language identifier that the bundle takes: the canonical form of the
// locale without its extensions.
Expected<std::string, TextCatalogError> bundle_locale(std::string_view locale) {
  auto invalid = [&](std::string reason) {
    return fail(Kind::InvalidLocale, format(texts::kTextInvalidLocale, text::quoted(locale), reason));
  };
  auto parsed = locale::parse_language_tag(locale);
  if (!parsed) return invalid(std::string(locale::tag_error_text(parsed.error())));
  auto canonical = locale::canonicalize_aliases(*parsed);
  if (!canonical) return invalid(std::string(locale::tag_error_text(canonical.error())));
  // Rendering only `id` drops the extensions. The result is parsed once more, so a form the parser
  // refuses is reported here with the "Parser error: " reason, quoting the original input.
  std::string language = locale::to_string(canonical->id);
  auto reparsed = locale::parse_language_tag(language);
  if (!reparsed) return invalid(format(texts::kTextBundleLocaleReason, locale::tag_error_text(reparsed.error())));
  return locale::to_string(reparsed->id);
}

}  // namespace

Expected<TextCatalog, TextCatalogError> TextCatalog::build(std::string_view locale, std::string_view source,
                                                           std::string origin) {
  // The locale is checked before the source is parsed, so a bad locale is the error reported even
  // when the source is broken too.
  auto fluent_locale = bundle_locale(locale);
  VELMO_TRY(fluent_locale);
  auto parsed = fluent::parse_resource_recovering(std::make_shared<const std::string>(source));
  // Any parse error rejects the whole source, even one the recovering parser skipped past; all the
  // errors are listed in one message.
  if (!parsed.errors.empty())
    return fail(Kind::InvalidSource, velmo::format(texts::kTextInvalidSource, origin, source_errors(parsed.errors)));
  // The records' pattern pointers point into this shared resource, which add_resource later gives
  // to the bundle.
  auto resource = std::make_shared<const fluent::Resource>(std::move(parsed.resource));

  TextCatalog catalog(std::move(origin), std::move(*fluent_locale));
  // origin was moved into the catalog, so messages use the catalog's copy from here on.
  const std::string& where = catalog.origin_;
  for (const fluent::Entry& entry : resource->body) {
    // The first term anywhere in the source ends the build, and nothing partly built is returned.
    if (entry.kind == fluent::EntryKind::Term) {
      std::string_view id = resource->text(resource->terms[entry.index].id);
      return fail(Kind::UnsupportedTerm, velmo::format(texts::kTextUnsupportedTerm, text::quoted(id), where));
    }
    if (entry.kind != fluent::EntryKind::Message) continue;  // comments of every level
    const fluent::Message& m = resource->messages[entry.index];
    std::string_view id = resource->text(m.id);
    // messages_ is filled as the entries are walked, so this catches the second definition of an
    // id.
    if (catalog.messages_.contains(id))
      return fail(Kind::DuplicateMessage, velmo::format(texts::kTextDuplicateMessage, text::quoted(id), where));
    // The value is checked before any attribute, so a bad value is reported even if an attribute
    // is also bad.
    if (m.value) VELMO_TRY(check_text_catalog_entry(*resource, *m.value, where, id, std::nullopt));
    // The attributes by name, each once; sorted, they give the record's lists.
    std::vector<std::pair<std::string_view, const fluent::Pattern*>> attributes;
    attributes.reserve(m.attributes.size());
    std::unordered_set<std::string_view> names;
    for (const fluent::Attribute& a : m.attributes) {
      std::string_view name = resource->text(a.id);
      work::count();
      // A repeated attribute name is rejected before its pattern is checked.
      if (!names.insert(name).second)
        return fail(Kind::DuplicateAttribute,
                    velmo::format(texts::kTextDuplicateAttribute, text::quoted(name), text::quoted(id), where));
      VELMO_TRY(check_text_catalog_entry(*resource, a.value, where, id, name));
      attributes.emplace_back(name, &a.value);
    }
    // The names are unique here, so the sort orders by name alone, in ascending bytes. format's
    // lower_bound relies on this order.
    std::sort(attributes.begin(), attributes.end());
    // A message with only attributes is kept; it can then be formatted only by attribute.
    TextCatalogMessage record{std::string(id), {}, {}, m.value.has_value()};
    record.attributes.reserve(attributes.size());
    record.attribute_values.reserve(attributes.size());
    for (const auto& [name, value] : attributes) {
      record.attributes.emplace_back(name);
      record.attribute_values.push_back(value);
    }
    catalog.messages_.emplace(record.id, std::move(record));
  }
  // Every record is complete before the bundle is touched, yet any conflict it reports still fails
  // the whole build.
  std::vector<std::string> conflicts = catalog.bundle_.add_resource(resource);
  if (!conflicts.empty())
    return fail(Kind::InstallFailed, velmo::format(texts::kTextInstallFailed, where, bracketed(conflicts)));
  return catalog;
}

Expected<std::string, TextCatalogError> TextCatalog::format(std::string_view message_id,
                                                            std::optional<std::string_view> attribute) const {
  // When the record is missing, the bundle is not asked.
  auto record = messages_.find(message_id);
  const fluent::Message* m = record == messages_.end() ? nullptr : bundle_.message(message_id);
  if (!m) return fail(Kind::UnknownMessage, velmo::format(texts::kTextUnknownMessage, text::quoted(message_id)));
  const fluent::Pattern* pattern = nullptr;
  if (attribute) {
    const std::vector<std::string>& names = record->second.attributes;
    // Binary search over the sorted names. With ["label", "title"] and "title", `at` is index 1
    // and attribute_values[1] is used. "tooltip" lands at end() and fails as MissingPart.
    auto at = std::lower_bound(names.begin(), names.end(), *attribute);
    work::count();
    if (at != names.end() && *at == *attribute) pattern = record->second.attribute_values[at - names.begin()];
    if (!pattern)
      return fail(Kind::MissingPart, velmo::format(texts::kTextMissingPart, text::quoted(message_id),
                                                   velmo::format(texts::kTextAttributePart, text::quoted(*attribute))));
  } else {
    // Both the record and the bundle must report a value; otherwise the main value counts as
    // missing.
    if (record->second.has_value && m->value) pattern = &*m->value;
    if (!pattern)
      return fail(Kind::MissingPart, velmo::format(texts::kTextMissingPart, text::quoted(message_id), texts::kTextMainValue));
  }
  // Only text was admitted, so the text is the pattern's elements in order
  // (line feeds and the removal of common indentation already applied).
  const fluent::Resource& resource = *bundle_.resource();
  std::string out;
  for (const fluent::PatternElement& el : pattern->elements) {
    // build admitted only text patterns, so a placeable here breaks the catalog's own rule and is
    // thrown rather than returned.
    if (!el.is_text) throw InternalFault("a TextCatalog pattern holds a placeable");
    out.append(resource.text(el.span));
  }
  return out;
}

}  // namespace velmo::i18n
