/*
 * Rewrites HTML by pulling events from EventReader and writing each one back, appending `name=""`
 * splices to start and empty-element tags: the root and all-attributes at depth 0, only the
 * all-attributes deeper. Depth counts open non-void elements. When a tracked attribute is
 * requested, each written tag, splice included, is searched with find_tracked_attribute and any
 * value is captured with its root flag. A reader error ends the transform and is returned in place
 * of the result.
 */
#include "velmo_html_transform/transform.h"

#include <unordered_set>

#include "velmo_html_transform/names.h"

namespace velmo::html {
namespace {

// For {"a", "b"} this gives ` a="" b=""`; an empty list gives an empty string.
std::string splice_of(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) {
    s += ' ';
    s += n;
    s += "=\"\"";
  }
  return s;
}

// Names of earlier attributes that had an `=`: a short list for ordinary tags,
// a set once a tag has many attributes so that the scan stays linear.
class SeenNames {
 public:
  bool contains(std::string_view n) const {
    if (!set_.empty()) return set_.count(n) != 0;
    for (std::string_view s : list_)
      if (s == n) return true;
    return false;
  }
  void add(std::string_view n) {
    if (!set_.empty()) {
      set_.insert(n);
      return;
    }
    list_.push_back(n);
    // On the 17th name the list is copied into the set; from then on set_ is non-empty and answers
    // alone.
    if (list_.size() > 16) set_.insert(list_.begin(), list_.end());
  }

 private:
  std::vector<std::string_view> list_;
  std::unordered_set<std::string_view> set_;
};

}  // namespace

// Names compare exactly, case included; only the first occurrence of a name with an `=` is
// examined, so a later duplicate is skipped even when the first had an unquoted value and yielded
// nothing.
std::optional<std::string_view> find_tracked_attribute(std::string_view c, std::string_view tracked) {
  const std::size_t n = c.size();
  auto space = [&](std::size_t i) { return is_xml_space(static_cast<unsigned char>(c[i])); };
  std::size_t p = 0;
  while (p < n && !space(p)) ++p;  // the tag name
  SeenNames seen;
  while (true) {
    while (p < n && space(p)) ++p;
    if (p == n) return std::nullopt;
    std::size_t name_start = p;
    while (p < n && c[p] != '=' && !space(p)) ++p;
    std::string_view name = c.substr(name_start, p - name_start);
    if (p == n) return std::nullopt;
    if (space(p)) {
      while (p < n && space(p)) ++p;
      if (p == n) return std::nullopt;
      // p now sits on the next attribute's first byte, which the loop rereads as a name.
      if (c[p] != '=') continue;  // an attribute without a value
    }
    // At the `=`.
    if (seen.contains(name)) {
      while (p < n && !space(p)) ++p;
      if (p == n) return std::nullopt;
      continue;
    }
    seen.add(name);
    ++p;
    while (p < n && space(p)) ++p;
    if (p == n) return std::nullopt;
    char q = c[p];
    if (q == '"' || q == '\'') {
      std::size_t close = c.find(q, p + 1);
      // An unterminated quote ends the scan with no result.
      if (close == std::string_view::npos) return std::nullopt;
      if (name == tracked) return c.substr(p + 1, close - p - 1);
      p = close + 1;
    } else {
      while (p < n && !space(p)) ++p;  // an unquoted value does not count
      if (p == n) return std::nullopt;
    }
  }
}

Expected<TransformResult, ReadError> transform_html(const TransformRequest& req) {
  const std::string root_splice = splice_of(req.root_attributes) + splice_of(req.all_attributes);
  const std::string all_splice = splice_of(req.all_attributes);
  const bool tracking = req.tracked_attribute.has_value();

  TransformResult result;
  std::string& out = result.html;
  // Room for the input, an eighth more for splices and 64 bytes: 800 input bytes reserve 964.
  out.reserve(req.html.size() + req.html.size() / 8 + 64);
  EventReader reader(req.html, req.check_end_names);
  int64_t depth = 0;

  auto write_tag = [&](const Event& e, bool empty) {
    bool is_root = depth == 0;
    out.push_back('<');
    // The search runs over the content as written plus the splice, so spliced names are visible to
    // it.
    std::size_t content_start = out.size();
    out.append(e.content);
    out.append(is_root ? root_splice : all_splice);
    if (tracking) {
      std::string_view content(out.data() + content_start, out.size() - content_start);
      if (auto value = find_tracked_attribute(content, *req.tracked_attribute))
        result.captured.push_back(Captured{std::string(*value), is_root});
    }
    // Void start tags come out self-closed: `<br>` is written `<br/>`.
    out.append(empty ? "/>" : ">");
  };

  while (true) {
    VELMO_TRY_ASSIGN(const Event e, reader.next());
    switch (e.kind) {
      case EventKind::Eof:
        return result;
      case EventKind::Start:
        if (is_void_element(e.name)) {
          write_tag(e, true);
        } else {
          write_tag(e, false);
          ++depth;
        }
        break;
      case EventKind::Empty:
        write_tag(e, true);
        break;
      case EventKind::End:
        // End tags of void names, such as `</br>`, are dropped and leave depth unchanged.
        if (!is_void_element(e.name)) {
          out.append("</");
          out.append(e.name);
          out.push_back('>');
          --depth;
        }
        break;
      case EventKind::Text:
        out.append(e.content);
        break;
      case EventKind::CData:
        out.append("<![CDATA[");
        out.append(e.content);
        out.append("]]>");
        break;
      case EventKind::Comment:
        out.append("<!--");
        out.append(e.content);
        out.append("-->");
        break;
      case EventKind::Instruction:
        out.append("<?");
        out.append(e.content);
        out.append("?>");
        break;
      case EventKind::DocType:
        // The keyword is always written upper case with one space, since the reader dropped the
        // original spacing.
        out.append("<!DOCTYPE ");
        out.append(e.content);
        out.push_back('>');
        break;
    }
  }
}

}  // namespace velmo::html
