// The codes and message texts of link units: export, reading and import.
// `{}` marks the place of the inserted value (velmo::format); "quoted" says
// the value takes the quoted form.
#pragma once
#include <string_view>

namespace velmo::i18n {

namespace codes {
inline constexpr std::string_view kLinkUnitNested = "I18N_LINK_UNIT_NESTED";
inline constexpr std::string_view kLinkUnitCache = "I18N_LINK_UNIT_CACHE";
inline constexpr std::string_view kLinkUnitCatalogKey = "I18N_LINK_UNIT_CATALOG_KEY";
inline constexpr std::string_view kLinkUnitJson = "I18N_LINK_UNIT_JSON";
inline constexpr std::string_view kLinkUnitSchema = "I18N_LINK_UNIT_SCHEMA";
inline constexpr std::string_view kLinkUnitCompiler = "I18N_LINK_UNIT_COMPILER";
inline constexpr std::string_view kLinkUnitRevision = "I18N_LINK_UNIT_REVISION";
inline constexpr std::string_view kLinkUnitSourceDigest = "I18N_LINK_UNIT_SOURCE_DIGEST";
inline constexpr std::string_view kLinkUnitMessageId = "I18N_LINK_UNIT_MESSAGE_ID";
inline constexpr std::string_view kLinkUnitTermId = "I18N_LINK_UNIT_TERM_ID";
inline constexpr std::string_view kLinkUnitSyntax = "I18N_LINK_UNIT_SYNTAX";
}  // namespace codes

namespace texts {
inline constexpr std::string_view kLinkUnitNested =
    "a package link unit must be compiled directly from authored catalogs";
inline constexpr std::string_view kLinkUnitCache = "checked catalog {} was not retained";  // quoted path
inline constexpr std::string_view kLinkUnitCatalogKey = "catalogs {} and {} share one catalog key";  // quoted paths
inline constexpr std::string_view kLinkUnitJson = "invalid compiled link unit: {}";  // reader text
inline constexpr std::string_view kLinkUnitSchema = "expected link-unit schema {}, got {}";
inline constexpr std::string_view kLinkUnitCompiler = "link unit uses compiler {}, expected {}";  // quoted, quoted
inline constexpr std::string_view kLinkUnitRevision = "link-unit semantic revision does not match its contents";
inline constexpr std::string_view kLinkUnitSourceDigest = "link catalog {} has inconsistent source digests";  // quoted
inline constexpr std::string_view kLinkUnitMessageId = "link catalog {} has inconsistent message metadata";  // quoted
inline constexpr std::string_view kLinkUnitTermId = "link catalog {} has inconsistent term metadata";  // quoted
inline constexpr std::string_view kLinkUnitSyntax =
    "link catalog {} holds a syntax node that the parser cannot produce";  // quoted path

// Reader texts of the node and slice readers (they end up inside kLinkUnitJson).
inline constexpr std::string_view kInvalidSourceRange = "invalid compiled Fluent source range";
inline constexpr std::string_view kUntaggedExpression = "data did not match any variant of untagged enum Expression";
inline constexpr std::string_view kUntaggedCommentContent =
    "data did not match any variant of untagged enum CommentContent";
inline constexpr std::string_view kSliceExpecting = "a tuple of size 3";
inline constexpr std::string_view kElementsInSequence = "{} elements in sequence";
inline constexpr std::string_view kElementInSequence = "1 element in sequence";
}  // namespace texts

}  // namespace velmo::i18n
