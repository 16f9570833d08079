/*
 * Walks HTML text with a small tokenizer: each '<' is classified, comments, CDATA sections and
 * declarations are skipped whole, start tags are parsed attribute by attribute, and the bodies of
 * elements that is_raw_text_element accepts are jumped over. mark_html copies the input, splicing
 * the given root attributes into each start tag at nesting depth 0 and cutting out empty template
 * elements that carry the placeholder attribute, which yields text segments with placeholders
 * between them. has_alpine_attribute makes the same walk with no output and stops at the first
 * attribute name starting with ':', '@' or x- in either case.
 */
#include "velmo_html_transform/marker.h"

#include <cstring>

#include "velmo_html_transform/names.h"

namespace velmo::html {
namespace {

constexpr std::size_t npos = std::string_view::npos;

inline bool space_at(std::string_view t, std::size_t i) { return is_html_space(static_cast<unsigned char>(t[i])); }

inline std::size_t find_char(std::string_view t, std::size_t from, char c) noexcept {
  // Guards the memchr call: a from past the end would both point beyond the data and make the
  // length underflow.
  if (from >= t.size()) return npos;
  const void* hit = std::memchr(t.data() + from, c, t.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - t.data()) : npos;
}

// Just after the first `close` at or after `from`, or the text length.
inline std::size_t end_after(std::string_view t, std::size_t from, std::string_view close) noexcept {
  std::size_t at = from > t.size() ? npos : t.find(close, from);
  return at == npos ? t.size() : at + close.size();
}

// Accepts names such as :class, @click, x-data or X-DATA; a lone x or xdata does not qualify.
inline bool is_alpine_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  char c = name[0];
  if (c == ':' || c == '@') return true;
  return name.size() >= 2 && (c == 'x' || c == 'X') && name[1] == '-';
}

enum class Markup { Comment, CData, Declaration, CloseTag, StartTag, Text };

inline Markup classify(std::string_view t, std::size_t lt) noexcept {
  std::size_t n = t.size();
  if (lt + 1 >= n) return Markup::Text;
  char c = t[lt + 1];
  if (c == '!') {
    // compare clamps the length, so a short tail such as "<!-" compares unequal instead of reading
    // past the end; any other <! form, such as a doctype, is a declaration.
    if (t.compare(lt, 4, "<!--") == 0) return Markup::Comment;
    if (t.compare(lt, 9, "<![CDATA[") == 0) return Markup::CData;
    return Markup::Declaration;
  }
  if (c == '?') return Markup::Declaration;
  if (c == '/') return Markup::CloseTag;
  if (is_ascii_letter(static_cast<unsigned char>(c))) return Markup::StartTag;
  return Markup::Text;
}

// The end of a comment, CDATA section or declaration at `lt`.
inline std::size_t skip_markup(std::string_view t, std::size_t lt, Markup kind) noexcept {
  switch (kind) {
    case Markup::Comment:
      // Searching from lt+4 means the opening dashes cannot close the comment, so "<!-->" does not
      // end at its own '>'. An unterminated comment runs to the end of the text.
      return end_after(t, lt + 4, "-->");
    case Markup::CData:
      return end_after(t, lt + 9, "]]>");
    default: {
      std::size_t gt = find_char(t, lt + 1, '>');
      return gt == npos ? t.size() : gt + 1;
    }
  }
}

}  // namespace

// Returns offsets into t. attributes_end always points just past the last attribute, before any
// trailing space, "/>" or '>', which is where mark_html inserts its splice. The requested name
// matches case-insensitively and a later match overwrites an earlier one: for <a href=x HREF="y">
// with href, value_start..value_end spans y.
StartTagScan scan_start_tag(std::string_view t, std::size_t lt, std::string_view requested) noexcept {
  const std::size_t n = t.size();
  StartTagScan r;
  r.name_start = lt + 1;
  std::size_t p = r.name_start;
  while (p < n && !space_at(t, p) && t[p] != '/' && t[p] != '>') ++p;
  r.name_end = r.attributes_end = p;
  if (p == n) {
    r.tag_end = n;
    return r;
  }
  // Each pass first skips whitespace and any '/' not followed by '>', so in <a / b> the stray
  // slash is ignored and b is read as an attribute.
  while (true) {
    while (p < n && (space_at(t, p) || (t[p] == '/' && !(p + 1 < n && t[p + 1] == '>')))) ++p;
    if (p == n) {
      r.tag_end = n;
      return r;
    }
    if (t[p] == '/') {  // followed by `>`
      r.tag_end = p + 2;
      r.self_closing = true;
      return r;
    }
    if (t[p] == '>') {
      r.tag_end = p + 1;
      return r;
    }
    // Every character that stops the name loop is consumed by the steps around it, so each pass
    // advances p and the loop ends; an attribute starting with '=' gets an empty name.
    std::size_t name_start = p;
    while (p < n && !space_at(t, p) && t[p] != '/' && t[p] != '=' && t[p] != '>') ++p;
    std::string_view name = t.substr(name_start, p - name_start);
    if (is_alpine_name(name)) r.has_alpine_attribute = true;
    std::size_t value_start = p, value_end = p, next = p;
    std::size_t q = p;
    while (q < n && space_at(t, q)) ++q;
    if (q < n && t[q] == '=') {
      ++q;
      while (q < n && space_at(t, q)) ++q;
      if (q == n) {
        value_start = value_end = next = n;
      } else if (t[q] == '"' || t[q] == '\'') {
        // Quoted values exclude the quotes; an unclosed quote runs to the end of the text.
        std::size_t close = find_char(t, q + 1, t[q]);
        value_start = q + 1;
        if (close == npos) {
          value_end = next = n;
        } else {
          value_end = close;
          next = close + 1;
        }
      } else {
        // Unquoted values stop only at whitespace or '>', so in <a href=x/> the value is x/ and
        // the tag is not self-closing.
        value_start = q;
        while (q < n && !space_at(t, q) && t[q] != '>') ++q;
        value_end = next = q;
      }
    }
    if (name.size() == requested.size() && equals_ignore_case(name, requested)) {
      r.attribute_found = true;
      r.value_start = value_start;
      r.value_end = value_end;
    }
    r.attributes_end = p = next;
    if (p >= n) {
      r.tag_end = n;
      return r;
    }
  }
}

// For a raw-text element, returns true and the end of its closing tag; the search for '>' starts
// past "</" and the name. A missing close ends at the text length. Other names return false, and
// callers ignore the position.
std::pair<bool, std::size_t> skip_raw_text_element(std::string_view t, std::size_t from,
                                                   std::string_view tag_name) noexcept {
  if (!is_raw_text_element(tag_name)) return {false, t.size()};
  std::size_t close = find_raw_text_close(t, from, tag_name);
  if (close == npos) return {true, t.size()};
  std::size_t gt = find_char(t, close + 2 + tag_name.size(), '>');
  return {true, gt == npos ? t.size() : gt + 1};
}

MarkResult mark_html(std::string_view html, const std::vector<std::string>& root_attributes,
                     std::string_view placeholder_attr) {
  // root_attributes {"a", "b"} give the splice ` a="" b=""`.
  std::string splice;
  for (const std::string& name : root_attributes) {
    splice += ' ';
    splice += name;
    splice += "=\"\"";
  }
  MarkResult result;
  std::string current;
  current.reserve(html.size() + splice.size());
  const std::size_t n = html.size();
  std::size_t pos = 0;
  // Signed: stray close tags can push it below zero, and only a depth of exactly 0 gets the
  // splice.
  int64_t depth = 0;
  while (true) {
    std::size_t lt = find_char(html, pos, '<');
    if (lt == npos) {
      current.append(html.substr(pos));
      break;
    }
    current.append(html.substr(pos, lt - pos));
    Markup kind = classify(html, lt);
    // A '<' that starts no markup is copied, and scanning resumes one byte later.
    if (kind == Markup::Text) {
      current.push_back('<');
      pos = lt + 1;
      continue;
    }
    if (kind == Markup::CloseTag) {
      std::size_t name_end = lt + 2;
      while (name_end < n && !space_at(html, name_end) && html[name_end] != '>') ++name_end;
      std::size_t gt = find_char(html, lt + 2, '>');
      std::size_t end = gt == npos ? n : gt + 1;
      if (!is_void_element(html.substr(lt + 2, name_end - lt - 2))) --depth;
      current.append(html.substr(lt, end - lt));
      pos = end;
      continue;
    }
    if (kind != Markup::StartTag) {
      std::size_t end = skip_markup(html, lt, kind);
      current.append(html.substr(lt, end - lt));
      pos = end;
      continue;
    }
    StartTagScan s = scan_start_tag(html, lt, placeholder_attr);
    std::string_view name = html.substr(s.name_start, s.name_end - s.name_start);
    std::string_view this_splice = depth == 0 ? std::string_view(splice) : std::string_view();
    // A placeholder is a non-self-closing template start tag carrying placeholder_attr and closed
    // right away: with placeholder_attr ph, <template ph="x"> </TEMPLATE > yields id x, and its
    // text, splice included, goes into ph.html instead of any segment.
    if (!s.self_closing && s.attribute_found && equals_ignore_case(name, "template")) {
      // A placeholder: `</template` (any case) right after optional whitespace,
      // then optional whitespace and `>`.
      std::size_t q = s.tag_end;
      while (q < n && space_at(html, q)) ++q;
      // q+11 leaves room for the 10 bytes of </template and a following '>'; q += 10 then steps
      // over them.
      if (q + 11 <= n && html[q] == '<' && html[q + 1] == '/' && starts_with_ignore_case(html, q + 2, "template")) {
        q += 10;
        while (q < n && space_at(html, q)) ++q;
        if (q < n && html[q] == '>') {
          std::size_t close = q + 1;
          Placeholder ph;
          ph.id.assign(html.substr(s.value_start, s.value_end - s.value_start));
          ph.html.reserve(close - lt + this_splice.size());
          ph.html.append(html.substr(lt, s.attributes_end - lt));
          ph.html.append(this_splice);
          ph.html.append(html.substr(s.attributes_end, close - s.attributes_end));
          ph.at_root = depth == 0;
          result.placeholders.push_back(std::move(ph));
          // Each placeholder closes the current segment, so together with the final push after the
          // loop there is one more segment than there are placeholders.
          result.segments.push_back(std::move(current));
          current.clear();
          pos = close;
          continue;
        }
      }
    }
    // At depth 0, <div id=a> with splice ` x=""` becomes <div id=a x="">.
    current.append(html.substr(lt, s.attributes_end - lt));
    current.append(this_splice);
    current.append(html.substr(s.attributes_end, s.tag_end - s.attributes_end));
    pos = s.tag_end;
    if (s.self_closing || is_void_element(name)) continue;
    // Raw-text content and its close tag are copied verbatim, and depth is not raised, because
    // that close tag never reaches the close-tag branch.
    auto [raw, end] = skip_raw_text_element(html, s.tag_end, name);
    if (raw) {
      current.append(html.substr(s.tag_end, end - s.tag_end));
      pos = end;
      continue;
    }
    ++depth;
  }
  result.segments.push_back(std::move(current));
  return result;
}

bool has_alpine_attribute(std::string_view t) noexcept {
  std::size_t pos = 0;
  const std::size_t n = t.size();
  while (pos < n) {
    std::size_t lt = find_char(t, pos, '<');
    if (lt == npos) return false;
    Markup kind = classify(t, lt);
    switch (kind) {
      case Markup::Text:
        pos = lt + 1;
        break;
      case Markup::StartTag: {
        StartTagScan s = scan_start_tag(t, lt, {});
        if (s.has_alpine_attribute) return true;
        pos = s.tag_end;
        std::string_view name = t.substr(s.name_start, s.name_end - s.name_start);
        // Raw-text bodies are skipped, so text such as "<b :x>" inside them is not read as a tag.
        if (!s.self_closing && !is_void_element(name)) {
          auto [raw, end] = skip_raw_text_element(t, s.tag_end, name);
          if (raw) pos = end;
        }
        break;
      }
      case Markup::CloseTag: {
        std::size_t gt = find_char(t, lt + 1, '>');
        // A close tag with no '>' ends the scan with false.
        if (gt == npos) return false;
        pos = gt + 1;
        break;
      }
      default: {
        // An unterminated comment, CDATA section or declaration ends the fragment.
        pos = skip_markup(t, lt, kind);
        break;
      }
    }
  }
  return false;
}

}  // namespace velmo::html
