// One locale bundle of a compiled catalog: the Fluent resource of a bundle
// locale with its one namespace of ids (messages, terms without their `-`,
// and the four message functions), the plural rules and the number profiles
// that the functions read.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/expected.h"
#include "platform/fluent/ast.h"
#include "platform/locale/language_tag.h"
#include "platform/locale/plural_rules.h"
#include "velmo_i18n/common/error.h"
#include "velmo_i18n/common/registry.h"

namespace velmo::i18n {

// The functions that compiled message text calls, in registration order.
enum class BundleFunction : uint8_t { VelmoText, Slot, Number, VelmoPlural };
inline constexpr std::array<std::string_view, 4> kBundleFunctionNames = {"VELMO_TEXT", "SLOT", "NUMBER",
                                                                         "VELMO_PLURAL"};

// What NUMBER reads: its own copy of the registry and the bundle locale as
// text, extensions included.
struct NumberFunctionState {
  FormatRegistry registry;
  std::string locale;
};

// What VELMO_PLURAL reads.
struct PluralFunctionState {
  locale::LoadedPluralRules cardinal;
  locale::LoadedPluralRules ordinal;
};

struct BundleEntry {
  enum class Kind : uint8_t { Message, Term, Function } kind;
  const fluent::Resource* resource = nullptr;  // messages and terms
  const fluent::Message* message = nullptr;
  const fluent::Term* term = nullptr;
  BundleFunction function = BundleFunction::VelmoText;
};

class LocaleBundle {
 public:
  // A fresh bundle whose locale list is the one language identifier
  // `fluent_locale`; isolation of placeables is on until switched off.
  explicit LocaleBundle(std::string fluent_locale) : fluent_locale_(std::move(fluent_locale)) {}

  const std::string& fluent_locale() const noexcept { return fluent_locale_; }
  bool use_isolating() const noexcept { return use_isolating_; }
  void set_use_isolating(bool on) noexcept { use_isolating_ = on; }

  // Registers a function; a name already taken is left as it is (false).
  bool add_function(BundleFunction f);
  const std::vector<BundleFunction>& functions() const noexcept { return functions_; }

  // Adds the messages and terms of a resource whose ids are still free, in
  // document order; returns the texts of the conflicts (empty when none).
  std::vector<std::string> add_resource(std::shared_ptr<const fluent::Resource> resource);

  const BundleEntry* entry(std::string_view id) const;
  const fluent::Message* message(std::string_view id) const;
  const fluent::Term* term(std::string_view id) const;  // id without `-`
  const fluent::Resource* resource() const noexcept { return resources_.empty() ? nullptr : resources_[0].get(); }

  std::optional<NumberFunctionState> number;
  std::optional<PluralFunctionState> plural;

 private:
  std::string fluent_locale_;
  bool use_isolating_ = true;
  std::vector<BundleFunction> functions_;
  std::vector<std::shared_ptr<const fluent::Resource>> resources_;
  // Keyed by views of the function names and of the resources' texts, which
  // the bundle keeps.
  std::unordered_map<std::string_view, BundleEntry> entries_;
};

// Registers VELMO_TEXT, SLOT, NUMBER (with a copy of `registry` and the
// locale's text) and VELMO_PLURAL (with the cardinal and ordinal rules of
// `tag`, found along its fallback chain, which the root's entry ends);
// I18N_PLURAL_DATA when the plural data cannot be read.
Status<I18nError> build_locale_bundle(LocaleBundle& bundle, const locale::LanguageTag& tag,
                                      const FormatRegistry& registry);

}  // namespace velmo::i18n
