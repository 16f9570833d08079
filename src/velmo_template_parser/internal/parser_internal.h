// Builders and checks of the template parser, shared between its files.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmo_template_parser/internal/parser_context.h"
#include "velmo_template_parser/parser.h"
#include "velmo_template_parser/internal/tag_predicates.h"

namespace velmo::template_parser {

// ---- template builder ----
PResult<Template> build_template(std::string_view text, const ParserContext& ctx);
// The node of a closed element (a Node_WithBody).
Node close_element(HtmlStartTag&& start_tag, HtmlEndTag&& end_tag, Template&& body, std::vector<Token>&& introduced);
std::vector<Token> remove_introduced_variables(std::span<const Token> used, std::span<const Token> introduced);
std::vector<Token> collect_attribute_used_variables(const RecordList<HtmlAttr>& attrs);

// ---- foreign spans and text runs ----
// The text the grammar sees: `text` itself when nothing is claimed in it.
PResult<std::string> mask_foreign_spans(const std::vector<ForeignSpan>& claims, std::uint64_t base,
                                        std::string_view text, bool* masked);
PResult<std::vector<ForeignSourcePart>> claim_foreign_parts(const ParserContext& ctx, std::uint64_t start,
                                                            std::uint64_t end);
PStatus append_text_run(RecordList<TemplateElement>& elements, Token token, const ParserContext& ctx);
bool overlaps_claim(const ParserContext& ctx, std::uint64_t start, std::uint64_t end);

// ---- comments and expressions ----
struct CheckedExpression {
  std::vector<Token> used_variables;
  std::vector<Comment> comments;
};
PResult<CheckedExpression> check_expression(const Token& value, const std::pair<std::size_t, std::size_t>* span,
                                            const ParserContext& ctx);
PResult<Expr> build_template_expression(Match m, const ParserContext& ctx);
PResult<Comment> build_template_comment(Match m, const ParserContext& ctx);

// ---- tags ----
PStatus split_child_pairs(RuleMatch::Range children, const ParserContext& ctx, std::vector<Match>& significant,
                          std::vector<Comment>& comments);
// The same, for the comments of a tag.
PStatus split_child_pairs(RuleMatch::Range children, const ParserContext& ctx, std::vector<Match>& significant,
                          RecordList<Comment>& comments);

struct StartTagParts {
  HtmlStartTag start_tag;
  std::vector<Token> introduced_variables;
  std::vector<StaticNamedSlot> slots;
};
struct HtmlTagOutcome {
  enum class Kind { Start, End, SelfClosing } kind = Kind::Start;
  StartTagParts start;
  HtmlEndTag end;
  std::optional<Node> self_closing;
  std::vector<StaticNamedSlot> slots;
};

inline Node make_node(Node::WithBody&& n) { return Node{std::variant<Node::WithBody, Node::SelfClosing>(std::move(n))}; }
inline Node make_node(Node::SelfClosing&& n) {
  return Node{std::variant<Node::WithBody, Node::SelfClosing>(std::move(n))};
}
// Both fill `out` (tags are large: no copies through result values).
PStatus build_html_tag(Match m, const ParserContext& ctx, HtmlTagOutcome& out);
PStatus build_start_tag(Match m, const ParserContext& ctx, StartTagParts& out);
// The same, filling the parts where they will stay.
PStatus build_start_tag(Match m, const ParserContext& ctx, HtmlStartTag& tag, std::vector<Token>& introduced,
                        std::vector<StaticNamedSlot>& slots);
PResult<HtmlEndTag> build_end_tag(Match m, const ParserContext& ctx);

struct ParsedAttributes {
  RecordList<HtmlAttr> attrs;
  std::vector<StaticNamedSlot> slots;
};
PResult<ParsedAttributes> parse_attributes(const std::vector<Match>& matches, std::size_t from,
                                           const ParserContext& ctx);
std::vector<Token> collect_introduced_variables(const RecordList<TemplateElement>& elements,
                                                const ParserContext& ctx);
PResult<std::vector<ForeignSourcePart>> check_start_tag_foreign_content(std::uint64_t tag_start,
                                                                        std::uint64_t tag_end, const Token& name,
                                                                        const RecordList<HtmlAttr>& attrs,
                                                                        bool self_closing,
                                                                        const ParserContext& ctx);

// ---- variable bindings of tags ----
PResult<std::vector<Token>> bind_tag_attributes(std::string_view tag_name, std::uint64_t tag_start,
                                                std::uint64_t tag_end, RecordList<HtmlAttr>& attrs,
                                                const ParserContext& ctx);

// ---- validation ----
struct OpenElement {
  HtmlStartTag start_tag;
  Template body;
  std::vector<Token> introduced_variables;
  std::vector<StaticNamedSlot> declared_slots;
  bool has_fill = false;  // a vl-fill node is among the body's elements
};
// Marks a node or expression just placed in a body as released with the
// parse's arena when it holds nothing outside it (see Owned in ast.h).
void mark_if_arena_only(TemplateElement& placed);
// `container_has_fill` tells whether a vl-fill node is already among the
// container's elements, and is updated when the node is one.
PStatus finish_node(Node&& node, std::vector<StaticNamedSlot>&& declared_slots, const std::vector<OpenElement>& open,
                    Template& container, bool& container_has_fill, const ParserContext& ctx);
// The three element checks a raw block receives.
PStatus check_raw_block(const Node& node, const ParserContext& ctx);
const TagRules* lookup_tag_rules(std::string_view tag, const UserRules& user_rules);

// ---- scopes ----
// Sets the used variables of a node about to join `container` (its body's
// without the names it introduces, then its attributes') and adds them to the
// container's.
void add_node_used_variables(Node& node, Template& container);
// The scope checks of one template, recorded in document order while it is
// built: a tag's names must not repeat, nor shadow a name of an enclosing
// tag, nor be a name the template uses; the last is known at the end only.
class ScopeChecks {
 public:
  // A tag whose start has been read, inside the open elements.
  void add(const HtmlStartTag& st, std::span<const Token> introduced, const ParserContext& ctx);
  // The tag's body begins or ends: its names are in scope inside it.
  void open(const std::vector<Token>& introduced);
  void close();
  // The first recorded check that fails, now that `tmpl` is complete.
  PStatus finish(const Template& tmpl, const ParserContext& ctx) const;

 private:
  enum class Kind : std::uint8_t { IfUsed, Taken, Repeated };
  struct Entry {
    Token token;
    std::string name;  // normalised
    std::string label;
    Kind kind;
  };
  std::vector<std::string> scope_;
  std::vector<std::size_t> marks_;
  std::vector<Entry> entries_;
};

inline std::string_view tag_name_of(const Node& n) { return n.start_tag().name.content().view(); }

}  // namespace velmo::template_parser
