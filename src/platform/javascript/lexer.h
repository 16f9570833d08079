// The ECMAScript lexer of the module goal (always strict). The parser drives
// it one token at a time and asks for a regular expression or a template
// continuation where the grammar, not the lexer, knows that one is due.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/javascript/error.h"

namespace velmo::js {

enum class T : uint8_t {
  Eof, Ident, Num, BigInt, String, Template, Regex, Private,
  LBrace, RBrace, LParen, RParen, LBrack, RBrack, Dot, Ellipsis, Semi, Comma, Colon, Question, QDot, Arrow,
  Lt, Gt, Le, Ge, Eq, Ne, StrictEq, StrictNe, Plus, Minus, Star, Slash, Percent, StarStar, Inc, Dec,
  Shl, Sar, Shr, Amp, Pipe, Caret, Bang, Tilde, AndAnd, OrOr, Nullish,
  Assign, PlusAssign, MinusAssign, StarAssign, SlashAssign, PercentAssign, StarStarAssign, ShlAssign,
  SarAssign, ShrAssign, AmpAssign, PipeAssign, CaretAssign, AndAndAssign, OrOrAssign, NullishAssign,
};

// Words the parser treats specially. Everything up to and including `Await`
// is reserved in module code and can never name a binding or a reference.
enum class Kw : uint8_t {
  None,
  Break, Case, Catch, Class, Const, Continue, Debugger, Default, Delete, Do, Else, Enum, Export, Extends,
  False, Finally, For, Function, If, Import, In, Instanceof, New, Null, Return, Super, Switch, This, Throw,
  True, Try, Typeof, Var, Void, While, With,
  Yield, Let, Static, Implements, Interface, Package, Private, Protected, Public, Await,
  // contextual: ordinary identifiers that some productions look at
  As, Async, From, Get, Of, Set, Target, Meta, Eval, Arguments, Constructor,
};

inline bool is_reserved(Kw k) { return k != Kw::None && k <= Kw::Await; }

struct Token {
  T type = T::Eof;
  Kw kw = Kw::None;
  bool nl_before = false;     // a line terminator precedes the token
  bool escaped = false;       // identifier or string with escape sequences
  bool tail = false;          // template chunk ending with '`'
  bool cooked_invalid = false;
  uint32_t start = 0, end = 0;
  std::string_view value;     // decoded name, string value, cooked text, raw number, regex body
};

class Lexer {
 public:
  Lexer(std::string_view src, std::deque<std::string>& strings);

  // Scans the next token into tok; throws ParseFailure on a lexical error.
  void next(Token& tok);
  // Re-reads a '/' or '/=' token as a regular expression literal.
  void rescan_regex(Token& tok);
  // Re-reads a '}' token as the continuation of a template literal.
  void rescan_template(Token& tok);

  uint32_t pos() const { return pos_; }
  void reset(uint32_t pos) { pos_ = pos; }
  std::string_view source() const { return src_; }

 private:
  [[noreturn]] void fail(uint32_t at, std::string_view message);
  bool skip_trivia();  // returns whether a line terminator was crossed
  void scan_identifier(Token& tok, bool private_name);
  void scan_number(Token& tok);
  void scan_string(Token& tok, char quote);
  void scan_template_chunk(Token& tok, uint32_t body_start);
  char32_t read_escaped_code_point(uint32_t& p, bool in_identifier);  // after "\u"
  // The escape after a backslash in a string or template literal (p at the
  // character after the backslash): decoded into `out` and p moved past it,
  // or the problem, with nothing written and p unmoved.
  enum class EscapeProblem : uint8_t { kNone, kHex, kUnicode, kCodePointRange, kOctal, kEightNine };
  EscapeProblem decode_escape(uint32_t& p, std::string& out) const;
  std::string_view keep(std::string&& s);

  std::string_view src_;
  std::deque<std::string>& strings_;
  uint32_t pos_ = 0;
};

// Identifier character tests of the standard (ID_Start/ID_Continue plus $, _, ZWNJ, ZWJ).
bool is_id_start(char32_t c);
bool is_id_part(char32_t c);
bool is_line_terminator(char32_t c);

// The numeric value of a NumericLiteral's raw text (separators allowed).
double numeric_value(std::string_view raw);

}  // namespace velmo::js
