/*
 * Lowers every output of a project graph into per-locale bundle lines and queued source-map
 * operations, then joins the lines and places the maps. compile_outputs runs one OutputCompiler
 * over the sorted, deduplicated active locales. For each output the compiler builds the interface,
 * runs the reference, type, slot and bound checks, lowers the not-yet-lowered part of the output's
 * closure and records a manifest entry. join_bundles then joins each locale's lines in id order
 * and records where each value starts. finish_source_maps checks the format of every operation,
 * drops duplicates, places the rest in the joined text and sorts them.
 */
#include "velmo_i18n/compiler/driver_outputs.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <set>
#include <unordered_set>
#include <tuple>
#include <utility>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/common/codes.h"
#include "velmo_i18n/compiler/graph_messages.h"
#include "velmo_i18n/compiler/line_indexes.h"
#include "velmo_i18n/compiler/reference_checks.h"
#include "velmo_i18n/compiler/resolve_bounds.h"
#include "velmo_i18n/compiler/slot_checks.h"
#include "velmo_i18n/compiler/source_interface.h"
#include "velmo_i18n/format/frame.h"

namespace velmo::i18n {
namespace {

using text::quoted;

// The lowering side of one compile. A definition's lowered line depends only
// on the selected locale and the output (or term): the locale decides the
// catalog selected for it and for everything it references, so each is
// lowered once. Lowering it again would give the same line and source-map
// operations that the dedup of the source maps drops.
// Outputs by key, held by address.
struct KeyOrder {
  // Compares the keys pointed to, so the map below runs in key order rather than address order.
  bool operator()(const OutputKey* a, const OutputKey* b) const { return *a < *b; }
};

class OutputCompiler {
 public:
  // checks_ is built from interfaces_, so interfaces_ must stay declared before it; slots_,
  // bounds_ and outputs_ also read members declared earlier.
  OutputCompiler(const ProjectGraph& graph, CompiledOutputs& out)
      : graph_(graph), interfaces_(graph), checks_(interfaces_), out_(out) {}

  Status<I18nError> compile_locale(const std::string& locale) {
    // operator[] creates the locale's manifest map even when no entry reaches it.
    KeyedMap<ManifestEntry>& entries = out_.manifest[locale];
    for (const OutputKey& key : outputs_) {
      // For each output, the steps run in this order and the first error ends the compile.
      auto interface = interfaces_.build_message_reference_graph(key);
      VELMO_TRY(interface);
      Contract contract = interface_contract(**interface);
      auto candidate = checks_.check_public_references(locale, key);
      VELMO_TRY(candidate);
      VELMO_TRY(checks_.check_translation_reference_types(key, *candidate, contract));
      VELMO_TRY(slots_.check_interface_slot_parameters(key, *candidate, contract));
      VELMO_TRY(lower_closure(key, *candidate));
      VELMO_TRY(bounds_.check(key, *candidate, candidate->output->references));
      auto entry = manifest_entry(key, *candidate, **interface, std::move(contract));
      VELMO_TRY(entry);
      // insert_or_assign replaces an earlier entry that has the same display key.
      entries.insert_or_assign(display_key(key), std::move(*entry));
      ++out_.linked_outputs;
    }
    return Ok{};
  }

 private:
  // Lowers what the output's closure holds that no earlier closure in the
  // locale held: an output lowered before had its whole closure lowered
  // with it, so the walk stops there. Outputs in key order, then terms.
  Status<I18nError> lower_closure(const OutputKey& key, const CandidateGraph& g) {
    // An output that already has an internal id was lowered together with its whole closure.
    if (!g.output->internal_id.empty()) return Ok{};
    // Terms are tracked per selected locale, because a term's lowered line depends on that locale.
    auto& lowered_terms = lowered_terms_[g.selected_locale];
    // The map deduplicates outputs within this walk and orders their lowering by key.
    std::map<const OutputKey*, SelectedOutput*, KeyOrder> outputs{{&key, g.output}};
    std::set<TermNode> terms;
    std::vector<const OutputKey*> stack;
    std::vector<TermNode> term_stack;
    auto reach = [&](const ClosureReferences& refs) {
      for (const OutputKey& r : refs.outputs) stack.push_back(&r);
      // A term is identified by the catalog index it was referenced from together with its name.
      for (const std::string& t : refs.terms) term_stack.emplace_back(refs.catalog, t);
    };
    reach(g.output->references);
    // Outputs are drained before terms, but a term's references can push more outputs, so the loop
    // runs until both stacks are empty.
    while (!stack.empty() || !term_stack.empty()) {
      if (!stack.empty()) {
        const OutputKey* r = stack.back();
        stack.pop_back();
        auto node = g.outputs->find(*r);
        // An output is skipped when it was lowered earlier or already reached in this walk; its
        // references are pushed only the first time it is reached.
        if (!node->second.internal_id.empty() || !outputs.emplace(&node->first, &node->second).second) continue;
        reach(node->second.references);
        continue;
      }
      TermNode t = std::move(term_stack.back());
      term_stack.pop_back();
      // A term lowered in an earlier closure of this locale is skipped along with its references.
      if (lowered_terms.contains(t) || !terms.insert(t).second) continue;
      reach(checks_.term_references(g, t));
    }
    // lower_output sets internal_id, which later walks use to stop at this output.
    for (const auto& [r, node] : outputs) VELMO_TRY(lower_output(*r, *node, g));
    for (const auto& [catalog, term] : terms) VELMO_TRY(lower_term(key, catalog, term, g));
    return Ok{};
  }

  // Puts the line under its id; a different line already there is a
  // collision. The id as kept by the bundle lines.
  Expected<std::string_view, I18nError> insert_line(BundleLines& lines, const std::string& id,
                                                    const LoweredPattern& lowered, std::string_view collision) {
    std::string line;
    line.reserve(id.size() + lowered.text.size() + 4);
    // The line is `id = text` plus a newline; the extra 4 bytes cover ` = ` and `\n`.
    line.append(id).append(" = ").append(lowered.text).push_back('\n');
    // try_emplace leaves `line` untouched when the id exists, so it can be compared with the
    // stored line; an identical line is accepted.
    auto [it, fresh] = lines.try_emplace(id, std::move(line));
    if (!fresh && it->second != line)
      return unexpected(I18nError(codes::kInternalIdCollision, format(collision, quoted(id))));
    return std::string_view(it->first);
  }

  // The bundle lines of a locale, and the locale as their map keeps it.
  std::pair<BundleLines*, std::string_view> bundle_of(const std::string& locale) {
    // Reuses the last bundle when the locale matches, which skips the lookup.
    if (!last_bundle_ || last_bundle_->first != locale) last_bundle_ = &*out_.bundle_lines.try_emplace(locale).first;
    return {&last_bundle_->second, last_bundle_->first};
  }

  // Inserts the lowered line and queues its operations.
  Status<I18nError> emit(const std::string& locale, const std::string& id, LoweredPattern& lowered,
                         std::string_view collision, std::string output, const CheckedCatalog& catalog) {
    auto [lines, locale_key] = bundle_of(locale);
    auto kept_id = insert_line(*lines, id, lowered, collision);
    VELMO_TRY(kept_id);
    // A line without operations queues nothing and records no output name.
    if (lowered.operations.empty()) return Ok{};
    std::string_view name = out_.output_names.emplace_back(std::move(output));
    for (SourceMapOperation& op : lowered.operations)
      out_.pending.push_back(PendingSourceMap{name, *kept_id, &catalog, locale_key, std::move(op)});
    return Ok{};
  }

  Status<I18nError> lower_output(const OutputKey& r, SelectedOutput& node, const CandidateGraph& g) {
    auto contract = interfaces_.build_definition_graph(r);
    VELMO_TRY(contract);
    const std::size_t catalog = node.references.catalog;
    const CheckedCatalog& c = graph_.catalogs[catalog];
    LoweringInputs in{r, catalog, g.selected_locale, *g.outputs, graph_, **contract};
    // Lowering an output uses its definition contract; terms get the empty no_types_ instead.
    auto lowered = lower_catalog_text(*find_output_pattern(c, r), in);
    VELMO_TRY(lowered);
    // The id is set only after lowering succeeds, and it marks the output as lowered for later
    // closures.
    node.internal_id = internal_message_id(g.selected_locale, r, c.spec);
    return emit(g.selected_locale, node.internal_id, *lowered, texts::kMessageIdCollision, display_key(r), c);
  }

  Status<I18nError> lower_term(const OutputKey& k, std::size_t catalog, const std::string& term,
                               const CandidateGraph& g) {
    // The emplace both tests and records the term, so a term reached from two closures is lowered
    // once per locale.
    if (!lowered_terms_[g.selected_locale].emplace(catalog, term).second) return Ok{};
    const CheckedCatalog& c = graph_.catalogs[catalog];
    LoweringInputs in{k, catalog, g.selected_locale, *g.outputs, graph_, no_types_};
    auto lowered = lower_catalog_text(c.parsed->terms.at(term)->value, in);
    VELMO_TRY(lowered);
    std::string id = internal_term_id(g.selected_locale, term, c.spec);
    // The source maps of a term carry the display key of the output whose closure reached it.
    return emit(g.selected_locale, id, *lowered, texts::kTermIdCollision, display_key(k), c);
  }

  Expected<ManifestEntry, I18nError> manifest_entry(const OutputKey& key, const CandidateGraph& g,
                                                    const Interface& interface, Contract contract) {
    const CheckedCatalog& selected = graph_.catalogs[g.output->references.catalog];
    const PackageSpec& owner = graph_.packages.at(graph_.owners.at(key.message));
    // The interface was built first and chose the same catalog.
    std::optional<std::size_t> owner_catalog = interfaces_.owner_catalog(key);
    // Without an owner catalog from the interface, check_owner_source_outputs finds the defining
    // catalog, or fails.
    auto definition = owner_catalog ? Expected<std::size_t, I18nError>(*owner_catalog)
                                    : check_owner_source_outputs(graph_, key);
    VELMO_TRY(definition);
    const CheckedCatalog& d = graph_.catalogs[*definition];
    SourceSpan span = output_definition_span(d, key);
    // Line and column come from a line index of the defining catalog's source.
    LineColumn lc = lines_.at(d.spec.source, span.start);
    ManifestEntry e;
    e.owner = owner.name;
    e.owner_source_locale = owner.source_locale;
    e.definition_path = d.spec.path;
    e.definition_start = span.start;
    e.definition_end = span.end;
    e.definition_line = lc.line;
    e.definition_column = lc.column;
    e.bundle_locale = g.selected_locale;
    e.internal_id = g.output->internal_id;  // K's own line
    e.contract = std::move(contract);
    e.interface = interface;
    e.selected_layer = selected.spec.layer;
    e.selected_path = selected.spec.path;
    return e;
  }

  const ProjectGraph& graph_;
  SourceInterfaces interfaces_;
  ReferenceChecks checks_;
  SlotChecks slots_{graph_, interfaces_};
  ResolveBounds bounds_{graph_};
  CompiledOutputs& out_;
  const ParameterTypes no_types_;
  LineIndexes lines_;
  // Points at the bundle lines of the last emitted locale; null until the first emit.
  std::pair<const std::string, BundleLines>* last_bundle_ = nullptr;
  std::unordered_map<std::string, std::set<TermNode>> lowered_terms_;  // by selected locale
  // Computed from graph_ at construction, which needs graph_ to be declared before it.
  const std::vector<OutputKey> outputs_ = index_owner_sources(graph_);
};

bool inside_character(std::string_view text, std::size_t offset) {
  // True when the byte at `offset` is a UTF-8 continuation byte (10xxxxxx). The text end counts as
  // a boundary.
  return offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80;
}

}  // namespace

Status<I18nError> compile_outputs(const ProjectGraph& graph, const std::vector<std::string>& active_locales,
                                  CompiledOutputs& out) {
  // Sorting and dedup make each locale compile once, in byte order.
  std::vector<std::string> locales = active_locales;
  std::sort(locales.begin(), locales.end());
  locales.erase(std::unique(locales.begin(), locales.end()), locales.end());
  OutputCompiler compiler(graph, out);
  // linked_outputs counts every output of every locale compiled here.
  out.linked_outputs = 0;
  for (const std::string& locale : locales) VELMO_TRY(compiler.compile_locale(locale));
  return Ok{};
}

namespace {

// The first eight bytes from `at` as a big-endian number (zeros past the end):
// ids mostly differ there, so most comparisons of the sort are one integer
// comparison.
uint64_t prefix8(std::string_view s, std::size_t at) noexcept {
  unsigned char b[8] = {};
  // Copies at most 8 bytes, and the missing bytes stay zero; e.g. "ab" gives 0x6162000000000000.
  if (at < s.size()) std::memcpy(b, s.data() + at, std::min<std::size_t>(8, s.size() - at));
  uint64_t v = 0;
  for (unsigned char c : b) v = (v << 8) | c;
  return v;
}

}  // namespace

TextMap join_bundles(const KeyedMap<BundleLines>& bundle_lines, ValueOffsets& value_offsets) {
  TextMap artifacts;
  struct Line {
    // Two 8-byte prefixes of the id, with pointers to the id and its full line.
    uint64_t key0, key1;
    const std::string* id;
    const std::string* text;
  };
  std::vector<Line> sorted;
  for (const auto& [locale, lines] : bundle_lines) {
    sorted.clear();
    sorted.reserve(lines.size());
    std::size_t size = 0;
    for (const auto& [id, line] : lines) {
      sorted.push_back(Line{prefix8(id, 0), prefix8(id, 8), &id, &line});
      size += line.size();
    }
    // Big-endian prefixes compare like the bytes themselves, and the full ids break ties, so the
    // order is byte order of the ids.
    std::sort(sorted.begin(), sorted.end(), [](const Line& a, const Line& b) {
      if (a.key0 != b.key0) return a.key0 < b.key0;
      if (a.key1 != b.key1) return a.key1 < b.key1;
      return *a.id < *b.id;
    });
    std::string text;
    text.reserve(size);
    auto& offsets = value_offsets[locale];
    offsets.reserve(lines.size());
    for (const Line& l : sorted) {
      // The value begins after the id and ` = ` (3 bytes): for id `x` at text offset 10, it begins
      // at 14.
      offsets.emplace(*l.id, text.size() + l.id->size() + 3);
      text += *l.text;
    }
    artifacts.emplace_hint(artifacts.end(), locale, std::move(text));
  }
  return artifacts;
}

Status<I18nError> check_format_operation(const FormatRegistrySpec& formats, std::string_view kind,
                                         const std::optional<std::string>& detail) {
  // datetime operations are always refused, and kinds other than number pass unchecked.
  if (kind == "datetime") return unexpected(I18nError(codes::kFormatUnratified, std::string(texts::kDatetimeUnratified)));
  if (kind != "number") return Ok{};
  // A number operation must name a profile that the registry's number table holds;
  // lookup_profile's error is returned as is.
  if (!detail) return unexpected(I18nError(codes::kFormatProfile, std::string(texts::kNumberWithoutProfile)));
  auto profile = lookup_profile(formats.number, *detail);
  VELMO_TRY(profile);
  return Ok{};
}

namespace {

// What makes two source maps the same: the dedup keeps the first.
struct SeenKey {
  // Views into the pending maps and their catalogs, so the set must not outlive `pending`.
  std::string_view internal_id, path, locale, kind;
  uint64_t authored_start, authored_end, generated_start, generated_end;
  friend bool operator==(const SeenKey&, const SeenKey&) = default;
};

// The offsets tell source maps apart well enough; the texts add only their
// lengths, so that no text is read twice.
struct SeenHash {
  std::size_t operator()(const SeenKey& k) const noexcept {
    // Folds each size and offset into the running value with a multiply and a shift; only fields
    // that operator== compares feed it, so equal keys hash alike.
    std::size_t x = k.internal_id.size();
    for (std::size_t v : {k.path.size(), k.locale.size(), k.kind.size(), std::size_t(k.authored_start),
                          std::size_t(k.authored_end), std::size_t(k.generated_start), std::size_t(k.generated_end)})
      x = (x ^ v) * 0x100000001b3ull + (x >> 29);
    return x;
  }
};

// A source map that passed its checks, placed in its bundle.
struct Placed {
  // Points into `pending`, so the full entries are built only after these small records are
  // sorted.
  const PendingSourceMap* pending;
  uint64_t start;
  uint64_t end;
  LineColumn authored;
  LineColumn generated;
};

}  // namespace

Expected<std::vector<SourceMapEntry>, I18nError> finish_source_maps(const std::vector<PendingSourceMap>& pending,
                                                                   const TextMap& artifacts,
                                                                   const ValueOffsets& value_offsets,
                                                                   const FormatRegistrySpec& formats) {
  std::unordered_set<SeenKey, SeenHash> seen;
  seen.reserve(pending.size());
  std::vector<Placed> placed;
  placed.reserve(pending.size());
  LineIndexes lines;
  for (const PendingSourceMap& p : pending) {
    const SourceMapOperation& op = p.operation;
    // The format check runs on every operation, duplicates included, before the dedup.
    VELMO_TRY(check_format_operation(formats, op.kind, op.detail));
    if (!seen.insert(SeenKey{p.internal_id, p.catalog->spec.path, p.bundle_locale, op.kind, op.authored_start,
                             op.authored_end, op.generated_start, op.generated_end})
             .second)
      continue;
    auto locale_offsets = value_offsets.find(p.bundle_locale);
    // A missing locale or id means the operation's line never reached a joined bundle.
    if (locale_offsets == value_offsets.end()) return unexpected(missing_generated_entry(p.internal_id));
    auto value = locale_offsets->second.find(p.internal_id);
    if (value == locale_offsets->second.end()) return unexpected(missing_generated_entry(p.internal_id));
    // join_bundles made a bundle for every locale it gave offsets.
    const std::string& bundle = artifacts.find(p.bundle_locale)->second;
    // Generated offsets are relative to the value; adding the value's start gives bundle offsets,
    // e.g. a value at 14 with op 0..5 gives 14..19.
    uint64_t start = value->second + op.generated_start;
    uint64_t end = value->second + op.generated_end;
    // Both ends must lie inside the bundle and on UTF-8 boundaries.
    if (start > end || end > bundle.size() || inside_character(bundle, start) || inside_character(bundle, end))
      return unexpected(I18nError(codes::kInternalSourceMap, format(texts::kGeneratedRange, start, end)));
    // The authored position is taken at authored_start in the catalog source, and the generated
    // position at `start` in the bundle.
    placed.push_back(Placed{&p, start, end, lines.at(p.catalog->spec.source, op.authored_start), lines.at(bundle, start)});
  }
  // Sorted as small records; the entries are made once, in their order.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    const PendingSourceMap& x = *a.pending;
    const PendingSourceMap& y = *b.pending;
    // The order is locale, internal id, catalog path, authored start, then bundle start; ties keep
    // pending order.
    return std::tie(x.bundle_locale, x.internal_id, x.catalog->spec.path, x.operation.authored_start, a.start) <
           std::tie(y.bundle_locale, y.internal_id, y.catalog->spec.path, y.operation.authored_start, b.start);
  });
  std::vector<SourceMapEntry> maps;
  maps.reserve(placed.size());
  for (const Placed& m : placed) {
    const PendingSourceMap& p = *m.pending;
    const SourceMapOperation& op = p.operation;
    // Each entry copies its strings out of the views, so it does not depend on `pending` after
    // return.
    maps.push_back(SourceMapEntry{std::string(p.output), std::string(p.internal_id), p.catalog->spec.path,
                                  op.authored_start, op.authored_end, m.authored.line, m.authored.column,
                                  std::string(p.bundle_locale), m.start, m.end,
                                  m.generated.line, m.generated.column, std::string(op.kind), op.detail});
  }
  return maps;
}

}  // namespace velmo::i18n
