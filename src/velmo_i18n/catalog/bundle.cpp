/*
 * Fills a LocaleBundle's single id table, in which functions, messages and terms share one
 * namespace and the first entry to claim an id keeps it. build_locale_bundle registers the four
 * functions in table order and sets NUMBER's and VELMO_PLURAL's state on the bundle before
 * registering each one. add_resource then adds a resource's messages and terms, and reports each
 * later entry whose id is already taken instead of rejecting it.
 */
#include "velmo_i18n/catalog/bundle.h"

#include "platform/strings.h"
#include "velmo_i18n/catalog/messages.h"

namespace velmo::i18n {
namespace {

std::string_view kind_name(BundleEntry::Kind kind) {
  switch (kind) {
    case BundleEntry::Kind::Message: return "message";
    case BundleEntry::Kind::Term: return "term";
    case BundleEntry::Kind::Function: return "function";
  }
  return "entry";
}

// The id as the text writes it: a term with its `-`.
std::string written_id(BundleEntry::Kind kind, std::string_view id) {
  std::string out;
  // Terms are stored without their dash, so message `brand` and term `-brand` share the key
  // `brand` and collide; the dash is put back only for display.
  if (kind == BundleEntry::Kind::Term) out.push_back('-');
  out.append(id);
  return out;
}

}  // namespace

bool LocaleBundle::add_function(BundleFunction f) {
  auto name = kBundleFunctionNames[static_cast<std::size_t>(f)];
  BundleEntry e{BundleEntry::Kind::Function};
  e.function = f;
  // emplace leaves an existing entry alone, so a taken name returns false before the function is
  // appended to functions_, the list BundleEnvironment::call searches.
  if (!entries_.emplace(name, e).second) return false;
  functions_.push_back(f);
  return true;
}

std::vector<std::string> LocaleBundle::add_resource(std::shared_ptr<const fluent::Resource> resource) {
  std::vector<std::string> conflicts;
  for (const fluent::Entry& item : resource->body) {
    BundleEntry e{BundleEntry::Kind::Message};
    e.resource = resource.get();
    fluent::Span id;
    if (item.kind == fluent::EntryKind::Message) {
      e.message = &resource->messages[item.index];
      id = e.message->id;
    } else if (item.kind == fluent::EntryKind::Term) {
      e.kind = BundleEntry::Kind::Term;
      e.term = &resource->terms[item.index];
      id = e.term->id;
    } else {
      continue;
    }
    // The key is a view into the resource's own text; resources_ keeps the resource alive, which
    // keeps that view valid.
    std::string_view name = resource->text(id);
    auto [it, added] = entries_.emplace(name, e);
    // The earlier entry keeps the id; the conflict text names the newcomer first and the holder
    // second.
    if (!added) {
      conflicts.push_back(format(texts::kConflictItem, kind_name(e.kind), written_id(e.kind, name),
                                 kind_name(it->second.kind), written_id(it->second.kind, name)));
    }
  }
  resources_.push_back(std::move(resource));
  return conflicts;
}

const BundleEntry* LocaleBundle::entry(std::string_view id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

const fluent::Message* LocaleBundle::message(std::string_view id) const {
  const BundleEntry* e = entry(id);
  return e ? e->message : nullptr;
}

const fluent::Term* LocaleBundle::term(std::string_view id) const {
  const BundleEntry* e = entry(id);
  return e ? e->term : nullptr;
}

Status<I18nError> build_locale_bundle(LocaleBundle& bundle, const locale::LanguageTag& tag,
                                      const FormatRegistry& registry) {
  bundle.add_function(BundleFunction::VelmoText);
  bundle.add_function(BundleFunction::Slot);
  std::string text = locale::to_string(tag);
  bundle.number = NumberFunctionState{registry, text};
  bundle.add_function(BundleFunction::Number);
  auto cardinal = locale::load_plural_rules(tag, locale::PluralKind::Cardinal);
  // A plural failure returns with VELMO_TEXT, SLOT and NUMBER already registered on the bundle.
  if (!cardinal) return unexpected(I18nError(codes::kPluralData, format(texts::kCardinalPluralData, text, cardinal.error())));
  auto ordinal = locale::load_plural_rules(tag, locale::PluralKind::Ordinal);
  if (!ordinal) return unexpected(I18nError(codes::kPluralData, format(texts::kOrdinalPluralData, text, ordinal.error())));
  bundle.plural = PluralFunctionState{std::move(*cardinal), std::move(*ordinal)};
  bundle.add_function(BundleFunction::VelmoPlural);
  return Ok{};
}

}  // namespace velmo::i18n
