/*
 * Builds a flat list of elements (texts in a shared string pool, line breaks and paired begin/end
 * markers) and prints it within a column width. Builders append elements in order; print first
 * runs propagate_expand, which links each begin marker to its end through b and marks the groups
 * that must break. It then walks the list once, keeping a stack of flat/broken modes. For each
 * group that is not forced to break, fits measures the content from the current column up to the
 * next line break, so text after the group's end also counts. Scratch vectors live in the Doc, so
 * repeated measuring and printing reuse their storage.
 */
#include "platform/python/format_doc.h"

#include "platform/unicode/properties.h"
#include "platform/unicode/utf8.h"

namespace velmo::python::layout {

namespace {

// Mode bytes for the printer's and measurer's stacks and for group_modes_, where 0xFF marks a
// group not printed yet.
constexpr std::uint8_t kFlat = 0;
constexpr std::uint8_t kBroken = 1;

// East Asian Wide and Fullwidth blocks (the ranges a terminal draws two
// columns wide).
bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// ASCII takes one column without a property lookup. Nonspacing and enclosing marks and the listed
// code points take none. Anything else takes one or two columns, by is_wide.
std::uint32_t char_width(char32_t c) {
  if (c < 0x80) return 1;
  auto gc = unicode::general_category(c);
  if (gc == unicode::GeneralCategory::Mn || gc == unicode::GeneralCategory::Me) return 0;
  if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF) return 0;
  return is_wide(c) ? 2 : 1;
}

// Width of the text up to its first line break, and whether it has one.
std::uint32_t first_line_width(std::string_view s, bool& multiline) {
  // Only the first line is measured, because a line break ends measuring in fits; for "ab\ncd"
  // this returns 2 and sets multiline.
  std::size_t cut = s.find_first_of("\r\n");
  multiline = cut != std::string_view::npos;
  return text_width(s.substr(0, cut == std::string_view::npos ? s.size() : cut));
}

}  // namespace

// ASCII bytes count one column each without decoding; for other lead bytes the loop counts on
// utf8::decode to move i past the sequence it reads.
std::uint32_t text_width(std::string_view s) {
  std::uint32_t w = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++w;
      ++i;
      continue;
    }
    w += char_width(utf8::decode(s, i));
  }
  return w;
}

// The element keeps only an offset and byte length into the pool, so pool reallocations by later
// appends leave it valid; w is the first line's width only.
void Doc::text(std::string_view s) {
  Element e{Op::Text};
  e.a = std::uint32_t(pool_.size());
  e.b = std::uint32_t(s.size());
  e.w = first_line_width(s, e.multiline);
  pool_.append(s);
  push(e);
}

void Doc::trim() {
  // 16384 entries per scratch list and four times that in text bytes. Past any limit the whole Doc
  // is replaced, which frees every buffer and resets the group counter, so trim belongs between
  // documents.
  constexpr std::size_t kKept = 1 << 14;
  if (elements_.capacity() > kKept || pool_.capacity() > 4 * kKept || group_modes_.capacity() > kKept ||
      fit_stack_.capacity() > kKept || fit_decided_.capacity() > kKept || open_.capacity() > kKept ||
      modes_.capacity() > kKept || suffixes_.capacity() > kKept || flatten_kept_.capacity() > kKept)
    *this = Doc();
}

std::uint32_t Doc::begin_group(bool expand) {
  // Pre-incrementing starts ids at 1, leaving 0 to mean the enclosing group in begin_if_breaks.
  push({Op::BeginGroup, std::uint8_t(expand), false, ++groups_});
  return groups_;
}

void Doc::flatten(std::size_t from) {
  // Every SoftOrSpace shares one space appended to the pool on first need; the all-ones value
  // means none has been appended yet.
  std::uint32_t space = 0xFFFFFFFFu;  // a space in the pool, once one is needed
  // Begin markers still open: whether the marker was kept (its end is kept too).
  std::vector<bool>& kept = flatten_kept_;
  kept.clear();
  // Compacts in place: out never passes i, so writing elements_[out] never overwrites an element
  // still to be read.
  std::size_t out = from;
  // Returns the index of the matching end by counting the nesting of that begin/end pair, since b
  // links are only set when print runs; the loop's ++i then steps past it.
  auto skip = [&](std::size_t i, Op begin, Op end) {  // past the block that starts at i
    std::size_t depth = 0;
    for (;; ++i) {
      if (elements_[i].op == begin) ++depth;
      else if (elements_[i].op == end && --depth == 0) return i;
    }
  };
  for (std::size_t i = from; i < elements_.size(); ++i) {
    Element e = elements_[i];
    switch (e.op) {
      case Op::Line:
        // Soft breaks vanish; Hard and Empty lines fall through and stay, so they still break the
        // groups around the flattened content.
        if (e.mode == std::uint8_t(LineMode::Soft)) continue;
        if (e.mode == std::uint8_t(LineMode::SoftOrSpace)) {
          if (space == 0xFFFFFFFFu) {
            space = std::uint32_t(pool_.size());
            pool_.push_back(' ');
          }
          e = Element{Op::Text, 0, false, space, 1, 1};
        }
        break;
      case Op::BeginIfBreaks:
        // Content printed only when broken is dropped along with its markers. Content printed only
        // when flat keeps its body but loses both markers, as the false pushed here tells its end.
        if (e.mode == 1) {
          i = skip(i, Op::BeginIfBreaks, Op::EndIfBreaks);
          continue;
        }
        kept.push_back(false);
        continue;
      case Op::BeginBestFit:
        kept.push_back(false);
        continue;
      case Op::BeginVariant:
        // Only the variant right after BeginBestFit is the first: its body stays unwrapped. Every
        // later variant is skipped whole, so EndBestFit pops BeginBestFit's own false.
        if (elements_[i - 1].op != Op::BeginBestFit) {
          i = skip(i, Op::BeginVariant, Op::EndVariant);
          continue;
        }
        kept.push_back(false);
        continue;
      case Op::BeginGroup: case Op::BeginIndent: case Op::BeginSuffix:
        kept.push_back(true);
        break;
      case Op::EndIfBreaks: case Op::EndBestFit: case Op::EndVariant: case Op::EndGroup: case Op::EndIndent:
      case Op::EndSuffix: {
        // The stack pairs each end with its begin, so an end is dropped exactly when its begin
        // was.
        bool keep = kept.back();
        kept.pop_back();
        if (!keep) continue;
        break;
      }
      default:
        break;
    }
    elements_[out++] = e;
  }
  elements_.resize(out);
}

// Marks the innermost open group as broken; a best-fit choice stops the spread.
void Doc::expand_innermost(const std::vector<std::size_t>& open) {
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    Op op = elements_[*it].op;
    if (op == Op::BeginVariant || op == Op::BeginBestFit) return;
    if (op == Op::BeginGroup) {
      elements_[*it].mode = 1;
      return;
    }
  }
}

// Marks every group that holds a hard break, a forced expansion or a
// multi-line text (directly or in a nested group) as broken, and links every
// begin marker to its end (b).
void Doc::propagate_expand() {
  std::vector<std::size_t>& open = open_;
  open.clear();
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    Element& e = elements_[i];
    switch (e.op) {
      case Op::BeginGroup:
      case Op::BeginIndent:
      case Op::BeginIfBreaks:
      case Op::BeginSuffix:
      case Op::BeginBestFit:
      case Op::BeginVariant:
        open.push_back(i);
        break;
      case Op::EndGroup:
      case Op::EndIndent:
      case Op::EndIfBreaks:
      case Op::EndSuffix:
      case Op::EndBestFit:
      case Op::EndVariant: {
        // open holds the indices of unclosed begin markers; each end pops its begin and stores its
        // own index there in b, which print and fits use to jump past blocks.
        std::size_t b = open.back();
        open.pop_back();
        Element& begin = elements_[b];
        begin.b = std::uint32_t(i);
        // After the pop, the top of open is the variant's BeginBestFit. EndVariant keeps that
        // index in a, so a finished variant can reach EndBestFit through that element's b.
        if (begin.op == Op::BeginVariant) e.a = std::uint32_t(open.back());  // EndVariant -> its BeginBestFit
        // A broken group breaks its innermost enclosing group as it closes, which repeats when
        // that one closes. Example: group1 holding group2 holding a hard line: the line marks
        // group2, and group2's EndGroup marks group1.
        if (begin.op == Op::BeginGroup && begin.mode) expand_innermost(open);
        break;
      }
      case Op::Line:
      case Op::ExpandParent:
      case Op::Text: {
        // Multi-line texts, ExpandParent, and Hard or Empty lines force the innermost open group
        // to break; Soft and SoftOrSpace lines force nothing.
        bool expands = e.op == Op::Text ? e.multiline
                                        : e.op == Op::ExpandParent || e.mode == std::uint8_t(LineMode::Hard) ||
                                              e.mode == std::uint8_t(LineMode::Empty);
        if (expands) expand_innermost(open);
        break;
      }
      case Op::NoFit:
        break;
    }
  }
}

bool Doc::fits(std::size_t begin, std::uint8_t mode, const std::vector<std::uint8_t>& modes, std::uint32_t column,
               std::uint32_t width, bool must_be_flat) {
  // With must_be_flat, flat_end is the variant's EndVariant index, and hard lines or forced groups
  // before it fail the measure; otherwise it is 0 and restricts nothing.
  std::size_t flat_end = must_be_flat ? elements_[begin].b : 0;  // the variant's end
  // Scratch buffers kept between calls: measuring allocates nothing.
  std::vector<std::uint8_t>& stack = fit_stack_;
  // The stack starts as the printer's modes plus the mode being tried, so lines after the group's
  // end are judged in the enclosing modes.
  stack.assign(modes.begin(), modes.end());
  auto& decided = fit_decided_;  // groups met while measuring
  decided.clear();
  stack.push_back(mode);
  // decided records the mode tried for each group met while measuring, so an if-breaks block
  // naming that group follows this attempt, not group_modes_.
  if (elements_[begin].op == Op::BeginGroup) decided.emplace_back(elements_[begin].a, mode);
  std::uint32_t col = column;
  for (std::size_t i = begin + 1; i < elements_.size(); ++i) {
    const Element& e = elements_[i];
    switch (e.op) {
      case Op::Text:
        col += e.w;
        if (col > width) return false;
        // A multi-line text ends the current line, so the rest of that text does not count.
        if (e.multiline) return true;
        break;
      case Op::Line:
        // In a broken mode any line ends the measured line, so everything before it fits.
        if (stack.back() == kBroken) return true;
        if (e.mode == std::uint8_t(LineMode::SoftOrSpace)) {
          if (++col > width) return false;
        } else if (e.mode != std::uint8_t(LineMode::Soft)) {
          // A Hard or Empty line in flat mode ends the measured line; it fails only inside a
          // variant that must be flat.
          return i > flat_end;
        }
        break;
      case Op::BeginGroup: {
        // A forced break cannot print flat (inside best-fit choices, which
        // stop the spread of forced breaks).
        if (e.mode && (i < flat_end || stack.back() == kFlat)) return false;
        std::uint8_t m = e.mode ? kBroken : stack.back();
        stack.push_back(m);
        decided.emplace_back(e.a, m);
        break;
      }
      case Op::EndGroup:
        stack.pop_back();
        break;
      case Op::BeginIfBreaks: {
        std::uint8_t m = stack.back();
        if (e.a != 0) {
          bool found = false;
          // The most recent entry wins. A group not met here falls back to its printed mode; a
          // group not printed yet (0xFF) falls back to the enclosing mode.
          for (auto it = decided.rbegin(); it != decided.rend(); ++it)
            if (it->first == e.a) {
              m = it->second;
              found = true;
              break;
            }
          if (!found && e.a < group_modes_.size() && group_modes_[e.a] != 0xFF) m = group_modes_[e.a];
        } else {
          // The enclosing group's mode is the top of the stack.
        }
        // On a mode mismatch, i jumps through b to EndIfBreaks, skipping the content; on a match
        // the content is measured in place.
        if ((m == kBroken) != (e.mode == 1)) i = e.b;
        break;
      }
      case Op::BeginSuffix:
        // Only the suffix's reserved width counts; its content is skipped to its end.
        col += e.w;
        if (col > width) return false;
        i = e.b;
        break;
      case Op::BeginBestFit:
        // A choice met while measuring: its first variant when flat, its
        // last (most broken) one when broken.
        if (stack.back() == kBroken) {
          std::size_t v = i + 1;
          while (elements_[elements_[v].b + 1].op == Op::BeginVariant) v = elements_[v].b + 1;
          i = v - 1;
        }
        break;
      case Op::BeginVariant:
        stack.push_back(stack.back());
        break;
      case Op::EndVariant:
        stack.pop_back();
        // e.a is the BeginBestFit index, whose b is EndBestFit, so the remaining variants are
        // skipped.
        i = elements_[e.a].b;
        break;
      case Op::NoFit:
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string Doc::print(std::uint32_t width, std::uint32_t indent_width, std::string_view newline) {
  // Must run first: the b links it sets drive every jump below, and its forced modes decide
  // BeginGroup.
  propagate_expand();
  group_modes_.assign(groups_ + 1, 0xFF);
  std::string out;
  out.reserve(pool_.size() + pool_.size() / 2);
  std::vector<std::uint8_t>& modes = modes_;
  // The top level starts broken, so its lines break unless a group makes them flat.
  modes.assign(1, kBroken);
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& suffixes = suffixes_;
  suffixes.clear();
  std::uint32_t col = 0, indent = 0;
  bool line_start = true;

  auto write_text = [&](const Element& e) {
    // Indentation is written lazily at a line's first text, so empty lines get no trailing spaces.
    if (line_start) {
      out.append(std::size_t(indent) * indent_width, ' ');
      col = indent * indent_width;
      line_start = false;
    }
    std::string_view s(pool_.data() + e.a, e.b);
    if (!e.multiline) {
      out.append(s);
      col += e.w;
      return;
    }
    // Each \r, \n or \r\n in the text becomes newline. col then becomes the width of the last
    // piece: "ab\r\ncd" writes ab, newline, cd and leaves col at 2.
    std::size_t i = 0, last = 0;
    while (i < s.size()) {
      if (s[i] == '\r' || s[i] == '\n') {
        out.append(s.substr(last, i - last));
        out.append(newline);
        i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
        last = i;
      } else {
        ++i;
      }
    }
    out.append(s.substr(last));
    col = text_width(s.substr(last));
  };
  auto flush_suffixes = [&] {
    // Each range runs from the element after BeginSuffix up to EndSuffix, exclusive; only its
    // texts are written, so lines inside a suffix print nothing.
    for (auto [a, b] : suffixes)
      for (std::uint32_t k = a; k < b; ++k)
        if (elements_[k].op == Op::Text) write_text(elements_[k]);
    suffixes.clear();
  };
  std::size_t kept = 0;  // spaces up to here stay at a line's end
  auto new_line = [&] {
    flush_suffixes();
    while (out.size() > kept && out.back() == ' ') out.pop_back();
    out.append(newline);
    col = 0;
    line_start = true;
  };

  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const Element& e = elements_[i];
    switch (e.op) {
      case Op::Text:
        write_text(e);
        if (e.mode) kept = out.size();
        break;
      case Op::Line:
        // In flat mode Soft lines print nothing and SoftOrSpace prints one space; Hard and Empty
        // lines break in any mode.
        if (modes.back() == kFlat && e.mode != std::uint8_t(LineMode::Hard) && e.mode != std::uint8_t(LineMode::Empty)) {
          if (e.mode == std::uint8_t(LineMode::SoftOrSpace)) {
            if (line_start) {
              out.append(std::size_t(indent) * indent_width, ' ');
              col = indent * indent_width;
              line_start = false;
            }
            out.push_back(' ');
            ++col;
          }
        } else {
          new_line();
          // Empty writes a second newline, giving a blank line with no indent.
          if (e.mode == std::uint8_t(LineMode::Empty)) out.append(newline);
        }
        break;
      case Op::BeginGroup: {
        std::uint8_t m;
        // Inside a flat group a group is flat without measuring, and a forced group breaks. Any
        // other group is measured from where its text would start, which at a line start is the
        // unwritten indent.
        if (modes.back() == kFlat) m = kFlat;
        else if (e.mode) m = kBroken;
        else m = fits(i, kFlat, modes, line_start ? indent * indent_width : col, width, false) ? kFlat : kBroken;
        modes.push_back(m);
        group_modes_[e.a] = m;
        break;
      }
      case Op::EndGroup:
        modes.pop_back();
        break;
      case Op::BeginIndent:
        ++indent;
        break;
      case Op::EndIndent:
        --indent;
        break;
      case Op::BeginIfBreaks: {
        // Group 0 and groups not printed yet (still 0xFF) follow the enclosing mode.
        std::uint8_t m = e.a == 0 ? modes.back() : group_modes_[e.a];
        if (m == 0xFF) m = modes.back();
        if ((m == kBroken) != (e.mode == 1)) i = e.b;
        break;
      }
      case Op::BeginSuffix:
        // The suffix's content waits for the next line break or the end of printing.
        suffixes.emplace_back(std::uint32_t(i + 1), e.b);
        // The comment's reserved width counts on its line: what follows it
        // there must fit beside it.
        col += e.w;
        i = e.b;
        break;
      case Op::BeginBestFit: {
        // Variants follow one another; pick one and enter it.
        std::size_t v = i + 1, chosen = v;
        std::uint8_t m = kFlat;
        if (modes.back() != kFlat) {
          std::uint32_t column = line_start ? indent * indent_width : col;
          bool first = true;
          while (true) {
            std::size_t next = elements_[v].b + 1;
            bool last = elements_[next].op != Op::BeginVariant;
            m = first ? kFlat : kBroken;
            if (last || fits(v, m, modes, column, width, first)) {
              chosen = v;
              break;
            }
            first = false;
            v = next;
          }
        }
        modes.push_back(m);
        i = chosen;
        break;
      }
      case Op::EndVariant:
        modes.pop_back();
        // Pops the variant's mode and jumps to EndBestFit, skipping the other variants.
        i = elements_[e.a].b;
        break;
      default:
        break;
    }
  }
  // Suffixes still pending after the last element are written at the very end, with no newline
  // after them.
  flush_suffixes();
  return out;
}

}  // namespace velmo::python::layout
