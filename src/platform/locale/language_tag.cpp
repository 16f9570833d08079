/*
 * Parses and writes language tags such as "en-Latn-US-u-ca-buddhist". A Subtags cursor walks the
 * '-'-separated text; parse_id reads language, script, region and variants, then parse_extensions
 * hands each singleton to a reader that consumes subtags until one it does not take, leaving the
 * cursor there for the next singleton. The readers normalise case, sort and drop duplicates as
 * they read, so to_string writes the fields straight out in canonical order.
 */
#include "platform/locale/language_tag.h"

#include <algorithm>

namespace velmo::locale {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
// ASCII-only case mapping, independent of the process locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool all_of(std::string_view s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
bool alpha_len(std::string_view s, std::size_t lo, std::size_t hi) {
  return s.size() >= lo && s.size() <= hi && all_of(s, is_alpha);
}
bool alnum_len(std::string_view s, std::size_t lo, std::size_t hi) {
  return s.size() >= lo && s.size() <= hi && all_of(s, is_alnum);
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Language is 2-3 or 5-8 letters, so a 4-letter first subtag is refused; region is 2 letters or 3
// digits ("419"); variant is 5-8 alphanumerics or 4 starting with a digit ("1996").
bool is_language(std::string_view s) { return alpha_len(s, 2, 3) || alpha_len(s, 5, 8); }
bool is_script(std::string_view s) { return alpha_len(s, 4, 4); }
bool is_region(std::string_view s) { return alpha_len(s, 2, 2) || (s.size() == 3 && all_of(s, is_digit)); }
bool is_variant(std::string_view s) {
  return alnum_len(s, 5, 8) || (s.size() == 4 && is_digit(s[0]) && all_of(s, is_alnum));
}
// Unicode keys are alphanumeric then letter ("ca"), transform keys letter then digit ("m0"), so no
// subtag is both.
bool is_unicode_key(std::string_view s) { return s.size() == 2 && is_alnum(s[0]) && is_alpha(s[1]); }
bool is_transform_key(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && is_digit(s[1]); }
bool is_type(std::string_view s) { return alnum_len(s, 3, 8); }

// Splits on '-' only; empty subtags are kept so that they fail where they stand.
class Subtags {
 public:
  explicit Subtags(std::string_view text) : text_(text) {}
  // Done only after stepping past the end, so an empty text, a trailing '-' or a doubled '-' each
  // yields an empty subtag that no predicate accepts. Example: "en-" gives "en", then an empty
  // peek at position 3 of 3.
  bool done() const { return pos_ > text_.size(); }
  std::string_view peek() const {
    auto end = text_.find('-', pos_);
    if (end == std::string_view::npos) end = text_.size();
    return text_.substr(pos_, end - pos_);
  }
  void next() { pos_ += peek().size() + 1; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

enum class IdMode { Locale, Partial };

// A script cannot follow a region or variant, nor a region a variant, but a variant is taken
// anywhere after the language. In Locale mode only a singleton ends the identifier and any other
// mismatch is an error; Partial mode, for the -t- language, stops at the first mismatch and leaves
// it to the caller.
Expected<LanguageId, TagError> parse_id(Subtags& it, IdMode mode) {
  LanguageId id;
  std::string_view first = it.done() ? std::string_view() : it.peek();
  if (!is_language(first)) return unexpected(TagError::InvalidLanguage);
  id.language = lowered(first);
  it.next();
  int position = 0;  // 0: script may follow, 1: region, 2: variants
  while (!it.done()) {
    std::string_view s = it.peek();
    if (position == 0 && is_script(s)) {
      id.script = lowered(s);
      id.script[0] = upper(id.script[0]);
      position = 1;
    } else if (position <= 1 && is_region(s)) {
      id.region = std::string(s);
      for (char& c : id.region) c = upper(c);
      position = 2;
    } else if (is_variant(s)) {
      id.variants.push_back(lowered(s));
      position = 2;
    } else if (mode == IdMode::Partial || s.size() == 1) {
      break;
    } else {
      return unexpected(TagError::InvalidSubtag);
    }
    it.next();
  }
  // Sorted once: inserted in order, a tag of many subtags took quadratic time.
  std::sort(id.variants.begin(), id.variants.end());
  // Sorted, a repeated variant sits next to its twin, so "de-1996-1996" is refused.
  if (std::adjacent_find(id.variants.begin(), id.variants.end()) != id.variants.end())
    return unexpected(TagError::InvalidSubtag);
  return id;
}

// Puts keywords in key order; a repeated key keeps its first value. Sorted
// once after the read (inserted in order, many keywords took quadratic time).
void order_keywords(std::vector<Keyword>& list) {
  // stable_sort keeps equal keys in reading order, so unique keeps the first:
  // "u-ca-buddhist-ca-gregory" gives ca=buddhist.
  std::stable_sort(list.begin(), list.end(), [](const Keyword& a, const Keyword& b) { return a.key < b.key; });
  list.erase(std::unique(list.begin(), list.end(), [](const Keyword& a, const Keyword& b) { return a.key == b.key; }),
             list.end());
}

void order_unique(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// A "true" value is implied and dropped, so "u-kn-true" and "u-kn" are written the same.
void push_type(std::vector<std::string>& values, std::string_view s) {
  std::string v = lowered(s);
  if (v != "true") values.push_back(std::move(v));
}

// Attributes are taken only before the first key. Any two-character subtag starts a keyword and
// must be a valid key; any other non-type ends the extension, leaving the cursor on it for
// parse_extensions.
Status<TagError> parse_unicode(Subtags& it, LanguageTag& tag) {
  bool in_keyword = false;
  Keyword current;
  while (!it.done()) {
    std::string_view s = it.peek();
    if (s.size() == 2) {
      if (in_keyword) tag.keywords.push_back(std::move(current));
      if (!is_unicode_key(s)) return unexpected(TagError::InvalidExtension);
      current = Keyword{lowered(s), {}};
      in_keyword = true;
    } else if (in_keyword) {
      if (!is_type(s)) break;
      push_type(current.values, s);
    } else if (is_type(s)) {
      tag.attributes.push_back(lowered(s));
    } else {
      break;
    }
    it.next();
  }
  if (in_keyword) tag.keywords.push_back(std::move(current));
  order_keywords(tag.keywords);
  order_unique(tag.attributes);
  if (tag.attributes.empty() && tag.keywords.empty()) return unexpected(TagError::InvalidExtension);
  return Ok{};
}

Status<TagError> parse_transform(Subtags& it, LanguageTag& tag) {
  if (!it.done() && is_language(it.peek())) {
    auto id = parse_id(it, IdMode::Partial);
    VELMO_TRY(id);
    tag.has_tlang = true;
    tag.tlang = std::move(*id);
  }
  bool in_field = false, has_value = false;
  Keyword current;
  while (!it.done()) {
    std::string_view s = it.peek();
    if (in_field && is_type(s)) {
      // A field needs a value, so a "true" of a field is kept: dropped as a
      // keyword's is, the written tag would not parse again.
      has_value = true;
      current.values.push_back(lowered(s));
    } else if (in_field) {
      if (!has_value) return unexpected(TagError::InvalidExtension);
      tag.tfields.push_back(std::move(current));
      in_field = false;
      continue;
    } else if (is_transform_key(s)) {
      current = Keyword{lowered(s), {}};
      in_field = true;
      has_value = false;
    } else {
      break;
    }
    it.next();
  }
  if (in_field) {
    if (!has_value) return unexpected(TagError::InvalidExtension);
    tag.tfields.push_back(std::move(current));
  }
  order_keywords(tag.tfields);
  if (!tag.has_tlang && tag.tfields.empty()) return unexpected(TagError::InvalidExtension);
  return Ok{};
}

// Inserts before the first extension with a later singleton, keeping `others` sorted for
// to_string; the caller has already refused a repeated singleton.
Status<TagError> parse_other(Subtags& it, char singleton, LanguageTag& tag) {
  OtherExtension ext{singleton, {}};
  while (!it.done() && alnum_len(it.peek(), 2, 8)) {
    ext.subtags.push_back(lowered(it.peek()));
    it.next();
  }
  if (ext.subtags.empty()) return unexpected(TagError::InvalidExtension);
  auto at = std::lower_bound(tag.others.begin(), tag.others.end(), singleton,
                             [](const OtherExtension& o, char c) { return o.singleton < c; });
  tag.others.insert(at, std::move(ext));
  return Ok{};
}

// Takes every remaining subtag, so -x- comes last, and a subtag outside 1-8 alphanumerics fails.
Status<TagError> parse_private(Subtags& it, LanguageTag& tag) {
  while (!it.done()) {
    std::string_view s = it.peek();
    if (!alnum_len(s, 1, 8)) return unexpected(TagError::InvalidExtension);
    tag.private_use.push_back(lowered(s));
    it.next();
  }
  if (tag.private_use.empty()) return unexpected(TagError::InvalidExtension);
  return Ok{};
}

// Singletons are lowered, so "U" and "u" are one extension. -u- and -t- repeats are caught by
// flags, -x- by its list, which parse_private never leaves empty on success.
Status<TagError> parse_extensions(Subtags& it, LanguageTag& tag) {
  while (!it.done()) {
    std::string_view s = it.peek();
    if (s.size() != 1 || !is_alnum(s[0])) return unexpected(TagError::InvalidExtension);
    char singleton = lower(s[0]);
    it.next();
    Status<TagError> r = Ok{};
    if (singleton == 'u') {
      if (tag.has_unicode) return unexpected(TagError::DuplicatedExtension);
      tag.has_unicode = true;
      r = parse_unicode(it, tag);
    } else if (singleton == 't') {
      if (tag.has_transform) return unexpected(TagError::DuplicatedExtension);
      tag.has_transform = true;
      r = parse_transform(it, tag);
    } else if (singleton == 'x') {
      if (!tag.private_use.empty()) return unexpected(TagError::DuplicatedExtension);
      r = parse_private(it, tag);
    } else {
      for (const auto& o : tag.others)
        if (o.singleton == singleton) return unexpected(TagError::DuplicatedExtension);
      r = parse_other(it, singleton, tag);
    }
    if (!r) return r;
  }
  return Ok{};
}

void append_id(std::string& out, const LanguageId& id) {
  out += id.language;
  for (const std::string* part : {&id.script, &id.region})
    if (!part->empty()) (out += '-') += *part;
  for (const auto& v : id.variants) (out += '-') += v;
}

void append_keywords(std::string& out, const std::vector<Keyword>& list) {
  for (const auto& kw : list) {
    (out += '-') += kw.key;
    for (const auto& v : kw.values) (out += '-') += v;
  }
}

}  // namespace

std::string_view tag_error_text(TagError e) {
  switch (e) {
    case TagError::InvalidLanguage: return "The given language subtag is invalid";
    case TagError::InvalidSubtag: return "Invalid subtag";
    case TagError::InvalidExtension: return "Invalid extension";
    case TagError::DuplicatedExtension: return "Duplicated extension";
  }
  return "Invalid subtag";
}

// Keys are stored lower-case, so `key` must be lower-case to match.
const std::vector<std::string>* LanguageTag::keyword(std::string_view key) const {
  for (const auto& kw : keywords)
    if (kw.key == key) return &kw.values;
  return nullptr;
}

Expected<LanguageTag, TagError> parse_language_tag(std::string_view text) {
  Subtags it(text);
  auto id = parse_id(it, IdMode::Locale);
  VELMO_TRY(id);
  LanguageTag tag;
  tag.id = std::move(*id);
  auto ext = parse_extensions(it, tag);
  VELMO_TRY(ext);
  return tag;
}

std::string to_string(const LanguageId& id) {
  std::string out;
  append_id(out, id);
  return out;
}

// Merges `others` with -t- and -u- in singleton order: flush_others_before writes the others below
// a singleton and remembers where it stopped. '\x7f' sorts above every ASCII letter and digit, so
// the last flush writes the rest before -x-. Example: others a and v with -u- give "-a-…-u-…-v-…".
std::string to_string(const LanguageTag& tag) {
  std::string out;
  out.reserve(32);
  append_id(out, tag.id);
  // Singletons in alphabetical order: the others around -t- and -u-.
  auto other = tag.others.begin();
  auto flush_others_before = [&](char singleton) {
    for (; other != tag.others.end() && other->singleton < singleton; ++other) {
      (out += '-') += other->singleton;
      for (const auto& s : other->subtags) (out += '-') += s;
    }
  };
  if (tag.has_transform) {
    flush_others_before('t');
    out += "-t";
    // The -t- language is written all lower case, unlike the main id's script and region.
    if (tag.has_tlang) (out += '-') += lowered(to_string(tag.tlang));
    append_keywords(out, tag.tfields);
  }
  if (tag.has_unicode) {
    flush_others_before('u');
    out += "-u";
    for (const auto& a : tag.attributes) (out += '-') += a;
    append_keywords(out, tag.keywords);
  }
  flush_others_before('\x7f');
  if (!tag.private_use.empty()) {
    out += "-x";
    for (const auto& s : tag.private_use) (out += '-') += s;
  }
  return out;
}

}  // namespace velmo::locale
