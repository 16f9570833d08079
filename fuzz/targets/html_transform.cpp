// The HTML reader and attribute transform, the marker and the start-tag
// scanners. What a transform writes is valid UTF-8.
#include <vector>

#include "fuzz.h"
#include "velmo_html_transform/marker.h"
#include "velmo_html_transform/transform.h"

using namespace velmo::html;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velmo::fuzz::as_text(data, size);
  unsigned flags = velmo::fuzz::take_choice(text, 8);
  if (!velmo::fuzz::is_utf8(text)) return -1;
  TransformRequest request;
  request.html = text;
  request.check_end_names = flags & 1;
  if (flags & 2) request.tracked_attribute = "data-vl-id";
  if (flags & 4) {
    request.root_attributes = {"data-vl-root"};
    request.all_attributes = {"data-vl-a", "x"};
  }
  auto out = transform_html(request);
  if (out) FUZZ_CHECK(velmo::fuzz::is_utf8(out->html), out->html);
  MarkResult marked = mark_html(text, {"data-vl-root"}, "data-vl-child");
  FUZZ_CHECK(marked.segments.size() == marked.placeholders.size() + 1, "segments and placeholders disagree");
  (void)has_alpine_attribute(text);
  for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
    if (lt + 1 < text.size() && ((text[lt + 1] | 0x20) >= 'a' && (text[lt + 1] | 0x20) <= 'z'))
      (void)scan_start_tag(text, lt, "id");
    (void)find_tracked_attribute(text.substr(lt + 1), "id");
  }
  return 0;
}
