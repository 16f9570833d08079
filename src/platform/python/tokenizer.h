// The tokenizer of Python source in expression mode. It produces the whole
// token list up front; f-strings and t-strings are split into start, middle
// (literal text), replacement-field tokens and end, the way the interpreter's
// tokenizer does since 3.12, so the parser never feeds back into it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "platform/python/parse_error.h"

namespace velmo::python {

enum class Tok : std::uint8_t {
  EndMarker, Newline, Name, Number, String,
  FStringStart, FStringMiddle, FStringEnd,
  LPar, RPar, LSqb, RSqb, LBrace, RBrace, Colon, Comma, Semi, Plus, Minus, Star, Slash, VBar,
  Amper, Less, Greater, Equal, Dot, Percent, EqEqual, NotEqual, LessEqual, GreaterEqual, Tilde,
  CircumFlex, LeftShift, RightShift, DoubleStar, DoubleSlash, At, ColonEqual, Exclamation,
  Ellipsis, RArrow, AugAssign,
  // Keywords that expressions use; every other keyword is KwOther.
  KwFalse, KwNone, KwTrue, KwAnd, KwOr, KwNot, KwIn, KwIs, KwIf, KwElse, KwLambda, KwFor,
  KwAsync, KwAwait, KwYield, KwFrom, KwOther,
  // Only in the stream of tokenize_with_comments: "#" up to the line break.
  Comment,
};

// Flags of FStringStart and String tokens.
inline constexpr std::uint8_t kTokRaw = 1;
inline constexpr std::uint8_t kTokBytes = 2;
inline constexpr std::uint8_t kTokTemplate = 4;  // t-string
inline constexpr std::uint8_t kTokUnicode = 8;   // u prefix
inline constexpr std::uint8_t kTokTriple = 16;
inline constexpr std::uint8_t kTokFormatted = 32;  // f-string
// Flag of an FStringMiddle token inside a format specifier.
inline constexpr std::uint8_t kTokInSpec = 64;

struct Token {
  Tok kind = Tok::EndMarker;
  std::uint8_t flags = 0;
  std::uint32_t start = 0, end = 0;
};

Expected<std::vector<Token>, ParseError> tokenize(std::string_view source);
// The same stream with a Comment token for every comment, in source order.
Expected<std::vector<Token>, ParseError> tokenize_with_comments(std::string_view source);

// Human name of a token kind for messages ("'('", "name", "end of input").
std::string_view token_description(Tok kind) noexcept;

}  // namespace velmo::python
