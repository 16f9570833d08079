// Test-only C interface to the value-formatting cores over a fixed registry,
// loaded through ctypes by the oracle tests against ICU and by the locale
// benchmark. It is not part of the extension module.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "velmo_i18n/format/number_format.h"
#include "velmo_i18n/format/symbols.h"
#include "velmo_i18n/format/value_steps.h"
#include "platform/unicode/utf8.h"

using namespace velmo::i18n;

namespace {

// Profiles: number "n", percent "p", currency "c", unit "long"/"short"/
// "narrow", list "<kind>-<length>" ("and-wide"), relative time "days".
FormatRegistrySpec make_registry() {
  FormatRegistrySpec r;
  r.number["n"] = {};
  r.percent["p"] = {};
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

}  // namespace

extern "C" {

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
