// The template model: plain records of the template syntax tree and of the
// parser's inputs and outputs. The parser builds them, the bindings expose
// each as a Python class, the compiler and the formatter read them back.
//
// Every record owns its fields by value. The tree recurses through
// Template::elements -> TemplateElement -> Node::WithBody::body -> Template;
// copying, comparing, printing and destroying a Template never recurse over
// that nesting (they walk it with explicit stacks), so a tree of any depth is
// safe on the C stack.
//
// The records are kept small, since a template of a megabyte makes hundreds
// of thousands of them: the large alternatives of an element live behind an
// owning pointer (`Owned`), and a rarely set large field behind a nullable one
// (`OptionalOwned`). Both behave as values: copying copies the pointee and
// comparing compares it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "velmo_template_parser/record_arena.h"
#include "velmo_template_parser/shared_list.h"
#include "velmo_template_parser/token.h"
#include "velmo_template_parser/token_text.h"

namespace velmo::template_parser {

// A value held on the heap: never null except once moved from. Made while a
// parse runs, it is placed in the parse's arena (see record_arena.h) and its
// release only runs the destructor. The parser marks a record of its arena
// that holds nothing outside it (`mark_arena_only`): its release is then
// nothing at all, and a tree of such records is released with its arena, in
// one step. Reaching a record for change (any non-const access) clears the
// mark, so that whatever a change puts in it is released the ordinary way.
template <class T>
class Owned {
 public:
  Owned() : p_(make()) {}
  Owned(const T& v) : p_(make(v)) {}             // NOLINT: implicit on purpose
  Owned(T&& v) : p_(make(std::move(v))) {}       // NOLINT: implicit on purpose
  Owned(const Owned& o) : p_(o.p_ ? make(*o.get()) : 0) {}
  Owned(Owned&& o) noexcept : p_(o.p_) { o.p_ = 0; }
  Owned& operator=(const Owned& o) {
    if (this != &o) {
      std::uintptr_t p = o.p_ ? make(*o.get()) : 0;
      release();
      p_ = p;
    }
    return *this;
  }
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) {
      release();
      p_ = o.p_;
      o.p_ = 0;
    }
    return *this;
  }
  ~Owned() { release(); }

  T* get() noexcept {
    if (p_ & kArenaOnly) p_ &= ~kArenaOnly;
    return reinterpret_cast<T*>(p_ & ~kTags);
  }
  const T* get() const noexcept { return reinterpret_cast<const T*>(p_ & ~kTags); }
  T& operator*() noexcept { return *get(); }
  const T& operator*() const noexcept { return *get(); }
  T* operator->() noexcept { return get(); }
  const T* operator->() const noexcept { return get(); }

  bool operator==(const Owned& o) const {
    const T* a = get();
    const T* b = o.get();
    return a && b ? *a == *b : a == b;
  }

  // Tells that the record, in an arena, holds nothing outside it (no list,
  // text or shared part of its own on the heap, and only such records
  // below it): its release is left to the arena. No-op outside an arena.
  void mark_arena_only() noexcept {
    if (p_ & kInArena) p_ |= kArenaOnly;
  }
  bool arena_only() const noexcept { return p_ & kArenaOnly; }

 private:
  // The low bits of the pointer tell a record in an arena, and one marked
  // as holding nothing outside it.
  static constexpr std::uintptr_t kInArena = 1;
  static constexpr std::uintptr_t kArenaOnly = 2;
  static constexpr std::uintptr_t kTags = kInArena | kArenaOnly;
  static_assert(alignof(T) >= 4);

  template <class... A>
  static std::uintptr_t make(A&&... args) {
    if (RecordArena* arena = RecordArena::current()) {
      void* at = arena->allocate(sizeof(T), alignof(T));
      return reinterpret_cast<std::uintptr_t>(new (at) T(std::forward<A>(args)...)) | kInArena;
    }
    return reinterpret_cast<std::uintptr_t>(new T(std::forward<A>(args)...));
  }
  void release() noexcept {
    if (!p_) return;
    if (p_ & kArenaOnly)
      ;  // the arena frees its memory; nothing else is held
    else if (p_ & kInArena)
      get()->~T();
    else
      delete get();
    p_ = 0;
  }

  std::uintptr_t p_;
};

// An optional value held on the heap: the interface of std::optional for the
// uses the records need, at the size of one pointer.
template <class T>
class OptionalOwned {
 public:
  OptionalOwned() noexcept = default;
  OptionalOwned(std::nullopt_t) noexcept {}                               // NOLINT
  OptionalOwned(const T& v) : p_(std::make_unique<T>(v)) {}               // NOLINT
  OptionalOwned(T&& v) : p_(std::make_unique<T>(std::move(v))) {}         // NOLINT
  OptionalOwned(const std::optional<T>& v) : p_(v ? std::make_unique<T>(*v) : nullptr) {}  // NOLINT
  OptionalOwned(std::optional<T>&& v) : p_(v ? std::make_unique<T>(std::move(*v)) : nullptr) {}  // NOLINT
  OptionalOwned(const OptionalOwned& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  OptionalOwned(OptionalOwned&&) noexcept = default;
  OptionalOwned& operator=(const OptionalOwned& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  OptionalOwned& operator=(OptionalOwned&&) noexcept = default;
  ~OptionalOwned() = default;

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset() noexcept { p_.reset(); }
  T& operator*() noexcept { return *p_; }
  const T& operator*() const noexcept { return *p_; }
  T* operator->() noexcept { return p_.get(); }
  const T* operator->() const noexcept { return p_.get(); }
  std::optional<T> to_optional() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

  bool operator==(const OptionalOwned& o) const { return p_ && o.p_ ? *p_ == *o.p_ : p_ == o.p_; }

 private:
  std::unique_ptr<T> p_;
};

// A token or none, at the size of a token: the absence is a mark in the
// token's text. Reads like std::optional<Token>.
class OptionalToken {
 public:
  OptionalToken() noexcept : token_(Token::absent()) {}
  OptionalToken(std::nullopt_t) noexcept : OptionalToken() {}                 // NOLINT: implicit on purpose
  OptionalToken(const Token& t) : token_(t) {}                                 // NOLINT
  OptionalToken(Token&& t) noexcept : token_(std::move(t)) {}                  // NOLINT
  OptionalToken(const std::optional<Token>& t) : OptionalToken() {             // NOLINT
    if (t) token_ = *t;
  }
  OptionalToken(std::optional<Token>&& t) noexcept : OptionalToken() {         // NOLINT
    if (t) token_ = std::move(*t);
  }
  OptionalToken(const OptionalToken& o) : OptionalToken() {
    if (o) token_ = o.token_;
  }
  OptionalToken(OptionalToken&& o) noexcept = default;
  OptionalToken& operator=(const OptionalToken& o) {
    if (this != &o) OptionalToken(o).swap(*this);
    return *this;
  }
  OptionalToken& operator=(OptionalToken&& o) noexcept = default;
  OptionalToken& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  ~OptionalToken() = default;

  void swap(OptionalToken& o) noexcept { std::swap(token_, o.token_); }

  bool has_value() const noexcept { return !token_.is_absent(); }
  explicit operator bool() const noexcept { return has_value(); }
  void reset() noexcept { token_ = Token::absent(); }
  template <class... A>
  Token& emplace(A&&... args) {
    token_ = Token(std::forward<A>(args)...);
    return token_;
  }

  Token& operator*() noexcept { return token_; }
  const Token& operator*() const noexcept { return token_; }
  Token* operator->() noexcept { return &token_; }
  const Token* operator->() const noexcept { return &token_; }
  Token& value() {
    if (!has_value()) throw std::bad_optional_access();
    return token_;
  }
  const Token& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return token_;
  }
  std::optional<Token> to_optional() const { return has_value() ? std::optional<Token>(token_) : std::nullopt; }

  bool operator==(const OptionalToken& o) const {
    return has_value() == o.has_value() && (!has_value() || token_ == o.token_);
  }
  bool operator==(std::nullopt_t) const noexcept { return !has_value(); }

 private:
  Token token_;
};

// A character or none, at the size of a character: the absence is a value no
// character takes. Reads like std::optional<char32_t>.
class OptionalChar {
 public:
  OptionalChar() noexcept = default;
  OptionalChar(std::nullopt_t) noexcept {}                                              // NOLINT
  OptionalChar(char32_t c) noexcept : c_(c) {}                                          // NOLINT
  OptionalChar(const std::optional<char32_t>& c) noexcept : c_(c ? *c : kNone) {}       // NOLINT

  bool has_value() const noexcept { return c_ != kNone; }
  explicit operator bool() const noexcept { return has_value(); }
  char32_t operator*() const noexcept { return c_; }
  void reset() noexcept { c_ = kNone; }
  operator std::optional<char32_t>() const noexcept {  // NOLINT: implicit on purpose
    return has_value() ? std::optional<char32_t>(c_) : std::nullopt;
  }
  bool operator==(const OptionalChar&) const = default;

 private:
  static constexpr char32_t kNone = 0xFFFFFFFF;  // above every code point
  char32_t c_ = kNone;
};

// What a used-variable list compares when names are left out of it.
std::string exclusion_key(const Token& t);

struct Comment {
  Token token;  // the whole comment, delimiters included
  Token value;  // the text inside the delimiters

  bool operator==(const Comment&) const = default;
};

struct Expr {
  Token token;  // the whole expression with its "{{" and "}}"
  Token value;  // the expression source inside the delimiters
  RecordList<Token> used_variables;
  RecordList<Comment> comments;

  bool operator==(const Expr&) const = default;
};

struct Text {
  Token token;

  bool operator==(const Text&) const = default;
};

struct ForeignSourcePart {
  Token token;
  std::string provider;
  uint64_t ordinal = 0;
  bool may_control_body = false;

  bool operator==(const ForeignSourcePart&) const = default;
};

struct StaticNamedSlot {
  Token token;
  std::optional<bool> required;  // absent: unknown

  bool operator==(const StaticNamedSlot&) const = default;
};

// Comment and slot lists never leave names out.
inline std::string exclusion_key(const Comment&) { return {}; }
inline std::string exclusion_key(const StaticNamedSlot&) { return {}; }

enum class HtmlAttrKind : uint8_t { Static = 0, Expression = 1, Template = 2, Meta = 3 };

struct FillDataField {
  Token source;
  Token target;

  bool operator==(const FillDataField&) const = default;
};

struct FillDataPattern {
  Token token;
  std::optional<Token> whole;
  std::vector<FillDataField> fields;
  std::optional<Token> rest;

  bool operator==(const FillDataPattern&) const = default;
};

struct HtmlAttr {
  Token token;
  Token key;
  OptionalToken value;        // with quotes; absent for a bare attribute
  OptionalToken inner_value;  // without quotes
  OptionalChar quote_char;
  HtmlAttrKind kind = HtmlAttrKind::Static;
  RecordList<Comment> comments;
  RecordList<Token> used_variables;
  OptionalOwned<FillDataPattern> fill_data_pattern;
  RecordList<ForeignSourcePart> foreign_parts;

  bool operator==(const HtmlAttr&) const = default;
};

struct HtmlStartTag {
  Token token;
  Token name;
  RecordList<HtmlAttr> attrs;
  RecordList<Comment> comments;
  RecordList<ForeignSourcePart> foreign_parts;
  bool is_self_closing = false;

  bool operator==(const HtmlStartTag&) const = default;
};

struct HtmlEndTag {
  Token token;
  Token name;
  RecordList<Comment> comments;

  bool operator==(const HtmlEndTag&) const = default;
};

struct TemplateElement;

// The root of the tree, and the body of every node with a body. Its special
// members are iterative over the nesting (see the file comment).
struct Template {
  // The memory of the records below, for a parse result (null otherwise);
  // first, so that it is released after them. Never copied or compared.
  std::unique_ptr<RecordArena> arena;
  RecordList<TemplateElement> elements;
  SharedList<Comment> comments;
  SharedList<Token> used_variables;
  SharedList<StaticNamedSlot> slots;

  Template() noexcept;
  Template(const Template& other);
  Template(Template&& other) noexcept;
  Template& operator=(const Template& other);
  Template& operator=(Template&& other) noexcept;
  ~Template();

  bool operator==(const Template& other) const;
};

struct Node {
  struct WithBody {
    HtmlStartTag start_tag;
    HtmlEndTag end_tag;
    Template body;
    SharedList<Token> used_variables;
    RecordList<Token> introduced_variables;
    SharedList<Comment> comments;
    bool contains_fills = false;

    bool operator==(const WithBody& other) const;
  };
  struct SelfClosing {
    HtmlStartTag start_tag;
    SharedList<Token> used_variables;
    RecordList<Token> introduced_variables;
    SharedList<Comment> comments;
    bool contains_fills = false;

    bool operator==(const SelfClosing&) const = default;
  };
  enum class Kind : uint8_t { WithBody = 0, SelfClosing = 1 };

  std::variant<WithBody, SelfClosing> value;

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
  bool is_with_body() const noexcept { return value.index() == 0; }
  WithBody* with_body() noexcept { return std::get_if<WithBody>(&value); }
  const WithBody* with_body() const noexcept { return std::get_if<WithBody>(&value); }
  SelfClosing* self_closing() noexcept { return std::get_if<SelfClosing>(&value); }
  const SelfClosing* self_closing() const noexcept { return std::get_if<SelfClosing>(&value); }
  // Both variants have a start tag.
  const HtmlStartTag& start_tag() const noexcept;

  bool operator==(const Node& other) const { return value == other.value; }
};

// Text, the most frequent element, is held inline; the others on the heap.
struct TemplateElement {
  enum class Kind : uint8_t { Node = 0, Expr = 1, Text = 2, Foreign = 3 };

  std::variant<Owned<Node>, Owned<Expr>, Text, Owned<ForeignSourcePart>> value;

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
  // The alternative P (Node, Expr, Text or ForeignSourcePart), or null.
  template <class P>
  P* get_if() noexcept {
    if constexpr (std::is_same_v<P, Text>) {
      return std::get_if<Text>(&value);
    } else {
      Owned<P>* o = std::get_if<Owned<P>>(&value);
      return o ? o->get() : nullptr;
    }
  }
  // (Apart from the non-const one: reading must not clear Owned's mark.)
  template <class P>
  const P* get_if() const noexcept {
    if constexpr (std::is_same_v<P, Text>) {
      return std::get_if<Text>(&value);
    } else {
      const Owned<P>* o = std::get_if<Owned<P>>(&value);
      return o ? o->get() : nullptr;
    }
  }
  Node* node() noexcept { return get_if<Node>(); }
  const Node* node() const noexcept { return get_if<Node>(); }
  Expr* expr() noexcept { return get_if<Expr>(); }
  const Expr* expr() const noexcept { return get_if<Expr>(); }
  Text* text() noexcept { return get_if<Text>(); }
  const Text* text() const noexcept { return get_if<Text>(); }
  ForeignSourcePart* foreign() noexcept { return get_if<ForeignSourcePart>(); }
  const ForeignSourcePart* foreign() const noexcept { return get_if<ForeignSourcePart>(); }

  bool operator==(const TemplateElement& other) const { return value == other.value; }
};

// ---- the parser's inputs and outputs ----

struct ForeignSpan {
  uint64_t start_byte = 0;
  uint64_t end_byte = 0;
  std::string provider;
  uint64_t ordinal = 0;
  bool may_control_body = false;

  bool operator==(const ForeignSpan&) const = default;
};

struct ParseOptions {
  std::vector<ForeignSpan> foreign_spans;
  uint64_t source_offset = 0;
  std::optional<std::string> root_source;

  bool operator==(const ParseOptions&) const = default;
};

// Validation rules of one special tag. The map orders its keys by their UTF-8
// bytes (std::string compares as unsigned char).
struct TagRules {
  std::optional<std::vector<std::vector<std::string>>> allowed_attrs;
  std::vector<std::vector<std::string>> required_attrs;
  std::optional<std::vector<std::string>> allowed_slots;
  std::vector<std::string> required_slots;
  std::map<std::string, std::vector<std::string>> slot_data_fields;

  bool operator==(const TagRules&) const = default;
};

inline constexpr std::string_view kParseSyntaxCode = "velmo.parse.syntax";
inline constexpr std::string_view kParseValueCode = "velmo.parse.value";

struct ParseDiagnostic {
  std::string code;
  std::string message;
  std::optional<uint64_t> start_index;
  std::optional<uint64_t> end_index;
  std::optional<uint64_t> start_line;
  std::optional<uint64_t> start_column;
  std::optional<uint64_t> end_line;
  std::optional<uint64_t> end_column;

  bool operator==(const ParseDiagnostic&) const = default;
};

// ---- text forms ----
//
// write_nested appends a record in the nested record format
// (`Token { content: "div", start_index: 0, end_index: 3, line_col: (1, 1) }`);
// repr returns the top-level text of the record's Python class.

// A string between double quotes with the nested format's escapes.
void write_quoted(std::string& out, std::string_view text);
// A character between single quotes (the quote_char of an attribute).
void write_quoted_char(std::string& out, char32_t c);

void write_nested(std::string& out, const Token& v);
void write_nested(std::string& out, const Comment& v);
void write_nested(std::string& out, const Expr& v);
void write_nested(std::string& out, const Text& v);
void write_nested(std::string& out, const ForeignSourcePart& v);
void write_nested(std::string& out, const StaticNamedSlot& v);
void write_nested(std::string& out, HtmlAttrKind v);
void write_nested(std::string& out, const FillDataField& v);
void write_nested(std::string& out, const FillDataPattern& v);
void write_nested(std::string& out, const HtmlAttr& v);
void write_nested(std::string& out, const HtmlStartTag& v);
void write_nested(std::string& out, const HtmlEndTag& v);
void write_nested(std::string& out, const Template& v);
void write_nested(std::string& out, const Node& v);
void write_nested(std::string& out, const TemplateElement& v);
void write_nested(std::string& out, const ForeignSpan& v);

std::string_view attr_kind_name(HtmlAttrKind k) noexcept;

std::string repr(const Token& v);
std::string repr(const Comment& v);
std::string repr(const Expr& v);
std::string repr(const Text& v);
std::string repr(const ForeignSourcePart& v);
std::string repr(const StaticNamedSlot& v);
std::string repr(HtmlAttrKind v);
std::string repr(const FillDataField& v);
std::string repr(const FillDataPattern& v);
std::string repr(const HtmlAttr& v);
std::string repr(const HtmlStartTag& v);
std::string repr(const HtmlEndTag& v);
std::string repr(const Template& v);
std::string repr(const Node& v);
std::string repr(const TemplateElement& v);
std::string repr(const ForeignSpan& v);
std::string repr(const ParseOptions& v);
std::string repr(const TagRules& v);
std::string repr(const ParseDiagnostic& v);

}  // namespace velmo::template_parser
