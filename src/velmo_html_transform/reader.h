// A pull reader of markup events over UTF-8 text, with the fixed settings the
// attribute transform needs: bare `&` accepted as text, end tags checked
// against an open-element stack (optionally by name), comments not checked for
// `--`, empty-element tags reported as such, end-tag names right-trimmed, text
// never trimmed or decoded. `script` and `style` bodies are raw text.
//
// Text and references are reported together as text: nothing decodes them,
// so the writer copies both verbatim.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace velmo::html {

enum class EventKind : uint8_t {
  Start,        // content: between `<` and `>`; name: up to its first whitespace
  Empty,        // the same, less the final `/`
  End,          // name: between `</` and `>`, trailing whitespace removed
  Text,         // content: the text, references included
  CData,        // content: between `<![CDATA[` and `]]>`
  Comment,      // content: between `<!--` and `-->`
  Instruction,  // XML declaration or processing instruction; content: between `<?` and `?>`
  DocType,      // content: after the keyword, leading whitespace removed
  Eof,
};

struct Event {
  EventKind kind = EventKind::Eof;
  std::string_view content;
  std::string_view name;
};

struct ReadError {
  std::string message;  // complete text, prefix included ("syntax error: ...")
};

class EventReader {
 public:
  EventReader(std::string_view input, bool check_end_names);

  Expected<Event, ReadError> next();

 private:
  Expected<Event, ReadError> read_markup(std::size_t lt);
  Expected<Event, ReadError> read_end_tag(std::size_t lt);
  Expected<Event, ReadError> read_start_tag(std::size_t lt);
  // The offset of the first `>` at or after `from` that lies outside quotes, or npos.
  std::size_t find_tag_end(std::size_t from) const noexcept;

  std::string_view in_;
  std::size_t pos_ = 0;
  bool check_end_names_;
  std::vector<std::string_view> open_;
  std::string_view raw_text_of_;  // set after a `script` or `style` start tag
};

}  // namespace velmo::html
