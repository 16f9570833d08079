// The Fluent (syntax 1.0) syntax tree. Every text of the tree is a byte span
// of one shared, immutable source buffer that the resource holds; spans are
// half-open. An identifier's span covers its name only (not the `-` of a term
// or the `$` of a variable); a string literal's span excludes both quotes and
// keeps the escapes as written.
//
// The tree is at most kMaxFluentNesting expression levels deep (the parser
// refuses deeper text), so copying, walking and destroying it recursively stay
// within a bounded stack.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::fluent {

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Expression;
struct CallArguments;

enum class InlineKind : uint8_t {
  StringLiteral,
  NumberLiteral,
  FunctionReference,
  MessageReference,
  TermReference,
  VariableReference,
  Placeable,
};

struct InlineExpression {
  InlineKind kind = InlineKind::StringLiteral;
  // The literal's value (raw for strings) or the identifier's name.
  Span value;
  // Message and term references: the attribute name, when one is written.
  std::optional<Span> attribute;
  // Function references always; term references when a call is written.
  std::unique_ptr<CallArguments> arguments;
  // Nested placeables: the expression inside the braces.
  std::unique_ptr<Expression> expression;
  // Nested placeables: from the opening to just past the closing brace.
  Span braces;
};

struct NamedArgument {
  Span name;
  InlineExpression value;  // a string or number literal
};

struct CallArguments {
  Span parens;  // from the opening to just past the closing parenthesis
  std::vector<InlineExpression> positional;
  std::vector<NamedArgument> named;
};

struct PatternElement {
  bool is_text = true;
  // Text elements: the text (common indentation removed, the last element of
  // the pattern trimmed at its end). Placeables: from `{` to just past `}`.
  Span span;
  std::unique_ptr<Expression> expression;  // placeables
};

struct Pattern {
  std::vector<PatternElement> elements;
};

enum class VariantKeyKind : uint8_t { Identifier, NumberLiteral };

struct Variant {
  VariantKeyKind key_kind = VariantKeyKind::Identifier;
  Span key;
  Pattern value;
  bool is_default = false;
};

// The expression of a placeable: an inline expression, or a select
// expression (the inline expression is then its selector).
struct Expression {
  InlineExpression inline_expression;
  bool is_select = false;
  std::vector<Variant> variants;
};

// The content lines of a comment block: each the text after the `#` marker
// and its one following space (up to the line end).
struct Comment {
  std::vector<Span> lines;
};

struct Attribute {
  Span id;
  Pattern value;
};

struct Message {
  Span id;
  std::optional<Pattern> value;
  std::vector<Attribute> attributes;
  // The single-`#` comment block directly above the message, if any.
  std::optional<Comment> comment;
};

struct Term {
  Span id;  // without the `-`
  Pattern value;
  std::vector<Attribute> attributes;
  std::optional<Comment> comment;
};

enum class EntryKind : uint8_t { Message, Term, Comment, GroupComment, ResourceComment };

struct Entry {
  EntryKind kind;
  std::size_t index;  // into messages, terms or comments
};

struct Resource {
  std::shared_ptr<const std::string> source;
  std::vector<Message> messages;  // in document order
  std::vector<Term> terms;
  std::vector<Comment> comments;  // stand-alone comments of every level
  std::vector<Entry> body;        // every entry in document order

  std::string_view text(Span s) const noexcept { return std::string_view(*source).substr(s.start, s.end - s.start); }
};

}  // namespace velmo::fluent
