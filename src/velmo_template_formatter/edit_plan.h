// The layout requests of one formatter pass. The renderer only appends to
// these lists; the edit step turns them into byte-range edits of the text the
// pass worked on (all offsets are UTF-8 byte offsets into it, half-open).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmo_template_formatter/format_error.h"

namespace velmo::template_formatter {

// Replace start..end by a line break and `indent` spaces.
struct GapEdit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t indent = 0;
  bool operator==(const GapEdit&) const = default;
};

// Replace start..end by `text`; an insertion when start == end.
struct Replacement {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const Replacement&) const = default;
};

enum class StartTagItemKind : std::uint8_t { Bare = 0, WithValue = 1, Comment = 2 };

struct StartTagLayoutItem {
  StartTagItemKind kind = StartTagItemKind::Bare;
  ByteRange value;      // the quoted value (quotes included), or the comment
  ByteRange attribute;  // the whole attribute
  ByteRange key;        // the attribute name
  bool operator==(const StartTagLayoutItem&) const = default;
};

struct StartTagLayout {
  std::uint8_t empty_body = 0;  // the end tag follows the start tag directly
  ByteRange end_tag;            // meaningful when empty_body is 1
  std::vector<StartTagLayoutItem> items;
  ByteRange tag;
  ByteRange name;
  std::uint64_t delimiter_start = 0;  // where ">" or "/>" begins
  std::uint64_t indent = 0;
  bool operator==(const StartTagLayout&) const = default;
};

// Bytes that no formatter edit may change.
struct ProtectedRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool from_skip = false;
  bool operator==(const ProtectedRange&) const = default;
};

enum class BodyLanguage : std::uint8_t { JavaScript = 0, Css = 1, Other = 2 };

struct EmbeddedRegion {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t indent = 0;
  BodyLanguage language = BodyLanguage::Other;
  std::uint8_t element = 0;  // 0 script, 1 style
  bool has_template_expressions = false;
  bool operator==(const EmbeddedRegion&) const = default;
};

// Ordered Template < Html < Python; the number is also the initial placement.
enum class CommentKind : std::uint8_t { Template = 0, Html = 1, Python = 2 };
CommentKind comment_kind(std::string_view token_text) noexcept;

struct CommentKey {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  CommentKind kind = CommentKind::Template;
  bool operator==(const CommentKey&) const = default;
};

struct CommentKeyHash {
  std::size_t operator()(const CommentKey& k) const noexcept {
    std::uint64_t h = k.start * 0x9E3779B97F4A7C15ULL;
    h ^= (k.end + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2));
    return static_cast<std::size_t>(h ^ static_cast<std::uint64_t>(k.kind));
  }
};

struct CommentEntry {
  std::optional<ByteRange> scope;
  std::optional<ByteRange> attached;
  std::string content;  // the whole token text
  CommentKind kind = CommentKind::Template;
  std::uint8_t placement = 0;  // 0 after rendering: a template comment nothing claimed
  bool operator==(const CommentEntry&) const = default;
};

using CommentInventory = std::unordered_map<CommentKey, CommentEntry, CommentKeyHash>;

struct EditPlan {
  std::vector<StartTagLayout> start_tags;
  std::vector<GapEdit> gap_edits;
  std::vector<Replacement> replacements;
  std::vector<ProtectedRange> protected_ranges;
  std::vector<EmbeddedRegion> embedded_regions;
  std::vector<std::string> verbatim_bodies;
  CommentInventory comments;
  bool operator==(const EditPlan&) const = default;
};

}  // namespace velmo::template_formatter
