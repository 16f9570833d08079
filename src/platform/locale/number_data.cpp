/*
 * Reads number-formatting data from ICU: the symbols and ten digits of a decimal numbering system,
 * CLDR number patterns, minimum grouping digits, currency symbols and currency fraction data.
 * load_decimal_symbols first settles on a decimal numbering system, in this order: the requested
 * name, the locale's default, then "latn". Only after that does it ask DecimalFormatSymbols for
 * that system. Currency fractions come from a table built once on first use from ICU's ISO code
 * list and searched by binary search. PluralSelector::create preloads formatters for the first few
 * fraction-digit counts, and select formats its input with exactly its written fraction digits
 * before asking the plural rules.
 */
#include "platform/locale/number_data.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <unicode/dcfmtsym.h>
#include <unicode/numberformatter.h>
#include <unicode/numsys.h>
#include <unicode/resbund.h>
#include <unicode/ucurr.h>

#include "platform/strings.h"

namespace velmo::locale {
namespace {

icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// The error text is the description with ICU's error name in parentheses, e.g. "no plural rules
// (U_MISSING_RESOURCE_ERROR)".
std::string failure(std::string_view what, UErrorCode status) { return format("{} ({})", what, u_errorName(status)); }

// A decimal (non-algorithmic, base 10) numbering system by name.
std::unique_ptr<icu::NumberingSystem> decimal_system(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  std::string n(name);
  std::unique_ptr<icu::NumberingSystem> ns(icu::NumberingSystem::createInstanceByName(n.c_str(), status));
  // An unknown name, a failed creation, an algorithmic system and a radix other than 10 all give
  // nullptr, so callers see one outcome: "no such decimal system".
  if (U_FAILURE(status) || !ns || ns->isAlgorithmic() || ns->getRadix() != 10) return nullptr;
  return ns;
}

std::string symbol(const icu::DecimalFormatSymbols& s, icu::DecimalFormatSymbols::ENumberFormatSymbol which) {
  return to_utf8(s.getConstSymbol(which));
}

std::string resource_string(icu::ResourceBundle& bundle, const std::string& path, UErrorCode& status) {
  // status is in and out: on failure it stays set and an empty string is returned, so callers can
  // tell missing data from an empty resource.
  icu::ResourceBundle r = bundle.getWithFallback(path.c_str(), status);
  if (U_FAILURE(status)) return {};
  return to_utf8(r.getString(status));
}

}  // namespace

std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  // toUTF8String appends, so starting from an empty string yields exactly the converted text.
  s.toUTF8String(out);
  return out;
}

Expected<DecimalSymbolsData, std::string> load_decimal_symbols(const icu::Locale& locale, std::string_view nu) {
  UErrorCode status = U_ZERO_ERROR;
  // An empty nu skips the named lookup, and a name that is not a decimal system falls through to
  // the locale default, just as an absent one does.
  std::unique_ptr<icu::NumberingSystem> ns = nu.empty() ? nullptr : decimal_system(nu);
  if (!ns) {
    // The locale's default system: ask without the keyword, which ICU would
    // otherwise follow even where it names no decimal system.
    icu::Locale plain(locale);
    plain.setKeywordValue("numbers", nullptr, status);
    // Any failure from removing the keyword is dropped; otherwise ICU calls would do nothing on
    // the already-failed status.
    status = U_ZERO_ERROR;
    ns.reset(icu::NumberingSystem::createInstance(plain, status));
    if (U_FAILURE(status) || !ns) return unexpected(failure("no numbering system", status));
    // A default system that is algorithmic or not base 10 cannot supply ten digits, so "latn"
    // replaces it.
    if (ns->isAlgorithmic() || ns->getRadix() != 10) ns = decimal_system("latn");
    if (!ns) return unexpected(std::string("no decimal numbering system"));
  }
  icu::DecimalFormatSymbols symbols(locale, *ns, status);
  if (U_FAILURE(status)) return unexpected(failure("no decimal symbols", status));
  DecimalSymbolsData out;
  using S = icu::DecimalFormatSymbols;
  out.decimal = symbol(symbols, S::kDecimalSeparatorSymbol);
  out.grouping = symbol(symbols, S::kGroupingSeparatorSymbol);
  out.minus_sign = symbol(symbols, S::kMinusSignSymbol);
  out.plus_sign = symbol(symbols, S::kPlusSignSymbol);
  out.percent_sign = symbol(symbols, S::kPercentSymbol);
  out.numbering_system = ns->getName();
  icu::UnicodeString desc = ns->getDescription();
  // A decimal system's description is its digit string from zero to nine. It is counted in code
  // points because digits outside the BMP take two UTF-16 units each.
  if (desc.countChar32() != 10) return unexpected(std::string("numbering system without ten digits"));
  for (int32_t i = 0, at = 0; i < 10; ++i) {
    // char32At reads the whole code point at a UTF-16 index, and moveIndex32 steps past surrogate
    // pairs, so digits[0] is the zero digit and digits[9] the nine.
    out.digits[static_cast<std::size_t>(i)] = static_cast<char32_t>(desc.char32At(at));
    at = desc.moveIndex32(at, 1);
  }
  return out;
}

Expected<std::string, std::string> load_number_pattern(const icu::Locale& locale, std::string_view numbering_system,
                                                      PatternKind kind) {
  // Any kind other than Decimal or Percent selects the currency pattern.
  const char* key = kind == PatternKind::Decimal ? "decimalFormat"
                    : kind == PatternKind::Percent ? "percentFormat"
                                                   : "currencyFormat";
  UErrorCode status = U_ZERO_ERROR;
  // A null package opens ICU's main locale tree. getWithFallback then walks the locale's parents.
  icu::ResourceBundle bundle(nullptr, locale, status);
  if (U_FAILURE(status)) return unexpected(failure("no locale data", status));
  // For example, "NumberElements/arab/patterns/percentFormat".
  std::string pattern = resource_string(bundle, format("NumberElements/{}/patterns/{}", numbering_system, key), status);
  // The retry with "latn" happens only when the first lookup failed and the system was not already
  // "latn". The status must be reset because resource_string would otherwise skip the second read.
  if (U_FAILURE(status) && numbering_system != "latn") {
    status = U_ZERO_ERROR;
    pattern = resource_string(bundle, format("NumberElements/latn/patterns/{}", key), status);
  }
  // A pattern that was found but is empty is reported as a failure too.
  if (U_FAILURE(status) || pattern.empty()) return unexpected(failure(format("no {} pattern", key), status));
  return pattern;
}

int minimum_grouping_digits(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::ResourceBundle bundle(nullptr, locale, status);
  std::string text = U_SUCCESS(status) ? resource_string(bundle, "NumberElements/minimumGroupingDigits", status) : "";
  // The data is a one-character string: "2" gives 2. Missing data, a failed bundle or any other
  // text gives 1.
  if (U_FAILURE(status) || text.size() != 1 || text[0] < '1' || text[0] > '9') return 1;
  return text[0] - '0';
}

std::string currency_symbol(const icu::Locale& locale, std::string_view code) {
  icu::UnicodeString iso = from_utf8(code);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // ucurr_getName needs a NUL-terminated UTF-16 code, which getTerminatedBuffer provides.
  const UChar* name = ucurr_getName(iso.getTerminatedBuffer(), locale.getName(), UCURR_SYMBOL_NAME, nullptr, &length,
                                    &status);
  // On failure the code itself is returned unchanged.
  if (U_FAILURE(status) || !name) return std::string(code);
  return to_utf8(icu::UnicodeString(name, length));
}

namespace {

CurrencyFraction ask_currency_fraction(std::string_view code) {
  icu::UnicodeString iso = from_utf8(code);
  UErrorCode status = U_ZERO_ERROR;
  CurrencyFraction out;
  // Both ICU calls share status, so the second does nothing if the first failed. Either failure
  // returns the default {2, 0}.
  int32_t digits = ucurr_getDefaultFractionDigitsForUsage(iso.getTerminatedBuffer(), UCURR_USAGE_STANDARD, &status);
  double increment = ucurr_getRoundingIncrementForUsage(iso.getTerminatedBuffer(), UCURR_USAGE_STANDARD, &status);
  if (U_FAILURE(status)) return out;
  out.digits = digits;
  // ICU gives the increment in currency units; the table's integer is in units
  // of the last fraction digit.
  double scaled = increment;
  for (int i = 0; i < digits; ++i) scaled *= 10;
  // Example: an increment of 0.05 with 2 digits scales to about 5.0. Adding 0.5 before truncating
  // makes 4.999... and 5.000...1 both give 5. An increment of 0 gives 0.
  out.rounding_increment = static_cast<int>(scaled + 0.5);
  return out;
}

// Every ISO code that ICU knows with other than the default two digits,
// sorted by code; read once.
const std::vector<std::pair<std::string, CurrencyFraction>>& currency_table() {
  // A static local is initialised exactly once, even when the first calls happen concurrently, so
  // the ICU enumeration runs only once per process.
  static const std::vector<std::pair<std::string, CurrencyFraction>> table = [] {
    std::vector<std::pair<std::string, CurrencyFraction>> out;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* codes = ucurr_openISOCurrencies(UCURR_ALL, &status);
    while (U_SUCCESS(status)) {
      int32_t length = 0;
      // The loop ends when uenum_next returns null at the end of the list, or on any error. If
      // opening the list failed, the loop never runs.
      const char* code = uenum_next(codes, &length, &status);
      if (!code || U_FAILURE(status)) break;
      CurrencyFraction f = ask_currency_fraction(std::string_view(code, static_cast<std::size_t>(length)));
      // Only codes that differ from CurrencyFraction{} are stored, so a missing entry and the
      // default value mean the same thing.
      if (f.digits != 2 || f.rounding_increment != 0) out.emplace_back(std::string(code, length), f);
    }
    uenum_close(codes);
    // Sorting by code is what the lower_bound search in currency_fraction relies on.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }();
  return table;
}

}  // namespace

CurrencyFraction currency_fraction(std::string_view code) {
  const auto& table = currency_table();
  auto at = std::lower_bound(table.begin(), table.end(), code,
                             [](const auto& entry, std::string_view c) { return entry.first < c; });
  // An exact byte match is required, so the code must be spelled as ICU lists it. Anything else,
  // including "", gives {2, 0}.
  return at != table.end() && at->first == code ? at->second : CurrencyFraction{};
}

Expected<std::shared_ptr<const PluralSelector>, std::string> PluralSelector::create(const icu::Locale& locale,
                                                                                    PluralKind kind) {
  UErrorCode status = U_ZERO_ERROR;
  auto selector = std::make_shared<PluralSelector>();
  // locale_ must be set before the loop below, because formatter() reads it.
  selector->locale_ = locale;
  selector->rules_.reset(icu::PluralRules::forLocale(
      locale, kind == PluralKind::Cardinal ? UPLURAL_TYPE_CARDINAL : UPLURAL_TYPE_ORDINAL, status));
  if (U_FAILURE(status) || !selector->rules_) return unexpected(failure("no plural rules", status));
  // This builds formatters for 0 through kKeptFractionDigits - 1 fraction digits, indexed by that
  // count.
  for (int32_t v = 0; v < kKeptFractionDigits; ++v) selector->formatters_.push_back(selector->formatter(v));
  return std::shared_ptr<const PluralSelector>(std::move(selector));
}

icu::number::LocalizedNumberFormatter PluralSelector::formatter(int32_t fraction_digits) const {
  // Equal minimum and maximum keep exactly that many fraction digits: with 2, "1.50" stays 1.50
  // instead of 1.5. This lets the plural rules see the written trailing zeros.
  return icu::number::NumberFormatter::withLocale(locale_)
      .precision(icu::number::Precision::minMaxFraction(fraction_digits, fraction_digits))
      .grouping(UNUM_GROUPING_OFF);
}

std::string PluralSelector::select(std::string_view plain) const {
  std::size_t point = plain.find('.');
  // The digits after the first '.' are counted: "1.50" has size 4 and its point at 1, giving 4 - 1
  // - 1 = 2. "12" gives 0, and "3." also gives 0.
  int32_t fraction = point == std::string_view::npos ? 0 : static_cast<int32_t>(plain.size() - point - 1);
  UErrorCode status = U_ZERO_ERROR;
  icu::StringPiece text(plain.data(), static_cast<int32_t>(plain.size()));
  // Counts of kKeptFractionDigits or more build a fresh formatter on every call.
  auto formatted = fraction < kKeptFractionDigits
                       ? formatters_[static_cast<std::size_t>(fraction)].formatDecimal(text, status)
                       : formatter(fraction).formatDecimal(text, status);
  // Any ICU failure, for instance on non-numeric text, falls back to "other".
  if (U_FAILURE(status)) return "other";
  icu::UnicodeString category = rules_->select(formatted, status);
  if (U_FAILURE(status)) return "other";
  return to_utf8(category);
}

}  // namespace velmo::locale
