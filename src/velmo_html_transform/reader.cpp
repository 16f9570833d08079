/*
 * Reads markup one event per call to next(), advancing pos_ through the input. A run of bytes up
 * to the next `<` is text; anything starting at `<` is dispatched on its next byte to comments,
 * CDATA, DOCTYPE, processing instructions, end tags or start tags. Start tags push their name onto
 * open_ and end tags pop it, comparing names only when check_end_names_ is set. After a `script`
 * or `style` start tag, raw_text_of_ makes the following call return the body up to its close tag
 * as one text event. Problems come back as ReadError values whose messages carry a syntax or
 * ill-formed prefix.
 */
#include "velmo_html_transform/reader.h"

#include <cstring>

#include "platform/strings.h"
#include "velmo_html_transform/names.h"

namespace velmo::html {
namespace {

constexpr std::size_t npos = std::string_view::npos;

Unexpected<ReadError> syntax(std::string_view text) { return unexpected(ReadError{format("syntax error: {}", text)}); }
Unexpected<ReadError> ill_formed(std::string message) {
  return unexpected(ReadError{format("ill-formed document: {}", message)});
}

std::size_t find(std::string_view s, std::string_view what, std::size_t from) noexcept {
  return from > s.size() ? npos : s.find(what, from);
}

}  // namespace

EventReader::EventReader(std::string_view input, bool check_end_names) : in_(input), check_end_names_(check_end_names) {
  // Skips a UTF-8 byte order mark so it is never reported as text.
  if (in_.size() >= 3 && in_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
}

Expected<Event, ReadError> EventReader::next() {
  if (!raw_text_of_.empty()) {
    std::string_view name = raw_text_of_;
    // Cleared before the search so the raw body is taken once; an empty body, as in
    // `<script></script>`, falls through and the close tag is read as an ordinary end tag.
    raw_text_of_ = {};
    std::size_t close = find_raw_text_close(in_, pos_, name);
    // An unclosed raw body runs to the end of the input.
    if (close == npos) close = in_.size();
    if (close > pos_) {
      Event e{EventKind::Text, in_.substr(pos_, close - pos_), {}};
      pos_ = close;
      return e;
    }
  }
  if (pos_ >= in_.size()) return Event{};
  if (in_[pos_] != '<') {
    const void* hit = std::memchr(in_.data() + pos_, '<', in_.size() - pos_);
    std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - in_.data()) : in_.size();
    Event e{EventKind::Text, in_.substr(pos_, end - pos_), {}};
    pos_ = end;
    return e;
  }
  return read_markup(pos_);
}

// Quotes are tracked so a `>` inside a value, as in `<a title="x>y">`, does not end the tag; an
// unterminated quote runs to the end and yields npos.
std::size_t EventReader::find_tag_end(std::size_t from) const noexcept {
  const char* p = in_.data() + from;
  const char* end = in_.data() + in_.size();
  char quote = 0;
  for (; p < end; ++p) {
    char c = *p;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '>') {
      return static_cast<std::size_t>(p - in_.data());
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
  }
  return npos;
}

Expected<Event, ReadError> EventReader::read_markup(std::size_t lt) {
  const std::size_t n = in_.size();
  // A `<` as the last byte cannot start any markup.
  if (lt + 1 >= n) return syntax("tag not closed: `>` not found before end of input");
  char c1 = in_[lt + 1];
  if (c1 == '!') {
    if (lt + 2 >= n) return syntax("unknown or missed symbol in markup");
    char c2 = in_[lt + 2];
    if (c2 == '-') {
      // The closing `-->` may not overlap the opening `<!--`.
      std::size_t close = in_.compare(lt, 4, "<!--") == 0 ? find(in_, "-->", lt + 4) : npos;
      if (close == npos) return syntax("comment not closed: `-->` not found before end of input");
      pos_ = close + 3;
      return Event{EventKind::Comment, in_.substr(lt + 4, close - lt - 4), {}};
    }
    if (c2 == '[') {
      std::size_t close = in_.compare(lt, 9, "<![CDATA[") == 0 ? find(in_, "]]>", lt + 9) : npos;
      if (close == npos) return syntax("CDATA not closed: `]]>` not found before end of input");
      pos_ = close + 3;
      return Event{EventKind::CData, in_.substr(lt + 9, close - lt - 9), {}};
    }
    if (c2 == 'D' || c2 == 'd') {
      // Ends at the first `>` not balanced by an earlier `<` inside it.
      std::size_t depth = 1, close = npos;
      for (std::size_t i = lt + 1; i < n; ++i) {
        if (in_[i] == '<') {
          ++depth;
        } else if (in_[i] == '>' && --depth == 0) {
          close = i;
          break;
        }
      }
      // `close - lt - 1 < 8` requires the eight bytes of `!doctype` before the `>`, so `<!DOC>`
      // fails here before the keyword check could read past its end.
      if (close == npos || close - lt - 1 < 8 || !starts_with_ignore_case(in_, lt + 1, "!doctype"))
        return syntax("DOCTYPE not closed: `>` not found before end of input");
      std::size_t start = lt + 9;
      while (start < close && is_xml_space(static_cast<unsigned char>(in_[start]))) ++start;
      if (start == close) return ill_formed("`<!DOCTYPE>` declaration does not contain a name of a document type");
      pos_ = close + 1;
      return Event{EventKind::DocType, in_.substr(start, close - start), {}};
    }
    return syntax("unknown or missed symbol in markup");
  }
  if (c1 == '?') {
    std::size_t close = find(in_, "?>", lt + 1);
    // `close == lt + 1` rejects `<?>`, where the search would take the opening `?` as the start of
    // `?>`.
    if (close == npos || close == lt + 1)
      return syntax("processing instruction or xml declaration not closed: `?>` not found before end of input");
    pos_ = close + 2;
    return Event{EventKind::Instruction, in_.substr(lt + 2, close - lt - 2), {}};
  }
  if (c1 == '/') return read_end_tag(lt);
  return read_start_tag(lt);
}

Expected<Event, ReadError> EventReader::read_end_tag(std::size_t lt) {
  std::size_t gt = find_tag_end(lt + 2);
  if (gt == npos) return syntax("tag not closed: `>` not found before end of input");
  std::size_t name_end = gt;
  while (name_end > lt + 2 && is_xml_space(static_cast<unsigned char>(in_[name_end - 1]))) --name_end;
  std::string_view name = in_.substr(lt + 2, name_end - lt - 2);
  // An end tag with nothing open is ill-formed whether or not names are checked.
  if (open_.empty()) return ill_formed(format("close tag `</{}>` does not match any open tag", name));
  std::string_view open = open_.back();
  // The open name is popped before the comparison, so without name checks any end tag closes the
  // innermost open element; with them the comparison is exact and case-sensitive.
  open_.pop_back();
  if (check_end_names_ && open != name) return ill_formed(format("expected `</{}>`, but `</{}>` was found", open, name));
  pos_ = gt + 1;
  return Event{EventKind::End, {}, name};
}

Expected<Event, ReadError> EventReader::read_start_tag(std::size_t lt) {
  std::size_t gt = find_tag_end(lt + 1);
  if (gt == npos) return syntax("tag not closed: `>` not found before end of input");
  std::string_view content = in_.substr(lt + 1, gt - lt - 1);
  pos_ = gt + 1;
  bool empty = !content.empty() && content.back() == '/';
  // A trailing `/` makes an Empty event that is never pushed onto open_, so no end tag is expected
  // for it.
  if (empty) content.remove_suffix(1);
  std::size_t name_end = 0;
  while (name_end < content.size() && !is_xml_space(static_cast<unsigned char>(content[name_end]))) ++name_end;
  std::string_view name = content.substr(0, name_end);
  if (empty) return Event{EventKind::Empty, content, name};
  open_.push_back(name);
  // Only script and style switch to raw text here, matched ignoring case; the stored name is a
  // view into the input.
  if (equals_ignore_case(name, "script") || equals_ignore_case(name, "style")) raw_text_of_ = name;
  return Event{EventKind::Start, content, name};
}

}  // namespace velmo::html
