// Test-only C interface to the value-formatting cores over a fixed registry,
// loaded through ctypes by the oracle tests against ICU and by the locale
// benchmark. It is not part of the extension module.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "velmo_i18n/format/browser_artifact.h"
#include "velmo_i18n/format/input_methods.h"
#include "velmo_i18n/format/number_format.h"
#include "velmo_i18n/format/symbols.h"
#include "velmo_i18n/format/value_steps.h"
#include "platform/unicode/utf8.h"

using namespace velmo::i18n;

namespace {

// Profiles: number "n" and "sci" (exponent allowed), percent "p" and "bare"
// (affix omitted), currency "c", unit "long"/"short"/
// "narrow", list "<kind>-<length>" ("and-wide"), relative time "days".
FormatRegistrySpec make_registry() {
  FormatRegistrySpec r;
  r.number["n"] = {};
  r.number["sci"] = {NumberInputProfile{NumberNotation::DecimalOrScientific}};
  r.percent["p"] = {};
  r.percent["bare"] = {PercentInputProfile{PercentAffixPolicy::Omit}};
  r.currency["c"] = {};
  r.unit["long"] = {UnitWidth::Long};
  r.unit["short"] = {UnitWidth::Short};
  r.unit["narrow"] = {UnitWidth::Narrow};
  const char* kinds[] = {"and", "or"};
  const char* lengths[] = {"wide", "short", "narrow"};
  for (int k = 0; k < 2; ++k)
    for (int l = 0; l < 3; ++l)
      r.list[std::string(kinds[k]) + "-" + lengths[l]] = {static_cast<ListKind>(k), static_cast<ListLength>(l)};
  r.relative_time["days"] = {};
  return r;
}

const FormatRegistrySpec& registry() {
  static const FormatRegistrySpec r = make_registry();
  return r;
}

char* finish(const FormatResult<std::string>& result) {
  std::string s;
  if (result) s.append("ok\x1f").append(*result);
  else s.append("err\x1f").append(result.error().code).append("\x1f").append(result.error().message);
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

std::vector<std::string> split_items(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\x1f', start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// The artifact's registries: "empty", or "four": number profiles n1..n4
// (n3, n4 with exponents) and percent profiles p1..p4 (p3, p4 affix omitted).
const FormatRegistry& artifact_registry(std::string_view which) {
  static const FormatRegistry empty{std::string(64, '0'), {}};
  static const FormatRegistry four = [] {
    FormatRegistry r{std::string(64, '0'), {}};
    const char* numbers[] = {"n1", "n2", "n3", "n4"};
    const char* percents[] = {"p1", "p2", "p3", "p4"};
    for (int i = 0; i < 4; ++i) {
      r.spec.number[numbers[i]] = {
          NumberInputProfile{i >= 2 ? NumberNotation::DecimalOrScientific : NumberNotation::Decimal}};
      r.spec.percent[percents[i]] = {
          PercentInputProfile{i >= 2 ? PercentAffixPolicy::Omit : PercentAffixPolicy::Required}};
    }
    return r;
  }();
  return which == "four" ? four : empty;
}

FormatResult<std::string> parse_with(std::string_view method, std::string_view locale, std::string_view profile,
                                     std::string_view input) {
  return method == "number" ? parse_number_json(registry(), locale, profile, input)
                            : parse_percent_json(registry(), locale, profile, input);
}

}  // namespace

extern "C" {

// method: number or percent; the input is `length` bytes of UTF-8 (it may
// hold NUL). Answers the parse-result JSON.
__attribute__((visibility("default"))) char* velmo_parse_value(const char* method, const char* locale,
                                                               const char* profile, const char* input,
                                                               std::size_t length) {
  return finish(parse_with(method, locale, profile, std::string_view(input, length)));
}

// Parses each of the NUL-separated inputs (for the benchmark); returns the
// total length of the answers.
__attribute__((visibility("default"))) long velmo_parse_repeat_many(const char* method, const char* locale,
                                                                   const char* profile, const char* inputs,
                                                                   std::size_t length) {
  std::string_view all(inputs, length);
  long total = 0;
  while (true) {
    std::size_t end = all.find('\0');
    auto out = parse_with(method, locale, profile, all.substr(0, end));
    total += out ? static_cast<long>(out->size()) : -1;
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  return total;
}

// The browser parser artifact of a locale over the "empty" or "four" registry.
__attribute__((visibility("default"))) char* velmo_browser_artifact(const char* registry_name, const char* locale) {
  return finish(browser_parser_artifact_json(artifact_registry(registry_name), locale));
}


// method: number, percent, currency, unit, list, relative_time. `extra` is
// the currency code, the unit, or the list items joined by U+001F (`value`
// then gives their count, "" for none).
__attribute__((visibility("default"))) char* velmo_format_value(const char* method, const char* locale,
                                                                const char* profile, const char* value,
                                                                const char* extra) {
  std::string_view m(method);
  const auto& r = registry();
  if (m == "number") return finish(format_number_value(r.number, locale, profile, value));
  if (m == "percent") return finish(format_percent(r, locale, profile, value));
  if (m == "currency") return finish(format_currency(r, locale, profile, value, extra));
  if (m == "unit") return finish(format_unit(r, locale, profile, value, extra));
  if (m == "relative_time") return finish(format_relative_time(r, locale, profile, value, extra));
  auto items = split_items(extra);
  if (std::string_view(value) == "1" && items.empty()) items.emplace_back();
  return finish(format_list(r, locale, profile, items));
}

// Formats each of the NUL-separated values of `values` (for the benchmark:
// number or currency); returns the total length written.
__attribute__((visibility("default"))) long velmo_format_repeat_many(const char* method, const char* locale,
                                                                    const char* profile, const char* extra,
                                                                    const char* values, std::size_t length) {
  std::string_view m(method), all(values, length);
  const auto& r = registry();
  long total = 0;
  while (true) {
    std::size_t end = all.find('\0');
    std::string_view value = all.substr(0, end);
    auto out = m == "number" ? format_number_value(r.number, locale, profile, value)
                             : format_currency(r, locale, profile, value, extra);
    total += out ? static_cast<long>(out->size()) : -1;
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  return total;
}

// The number symbols of a locale, U+001F between the fields: decimal,
// grouping, minus prefix, minus suffix, plus prefix, plus suffix, numbering
// system, the ten digits, primary and secondary group sizes.
__attribute__((visibility("default"))) char* velmo_number_symbols(const char* locale) {
  auto tag = velmo::locale::parse_language_tag(locale);
  if (!tag) return finish(velmo::unexpected(I18nError("locale", "invalid")));
  auto symbols = load_number_symbols(*tag, "p");
  if (!symbols) return finish(velmo::unexpected(symbols.error()));
  std::string out;
  for (const std::string* field : {&symbols->decimal, &symbols->grouping, &symbols->minus_prefix,
                                   &symbols->minus_suffix, &symbols->plus_prefix, &symbols->plus_suffix,
                                   &symbols->numbering_system})
    out.append(*field).append("\x1f");
  for (char32_t d : symbols->digits) velmo::utf8::append(out, d);
  out.append("\x1f").append(std::to_string(symbols->primary_group));
  out.append("\x1f").append(std::to_string(symbols->secondary_group));
  return finish(out);
}

// The cardinal plural category of a value text in a locale.
__attribute__((visibility("default"))) char* velmo_plural_category(const char* locale, const char* value) {
  auto data = resolve_format_locale(locale);
  if (!data) return finish(velmo::unexpected(data.error()));
  auto d = parse_value(value);
  if (!d) return finish(velmo::unexpected(d.error()));
  return finish(plural_category_of(*d, **data));
}

__attribute__((visibility("default"))) void velmo_format_free(char* p) { std::free(p); }
}
