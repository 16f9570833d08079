// The four functions that compiled message text calls, and the environment
// in which a LocaleBundle's patterns resolve. Each function takes its values
// as texts and either appends its string result or refuses (the message
// library's error value); none reports an error record.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "platform/fluent/resolver.h"
#include "velmo_i18n/catalog/bundle.h"

namespace velmo::i18n {

// U+2068, the text, U+2069; refused for a text with a bidi control or a
// paragraph separator.
bool call_velmo_text(const fluent::CallArgs& args, std::string& out);
// The Slot marker unchanged; refused for a text without the marker shape.
bool call_slot(const fluent::CallArgs& args, std::string& out);
// The value formatted with the number profile `profile`, isolated.
bool call_number(const NumberFunctionState& state, const fluent::CallArgs& args, std::string& out);
// The key of the `exact` item equal to the value, else the plural category
// of the value as written (`mode` "cardinal" or "ordinal").
bool call_velmo_plural(const PluralFunctionState& state, const fluent::CallArgs& args, std::string& out);

class BundleEnvironment final : public fluent::Environment {
 public:
  explicit BundleEnvironment(const LocaleBundle& bundle) : bundle_(bundle) {}
  Found message(std::string_view id) const override;
  Found term(std::string_view id) const override;
  Call call(std::string_view name, const fluent::CallArgs& args, std::string& out) const override;
  std::string_view plural_category(const fluent::Value& number) const override;

 private:
  const LocaleBundle& bundle_;
};

// Formats a pattern of the bundle with its isolation setting.
void format_bundle_pattern(const LocaleBundle& bundle, const fluent::Resource& resource,
                           const fluent::Pattern& pattern, std::span<const fluent::NamedValue> args,
                           std::string& out, std::vector<fluent::ResolveError>& errors);

}  // namespace velmo::i18n
