/*
 * Parses one catalog, runs each message's parameter checks, and lists as JSON the definitions and
 * references found in it. References walks patterns recursively and appends into the vector it
 * holds by reference, reading tokens out of the catalog source by span. Both lists are sorted by
 * compare_source_items before writing.
 */
#include "velmo_i18n/compiler/analysis.h"

#include <algorithm>
#include <vector>

#include "platform/json/writer.h"
#include "velmo_i18n/compiler/catalog.h"
#include "velmo_i18n/compiler/params.h"

namespace velmo::i18n {

namespace {

using fluent::InlineExpression;
using fluent::InlineKind;

// `out` is a reference, so the vector must outlive the walker; spans are byte offsets into
// `source`.
struct References {
  std::string_view source;
  std::vector<SourceItem>& out;

  std::string_view text(fluent::Span s) const { return source.substr(s.start, s.end - s.start); }

  void pattern(const fluent::Pattern& p) {
    for (const fluent::PatternElement& el : p.elements)
      if (!el.is_text) expression(*el.expression);
  }
  void expression(const fluent::Expression& e) {
    inline_expression(e.inline_expression);
    for (const fluent::Variant& v : e.variants) pattern(v.value);
  }
  void arguments(const fluent::CallArguments* args) {
    if (!args) return;
    for (const InlineExpression& a : args->positional) inline_expression(a);
    for (const fluent::NamedArgument& a : args->named) inline_expression(a.value);
  }
  void inline_expression(const InlineExpression& e) {
    switch (e.kind) {
      case InlineKind::MessageReference:
        // A reference with an attribute yields "id.attr" spanning from the identifier's start to
        // the attribute's end; for example "a.bc" at offset 10 gives start 10 and end 14.
        if (e.attribute) {
          std::string token(text(e.value));
          token += '.';
          token += text(*e.attribute);
          out.push_back({"message", std::move(token), e.value.start, e.attribute->end});
        } else {
          out.push_back({"message", std::string(text(e.value)), e.value.start, e.value.end});
        }
        break;
      case InlineKind::TermReference:
        // A term token is "-" followed by the name, but its span covers only the name; its
        // arguments are walked for further references.
        out.push_back({"term", "-" + std::string(text(e.value)), e.value.start, e.value.end});
        arguments(e.arguments.get());
        break;
      case InlineKind::FunctionReference:
        arguments(e.arguments.get());
        break;
      case InlineKind::Placeable:
        expression(*e.expression);
        break;
      // Every other kind adds nothing.
      default:
        break;
    }
  }
};

void write_items(json::Writer& w, std::string_view key, const std::vector<SourceItem>& items) {
  w.key(key);
  w.begin_array();
  for (const SourceItem& item : items) {
    w.begin_object();
    w.key("kind");
    w.string(item.kind);
    w.key("token");
    w.string(item.token);
    w.key("start");
    w.uint(item.start);
    w.key("end");
    w.uint(item.end);
    w.end_object();
  }
  w.end_array();
}

}  // namespace

// Ties on start fall to end, then to token bytes, giving the strict weak ordering std::stable_sort
// needs.
bool compare_source_items(const SourceItem& a, const SourceItem& b) noexcept {
  if (a.start != b.start) return a.start < b.start;
  if (a.end != b.end) return a.end < b.end;
  return a.token < b.token;
}

Expected<std::string, I18nError> analyze_source(std::string_view path, std::string_view source) {
  auto parsed = parse_catalog_source(path, source);
  VELMO_TRY(parsed);
  const ParsedCatalog& catalog = *parsed;
  EntryIndex index = index_catalog_entries(catalog);
  CatalogRef ref{path, catalog.source(), &index};
  std::vector<SourceItem> definitions, references;
  References refs{catalog.source(), references};
  for (const auto& [id, m] : catalog.messages) {
    // An error from these checks ends the analysis and is returned, as a parse error is; only
    // messages are checked.
    auto declared = collect_param_declarations(*m, ref);
    VELMO_TRY(declared);
    VELMO_TRY(check_unused_params(*m, *declared, ref));
    definitions.push_back({"message", id, m->id.start, m->id.end});
    if (m->value) refs.pattern(*m->value);
    for (const fluent::Attribute& a : m->attributes) {
      definitions.push_back({"attribute", id + "." + std::string(catalog.text(a.id)), a.id.start, a.id.end});
      refs.pattern(a.value);
    }
  }
  for (const auto& [id, t] : catalog.terms) {
    // Term attributes get no definition entry, though their patterns are walked for references.
    definitions.push_back({"term", "-" + id, t->id.start, t->id.end});
    refs.pattern(t->value);
    for (const fluent::Attribute& a : t->attributes) refs.pattern(a.value);
  }
  // stable_sort keeps items equal in start, end and token in the order they were collected.
  std::stable_sort(definitions.begin(), definitions.end(), compare_source_items);
  std::stable_sort(references.begin(), references.end(), compare_source_items);
  std::string out;
  // Only a capacity estimate.
  out.reserve(64 + 48 * (definitions.size() + references.size()));
  json::Writer w(out);
  w.begin_object();
  w.key("schema_version");
  w.uint(1);
  write_items(w, "definitions", definitions);
  write_items(w, "references", references);
  w.end_object();
  return out;
}

}  // namespace velmo::i18n
