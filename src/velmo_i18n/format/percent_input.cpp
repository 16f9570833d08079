/*
 * Reads typed percentages by taking the locale's percent affixes from formatted samples.
 * build_percent_parser writes a fixed positive value, a negative value and a signed form through
 * the percent pattern. split_percent_sample cuts each output around the plainly formatted number
 * into a prefix and a suffix. parse_percent_input strips the first pair that matches, reads what
 * is left as a localized number, and divides it by 100.
 */
#include "velmo_i18n/format/percent_input.h"

#include <optional>

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "platform/unicode/utf8.h"
#include "velmo_i18n/format/decimal.h"
#include "velmo_i18n/format/messages.h"
#include "velmo_i18n/format/render.h"
#include "velmo_i18n/format/value_steps.h"

namespace velmo::i18n {
namespace {

namespace issue = parse_issue;

// The two samples the affixes are learned from (the third is the first with
// an explicit sign).
constexpr std::string_view kPositiveSample = "1234567.89";
constexpr std::string_view kNegativeSample = "-1234567.89";

bool is_typed_space(char32_t cp) { return cp == 0x20 || cp == 0xA0 || cp == 0x202F; }

// Compares `text` with `affix` character by character: where the affix has
// one of the three spaces, any of them typed matches; all else is exact.
bool equal_typed(std::string_view text, std::string_view affix) {
  std::size_t i = 0, j = 0;
  while (i < text.size() && j < affix.size()) {
    std::size_t i0 = i, j0 = j;
    char32_t t = utf8::decode(text, i);
    char32_t a = utf8::decode(affix, j);
    // Comparison goes by code point, because the three spaces differ in byte length. An affix
    // U+00A0, two bytes, matches a typed U+0020, one byte.
    if (is_typed_space(a) ? !is_typed_space(t) : text.substr(i0, i - i0) != affix.substr(j0, j - j0)) return false;
  }
  return i == text.size() && j == affix.size();
}

// Bytes of `text` that the affix covers at its start, when it matches.
std::optional<std::size_t> match_prefix(std::string_view text, std::string_view affix) {
  // Steps over as many input characters as the affix has, and fails if the input is too short.
  std::size_t chars = utf8::count_chars(affix), at = 0;
  for (std::size_t k = 0; k < chars; ++k) {
    if (at >= text.size()) return std::nullopt;
    utf8::decode(text, at);
  }
  if (!equal_typed(text.substr(0, at), affix)) return std::nullopt;
  return at;
}

// Bytes of `text` that the affix covers at its end, when it matches.
std::optional<std::size_t> match_suffix(std::string_view text, std::string_view affix) {
  // For the suffix U+00A0 + "%", three bytes, and the input "5 %", stepping back two characters
  // covers two bytes, which is the value returned.
  std::size_t chars = utf8::count_chars(affix), at = text.size();
  for (std::size_t k = 0; k < chars; ++k) {
    if (at == 0) return std::nullopt;
    do --at;
    while (at > 0 && !utf8::is_boundary(text, at));
  }
  if (!equal_typed(text.substr(at), affix)) return std::nullopt;
  return text.size() - at;
}

// Embedding, override and isolate controls: refused in typed percentages.
bool has_bidi_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = utf8::decode(text, i);
    // Embedding, override and isolate controls refuse the input, while plain marks are stripped
    // later.
    if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) return true;
  }
  return false;
}

}  // namespace

FormatResult<PercentAffixPair> split_percent_sample(std::string_view sample, std::string_view number, bool negative,
                                                    std::string_view profile) {
  // Marks come off both halves because the input is stripped the same way before matching.
  std::size_t at = sample.find(number);
  if (at == std::string_view::npos)
    return unexpected(I18nError(codes::kPercentParseData, format(msg::kPercentSampleLost, text::quoted(profile))));
  return PercentAffixPair{strip_bidi_marks(sample.substr(0, at)), strip_bidi_marks(sample.substr(at + number.size())),
                          negative};
}

FormatResult<PercentParser> build_percent_parser(const LocaleNumberData& data, std::string_view profile,
                                                 PercentAffixPolicy affix) {
  VELMO_TRY(check_number_data(data, "number parser", profile));
  if (!data.percent) return unexpected(format_data_error("percent parser", profile, data.percent.error()));
  auto positive = parse_value(kPositiveSample);
  VELMO_TRY(positive);
  auto negative = parse_value(kNegativeSample);
  VELMO_TRY(negative);
  const std::string& numbering = data.symbols->numbering_system;
  std::string number;
  append_decimal(number, *positive, data, true);
  std::string standard = localize_percent_sign(percent_pattern_write(*positive, *data.percent, data), numbering);
  std::string minus = localize_percent_sign(percent_pattern_write(*negative, *data.percent, data), numbering);
  std::string plus =
      localize_percent_sign(percent_pattern_write_explicit_sign(*positive, *data.percent, data), numbering);

  PercentParser parser{*data.symbols, affix, {}};
  // parse_percent_input takes the first pair whose prefix and suffix both match, so the signed
  // forms come before the standard one. Only index 0 marks its values negative.
  const std::string_view samples[3] = {minus, plus, standard};
  for (std::size_t i = 0; i < 3; ++i) {
    auto pair = split_percent_sample(samples[i], number, i == 0, profile);
    VELMO_TRY(pair);
    parser.pairs[i] = std::move(*pair);
  }
  return parser;
}

NumberParseResult percent_value_from_number(NumberParseResult result, bool negative) {
  if (result.state != ParseState::Valid) return result;
  const std::string& typed = *result.value;
  std::string text;
  // Adds no minus when the number was typed with one, so the sign is never doubled.
  if (negative && !typed.starts_with('-')) text += '-';
  text += typed;
  auto d = parse_exact_decimal(text);
  if (!d) return NumberParseResult::invalid(issue::kNumberOutOfRange);
  bool was_zero = d->is_zero();
  // "12.5" becomes "0.125". A nonzero value that turns into zero has lost its digits, and is
  // refused like a failed shift.
  if (!shift_decimal_point(*d, -2) || d->is_zero() != was_zero)
    return NumberParseResult::invalid(issue::kNumberOutOfRange);
  return NumberParseResult::valid(write_plain_decimal(*d));
}

NumberParseResult parse_percent_input(const PercentParser& parser, std::string_view input) {
  // A bare number is taken as typed: no bidi test, no affixes.
  if (parser.affix == PercentAffixPolicy::Omit)
    return percent_value_from_number(parse_localized_number(parser.symbols, input), false);

  // Controls are refused before the marks are stripped, so text holding both is invalid.
  if (has_bidi_control(input)) return NumberParseResult::invalid(issue::kBidiControl);
  std::string text = strip_bidi_marks(input);
  std::string_view view = text;
  for (const PercentAffixPair& pair : parser.pairs) {
    auto head = match_prefix(view, pair.prefix);
    if (!head) continue;
    // The suffix is sought only after the prefix, so the two never overlap.
    auto tail = match_suffix(view.substr(*head), pair.suffix);
    if (!tail) continue;
    std::string_view number = view.substr(*head, view.size() - *head - *tail);
    return percent_value_from_number(parse_localized_number(parser.symbols, number), pair.negative);
  }
  // When no pair matches, an ASCII or U+066A percent sign means a wrong affix. Without a sign the
  // input is still incomplete.
  bool has_sign = view.find('%') != std::string_view::npos || view.find("\u066A") != std::string_view::npos;
  return has_sign ? NumberParseResult::invalid(issue::kWrongPercentAffix)
                  : NumberParseResult::incomplete(issue::kMissingPercentAffix);
}

}  // namespace velmo::i18n
