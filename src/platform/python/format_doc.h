// The layout document of the expression formatter and its printer: a flat
// list of texts, line breaks and begin/end markers of groups, indents and
// conditional content. A group prints on one line when it fits in the
// remaining width (measured up to the first line break after it), else its
// line breaks break. Hard breaks and forced expansions break every enclosing
// group. The printer is iterative: nesting costs no stack.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::python::layout {

enum class Op : std::uint8_t {
  Text,         // a = offset into the pool, b = byte length, w = width; mode 1 = kept at a line's end
  Line,         // mode: LineMode
  BeginGroup,   // a = group id; mode 1 = forced to break
  EndGroup,
  BeginIndent,
  EndIndent,
  BeginIfBreaks,  // a = group id (0: the enclosing group); mode 1 = print when broken, 0 = when flat
  EndIfBreaks,
  BeginSuffix,    // content printed just before the next line break (trailing comments); w = reserved width
  EndSuffix,
  ExpandParent,   // breaks every enclosing group
  // The first variant that fits is printed (the first flat, the others broken);
  // the last when none does.
  BeginBestFit,
  EndBestFit,
  BeginVariant,
  EndVariant,
  // Measuring a group fails here: the groups that end on this line before
  // it break (content that comments follow, which keep their line).
  NoFit,
};

enum class LineMode : std::uint8_t { Soft, SoftOrSpace, Hard, Empty };

struct Element {
  Op op;
  std::uint8_t mode = 0;
  bool multiline = false;  // Text holding a line break
  std::uint32_t a = 0, b = 0, w = 0;
};

class Doc {
 public:
  void text(std::string_view s);
  void space() { text(" "); }
  // A space that stays when a line break follows it (the printer drops the
  // others there).
  void kept_space() {
    text(" ");
    elements_.back().mode = 1;
  }
  void line(LineMode mode) { push({Op::Line, std::uint8_t(mode)}); }
  void soft() { line(LineMode::Soft); }
  void soft_or_space() { line(LineMode::SoftOrSpace); }
  void hard() { line(LineMode::Hard); }
  // Returns the new group's id (never 0).
  std::uint32_t begin_group(bool expand = false);
  void end_group() { push({Op::EndGroup}); }
  void begin_indent() { push({Op::BeginIndent}); }
  void end_indent() { push({Op::EndIndent}); }
  void begin_if_breaks(std::uint32_t group = 0, bool when_broken = true) {
    push({Op::BeginIfBreaks, std::uint8_t(when_broken), false, group});
  }
  void end_if_breaks() { push({Op::EndIfBreaks}); }
  void begin_suffix(std::uint32_t reserved) { push({Op::BeginSuffix, 0, false, 0, 0, reserved}); }
  void end_suffix() { push({Op::EndSuffix}); }
  void expand_parent() { push({Op::ExpandParent}); }
  void begin_best_fit() { push({Op::BeginBestFit}); }
  void end_best_fit() { push({Op::EndBestFit}); }
  void begin_variant() { push({Op::BeginVariant}); }
  void end_variant() { push({Op::EndVariant}); }
  void no_fit() { push({Op::NoFit}); }

  std::size_t size() const { return elements_.size(); }
  // Puts the content from element `from` on one line: soft line breaks
  // go, the others become spaces, content printed only in broken groups
  // goes, and best-fit choices keep their first variant. Forced breaks and
  // multi-line texts still break the groups around it.
  void flatten(std::size_t from);
  // Empties the document and keeps its storage for the next one.
  void clear() {
    elements_.clear();
    pool_.clear();
    groups_ = 0;
  }
  // Gives back storage grown past what one large expression needs.
  void trim();
  // Room for about `elements` elements and `text_bytes` bytes of text.
  void reserve(std::size_t elements, std::size_t text_bytes) {
    elements_.reserve(elements);
    pool_.reserve(text_bytes);
  }
  // Prints with `width` columns per line, `indent_width` spaces per level and
  // `newline` between lines.
  std::string print(std::uint32_t width, std::uint32_t indent_width, std::string_view newline);

 private:
  void push(Element e) { elements_.push_back(e); }
  void propagate_expand();
  void expand_innermost(const std::vector<std::size_t>& open);
  // Whether the content from `begin` (a group or a variant, measured in
  // `mode`) and what follows it fit up to the next line break. `must_be_flat`:
  // a forced break inside the variant makes it not fit.
  bool fits(std::size_t begin, std::uint8_t mode, const std::vector<std::uint8_t>& modes, std::uint32_t column,
            std::uint32_t width, bool must_be_flat);

  std::vector<Element> elements_;
  std::string pool_;
  std::uint32_t groups_ = 0;
  std::vector<std::uint8_t> group_modes_;  // 0 flat, 1 broken, 0xFF not printed yet
  std::vector<std::uint8_t> fit_stack_;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> fit_decided_;
  // Scratch lists of propagate_expand and print.
  std::vector<std::size_t> open_;
  std::vector<std::uint8_t> modes_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> suffixes_;
  std::vector<bool> flatten_kept_;
};

// Display width of a text as the terminal shows it: wide East Asian
// characters count two, combining marks and zero-width characters none.
std::uint32_t text_width(std::string_view s);

}  // namespace velmo::python::layout
