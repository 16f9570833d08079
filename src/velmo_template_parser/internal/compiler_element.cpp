// Ordinary elements and attribute values: static markup, attribute calls,
// element keys, morph markers and source split around foreign parts.
#include <algorithm>
#include <unordered_set>

#include "platform/strings.h"
#include "platform/unicode/utf8.h"
#include "velmo_template_parser/internal/compiler_internal.h"
#include "velmo_template_parser/tag_names.h"
#include "velmo_template_parser/messages.h"

namespace velmo::template_parser {
namespace compiler {

// ---- text helpers ----

bool is_void_element_name(std::string_view name) noexcept {
  // Compares with ASCII case folding, so "BR" and "br" both count as void element names.
  for (auto n : kHtmlVoidElements)
    if (ascii_iequals(n, name)) return true;
  return false;
}

// ---- value builders ----

GeneratedValue node_span(const Node& node) {
  // An element with a body spans from the start of its start tag to the end of its end tag. A
  // self-closing element covers only its start tag.
  if (const auto* n = node.with_body()) return span(n->start_tag.token.start_index(), n->end_tag.token.end_index());
  const auto& tag = node.start_tag().token;
  return span(tag.start_index(), tag.end_index());
}

// Names are quoted as written, with no NFKC step. Callers that need deduplicated, normalized names
// use names(unique_normalized_names(...)) instead.
GeneratedValue token_names(std::span<const Token> tokens) {
  Values v;
  v.reserve(tokens.size());
  for (const auto& t : tokens) v.push_back(GeneratedValue::quoted_name(t.content()));
  return GeneratedValue::tuple(std::move(v));
}

GeneratedValue names(std::vector<std::string> texts) {
  Values v;
  v.reserve(texts.size());
  for (auto& t : texts) v.push_back(GeneratedValue::quoted_name(std::move(t)));
  return GeneratedValue::tuple(std::move(v));
}

// ---- attributes ----

namespace {

// A single dynamic attribute makes begin_element compile every plain attribute of the tag as a
// call. The @vl-, :vl- and $vl- prefixes are matched case-sensitively; data-vlev- is matched in
// any ASCII case.
bool is_dynamic_attribute(const HtmlAttr& a) {
  if (a.kind == HtmlAttrKind::Expression || a.kind == HtmlAttrKind::Template) return true;
  if (!a.foreign_parts.empty()) return true;
  std::string_view key = a.key.content();
  return starts_with(key, "@vl-") || starts_with(key, ":vl-") || starts_with(key, "$vl-") ||
         text::starts_with_ascii_ci(key, "data-vlev-");
}

// An absent value and an empty value are treated alike, so compile_html_attr passes `true` for
// both, as for a bare boolean attribute.
bool has_text(const OptionalToken& t) { return t && !t->content().empty(); }

// The body and byte range of a `<>...</>` fragment value, if the value is one.
struct Fragment {
  std::string_view body;
  uint64_t start;
  uint64_t end;
};
// Five characters is the shortest fragment, "<></>". For example, content "  <>ab</>" starting at
// offset 10 gives lead 2, body "ab", start 10+2+2=14 and end 10+2+7-3=16, which is exactly the
// byte range of "ab".
std::optional<Fragment> fragment_of(const Token& inner) {
  std::size_t lead = 0;
  std::string_view trimmed = trim_white_space(inner.content(), &lead);
  if (trimmed.size() < 5 || !starts_with(trimmed, "<>") || trimmed.substr(trimmed.size() - 3) != "</>")
    return std::nullopt;
  return Fragment{trimmed.substr(2, trimmed.size() - 5), inner.start_index() + lead + 2,
                  inner.start_index() + lead + trimmed.size() - 3};
}

// Builds FillDataBinding(((source, target), ...), rest). Sources stay as written, while targets
// and the rest name are NFKC-normalized. A missing rest becomes an empty quoted name.
GeneratedValue fill_data_binding(const FillDataPattern& p) {
  Values fields;
  fields.reserve(p.fields.size());
  for (const auto& f : p.fields) {
    Values pair;
    pair.push_back(GeneratedValue::quoted_name(f.source.content()));
    pair.push_back(GeneratedValue::quoted_name(nfkc(f.target.content())));
    fields.push_back(GeneratedValue::tuple(std::move(pair)));
  }
  Values args;
  args.push_back(GeneratedValue::tuple(std::move(fields)));
  args.push_back(GeneratedValue::quoted_name(p.rest ? nfkc(p.rest->content()) : std::string()));
  return GeneratedValue::call("FillDataBinding", std::move(args));
}

// Parts that are not wholly inside [start, end] are skipped without an error. Each kept part
// becomes the tuple (start, end, provider, ordinal, may_control_body) with absolute offsets.
GeneratedValue foreign_part_tuples(const RecordList<ForeignSourcePart>& parts, uint64_t start, uint64_t end) {
  Values out;
  for (const auto& p : parts) {
    if (p.token.start_index() < start || p.token.end_index() > end) continue;
    Values t;
    t.push_back(GeneratedValue::int_(p.token.start_index()));
    t.push_back(GeneratedValue::int_(p.token.end_index()));
    t.push_back(GeneratedValue::quoted_name(p.provider));
    t.push_back(GeneratedValue::int_(p.ordinal));
    t.push_back(GeneratedValue::bool_(p.may_control_body));
    out.push_back(GeneratedValue::tuple(std::move(t)));
  }
  return GeneratedValue::tuple(std::move(out));
}

}  // namespace

// Arguments, in order: source, attribute span, key, value, the used variable names, and, only for
// template attributes with foreign parts, the foreign part tuples and the value's start offset.
// The value comes from the first case that applies: a whole fill name, a fill destructuring, a
// template body, `true` for no text, or the inner text.
Result<GeneratedValue> compile_html_attr(std::string_view callee, const HtmlAttr& attr) {
  Values args;
  args.reserve(7);
  args.push_back(source_arg());
  args.push_back(span(attr.token.start_index(), attr.token.end_index()));
  args.push_back(GeneratedValue::str(attr.key.content()));
  std::optional<Fragment> fragment;
  // Only template attributes are checked for the `<>...</>` wrapper. For them, the emitted value
  // is the body without the wrapper.
  if (attr.kind == HtmlAttrKind::Template && attr.inner_value) fragment = fragment_of(*attr.inner_value);
  if (attr.fill_data_pattern && attr.fill_data_pattern->whole) {
    args.push_back(GeneratedValue::str(nfkc(attr.fill_data_pattern->whole->content())));
  } else if (attr.fill_data_pattern) {
    args.push_back(fill_data_binding(*attr.fill_data_pattern));
  } else if (attr.kind == HtmlAttrKind::Template) {
    if (fragment)
      args.push_back(GeneratedValue::str(std::string(fragment->body)));
    else
      args.push_back(GeneratedValue::str(attr.inner_value ? attr.inner_value->content().str() : std::string()));
  } else if (!has_text(attr.inner_value)) {
    args.push_back(GeneratedValue::bool_(true));
  } else {
    args.push_back(GeneratedValue::str(attr.inner_value->content()));
  }
  args.push_back(token_names(attr.used_variables));
  if (attr.kind == HtmlAttrKind::Template && !attr.foreign_parts.empty()) {
    if (!attr.inner_value)
      return value_error(format(messages::kForeignTemplateAttributeWithoutValue, attr.key.content()));
    // When the value is a fragment, the range is the body alone. This drops foreign parts that lie
    // in the `<>`/`</>` wrapper and makes the appended start offset that of the body's first byte.
    uint64_t start = fragment ? fragment->start : attr.inner_value->start_index();
    uint64_t end = fragment ? fragment->end : attr.inner_value->end_index();
    args.push_back(foreign_part_tuples(attr.foreign_parts, start, end));
    args.push_back(GeneratedValue::int_(start));
  }
  return GeneratedValue::call(std::string(callee), std::move(args));
}

// Meta attributes such as #vl-key are rejected here because begin_element handles them separately.
// A static attribute with foreign source becomes ForeignHtmlAttr, with its value split into
// literal strings and ForeignNode calls.
Result<GeneratedValue> compile_attribute_value(const HtmlAttr& attr) {
  switch (attr.kind) {
    case HtmlAttrKind::Meta:
      return value_error(format(messages::kMetaAttributeAsOrdinary, attr.key.content()));
    case HtmlAttrKind::Expression:
      return compile_html_attr("ExprHtmlAttr", attr);
    case HtmlAttrKind::Template:
      return compile_html_attr("TemplateHtmlAttr", attr);
    case HtmlAttrKind::Static:
      break;
  }
  if (attr.foreign_parts.empty()) return compile_html_attr("StaticHtmlAttr", attr);
  if (!attr.inner_value)
    return value_error(format(messages::kForeignAttributeWithoutValue, attr.key.content()));
  std::vector<const ForeignSourcePart*> parts;
  parts.reserve(attr.foreign_parts.size());
  // Parts are passed in record order. split_around_foreign_parts fails on a part that starts
  // before the previous one ends, so the records must already be in source order.
  for (const auto& p : attr.foreign_parts) parts.push_back(&p);
  auto pieces = split_around_foreign_parts(*attr.inner_value, parts);
  VELMO_TRY(pieces);
  Values args;
  args.push_back(source_arg());
  args.push_back(span(attr.token.start_index(), attr.token.end_index()));
  args.push_back(GeneratedValue::str(attr.key.content()));
  args.push_back(GeneratedValue::tuple(std::move(pieces).value()));
  args.push_back(GeneratedValue::tuple({}));
  return GeneratedValue::call("ForeignHtmlAttr", std::move(args));
}

Result<Values> split_around_foreign_parts(const Token& token, const std::vector<const ForeignSourcePart*>& parts) {
  std::string_view text = token.content().view();
  // For example, a token at offset 100 with content "a{x}b" and one part at 101..104 yields "a",
  // ForeignNode(...), "b".
  const uint64_t base = token.start_index();
  // Offsets are taken from the records; a hand-built token may claim a range
  // that its content does not cover, so every slice is checked first.
  const uint64_t limit = base + text.size() < token.end_index() ? base + text.size() : token.end_index();
  auto misfit = [&](const ForeignSourcePart& p) {
    return value_error(format(messages::kForeignOutsideToken, p.token.start_index(),
                              p.token.end_index(), token.start_index(), token.end_index()));
  };
  auto literal = [&](uint64_t from, uint64_t to, Values& out) -> Result<Ok> {
    // Offsets are converted to offsets into the content. The boundary check stops a slice from
    // splitting a multi-byte UTF-8 character.
    std::size_t a = from - base, b = to - base;
    if (!utf8::is_boundary(text, a) || !utf8::is_boundary(text, b))
      return value_error(format(messages::kLiteralRangeNotUtf8, from, to));
    out.push_back(GeneratedValue::str(std::string(text.substr(a, b - a))));
    return Ok{};
  };
  Values out;
  uint64_t cursor = base;
  for (const ForeignSourcePart* p : parts) {
    const Token& t = p->token;
    // Rejects a part that overlaps the previous one, reaches past the token's end or past its
    // content, or has a reversed range.
    if (t.start_index() < cursor || t.end_index() > token.end_index() || t.end_index() < t.start_index() ||
        t.end_index() > limit)
      return misfit(*p);
    if (cursor < t.start_index()) {
      auto ok = literal(cursor, t.start_index(), out);
      VELMO_TRY(ok);
    }
    out.push_back(compile_foreign_node(*p));
    cursor = t.end_index();
  }
  // The literal after the last part is cut only when the token's claimed end lies within its
  // content.
  if (cursor < token.end_index()) {
    if (token.end_index() > limit)
      return value_error(format(messages::kLiteralRangeNotUtf8, cursor, token.end_index()));
    auto ok = literal(cursor, token.end_index(), out);
    VELMO_TRY(ok);
  }
  return out;
}

// ---- elements ----

Result<ElementStart> begin_element(Node&& node, Values& out) {
  Node::WithBody* with_body = node.with_body();
  HtmlStartTag& tag = with_body ? with_body->start_tag : node.self_closing()->start_tag;
  ElementStart result;

  // Foreign source of the tag itself and of its plain attribute values makes
  // the start tag verbatim. A directive's template value may hold foreign
  // source too, but that value is a nested template the runtime must still
  // compile, so it does not turn the tag into raw text.
  std::vector<const ForeignSourcePart*> parts;
  // Both the tag's own foreign parts and those of its static attributes go into one list. The
  // stable sort orders them by start while keeping record order for equal starts.
  for (const auto& p : tag.foreign_parts) parts.push_back(&p);
  for (const auto& a : tag.attrs)
    if (a.kind == HtmlAttrKind::Static)
      for (const auto& p : a.foreign_parts) parts.push_back(&p);
  std::stable_sort(parts.begin(), parts.end(), [](const ForeignSourcePart* a, const ForeignSourcePart* b) {
    return a->token.start_index() < b->token.start_index();
  });
  std::string_view name = tag.name.content().view();

  // Tags whose names start with "vl-" never become verbatim text and always take the attribute
  // path below. Otherwise the whole start tag is emitted as literal pieces and ForeignNode calls.
  // Its tail is the end tag's text as written.
  if (!parts.empty() && !starts_with(name, "vl-")) {
    auto pieces = split_around_foreign_parts(tag.token, parts);
    VELMO_TRY(pieces);
    for (auto& v : *pieces) emit(out, std::move(v));
    if (with_body) {
      result.body = std::move(with_body->body);
      result.tail = GeneratedValue::str(with_body->end_tag.token.content());
    }
    return result;
  }

  // The closing text is built from the start tag's name as written, not taken from the end tag
  // token.
  std::string end_text = "</" + std::string(name) + ">";
  emit_text(out, "<", name);
  std::vector<const HtmlAttr*> meta, plain;
  bool dynamic = false;
  for (const auto& a : tag.attrs) {
    if (a.kind == HtmlAttrKind::Meta) {
      meta.push_back(&a);
    } else {
      plain.push_back(&a);
      dynamic = dynamic || is_dynamic_attribute(a);
    }
  }
  // Each plain attribute becomes its compiled call inside one ElementAttrsNode. The variables read
  // by all of them are merged into one NFKC-deduplicated name list.
  if (dynamic) {
    Values calls;
    calls.reserve(plain.size());
    std::vector<Token> used;
    for (const HtmlAttr* a : plain) {
      auto call = compile_attribute_value(*a);
      VELMO_TRY(call);
      calls.push_back(std::move(call).value());
      used.insert(used.end(), a->used_variables.begin(), a->used_variables.end());
    }
    Values args;
    args.push_back(source_arg());
    args.push_back(span(tag.token.start_index(), tag.token.end_index()));
    args.push_back(GeneratedValue::tuple(std::move(calls)));
    args.push_back(names(unique_normalized_names(used)));
    emit(out, GeneratedValue::call("ElementAttrsNode", std::move(args)));
  } else {
    // With no dynamic attribute the tag stays plain text. A key without a value is written bare;
    // otherwise the key is joined by "=" to the value token as written.
    for (const HtmlAttr* a : plain) {
      if (!has_text(a->inner_value)) {
        emit_text(out, " ", a->key.content());
      } else if (!a->value) {
        return value_error(format(messages::kInnerValueWithoutValue, a->key.content()));
      } else {
        emit_text(out, " ", a->key.content(), "=", a->value->content());
      }
    }
  }
  // Meta attributes are emitted after all plain ones, whatever their order in the source. Only
  // #vl-ignore and #vl-key are accepted, and a #vl-key with a blank expression fails.
  for (const HtmlAttr* a : meta) {
    std::string_view key = a->key.content().view();
    if (key == "#vl-ignore") {
      emit_text(out, " data-velmo-morph=\"ignore\"");
    } else if (key == "#vl-key") {
      if (!a->inner_value || is_blank(a->inner_value->content()))
        return value_error(format(messages::kMetaAttributeWithoutExpression, key));
      auto call = compile_html_attr("ExprHtmlAttr", *a);
      VELMO_TRY(call);
      Values args;
      args.push_back(std::move(call).value());
      emit(out, GeneratedValue::call("ElementKeyNode", std::move(args)));
    } else {
      return value_error(format(messages::kUnknownMetaAttributeInCompiler, key, "#vl-key", "#vl-ignore"));
    }
  }
  // Without a body, void names close with "/>". Any other name gets an explicit end tag, so
  // `<div/>` becomes `<div></div>`. Here body stays empty and tail stays default.
  if (!with_body) {
    if (is_void_element_name(name)) {
      emit_text(out, "/>");
    } else {
      emit_text(out, ">", end_text);
    }
    return result;
  }
  emit_text(out, ">");
  result.body = std::move(with_body->body);
  result.tail = GeneratedValue::str(std::move(end_text));
  return result;
}

}  // namespace compiler

// Names are deduplicated after NFKC and keep the order of first occurrence; for example "x",
// fullwidth "ｘ", "y" give ["x", "y"]. Up to eight tokens use a linear search; beyond that a hash
// set is used.
std::vector<std::string> unique_normalized_names(std::span<const Token> tokens) {
  std::vector<std::string> out;
  out.reserve(tokens.size());
  if (tokens.size() <= 8) {
    for (const auto& t : tokens) {
      std::string n = compiler::nfkc(t.content());
      if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
    }
    return out;
  }
  std::unordered_set<std::string> seen;
  for (const auto& t : tokens) {
    std::string n = compiler::nfkc(t.content());
    if (seen.insert(n).second) out.push_back(std::move(n));
  }
  return out;
}

// Builds ForeignNode(source, span, provider, ordinal, the part's source text, may_control_body).
GeneratedValue compile_foreign_node(const ForeignSourcePart& part) {
  using compiler::span;
  CompileValues args;
  args.reserve(6);
  args.push_back(compiler::source_arg());
  args.push_back(span(part.token.start_index(), part.token.end_index()));
  args.push_back(GeneratedValue::quoted_name(part.provider));
  args.push_back(GeneratedValue::int_(part.ordinal));
  args.push_back(GeneratedValue::str(part.token.content()));
  args.push_back(GeneratedValue::bool_(part.may_control_body));
  return GeneratedValue::call("ForeignNode", std::move(args));
}

}  // namespace velmo::template_parser
