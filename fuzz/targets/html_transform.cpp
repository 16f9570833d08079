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
  // Every start tag once, as the transform and the marker read them, its
  // content then searched for a tracked attribute. (From every `<` to the end
  // of the text, a run of unterminated tags made the target quadratic.)
  for (std::size_t lt = text.find('<'); lt != std::string_view::npos;) {
    std::size_t next = lt + 1;
    if (next < text.size() && ((text[next] | 0x20) >= 'a' && (text[next] | 0x20) <= 'z')) {
      StartTagScan s = scan_start_tag(text, lt, "id");
      FUZZ_CHECK(s.name_start == lt + 1 && s.name_start <= s.name_end && s.name_end <= s.attributes_end &&
                     s.attributes_end <= s.tag_end && s.tag_end <= text.size(),
                 "start tag offsets out of order");
      FUZZ_CHECK(!s.attribute_found || (s.value_start <= s.value_end && s.value_end <= s.tag_end),
                 "attribute value outside its tag");
      std::size_t content_end = s.tag_end;
      if (s.self_closing)
        content_end -= 2;
      else if (text[content_end - 1] == '>')
        --content_end;
      (void)find_tracked_attribute(text.substr(lt + 1, content_end - (lt + 1)), "id");
      next = s.tag_end;
    }
    lt = text.find('<', next);
  }
  return 0;
}
