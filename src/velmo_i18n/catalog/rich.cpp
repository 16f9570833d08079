/*
 * Performs rich resolution, in which each Slot parameter of an output is stood in for by a random
 * marker. The message is resolved as plain text and then split back into text and slot segments.
 * The given slot names must equal the contract's Slot names, and no slot may also be a scalar
 * argument. Each marker is redrawn until it occurs in neither the joined bundle text nor any
 * argument value, so any occurrence found in the resolved text comes from its slot. The result is
 * JSON of the segments followed by the resolution facts.
 */
#include "velmo_i18n/catalog/rich.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/digest/sha256.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/strings.h"
#include "velmo_i18n/catalog/resolve_messages.h"

namespace velmo::i18n {
namespace {

// Markers drawn for one Slot before giving up.
constexpr int kMarkerAttempts = 32;

class OsRandom final : public RandomSource {
 public:
  // getrandom may return fewer bytes than asked, so the loop continues until all 16 are filled.
  // EINTR is retried, and any other failure reports errno.
  Status<std::string> fill(std::span<uint8_t, 16> out) const override {
    std::size_t got = 0;
    while (got < out.size()) {
      ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return unexpected(format(texts::kRandomOsError, errno));
      }
      got += static_cast<std::size_t>(n);
    }
    return Ok{};
  }
};

using NameSet = std::set<std::string, std::less<>>;

// Duplicate names collapse in the set, so ["a","a"] compares equal to {"a"}.
Expected<NameSet, json::ReadError> read_slot_names(std::string_view text) {
  json::Reader r(text);
  NameSet names;
  if (r.begin_array()) {
    std::string name;
    while (true) {
      bool more = false;
      if (!r.next_element(more) || !more) break;
      if (!r.read_string(name)) break;
      names.insert(name);
    }
    if (!r.failed()) r.end_array();
  }
  if (!r.failed()) r.finish();
  if (r.failed()) return unexpected(r.error());
  return names;
}

std::vector<std::string_view> views(const NameSet& set) { return {set.begin(), set.end()}; }

}  // namespace

// A single function-local instance, shared by every caller.
const RandomSource& os_random() {
  static const OsRandom source;
  return source;
}

// The marker consists of its prefix, 32 hex digits from the 16 random bytes, an underscore, the
// SHA-256 hex of the slot name, and its suffix.
Expected<std::string, std::string> make_slot_marker(std::string_view slot_name, const RandomSource& random) {
  std::array<uint8_t, 16> bytes{};
  VELMO_TRY(random.fill(bytes));
  std::string marker = "__VELMO_SLOT_";
  marker += digest::to_hex(bytes.data(), bytes.size());
  marker += '_';
  marker += digest::sha256_hex(slot_name);
  marker += "__";
  return marker;
}

Expected<std::vector<RichSegment>, I18nError> check_required_slots(std::string_view text, const MarkerMap& markers) {
  std::vector<RichSegment> segments;
  std::map<std::string_view, std::size_t> counts;
  for (const auto& [name, marker] : markers) counts[name] = 0;
  std::string_view rest = text;
  // Repeatedly cuts at the earliest marker: "Hi M!" with M for slot a gives text "Hi ", slot a,
  // then text "!".
  while (!rest.empty()) {
    std::size_t best = std::string_view::npos;
    const std::pair<const std::string, std::string>* found = nullptr;
    for (const auto& entry : markers) {
      std::size_t at = rest.find(entry.second);
      if (at < best) {  // strict: on a tie the smaller name, met first, stays
        best = at;
        found = &entry;
      }
    }
    if (!found) {
      segments.push_back({false, std::string(rest)});
      break;
    }
    // An empty text piece before a marker is not emitted.
    if (best > 0) segments.push_back({false, std::string(rest.substr(0, best))});
    segments.push_back({true, found->first});
    ++counts[found->first];
    rest.remove_prefix(best + found->second.size());
  }
  // Repeats are allowed and only an absent slot fails; among several absent slots, the first in
  // name order is reported.
  for (const auto& [name, count] : counts)
    if (count == 0)
      return unexpected(I18nError(codes::kResolvedSlotMissing, format(texts::kResolvedSlotMissing, name)));
  return segments;
}

std::string write_rich_resolution(const std::vector<RichSegment>& segments, const ResolvedMessage& m) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("segments");
  w.begin_array();
  for (const RichSegment& s : segments) {
    w.begin_object();
    w.key("type");
    w.string(s.is_slot ? "slot" : "text");
    // Slot segments carry "name" and text segments carry "value".
    w.key(s.is_slot ? "name" : "value");
    w.string(s.value);
    w.end_object();
  }
  w.end_array();
  write_resolution_facts(w, m);
  w.end_object();
  return out;
}

Expected<std::string, I18nError> resolve_rich_json(const LoadedCatalog& catalog, std::string_view locale,
                                                   std::string_view message_id, std::string_view args_json,
                                                   std::string_view slot_names_json,
                                                   std::optional<std::string_view> attribute,
                                                   const RandomSource& random) {
  auto found = find_output(catalog, locale, message_id, attribute);
  VELMO_TRY(found);
  const ManifestEntry& entry = **found;
  NameSet slots;
  for (const auto& [name, type] : entry.contract)
    if (type == "Slot") slots.insert(name);
  auto given = read_slot_names(slot_names_json);
  if (!given)
    return unexpected(I18nError(codes::kSlotNamesJson, format(texts::kSlotNamesJson, given.error().text())));
  // Equality is exact, so both extra and missing slot names fail.
  if (*given != slots) {
    std::string key = output_key(message_id, attribute);
    return unexpected(I18nError(codes::kSlotSet, format(texts::kSlotSet, key, name_set_text(views(slots)),
                                                        name_set_text(views(*given)))));
  }
  auto args = parse_tagged_args(args_json);
  if (!args) return unexpected(I18nError(codes::kArgumentJson, format(texts::kArgumentJson, args.error().text())));
  for (const auto& [name, arg] : *args)
    if (slots.contains(name))
      return unexpected(I18nError(codes::kSlotArgumentCollision, std::string(texts::kSlotArgumentCollision)));

  MarkerMap markers;
  for (const std::string& name : slots) {
    std::string marker;
    for (int attempt = 0;; ++attempt) {
      if (attempt == kMarkerAttempts)
        return unexpected(I18nError(codes::kSlotMarkerCollision, std::string(texts::kSlotMarkerCollision)));
      auto drawn = make_slot_marker(name, random);
      if (!drawn) return unexpected(I18nError(codes::kRandom, format(texts::kRandom, drawn.error())));
      // A marker that already appears in any bundle text or argument value could be mistaken for a
      // slot in the output.
      bool collides = catalog.joined_bundle_text.find(*drawn) != std::string::npos;
      for (const auto& [other, arg] : *args) collides = collides || arg.value.find(*drawn) != std::string::npos;
      if (!collides) {
        marker = std::move(*drawn);
        break;
      }
    }
    // The insertion keeps the arguments in ascending name order, as TaggedArgs requires.
    auto at = std::lower_bound(args->begin(), args->end(), name,
                               [](const auto& e, const std::string& k) { return e.first < k; });
    args->insert(at, {name, TaggedArg{"slot", marker}});
    markers.emplace(name, std::move(marker));
  }
  // The arguments are serialized and read again by resolve_message, which checks each slot value
  // against its parameter's "slot" wire type.
  auto resolved = resolve_message(catalog, locale, message_id, write_tagged_args(*args), attribute);
  VELMO_TRY(resolved);
  auto segments = check_required_slots(resolved->text, markers);
  VELMO_TRY(segments);
  return write_rich_resolution(*segments, *resolved);
}

}  // namespace velmo::i18n
