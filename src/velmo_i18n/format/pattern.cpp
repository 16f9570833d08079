/*
 * Reads a number pattern into affix token lists and group sizes, then writes those affixes as
 * text. parse_number_pattern cuts the pattern at the first ';' outside quotes and splits each side
 * around its number characters. parse_affix turns the text on either side into tokens, and the
 * positive integer part gives the group sizes. append_affix later fills in the locale's signs for
 * each value.
 */
#include "velmo_i18n/format/pattern.h"

#include <algorithm>

namespace velmo::i18n {
namespace {

bool is_number_char(char c) { return c == '#' || c == ',' || c == '.' || c == '@' || (c >= '0' && c <= '9'); }

// Joins the text to a preceding literal, so a run that was cut at a quote or a lead byte still
// ends up as one part.
void push_literal(Affix& affix, std::string_view text) {
  if (text.empty()) return;
  if (!affix.empty() && affix.back().token == AffixToken::Literal) affix.back().text.append(text);
  else affix.push_back({AffixToken::Literal, std::string(text)});
}

// Reads affix text up to `end`, with quotes ('...' and '' for an apostrophe).
Affix parse_affix(std::string_view text) {
  Affix affix;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\'') {
      std::size_t close = text.find('\'', i + 1);
      // Two quotes in a row give one apostrophe. Otherwise the text up to the next quote is
      // literal, and a quote left open runs to the end.
      if (close == i + 1) {
        push_literal(affix, "'");
        i += 2;
        continue;
      }
      if (close == std::string_view::npos) close = text.size();
      push_literal(affix, text.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '-') {
      affix.push_back({AffixToken::Minus, {}});
      ++i;
    } else if (c == '+') {
      affix.push_back({AffixToken::Plus, {}});
      ++i;
    } else if (c == '%') {
      affix.push_back({AffixToken::Percent, {}});
      ++i;
    } else if (text.substr(i, 3) == "\u2030") {
      affix.push_back({AffixToken::PerMille, {}});
      i += 3;
    } else if (text.substr(i, 2) == "\u00a4") {
      std::size_t j = i;
      while (text.substr(j, 2) == "\u00a4") j += 2;
      affix.push_back({AffixToken::Currency, std::string(text.substr(i, j - i))});
      i = j;
    } else {
      std::size_t j = i + 1;
      // A literal stops before any byte that can start a token, including the lead bytes 0xE2 and
      // 0xC2. If such a byte begins some other character, the next pass appends it and
      // push_literal joins the pieces.
      while (j < text.size() && text[j] != '\'' && text[j] != '-' && text[j] != '+' && text[j] != '%' &&
             static_cast<unsigned char>(text[j]) != 0xE2 && static_cast<unsigned char>(text[j]) != 0xC2)
        ++j;
      push_literal(affix, text.substr(i, j - i));
      i = j;
    }
  }
  return affix;
}

struct Subpattern {
  Affix prefix, suffix;
  std::string_view number;
};

// Splits a subpattern around its number part, skipping quoted text.
Subpattern split_subpattern(std::string_view text) {
  // Everything from the first number character outside quotes to the last one is the number part.
  // A pattern with no number character is all prefix.
  std::size_t first = std::string_view::npos, last = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') quoted = !quoted;
    else if (!quoted && is_number_char(text[i])) {
      if (first == std::string_view::npos) first = i;
      last = i;
    }
  }
  if (first == std::string_view::npos) return {parse_affix(text), {}, {}};
  return {parse_affix(text.substr(0, first)), parse_affix(text.substr(last + 1)), text.substr(first, last - first + 1)};
}

// Finds the subpattern separator ';' outside quotes.
std::size_t find_separator(std::string_view pattern) {
  bool quoted = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\'') quoted = !quoted;
    else if (!quoted && pattern[i] == ';') return i;
  }
  return std::string_view::npos;
}

}  // namespace

NumberPattern parse_number_pattern(std::string_view pattern) {
  NumberPattern out;
  std::size_t separator = find_separator(pattern);
  Subpattern positive = split_subpattern(pattern.substr(0, separator));
  out.prefix = positive.prefix;
  out.suffix = positive.suffix;
  if (separator != std::string_view::npos) {
    Subpattern negative = split_subpattern(pattern.substr(separator + 1));
    out.negative_prefix = std::move(negative.prefix);
    out.negative_suffix = std::move(negative.suffix);
  } else {
    // With no explicit negative subpattern, the negative prefix is a minus token followed by the
    // positive prefix.
    out.negative_prefix.push_back({AffixToken::Minus, {}});
    out.negative_prefix.insert(out.negative_prefix.end(), positive.prefix.begin(), positive.prefix.end());
    out.negative_suffix = positive.suffix;
  }
  // Group sizes: the digits after the last ',' of the integer part, and
  // between the last two.
  std::string_view integer = positive.number.substr(0, positive.number.find('.'));
  // For "#,##,##0" the last comma is at 4, so primary is 8 - 4 - 1 = 3, and the comma at 1 gives
  // secondary 4 - 1 - 1 = 2. Both sizes are capped at 255.
  std::size_t last_comma = integer.rfind(',');
  if (last_comma != std::string_view::npos) {
    out.primary_group = static_cast<uint8_t>(std::min<std::size_t>(integer.size() - last_comma - 1, 255));
    // A comma at position 0 has no earlier comma, and the guard keeps last_comma - 1 from
    // wrapping.
    std::size_t previous = last_comma == 0 ? std::string_view::npos : integer.rfind(',', last_comma - 1);
    if (previous != std::string_view::npos)
      out.secondary_group = static_cast<uint8_t>(std::min<std::size_t>(last_comma - previous - 1, 255));
  }
  return out;
}

void append_affix(std::string& out, const Affix& affix, const AffixSigns& signs, std::string_view currency,
                  bool plus_for_minus) {
  for (const auto& part : affix) {
    switch (part.token) {
      case AffixToken::Literal: out += part.text; break;
      // Per-mille is written as U+2030 itself, not from the locale's signs.
      case AffixToken::Minus: out += plus_for_minus ? signs.plus : signs.minus; break;
      case AffixToken::Plus: out += signs.plus; break;
      case AffixToken::Percent: out += signs.percent; break;
      case AffixToken::PerMille: out += "\u2030"; break;
      case AffixToken::Currency: out += currency; break;
    }
  }
}

}  // namespace velmo::i18n
