/*
 * Returns the NFKC form of UTF-8 text through ICU's normalizer and throws InternalFault when ICU
 * reports a failure.
 */
#include "platform/unicode/nfkc.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include "platform/expected.h"

namespace velmo::unicode {

std::string nfkc(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  // ASCII text is already in NFKC, so it skips ICU and is returned as a copy.
  if (ascii) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) throw InternalFault("NFKC normalizer is unavailable");
  std::string out;
  // The sink appends ICU's UTF-8 output to out; the second argument is an initial capacity equal
  // to the input's length.
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) throw InternalFault("NFKC normalization failed");
  return out;
}

}  // namespace velmo::unicode
