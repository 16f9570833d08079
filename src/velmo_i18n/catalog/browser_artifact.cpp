/*
 * Builds the browser artifact for one locale of a loaded catalog. A JSON request names output keys
 * and message ids; each message id expands to every manifest key equal to it or starting with it
 * and a dot. The chosen entries are grouped by bundle locale, and each bundle's compiled Fluent
 * text is cut down to the requested internal ids plus every message they reference, transitively,
 * in text order. The messages and bundles maps are serialized once and spliced raw into both the
 * revision input and the final object, so the revision hashes exactly the shipped bytes.
 */
#include "velmo_i18n/catalog/browser_artifact.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/digest/sha256.h"
#include "platform/fluent/parser.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"
#include "platform/strings.h"
#include "velmo_i18n/catalog/browser_messages.h"
#include "velmo_i18n/catalog/messages.h"

namespace velmo::i18n {
namespace {

using IdSet = std::set<std::string_view, std::less<>>;

struct BrowserArtifactRequest {
  std::vector<std::string> outputs;
  std::vector<std::string> messages;
};

// The order here fixes the index the read_record callback receives: 0 selects outputs, 1 selects
// messages.
constexpr json::Field kRequestFields[] = {{"outputs", false}, {"messages", false}};
constexpr json::RecordShape kRequestShape{"BrowserArtifactRequest", kRequestFields};

// Each string is read into a freshly appended element; on a reader failure it returns false at
// once, and the caller discards the partial list.
bool read_text_list(json::Reader& r, std::vector<std::string>& out) {
  if (!r.begin_array()) return false;
  while (true) {
    bool more = false;
    if (!r.next_element(more)) return false;
    if (!more) break;
    if (!r.read_string(out.emplace_back())) return false;
  }
  return r.end_array();
}

// The result of read_record is not checked directly; failure comes from the reader's state. finish
// runs only while the reader is still good, so the reported error is the first one.
Expected<BrowserArtifactRequest, json::ReadError> read_request(std::string_view text) {
  BrowserArtifactRequest request;
  json::Reader r(text);
  json::read_record(r, kRequestShape, [&](json::Reader& rd, std::size_t i) {
    return read_text_list(rd, i == 0 ? request.outputs : request.messages);
  });
  if (!r.failed()) r.finish();
  if (r.failed()) return unexpected(r.error());
  return request;
}

I18nError bundle_error(std::string message) { return I18nError(codes::kBrowserBundle, std::move(message)); }

// One message of a parsed bundle: where its identifier starts, where its
// bytes end (the next identifier, or the end of the text) and what it needs.
struct Chunk {
  std::string_view id;
  std::size_t start = 0;
  std::size_t end = 0;
  IdSet references;
};

// The messages of `ids` and everything they reference, within one bundle
// text, in the text's own order and bytes.
Expected<std::string, I18nError> export_bundle(std::string_view bundle_text, const IdSet& ids) {
  // The copy holds the same bytes as bundle_text, so the spans the parser records also index
  // bundle_text; the slicing below relies on that.
  auto source = std::make_shared<const std::string>(bundle_text);
  auto parsed = fluent::parse_resource(source);
  if (!parsed) {
    const fluent::ParseError& e = parsed.error();
    std::string item = format(texts::kSourceErrorItem, e.message(), e.range.start, e.range.end);
    return unexpected(bundle_error(format(texts::kBrowserBundleParse, format("[{}]", item))));
  }
  const fluent::Resource& resource = *parsed;
  // Chunks run from one message id to the next, so an entry of any other kind would be silently
  // absorbed into a neighbouring message; the whole bundle is rejected instead.
  for (const fluent::Entry& entry : resource.body)
    if (entry.kind != fluent::EntryKind::Message) return unexpected(bundle_error(std::string(texts::kBrowserBundleEntry)));

  std::vector<Chunk> chunks;
  chunks.reserve(resource.messages.size());
  for (const fluent::Message& m : resource.messages) {
    Chunk& c = chunks.emplace_back();
    c.id = resource.text(m.id);
    c.start = m.id.start;
    if (m.value) collect_message_references(resource, *m.value, c.references);
    for (const fluent::Attribute& a : m.attributes) collect_message_references(resource, a.value, c.references);
  }
  // Sorting by start lets each chunk end where the next begins. For example, ids at 0, 20 and 45
  // in a 60-byte text give the ranges [0,20), [20,45) and [45,60).
  std::stable_sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.start < b.start; });
  std::map<std::string_view, std::size_t, std::less<>> index;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    chunks[i].end = i + 1 < chunks.size() ? chunks[i + 1].start : bundle_text.size();
    // With a repeated id, emplace keeps the first index, so later copies are never exported.
    index.emplace(chunks[i].id, i);
  }

  std::vector<bool> visited(chunks.size(), false);
  IdSet seen;
  // A depth-first walk from the requested ids; seen stops cycles and repeats, and any id absent
  // from this bundle, requested or referenced, fails the export.
  std::vector<std::string_view> stack(ids.begin(), ids.end());
  while (!stack.empty()) {
    std::string_view id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    auto it = index.find(id);
    if (it == index.end()) return unexpected(bundle_error(format(texts::kBrowserClosureMissing, id)));
    visited[it->second] = true;
    const IdSet& refs = chunks[it->second].references;
    stack.insert(stack.end(), refs.begin(), refs.end());
  }

  std::string out;
  // Output follows the text's order, not the request's, and each kept chunk appears once.
  for (std::size_t i = 0; i < chunks.size(); ++i)
    if (visited[i]) out.append(bundle_text.substr(chunks[i].start, chunks[i].end - chunks[i].start));
  return out;
}

// The messages map: output key to its manifest entry.
using SelectedMessages = std::map<std::string_view, const ManifestEntry*, std::less<>>;

// Only bundle_locale, internal_id and contract are written, with entries ordered by output key
// bytes because the map is ordered.
void write_browser_messages(json::Writer& w, const SelectedMessages& messages) {
  w.begin_object();
  for (const auto& [output, entry] : messages) {
    w.key(output);
    w.begin_object();
    w.key("bundle_locale");
    w.string(entry->bundle_locale);
    w.key("internal_id");
    w.string(entry->internal_id);
    w.key("contract");
    write_text_map(w, entry->contract);
    w.end_object();
  }
  w.end_object();
}

void write_bundles(json::Writer& w, const std::map<std::string_view, std::string, std::less<>>& bundles) {
  w.begin_object();
  for (const auto& [locale, text] : bundles) {
    w.key(locale);
    w.string(text);
  }
  w.end_object();
}

}  // namespace

// Starting from `it`, it finds the next key equal to message_id or equal to message_id plus a dot
// and more. For id "nav", the keys "nav" and "nav.title" match, while "nav-x" and "navbar" are
// stepped over. On a match it returns a copy of the key and leaves `it` one past it.
std::optional<std::string> next_message_output(KeyedMap<ManifestEntry>::const_iterator& it,
                                               KeyedMap<ManifestEntry>::const_iterator end,
                                               std::string_view message_id) {
  for (; it != end; ++it) {
    std::string_view key = it->first;
    if (key.starts_with(message_id)) {
      if (key.size() == message_id.size() || key[message_id.size()] == '.') return std::string((it++)->first);
    } else if (key > message_id) {
      // Keys that begin with the id are contiguous in byte order: none follows.
      it = end;
      break;
    }
  }
  return std::nullopt;
}

void collect_message_references(const fluent::Resource& resource, const fluent::Pattern& pattern, IdSet& ids);

namespace {

void collect_inline(const fluent::Resource& resource, const fluent::InlineExpression& e, IdSet& ids);

// For a select expression, the selector is walked as well as every variant pattern.
void collect_expression(const fluent::Resource& resource, const fluent::Expression& e, IdSet& ids) {
  collect_inline(resource, e.inline_expression, ids);
  if (e.is_select)
    for (const fluent::Variant& v : e.variants) collect_message_references(resource, v.value, ids);
}

void collect_arguments(const fluent::Resource& resource, const fluent::CallArguments* args, IdSet& ids) {
  if (!args) return;
  for (const fluent::InlineExpression& p : args->positional) collect_inline(resource, p, ids);
  for (const fluent::NamedArgument& n : args->named) collect_inline(resource, n.value, ids);
}

// The tree is as deep as the parser allows (kMaxFluentNesting), so the walk
// recurses within that bound.
void collect_inline(const fluent::Resource& resource, const fluent::InlineExpression& e, IdSet& ids) {
  // Term and function references contribute only the message references in their arguments; term
  // bodies are not walked.
  switch (e.kind) {
    case fluent::InlineKind::MessageReference:
      ids.insert(resource.text(e.value));
      break;
    case fluent::InlineKind::FunctionReference:
    case fluent::InlineKind::TermReference:
      collect_arguments(resource, e.arguments.get(), ids);
      break;
    case fluent::InlineKind::Placeable:
      if (e.expression) collect_expression(resource, *e.expression, ids);
      break;
    case fluent::InlineKind::StringLiteral:
    case fluent::InlineKind::NumberLiteral:
    case fluent::InlineKind::VariableReference:
      break;
  }
}

}  // namespace

void collect_message_references(const fluent::Resource& resource, const fluent::Pattern& pattern, IdSet& ids) {
  for (const fluent::PatternElement& el : pattern.elements)
    if (!el.is_text && el.expression) collect_expression(resource, *el.expression, ids);
}

Expected<std::string, I18nError> build_browser_artifact(const LoadedCatalog& catalog, std::string_view locale,
                                                        std::string_view request_json) {
  auto request = read_request(request_json);
  // Request errors are wrapped with the reader's error text.
  if (!request)
    return unexpected(I18nError(codes::kBrowserRequestJson, format(texts::kBrowserRequestJson, request.error().text())));
  auto found = catalog.manifest.find(locale);
  if (found == catalog.manifest.end())
    return unexpected(I18nError(codes::kBrowserLocale, format(texts::kBrowserLocale, locale)));
  const KeyedMap<ManifestEntry>& outputs = found->second;

  IdSet selected;
  // An empty or repeated explicit output is rejected. Outputs reached through message ids may
  // overlap these without error, because the insert below ignores its result.
  for (const std::string& output : request->outputs)
    if (output.empty() || !selected.insert(output).second)
      return unexpected(I18nError(codes::kBrowserOutput, format(texts::kBrowserOutputRepeated, output)));
  IdSet requested_messages;
  for (const std::string& message : request->messages) {
    if (message.empty() || !requested_messages.insert(message).second)
      return unexpected(I18nError(codes::kBrowserMessage, format(texts::kBrowserMessageRepeated, message)));
    // lower_bound gives the first key not below the id, where any matching keys begin.
    auto it = outputs.lower_bound(message);
    bool matched = false;
    while (next_message_output(it, outputs.end(), message)) {
      // The key lives in the manifest; the returned copy is not kept.
      selected.insert(std::prev(it)->first);
      matched = true;
    }
    // A message id with no output key in this locale fails the whole request.
    if (!matched)
      return unexpected(I18nError(codes::kBrowserMessage, format(texts::kBrowserMessageUnknown, message, locale)));
  }

  SelectedMessages messages;
  std::map<std::string_view, IdSet, std::less<>> partitions;
  for (std::string_view output : selected) {
    auto it = outputs.find(output);
    // Only explicit outputs can miss here; every key found through a message id is already in the
    // manifest.
    if (it == outputs.end())
      return unexpected(I18nError(codes::kBrowserOutput, format(texts::kBrowserOutputUnknown, output, locale)));
    messages.emplace(it->first, &it->second);
    // Internal ids are grouped per bundle locale, so each bundle text is parsed and cut only once.
    partitions[it->second.bundle_locale].insert(it->second.internal_id);
  }

  std::map<std::string_view, std::string, std::less<>> bundles;
  for (const auto& [bundle_locale, ids] : partitions) {
    auto text = catalog.artifacts.find(bundle_locale);
    // An entry whose bundle locale has no compiled text fails the request.
    if (text == catalog.artifacts.end())
      return unexpected(bundle_error(format(texts::kBrowserBundleMissing, bundle_locale)));
    auto exported = export_bundle(text->second, ids);
    VELMO_TRY(exported);
    bundles.emplace(bundle_locale, std::move(*exported));
  }

  // The two maps are written once and appear byte for byte in both texts.
  std::string messages_json, bundles_json;
  {
    json::Writer w(messages_json);
    write_browser_messages(w, messages);
  }
  {
    json::Writer w(bundles_json);
    write_bundles(w, bundles);
  }
  const std::string& formats_revision = catalog.format_registry.revision;
  std::string revision_input;
  {
    json::Writer w(revision_input);
    w.begin_array();
    // The revision input is a compact array: the leading 1, the runtime name, catalog revision,
    // registry revision, locale and the two raw maps.
    w.uint(1);
    w.string(texts::kBrowserRuntime);
    w.string(catalog.revision);
    w.string(formats_revision);
    w.string(locale);
    w.raw(messages_json);
    w.raw(bundles_json);
    w.end_array();
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("schema_version");
  w.uint(1);
  w.key("runtime");
  w.string(texts::kBrowserRuntime);
  w.key("catalog_revision");
  w.string(catalog.revision);
  w.key("formats_revision");
  w.string(formats_revision);
  w.key("requested_locale");
  w.string(locale);
  w.key("messages");
  w.raw(messages_json);
  w.key("bundles");
  w.raw(bundles_json);
  w.key("revision");
  // The revision is the hex SHA-256 of that array, so any change to the shipped maps, the locale
  // or either upstream revision changes it.
  w.string(digest::sha256_hex(revision_input));
  w.end_object();
  return out;
}

}  // namespace velmo::i18n
