// Script and style bodies that a host's own formatters may re-lay out. Each
// body the renderer recorded becomes a request (it can be cut out, re-indented
// by whole lines and put back without changing its meaning), a notice naming
// what blocks that, or nothing (a blank body). The three body analyses are
// also applied to what the providers send back.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmo_template_formatter/edit_plan.h"
#include "velmo_template_formatter/format_error.h"

namespace velmo::template_formatter {

struct EmbeddedRequest {
  std::string region_id;
  std::string source;  // the body as it stands in the formatted text
  std::string text;    // the body dedented
  std::string newline;
  ByteRange range;
  std::uint64_t indent = 0;  // spaces every line of the re-framed body carries
  std::uint8_t language = 0;  // 0 JavaScript, 1 CSS
  std::uint8_t kind = 0;      // 0 script body, 1 style body
  bool operator==(const EmbeddedRequest&) const = default;
};

struct EmbeddedNotice {
  std::string message;
  std::optional<std::string> region_id;
  std::string code;
  std::uint8_t language = 0;  // 0, 1 or 2
  bool operator==(const EmbeddedNotice&) const = default;
};

struct EmbeddedClassification {
  std::vector<EmbeddedRequest> requests;
  std::vector<EmbeddedNotice> notices;
};

// Every region, in recorded order. Fails only for a region that does not lie
// on character boundaries of `formatted`.
FResult<EmbeddedClassification> classify_embedded_regions(std::string_view formatted,
                                                          const std::vector<EmbeddedRegion>& regions,
                                                          const std::vector<ProtectedRange>& protected_ranges,
                                                          std::string_view newline);

// Line breaks as "\n", leading and trailing blank lines dropped, and the
// common leading run of spaces and tabs (a tab counts as one) removed.
std::string dedent_embedded_body(std::string_view text);

// True when `text` holds a token that a whole-line re-indentation would
// change (a string, template literal or comment across a line break, or a
// line continuation). Language 0 reads JavaScript, anything else CSS. A
// heuristic that errs towards true.
bool scan_whitespace_sensitive_tokens(std::string_view text, std::uint8_t language);

// True when `text` begins with a byte-order mark, or with a charset rule (CSS)
// or "#!" (JavaScript): things that must stay at the very start.
bool has_language_sentinel(std::string_view text, std::uint8_t language);

}  // namespace velmo::template_formatter
