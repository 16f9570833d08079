// The codes of the internationalisation side's errors and the message texts
// of catalog reading, declarations and analysis. `{}` marks the place of the
// inserted value (velmo::format); "quoted" says the value takes the quoted form.
#pragma once
#include <string_view>

namespace velmo::i18n {

namespace codes {
// A code identifies the kind of an I18nError and is what diagnostic_json writes under "code". The
// same short name may also appear under texts, which holds the readable message; the two are
// separate constants.
inline constexpr std::string_view kBidiControlCatalog = "I18N_BIDI_CONTROL_CATALOG";
inline constexpr std::string_view kFtlSyntax = "I18N_FTL_SYNTAX";
inline constexpr std::string_view kFtlJunk = "I18N_FTL_JUNK";
inline constexpr std::string_view kDuplicateMessage = "I18N_DUPLICATE_MESSAGE";
inline constexpr std::string_view kDuplicateTerm = "I18N_DUPLICATE_TERM";
// This is the code missing_generated_entry pairs with kGeneratedEntryMissing.
inline constexpr std::string_view kInternalSourceMap = "I18N_INTERNAL_SOURCE_MAP";
inline constexpr std::string_view kInternalJson = "I18N_INTERNAL_JSON";
inline constexpr std::string_view kParamSyntax = "I18N_PARAM_SYNTAX";
inline constexpr std::string_view kParamTypeUnsupported = "I18N_PARAM_TYPE_UNSUPPORTED";
inline constexpr std::string_view kParamDuplicate = "I18N_PARAM_DUPLICATE";
inline constexpr std::string_view kParamUnused = "I18N_PARAM_UNUSED";
inline constexpr std::string_view kRequestJson = "I18N_REQUEST_JSON";
inline constexpr std::string_view kFormatProfileName = "I18N_FORMAT_PROFILE_NAME";
inline constexpr std::string_view kFormatProfile = "I18N_FORMAT_PROFILE";
inline constexpr std::string_view kCompilerPoisoned = "I18N_COMPILER_POISONED";
inline constexpr std::string_view kSchemaVersion = "I18N_SCHEMA_VERSION";
inline constexpr std::string_view kNoActiveLocales = "I18N_NO_ACTIVE_LOCALES";
inline constexpr std::string_view kActiveLocaleDuplicate = "I18N_ACTIVE_LOCALE_DUPLICATE";
inline constexpr std::string_view kFallbackUnknownLocale = "I18N_FALLBACK_UNKNOWN_LOCALE";
inline constexpr std::string_view kFallbackDuplicate = "I18N_FALLBACK_DUPLICATE";
inline constexpr std::string_view kEmptyName = "I18N_EMPTY_NAME";
// The project graph.
inline constexpr std::string_view kDuplicatePackage = "I18N_DUPLICATE_PACKAGE";
inline constexpr std::string_view kDuplicateOwner = "I18N_DUPLICATE_OWNER";
inline constexpr std::string_view kUnknownPackage = "I18N_UNKNOWN_PACKAGE";
inline constexpr std::string_view kFallbackCycle = "I18N_FALLBACK_CYCLE";
inline constexpr std::string_view kDuplicateLayerOutput = "I18N_DUPLICATE_LAYER_OUTPUT";
inline constexpr std::string_view kOwnerSourceMissing = "I18N_OWNER_SOURCE_MISSING";
inline constexpr std::string_view kUnknownPublicMessage = "I18N_UNKNOWN_PUBLIC_MESSAGE";
inline constexpr std::string_view kTranslationParamDeclaration = "I18N_TRANSLATION_PARAM_DECLARATION";
}  // namespace codes

namespace texts {
// Has no placeholder, so it can be used as it stands, without velmo::format.
inline constexpr std::string_view kPreviousDefinition = "previous definition is here";
// One placeholder, filled by missing_generated_entry with the quoted entry name.
inline constexpr std::string_view kGeneratedEntryMissing = "generated entry {} is missing";  // quoted

// Catalog reading.
inline constexpr std::string_view kBidiInCatalog = "authored catalog contains a prohibited bidi-control character";
// The three bidi texts take no value. They differ only in the stage of text where the character
// was found: authored catalog, decoded string literal or compiled text.
inline constexpr std::string_view kBidiInDecodedString =
    "decoded Fluent string contains a prohibited bidi-control character";
inline constexpr std::string_view kBidiInCompiledText =
    "compiled Fluent text contains a prohibited bidi-control character";
// Needs exactly one quoted value, the catalog, in place of its single `{}`.
inline constexpr std::string_view kJunkEntry = "catalog {} contains an unparsed Junk entry";  // quoted
inline constexpr std::string_view kMessageDefinedTwice = "message {} is defined twice";    // quoted
// The hyphen is part of the text, so a term id passed as brand prints as "term -brand is defined
// twice".
inline constexpr std::string_view kTermDefinedTwice = "term -{} is defined twice";        // as written

// Source spans of expressions.
inline constexpr std::string_view kStringWithoutQuote = "string literal has no opening quote";
inline constexpr std::string_view kTermWithoutHyphen = "term has no leading hyphen";
inline constexpr std::string_view kVariableWithoutDollar = "variable has no dollar sign";
// Two placeholders, the start and end of the range, in that order.
inline constexpr std::string_view kInvalidOperationRange = "invalid operation range {}..{}";
// Takes a single byte offset, as does kUnterminatedCall.
inline constexpr std::string_view kExpectedCallParenthesis = "expected call parenthesis after byte {}";
inline constexpr std::string_view kUnterminatedCall = "unterminated call after byte {}";
inline constexpr std::string_view kUnbalancedCallParenthesis = "unbalanced call parenthesis";
inline constexpr std::string_view kSelectWithoutVariants = "select has no variants";

// @param declarations.
inline constexpr std::string_view kParamDeclaration = "invalid @param declaration {}";  // quoted line
// kParamDeclaration and kParamDescription quote the whole declaration line, while this text and
// kParamVariable quote only one token.
inline constexpr std::string_view kParamType = "unsupported @param type {}";            // quoted type
inline constexpr std::string_view kParamVariable = "invalid @param variable {}";        // quoted token
inline constexpr std::string_view kParamDescription =
    "invalid @param description in {}; expected '-' before the description";  // quoted line
// The text supplies the dollar sign, so the name is passed without it, as is the second value of
// kParamUnused.
inline constexpr std::string_view kParamDuplicate = "duplicate @param for ${}";
inline constexpr std::string_view kParamUnused = "source message {} declares unused ${}";  // quoted id, name

// The compile request and the format registry.
inline constexpr std::string_view kInvalidRequest = "invalid compile request: {}";  // reader text
// Both profile texts begin with the map key the profile was found under, then the quoted profile
// name.
inline constexpr std::string_view kProfileName =
    "{} format profile name {} must use only ASCII letters, digits, '-' and '_'";  // map key, quoted name
inline constexpr std::string_view kTwoDigitYearStart =
    "{} format profile {} has two_digit_year_start outside 1 through 9900";  // map key, quoted name
// No placeholder; it goes with codes::kCompilerPoisoned.
inline constexpr std::string_view kCompilerPoisoned = "i18n compiler state mutex is poisoned";

// Request checks of the compile driver.
inline constexpr std::string_view kSchemaVersion = "expected schema_version {}, got {}";
inline constexpr std::string_view kNoActiveLocales = "active_locales must not be empty";
inline constexpr std::string_view kActiveLocaleDuplicate = "active locale {} is declared more than once";  // quoted
inline constexpr std::string_view kFallbackUnknownLocale = "fallback graph names undeclared locale {}";  // quoted
// Two quoted values: the repeated fallback first, then the locale it was listed for.
inline constexpr std::string_view kFallbackDuplicate = "fallback {} is repeated for {}";  // quoted, quoted
inline constexpr std::string_view kEmptyPackageName = "package name must not be empty";
inline constexpr std::string_view kEmptyCatalogPath = "catalog path must not be empty";
// Two values: the quoted catalog path, then the name of the empty field.
inline constexpr std::string_view kEmptyCatalogField = "catalog {} {} must not be empty";  // quoted path, field
// Labels of the locale checks.
inline constexpr std::string_view kLabelActiveLocales = "active_locales";
// A label with `{}` must itself be formatted first, with a quoted package name, catalog path or
// fallback key, before it is used.
inline constexpr std::string_view kLabelPackageSourceLocale = "package {} source_locale";  // quoted name
inline constexpr std::string_view kLabelCatalogLocale = "catalog {} locale";               // quoted path
inline constexpr std::string_view kLabelFallbackLocale = "fallback locale";
inline constexpr std::string_view kLabelFallbackList = "fallbacks[{}]";  // quoted key

// The project graph (every value quoted, the precedence in decimal).
inline constexpr std::string_view kDuplicatePackage = "package {} is declared more than once";
// Three values: the message id, then the two packages that export it.
inline constexpr std::string_view kDuplicateOwner = "message {} is exported by both {} and {}";
inline constexpr std::string_view kUnknownPackage = "catalog {} names unknown package {}";
inline constexpr std::string_view kFallbackCycle = "fallback graph contains a cycle through {}";
// Four values: message id, locale and layer, then the precedence as a number.
inline constexpr std::string_view kDuplicateLayerOutput =
    "message {} is defined more than once in locale {}, layer {}, precedence {}";
// Three values in order: owner, message id and source locale.
inline constexpr std::string_view kExportWithoutSource =
    "owner {} does not define exported message {} in source locale {}";
inline constexpr std::string_view kUnknownPublicMessage = "message {} has no defining package";
inline constexpr std::string_view kOwnerSourceMissing = "owner source is missing message {}";
// One value, the message id. The text is split across two literals that the compiler joins into
// one.
inline constexpr std::string_view kTranslationParamDeclaration =
    "only the defining owner's source message or an exact source-locale override may declare @param values "
    "for {}";
}  // namespace texts

}  // namespace velmo::i18n
