/*
 * Builds the error records shared by the value methods: profile-lookup and locale-data failures,
 * and the parse of the locale argument, which wraps the tag library's error text.
 */
#include "velmo_i18n/format/frame.h"

#include "platform/strings.h"
#include "platform/text/quoted.h"
#include "velmo_i18n/format/messages.h"

namespace velmo::i18n {

I18nError unknown_profile_error(std::string_view kind, std::string_view name) {
  return I18nError(codes::kFormatProfileUnknown, format(msg::kProfileUnknown, kind, text::quoted(name)));
}

I18nError format_data_error(std::string_view kind, std::string_view name, std::string_view library_error) {
  return I18nError(codes::kFormatData, format(msg::kFormatData, kind, text::quoted(name), library_error));
}

FormatResult<locale::LanguageTag> parse_format_locale(std::string_view text) {
  auto tag = locale::parse_language_tag(text);
  // Only the parse runs here, with no alias replacement. The message quotes the text and appends
  // the library's reason.
  if (!tag) {
    return unexpected(I18nError(codes::kFormatLocale, format(msg::kFormatLocale, text::quoted(text),
                                                              locale::tag_error_text(tag.error()))));
  }
  return std::move(*tag);
}

}  // namespace velmo::i18n
