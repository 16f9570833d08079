#include "velmo_i18n/format/number_input.h"

#include <array>

#include "platform/text/white_space.h"
#include "platform/unicode/utf8.h"
#include "velmo_i18n/format/decimal.h"

namespace velmo::i18n {
namespace {

namespace issue = parse_issue;

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";        // U+00A0
constexpr std::string_view kNarrowNoBreakSpace = "\xE2\x80\xAF";  // U+202F

bool has_typed_space(std::string_view s) {
  return s.find(' ') != std::string_view::npos || s.find(kNoBreakSpace) != std::string_view::npos ||
         s.find(kNarrowNoBreakSpace) != std::string_view::npos;
}

// U+00A0 and U+202F written as U+0020: keyboards type the plain space
// where the locale writes a no-break one.
std::string fold_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, kNoBreakSpace.size()) == kNoBreakSpace) {
      out += ' ';
      i += kNoBreakSpace.size();
    } else if (s.substr(i, kNarrowNoBreakSpace.size()) == kNarrowNoBreakSpace) {
      out += ' ';
      i += kNarrowNoBreakSpace.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

// The text and the symbols the reader matches, with the three spaces folded
// into one on both sides when the locale writes any of them in a separator
// or sign affix; views into the caller's data otherwise (no copy).
struct MatchView {
  std::string_view text, decimal, grouping, minus_prefix, minus_suffix, plus_prefix, plus_suffix;
  std::array<std::string, 7> owned;

  MatchView(const NumberSymbols& s, std::string_view input) {
    std::string_view sym[7] = {input, s.decimal, s.grouping, s.minus_prefix, s.minus_suffix, s.plus_prefix,
                               s.plus_suffix};
    bool fold = has_typed_space(s.grouping) || has_typed_space(s.minus_prefix) ||
                has_typed_space(s.minus_suffix) || has_typed_space(s.plus_prefix) || has_typed_space(s.plus_suffix);
    if (fold) {
      for (std::size_t i = 0; i < 7; ++i) {
        owned[i] = fold_spaces(sym[i]);
        sym[i] = owned[i];
      }
    }
    text = sym[0];
    decimal = sym[1];
    grouping = sym[2];
    minus_prefix = sym[3];
    minus_suffix = sym[4];
    plus_prefix = sym[5];
    plus_suffix = sym[6];
  }
};

bool is_all_white_space(std::string_view s) { return !s.empty() && text::trim_white_space(s).empty(); }

bool has_untrimmed_ends(std::string_view s) { return text::trim_white_space(s).size() != s.size(); }

// Cuts `prefix` and `suffix` off `text` when both are there (and at least
// one is non-empty).
bool cut_affixes(std::string_view& text, std::string_view prefix, std::string_view suffix) {
  if (prefix.empty() && suffix.empty()) return false;
  if (text.size() < prefix.size() || !text.starts_with(prefix)) return false;
  std::string_view rest = text.substr(prefix.size());
  if (rest.size() < suffix.size() || !rest.ends_with(suffix)) return false;
  rest.remove_suffix(suffix.size());
  text = rest;
  return true;
}

// Every occurrence of a non-empty separator splits; an empty one never does.
template <class Fn>
void split_at(std::string_view s, std::string_view sep, Fn&& piece) {
  if (sep.empty()) {
    piece(s);
    return;
  }
  std::size_t start = 0;
  for (std::size_t at; (at = s.find(sep, start)) != std::string_view::npos; start = at + sep.size())
    piece(s.substr(start, at - start));
  piece(s.substr(start));
}

// Appends the ASCII digit of every character of `s`; false at the first
// character that is not one of the locale's ten digits.
bool append_locale_digits(std::string& out, std::string_view s, const std::array<char32_t, 10>& digits) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = utf8::decode(s, i);
    std::size_t d = 0;
    while (d < digits.size() && digits[d] != cp) ++d;
    if (d == digits.size()) return false;
    out += static_cast<char>('0' + d);
  }
  return true;
}

// The grouping rules over the integer part; empty when they hold.
struct GroupVerdict {
  ParseState state = ParseState::Valid;
  std::string_view issue;
};

GroupVerdict check_groups(std::string_view integer, std::string_view grouping, uint8_t primary, uint8_t secondary) {
  // Lengths of the first, the last and whether a middle one is off size;
  // counted in characters.
  std::size_t count = 0, first_len = 0, last_len = 0;
  bool any_empty = false, middle_off = false;
  std::size_t previous_len = 0;
  split_at(integer, grouping, [&](std::string_view g) {
    std::size_t len = utf8::count_chars(g);
    if (count == 0) first_len = len;
    // The previous piece was a middle one when this is at least the third.
    if (count >= 2 && previous_len != secondary) middle_off = true;
    any_empty |= g.empty();
    previous_len = len;
    last_len = len;
    ++count;
  });
  if (any_empty) {
    if (last_len == 0) return {ParseState::Incomplete, issue::kUnfinishedGroup};
    return {ParseState::Invalid, issue::kEmptyGroup};
  }
  if (count == 1) return {};
  if (primary == 0 || secondary == 0) return {ParseState::Invalid, issue::kGroupingNotAllowed};
  if (last_len < primary) return {ParseState::Incomplete, issue::kUnfinishedGroup};
  if (last_len > primary) return {ParseState::Invalid, issue::kWrongPrimaryGroup};
  if (middle_off) return {ParseState::Invalid, issue::kWrongSecondaryGroup};
  if (first_len < 1 || first_len > secondary) return {ParseState::Invalid, issue::kWrongLeadingGroup};
  return {};
}

}  // namespace

std::string_view parse_state_text(ParseState state) {
  switch (state) {
    case ParseState::Valid: return "valid";
    case ParseState::Incomplete: return "incomplete";
    case ParseState::Invalid: return "invalid";
    case ParseState::Ambiguous: return "ambiguous";
  }
  return "invalid";
}

NumberParseResult parse_localized_number(const NumberSymbols& symbols, std::string_view input) {
  if (input.empty()) return NumberParseResult::incomplete(issue::kEmpty);
  MatchView m(symbols, input);
  std::string_view text = m.text;

  // A trailing grouping separator that is itself white space is a group
  // still being typed ("1" + U+202F on the way to "1 234"), not stray space.
  if (has_untrimmed_ends(text)) {
    bool typing_group = false;
    if (is_all_white_space(m.grouping) && text.ends_with(m.grouping)) {
      std::string_view rest = text.substr(0, text.size() - m.grouping.size());
      typing_group = !rest.empty() && !has_untrimmed_ends(rest);
    }
    if (!typing_group) return NumberParseResult::invalid(issue::kWhitespace);
  }

  bool negative = false;
  bool signed_text = true;
  std::string_view body = text;
  if (cut_affixes(body, m.minus_prefix, m.minus_suffix)) {
    negative = true;
  } else if (cut_affixes(body, m.plus_prefix, m.plus_suffix)) {
  } else if (body[0] == '+') {
    body.remove_prefix(1);
  } else if (body[0] == '-') {
    body.remove_prefix(1);
    negative = true;
  } else {
    signed_text = false;
  }
  if (signed_text && body.empty()) return NumberParseResult::incomplete(issue::kSignWithoutDigits);

  std::string_view integer, fraction;
  bool has_fraction = false;
  std::size_t pieces = 0;
  split_at(body, m.decimal, [&](std::string_view piece) {
    if (pieces == 0) integer = piece;
    else if (pieces == 1) fraction = piece, has_fraction = true;
    ++pieces;
  });
  if (pieces >= 3) return NumberParseResult::invalid(issue::kMultipleDecimalSeparators);
  if (integer.empty()) return NumberParseResult::incomplete(issue::kMissingIntegerDigits);
  if (has_fraction && fraction.empty()) return NumberParseResult::incomplete(issue::kMissingFractionDigits);

  GroupVerdict groups = check_groups(integer, m.grouping, symbols.primary_group, symbols.secondary_group);
  if (groups.state != ParseState::Valid) return {groups.state, std::nullopt, groups.issue};

  std::string value;
  value.reserve(body.size() + 2);
  if (negative) value += '-';
  bool digits_ok = true;
  split_at(integer, m.grouping, [&](std::string_view g) {
    digits_ok = digits_ok && append_locale_digits(value, g, symbols.digits);
  });
  if (!digits_ok) return NumberParseResult::invalid(issue::kForeignOrInvalidDigit);
  if (has_fraction) {
    if (!m.grouping.empty() && fraction.find(m.grouping) != std::string_view::npos)
      return NumberParseResult::invalid(issue::kGroupingInFraction);
    value += '.';
    if (!append_locale_digits(value, fraction, symbols.digits))
      return NumberParseResult::invalid(issue::kForeignOrInvalidDigit);
  }
  if (!parse_exact_decimal(value)) return NumberParseResult::invalid(issue::kNumberOutOfRange);
  return NumberParseResult::valid(std::move(value));
}

NumberParseResult apply_scientific_exponent(const NumberSymbols& symbols, std::string_view text) {
  std::size_t marker = text.find_first_of("eE");
  if (marker == std::string_view::npos) return parse_localized_number(symbols, text);
  if (text.find_first_of("eE", marker + 1) != std::string_view::npos)
    return NumberParseResult::invalid(issue::kMultipleExponents);
  NumberParseResult mantissa = parse_localized_number(symbols, text.substr(0, marker));
  if (mantissa.state != ParseState::Valid) return mantissa;

  std::string_view exponent_text = text.substr(marker + 1);
  bool negative = false;
  if (!exponent_text.empty() && (exponent_text[0] == '+' || exponent_text[0] == '-')) {
    negative = exponent_text[0] == '-';
    exponent_text.remove_prefix(1);
  }
  if (exponent_text.empty()) return NumberParseResult::incomplete(issue::kMissingExponentDigits);
  std::string ascii;
  if (!append_locale_digits(ascii, exponent_text, symbols.digits))
    return NumberParseResult::invalid(issue::kForeignOrInvalidExponentDigit);
  int32_t exponent = 0;
  for (char c : ascii) {
    exponent = exponent * 10 + (c - '0');
    if (exponent > 32767) return NumberParseResult::invalid(issue::kExponentOutOfRange);
  }
  if (negative) exponent = -exponent;

  auto d = parse_exact_decimal(*mantissa.value);
  // Moving the point past the lowest position fails for a zero too: its
  // written digits would fall off the range just the same.
  if (!d || !shift_decimal_point(*d, exponent)) return NumberParseResult::invalid(issue::kNumberOutOfRange);
  return NumberParseResult::valid(write_plain_decimal(*d));
}

std::string strip_bidi_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t cp = utf8::decode(text, i);
    if (cp == 0x200E || cp == 0x200F || cp == 0x061C) continue;
    out.append(text.substr(start, i - start));
  }
  return out;
}

void write_parse_state(json::Writer& w, ParseState state) {
  w.key("state");
  w.string(parse_state_text(state));
}

void write_issue_field(json::Writer& w, std::string_view issue) {
  w.key("error");
  if (issue.empty()) w.null();
  else w.string(issue);
}

void write_year_field(json::Writer& w, int32_t year) {
  w.key("year");
  w.integer(year);
}

std::string number_parse_result_json(const NumberParseResult& result) {
  std::string out;
  out.reserve(48 + (result.value ? result.value->size() : 0));
  json::Writer w(out);
  w.begin_object();
  write_parse_state(w, result.state);
  w.key("value");
  if (result.value) w.string(*result.value);
  else w.null();
  write_issue_field(w, result.issue);
  w.end_object();
  return out;
}

}  // namespace velmo::i18n
