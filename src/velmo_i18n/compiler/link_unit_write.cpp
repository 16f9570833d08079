// Writing link units: the records in declaration order, every key present,
// the syntax trees node by node with every text as a [text, start, end] slice.
#include <cstring>

#include "platform/digest/sha256.h"
#include "platform/json/read_messages.h"
#include "platform/json/writer.h"
#include "platform/limits.h"
#include "velmo_i18n/compiler/link_unit.h"
#include "velmo_i18n/compiler/link_unit_messages.h"

namespace velmo::i18n {

namespace {

using fluent::Expression;
using fluent::InlineExpression;
using fluent::InlineKind;
using fluent::Pattern;
using fluent::Span;

// This is looked up by the numeric value of a catalog's missing_param_type, so the name written
// for a policy is the entry at that position.
constexpr std::string_view kPolicyNames[] = {"ignore", "warning", "error"};

// Writes the nodes of one catalog. Every container opened counts one level;
// a level beyond what a reader accepts is remembered, the text still written
// (the caller refuses it as a whole).
class NodeWriter {
 public:
  // depth is the nesting level of the container that will hold the node. out and too_deep are held
  // by reference, so many short-lived writers can append to one text and raise one shared flag.
  NodeWriter(std::string& out, const fluent::Resource& res, std::size_t depth, bool& too_deep)
      : out_(out), res_(res), depth_(depth), too_deep_(too_deep) {}

  // This writes id, value, attributes and comment; a message without a value writes null. The
  // object opened here is closed by attributes_and_comment, which both node kinds end with.
  void message(const fluent::Message& m) {
    open('{');
    out_ += "\"id\":";
    identifier(m.id);
    out_ += ",\"value\":";
    if (m.value) pattern(*m.value);
    else out_ += "null";
    attributes_and_comment(m.attributes, m.comment);
  }

  // The layout matches a message, but a term's value is a plain Pattern, so this path never writes
  // null for it.
  void term(const fluent::Term& t) {
    open('{');
    out_ += "\"id\":";
    identifier(t.id);
    out_ += ",\"value\":";
    pattern(t.value);
    attributes_and_comment(t.attributes, t.comment);
  }

 private:
  // Every counted container goes through open/close, so depth_ follows the current nesting. The
  // flag is only ever set and writing goes on, so one oversized node makes the caller refuse the
  // whole output.
  void open(char c) {
    if (++depth_ > limits::kMaxJsonReadDepth) too_deep_ = true;
    out_.push_back(c);
  }
  void close(char c) {
    --depth_;
    out_.push_back(c);
  }

  // A source span becomes [text, start, end]: the catalog text it covers and its byte offsets. The
  // array counts one level, so an identifier's slice sits two levels below the identifier's
  // holder.
  void slice(Span s) {
    open('[');
    json::append_string(out_, res_.text(s));
    out_.push_back(',');
    json::append_uint(out_, s.start);
    out_.push_back(',');
    json::append_uint(out_, s.end);
    close(']');
  }

  // An identifier is an object holding one name slice, e.g. {"name":["hello",0,5]} for an id
  // covering bytes 0 to 5.
  void identifier(Span s) {
    open('{');
    out_ += "\"name\":";
    slice(s);
    close('}');
  }

  // The attributes array is written even when empty. The comment is null or {"content":[...]} with
  // one slice per comment line.
  void attributes_and_comment(const std::vector<fluent::Attribute>& attributes,
                              const std::optional<fluent::Comment>& comment) {
    out_ += ",\"attributes\":";
    open('[');
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      if (i) out_.push_back(',');
      open('{');
      out_ += "\"id\":";
      identifier(attributes[i].id);
      out_ += ",\"value\":";
      pattern(attributes[i].value);
      close('}');
    }
    close(']');
    out_ += ",\"comment\":";
    if (comment) {
      open('{');
      out_ += "\"content\":";
      open('[');
      for (std::size_t i = 0; i < comment->lines.size(); ++i) {
        if (i) out_.push_back(',');
        slice(comment->lines[i]);
      }
      close(']');
      close('}');
    } else {
      out_ += "null";
    }
    // This closes the message or term object opened in message() or term(), so those callers must
    // not close it themselves.
    close('}');
  }

  // With the map level at 5, as write_link_catalog sets it for catalogs written at 2, a message's
  // text element reaches 10: message object 6, pattern 7, elements array 8, element 9, slice 10.
  void pattern(const Pattern& p) {
    open('{');
    out_ += "\"elements\":";
    open('[');
    for (std::size_t i = 0; i < p.elements.size(); ++i) {
      if (i) out_.push_back(',');
      const fluent::PatternElement& el = p.elements[i];
      open('{');
      if (el.is_text) {
        out_ += "\"type\":\"TextElement\",\"value\":";
        slice(el.span);
      } else {
        out_ += "\"type\":\"Placeable\",\"expression\":";
        expression(*el.expression);
      }
      close('}');
    }
    close(']');
    close('}');
  }

  void expression(const Expression& e) {
    // A plain placeable writes its inline expression directly with no wrapper object. Only a
    // select gets a selector/variants object, with each variant's key written as an Identifier
    // name or a NumberLiteral value slice.
    if (!e.is_select) return inline_expression(e.inline_expression);
    open('{');
    out_ += "\"selector\":";
    inline_expression(e.inline_expression);
    out_ += ",\"variants\":";
    open('[');
    for (std::size_t i = 0; i < e.variants.size(); ++i) {
      if (i) out_.push_back(',');
      const fluent::Variant& v = e.variants[i];
      open('{');
      out_ += "\"type\":\"Variant\",\"key\":";
      open('{');
      out_ += v.key_kind == fluent::VariantKeyKind::Identifier ? "\"type\":\"Identifier\",\"name\":"
                                                               : "\"type\":\"NumberLiteral\",\"value\":";
      slice(v.key);
      close('}');
      out_ += ",\"value\":";
      pattern(v.value);
      out_ += v.is_default ? ",\"default\":true" : ",\"default\":false";
      close('}');
    }
    close(']');
    close('}');
  }

  // An absent attribute is written as null, so the key is present either way.
  void optional_identifier(const std::optional<Span>& s) {
    if (s) identifier(*s);
    else out_ += "null";
  }

  // Each inline expression is one object with a type field. A nested Placeable recurses through
  // expression, so nesting in the source turns straight into JSON depth.
  void inline_expression(const InlineExpression& e) {
    open('{');
    switch (e.kind) {
      case InlineKind::StringLiteral:
        out_ += "\"type\":\"StringLiteral\",\"value\":";
        slice(e.value);
        break;
      case InlineKind::NumberLiteral:
        out_ += "\"type\":\"NumberLiteral\",\"value\":";
        slice(e.value);
        break;
      case InlineKind::FunctionReference:
        out_ += "\"type\":\"FunctionReference\",\"id\":";
        identifier(e.value);
        out_ += ",\"arguments\":";
        // A function reference always gets an arguments object: a null pointer is written as empty
        // positional and named lists.
        call_arguments(e.arguments.get());
        break;
      case InlineKind::MessageReference:
        out_ += "\"type\":\"MessageReference\",\"id\":";
        identifier(e.value);
        out_ += ",\"attribute\":";
        optional_identifier(e.attribute);
        break;
      case InlineKind::TermReference:
        out_ += "\"type\":\"TermReference\",\"id\":";
        identifier(e.value);
        out_ += ",\"attribute\":";
        optional_identifier(e.attribute);
        out_ += ",\"arguments\":";
        // A term reference without arguments writes null here, unlike a function reference.
        if (e.arguments) call_arguments(e.arguments.get());
        else out_ += "null";
        break;
      case InlineKind::VariableReference:
        out_ += "\"type\":\"VariableReference\",\"id\":";
        identifier(e.value);
        break;
      case InlineKind::Placeable:
        out_ += "\"type\":\"Placeable\",\"expression\":";
        expression(*e.expression);
        break;
    }
    close('}');
  }

  // A null args is read as the default-built kNone, so it produces exactly the text of an empty
  // argument list.
  void call_arguments(const fluent::CallArguments* args) {
    static const fluent::CallArguments kNone{};
    if (!args) args = &kNone;
    open('{');
    out_ += "\"type\":\"CallArguments\",\"positional\":";
    open('[');
    for (std::size_t i = 0; i < args->positional.size(); ++i) {
      if (i) out_.push_back(',');
      inline_expression(args->positional[i]);
    }
    close(']');
    out_ += ",\"named\":";
    open('[');
    for (std::size_t i = 0; i < args->named.size(); ++i) {
      if (i) out_.push_back(',');
      open('{');
      out_ += "\"type\":\"NamedArgument\",\"name\":";
      identifier(args->named[i].name);
      out_ += ",\"value\":";
      inline_expression(args->named[i].value);
      close('}');
    }
    close(']');
    close('}');
  }

  std::string& out_;
  const fluent::Resource& res_;
  // This is the current nesting level, copied into each writer. too_deep_ is the caller's flag,
  // shared by every writer of one output.
  std::size_t depth_;
  bool& too_deep_;
};

// write_string_array and write_packages keep no depth count: their nesting is fixed by the package
// record layout.
void write_string_array(std::string& out, std::span<const std::string> items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    json::append_string(out, items[i]);
  }
  out.push_back(']');
}

void write_packages(std::string& out, std::span<const PackageSpec> packages) {
  out.push_back('[');
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (i) out.push_back(',');
    write_package_spec(out, packages[i]);
  }
  out.push_back(']');
}

// The catalogs array stands at level 2 of both the unit and the revision input.
void write_catalogs(std::string& out, std::span<const LinkCatalog> catalogs, bool& too_deep) {
  // Each catalog is passed level 2, so the depth checks inside its trees count from the same level
  // in both outputs.
  out.push_back('[');
  for (std::size_t i = 0; i < catalogs.size(); ++i) {
    if (i) out.push_back(',');
    write_link_catalog(out, catalogs[i], 2, too_deep);
  }
  out.push_back(']');
}

}  // namespace

// ASCII bytes become spaces, except line ends, quotes, parentheses and backslashes, which are
// kept. A non-ASCII lead byte below 0xE0 takes two bytes, below 0xF0 three, otherwise four, each
// replaced by a fixed sequence of that length. Offsets and line breaks still match the source,
// e.g. a("b") becomes  (" ").
std::string diagnostic_layout(std::string_view source) {
  std::string out;
  out.resize(source.size());
  char* d = out.data();
  std::size_t i = 0;
  const std::size_t n = source.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(source[i]);
    if (c < 0x80) {
      *d++ = (c == '\n' || c == '\r' || c == '"' || c == '(' || c == ')' || c == '\\') ? static_cast<char>(c) : ' ';
      ++i;
    } else if (c < 0xE0) {
      std::memcpy(d, "\xC3\xA9", 2);
      d += 2;
      i += 2;
    } else if (c < 0xF0) {
      std::memcpy(d, "\xE2\x82\xAC", 3);
      d += 3;
      i += 3;
    } else {
      std::memcpy(d, "\xF0\x90\x80\x80", 4);
      d += 4;
      i += 4;
    }
  }
  return out;
}

void write_package_spec(std::string& out, const PackageSpec& package) {
  out += "{\"name\":";
  json::append_string(out, package.name);
  out += ",\"source_locale\":";
  json::append_string(out, package.source_locale);
  out += ",\"exports\":";
  write_string_array(out, package.exports);
  out.push_back('}');
}

// depth is the level of the array holding the catalog. catalog.parsed and parsed.resource are
// dereferenced, so both must be set. A too-deep tree sets too_deep but writing continues.
void write_link_catalog(std::string& out, const LinkCatalog& catalog, std::size_t depth, bool& too_deep) {
  out += "{\"path\":";
  json::append_string(out, catalog.path);
  out += ",\"package\":";
  json::append_string(out, catalog.package);
  out += ",\"locale\":";
  json::append_string(out, catalog.locale);
  out += ",\"source_digest\":";
  json::append_string(out, catalog.source_digest);
  out += ",\"diagnostic_layout\":";
  json::append_string(out, catalog.diagnostic_layout);
  out += ",\"missing_param_type\":";
  json::append_string(out, kPolicyNames[static_cast<std::size_t>(catalog.missing_param_type)]);
  const ParsedCatalog& parsed = *catalog.parsed;
  out += ",\"parsed\":{\"digest\":";
  json::append_string(out, parsed.digest);
  // The catalog is at depth + 1, parsed at + 2, its maps at + 3.
  const std::size_t map_depth = depth + 3;
  // Each message and term gets a fresh writer starting at map_depth, so one node's nesting never
  // carries over to the next.
  out += ",\"messages\":{";
  bool first = true;
  for (const auto& [id, m] : parsed.messages) {
    if (!first) out.push_back(',');
    first = false;
    json::append_string(out, id);
    out.push_back(':');
    NodeWriter(out, *parsed.resource, map_depth, too_deep).message(*m);
  }
  out += "},\"terms\":{";
  first = true;
  for (const auto& [id, t] : parsed.terms) {
    if (!first) out.push_back(',');
    first = false;
    json::append_string(out, id);
    out.push_back(':');
    NodeWriter(out, *parsed.resource, map_depth, too_deep).term(*t);
  }
  // This closes the terms map, the parsed object and the catalog object.
  out += "}}}";
}

// The whole text is built before the flag is checked. A too-deep unit therefore yields only the
// reader's own recursion-limit message, never partial text.
Expected<std::string, std::string> write_link_unit_json(const LinkUnit& unit) {
  std::string out;
  bool too_deep = false;
  out += "{\"schema_version\":";
  json::append_uint(out, unit.schema_version);
  out += ",\"compiler_version\":";
  json::append_string(out, unit.compiler_version);
  out += ",\"revision\":";
  json::append_string(out, unit.revision);
  out += ",\"packages\":";
  write_packages(out, unit.packages);
  out += ",\"catalogs\":";
  write_catalogs(out, unit.catalogs, too_deep);
  out.push_back('}');
  if (too_deep) return unexpected(std::string(json::read_messages::kRecursionLimit));
  return out;
}

// The revision is the SHA-256 hex of [compiler version, packages, catalogs]. That is the unit's
// content without schema_version or revision, stamped with this compiler's kLinkCompilerVersion.
// Catalogs go through write_catalogs, so any change to the catalog layout changes every revision.
// Too-deep trees fail with kLinkUnitJson instead of a digest.
Expected<std::string, I18nError> link_unit_revision(std::span<const PackageSpec> packages,
                                                    std::span<const LinkCatalog> catalogs) {
  std::string out;
  bool too_deep = false;
  out += "[";
  json::append_string(out, kLinkCompilerVersion);
  out.push_back(',');
  write_packages(out, packages);
  out.push_back(',');
  write_catalogs(out, catalogs, too_deep);
  out.push_back(']');
  if (too_deep) return unexpected(I18nError(codes::kLinkUnitJson, std::string(json::read_messages::kRecursionLimit)));
  return digest::sha256_hex(out);
}

}  // namespace velmo::i18n
