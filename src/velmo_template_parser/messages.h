// Every text the template parser and its compiler report, written once. `{}`
// marks the place of an inserted value (velmo::format).
#pragma once
#include <string_view>

namespace velmo::template_parser::messages {

// The builder: grammar failures, element structure and nesting.
inline constexpr std::string_view kGrammarFailurePrefix = "Failed to parse template: ";
// Takes three places, in order: the provider, then the start and end of the span.
inline constexpr std::string_view kForeignCrossesBoundary =
    "FOREIGN_SPAN_UNSUPPORTED_POSITION: provider {} span {}..{} crosses a Velmo source boundary";
// Has no place. The failure text is appended after the prefix.
inline constexpr std::string_view kExpressionFailurePrefix = "Failed to parse expression: ";
// This text and the ones below it that name grammar rules report a match-tree shape the builder
// expected but did not find.
inline constexpr std::string_view kExpressionWithoutBody = "python_expr should contain python_expr";
inline constexpr std::string_view kPairWithoutPair = "pair {} should contain a pair {}";
inline constexpr std::string_view kForeignPartialExpression =
    "FOREIGN_SPAN_UNSUPPORTED_POSITION: foreign source must own the complete template expression";
inline constexpr std::string_view kTextContainerWithoutRule =
    "html_text_container should contain one tag-specific rule";
inline constexpr std::string_view kUnexpectedTextContainerRule = "Unexpected HTML text-container rule: {}";
inline constexpr std::string_view kTextContainerWithoutStartTag = "HTML text container should contain a start tag";
inline constexpr std::string_view kTextContainerWithoutBody = "HTML text container should contain a body";
inline constexpr std::string_view kUnexpectedTextContainerBodyRule = "Unexpected HTML text-container body rule: {}";
inline constexpr std::string_view kTextContainerWithoutEndTag = "HTML text container should contain an end tag";
inline constexpr std::string_view kRawWithoutStartTag = "html_raw should contain html_raw_start_tag";
inline constexpr std::string_view kRawWithoutContent = "html_raw should contain html_raw_content";
inline constexpr std::string_view kRawWithoutEndTag = "html_raw should contain html_raw_end_tag";
inline constexpr std::string_view kTemplateEmpty = "Template is empty";
inline constexpr std::string_view kElementWithoutInnerRule = "template_element should always have an inner rule";
// The one place takes the limit on open elements.
inline constexpr std::string_view kNestingTooDeep = "Template nesting is too deep: more than {} elements are open";
inline constexpr std::string_view kUnexpectedClosingTag = "Unexpected closing tag '</{}>': no matching opening tag";
// The expected tag name comes first and the found one second.
inline constexpr std::string_view kMismatchedTags = "Mismatched tags: expected closing tag '</{}>', found '</{}>'";
inline constexpr std::string_view kUnexpectedElementRule = "Unexpected template element rule: {}";
// Both places take a tag name, once for the opening tag and once for the expected closing tag.
inline constexpr std::string_view kUnclosedTag = "Unclosed tag <{}>: expected </{}> before end of template";

// Checks of finished nodes: names, attributes, slots, fills and control flow.
inline constexpr std::string_view kComponentPrefixCase =
    "Velmo component tag prefixes are lowercase. Write '<{}vl-{}>' instead of '<{}{}>'.";
// Takes four places, two per spelling: the corrected spelling first, then the spelling as written.
inline constexpr std::string_view kReservedTagCase =
    "Reserved Velmo structural tags are lowercase. Write '<{}{}>' instead of '<{}{}>'.";
// Takes three places: two accepted spellings, then the one as written.
inline constexpr std::string_view kClientDirectiveCase =
    "Velmo client directive names are lowercase. Write '{}' or '{}' instead of '{}'.";
inline constexpr std::string_view kClientPropsEmpty =
    "'{}' must have a non-empty client expression value, e.g. {}=\"{ theme: currentTheme }\".";
// Takes four places, in order: the directive, the tag, then the line and column.
inline constexpr std::string_view kClientPropsPlacement =
    "'{}' is not supported on '<{}>' (line {}, column {}). It is a client props directive and belongs on a "
    "Velmo component tag, including '<vl-component>'.";
// Takes three places: the tag, the allowed attributes, and the invalid ones found.
inline constexpr std::string_view kInvalidAttributes =
    "Tag '<{}>' can only have the following attributes: '{}'. Found invalid attributes: {}.";
inline constexpr std::string_view kOneOfAttributes =
    "Tag '<{}>' must have only one of the attributes: {}, but found multiple: {}.";
inline constexpr std::string_view kRequiredAttribute = "Tag '<{}>' must have a '{}' attribute.";
inline constexpr std::string_view kRequiredOneOfAttributes =
    "Tag '<{}>' must have one of the following attributes: '{}'.";
// Takes the same four places as the client-props text: attribute, tag, line and column.
inline constexpr std::string_view kIgnorePlacement =
    "'{}' is not supported on '<{}>' (line {}, column {}). It belongs on a plain HTML element (the ignored "
    "subtree) or on a component tag (the ignored component range).";
inline constexpr std::string_view kKeyPlacement =
    "'{}' is not supported on '<{}>' (line {}, column {}). It belongs on a plain HTML element (the morph "
    "pairing key) or on a component tag (the key of the child instance).";
// This is an internal error, not a template mistake. It has one place, for the attribute name.
inline constexpr std::string_view kMetaAttributeAtPlacement =
    "Internal error: unexpected '#vl-*' attribute '{}' reached placement validation.";
// This text and the three after it enforce one rule: once a component body holds fills, nothing
// else may stand beside them.
inline constexpr std::string_view kTagNextToFills =
    "Tag '<{}>' cannot appear next to '<vl-fill>' tags. When a component body contains '<vl-fill>' tags, all "
    "other content must be inside the fills.";
inline constexpr std::string_view kExpressionNextToFills =
    "Expression cannot appear next to '<vl-fill>' tags. When a component body contains '<vl-fill>' tags, all "
    "other content must be inside the fills.";
inline constexpr std::string_view kTextNextToFills =
    "Text cannot appear next to '<vl-fill>' tags. When a component body contains '<vl-fill>' tags, all other "
    "content must be inside the fills (whitespace-only text is allowed for formatting).";
inline constexpr std::string_view kForeignNextToFills =
    "Non-controlling foreign content cannot appear next to '<vl-fill>' tags. The provider must mark host "
    "control-flow claims and implement fill collection.";
inline constexpr std::string_view kNoDefaultSlot =
    "Tag '<{}>' does not allow a 'default' slot, but body content was provided.";
inline constexpr std::string_view kSlotNotAllowed = "Tag '<{}>' does not allow a slot named '{}'.";
inline constexpr std::string_view kSlotDataNoFields = "This slot's declared data shape has no fields.";
inline constexpr std::string_view kSlotDataFields = "Available fields: {}.";
// The fourth place follows a full stop and so takes a whole sentence. The two slot-data texts
// above also end in full stops.
inline constexpr std::string_view kUnknownSlotDataField =
    "Slot '{}' on tag '<{}>' does not expose a slot-data field named '{}'. {}";
inline constexpr std::string_view kDuplicateFill =
    "Duplicate <vl-fill> with name='{}' found. Each fill name can only appear once.";
// Takes four places, in order: the tag, the number of allowed slots, the number of static fills,
// and the number of dynamic fills.
inline constexpr std::string_view kTooManyDynamicFills =
    "Tag '<{}>' allows {} slot(s), but {} are statically filled and there are {} additional dynamic fill(s) "
    "outside control flow. The dynamic fill(s) will either duplicate an existing slot or use a non-allowed "
    "name.";
// Takes three places: the tag, the required slot count, and the number of fills given.
inline constexpr std::string_view kTooFewFills =
    "Tag '<{}>' requires {} slot(s), but only {} <vl-fill> tag(s) were provided.";
inline constexpr std::string_view kRequiredSlot = "Tag '<{}>' must have a slot named '{}'.";
inline constexpr std::string_view kFillOutsideComponent =
    "Tag '<vl-fill>' must be inside a component tag (e.g., '<vl-component>' or '<vl-MyComp>').";
inline constexpr std::string_view kFillInsideNonComponent =
    "Tag '<vl-fill>' cannot be inside '<{}>'. It must be inside a component tag (e.g., '<vl-component>' or "
    "'<vl-MyComp>').";
// The one place is the attribute name. vl-bind is the only attribute this check lets repeat.
inline constexpr std::string_view kDuplicateAttribute =
    "Duplicate attribute '{}' found. Each attribute name can only appear once (except 'vl-bind').";
inline constexpr std::string_view kSameLogicalAttribute =
    "Attributes '{}' and '{}' provide the same logical attribute '{}'. Choose one explicit spelling; use "
    "'vl-bind' for values supplied dynamically.";
// Takes three places: the two conflicting attributes, then the group's members.
inline constexpr std::string_view kControlFlowGroupConflict =
    "Cannot have both '{}' and '{}' attributes on the same tag. Only one control flow attribute from the group "
    "[{}] is allowed.";
inline constexpr std::string_view kConditionWithLoopBranch =
    "Cannot have '{}' together with '{}'. '{}' has higher priority and will wrap the content before '{}'.";
inline constexpr std::string_view kEmptyStaticIs = "Tag '<{}>' static 'is' must have a non-empty value.";
inline constexpr std::string_view kEmptyStaticName = "Tag '<{}>' static 'name' must have a non-empty value.";
inline constexpr std::string_view kBindTemplateValue =
    "'vl-bind' must be an expression that resolves to a mapping; template values are not allowed.";
inline constexpr std::string_view kDirectiveTemplateValue =
    "'{}' on '<{}>' must be an expression; template values are not allowed.";
inline constexpr std::string_view kEmptyDirectiveValue = "'{}' attribute must have a non-empty value.";
// Takes three places. The first is the attribute as written.
inline constexpr std::string_view kEmptyDynamicValue =
    "Dynamic attribute '{}' must have a non-empty value. Write '{}' for a static boolean attribute, or give it "
    "an expression: {}=\"...\".";
// This text and the two after it are the three outcomes of a must-follow check: the wrong tag
// before it, other content in between, or nothing before it.
inline constexpr std::string_view kFollowsWrongTag = "Tag '<{}>' must follow one of: {}. Found '<{}>' instead.";
inline constexpr std::string_view kFollowsOtherContent =
    "Tag '<{}>' must follow one of: {}. Found other content in between.";
inline constexpr std::string_view kFollowsNothing = "Tag '<{}>' must follow one of: {}. No previous tag found.";
inline constexpr std::string_view kFillsNotGrouped =
    "Tag '<{}>' cannot follow '<{}>' here. '<vl-fill>' (and control flow) tags must be grouped together, not "
    "mixed with other tags.";
inline constexpr std::string_view kMixedControlFlowBody =
    "Control flow tag '<{}>' is a sibling of '<vl-fill>' but contains non-fill content. When mixed with "
    "'<vl-fill>' tags, control flow tags must contain only '<vl-fill>' or other control flow tags.";

// Tags and attributes.
inline constexpr std::string_view kReservedTagName =
    "Tag name '{}' is reserved and cannot be used as a regular HTML tag. Use the special syntax instead.";
inline constexpr std::string_view kStartTagWithoutName = "html_start_tag should contain html_tag_name";
inline constexpr std::string_view kTagWithoutName = "{} should contain tag name";
inline constexpr std::string_view kTagWithAttributes = "{} must not contain any attributes";
inline constexpr std::string_view kTagWithoutKind = "html_tag should contain a start, end, or self-closing tag";
inline constexpr std::string_view kUnexpectedTagRule = "Unexpected HTML tag rule: {}";
inline constexpr std::string_view kSelfClosingWithoutName = "html_self_closing_tag should contain html_tag_name";
// The one place takes the limit on nesting levels.
inline constexpr std::string_view kAttributeNestingTooDeep =
    "Nested template attribute values are too deep: more than {} levels";
inline constexpr std::string_view kForeignInMetaAttribute =
    "FOREIGN_SPAN_UNSUPPORTED_POSITION: framework metadata attributes remain Velmo-owned expressions";
inline constexpr std::string_view kKeyNeedsExpression =
    "'{}' must have an expression value whose result is the node's key, e.g. {}=\"item.id\".";
inline constexpr std::string_view kIgnoreTakesNoValue =
    "'{}' takes no value. Write the bare marker ('{}') to opt the element subtree or component range out of morphing.";
// Takes three places: the unknown attribute, then the only two accepted members.
inline constexpr std::string_view kUnknownMetaAttribute =
    "Unknown '#vl-*' attribute '{}'. The '#vl-*' channel is reserved for framework metadata about the node, "
    "and has exactly two members: '{}' and '{}'.";
inline constexpr std::string_view kConditionTemplateValue =
    "'{}' condition must be an expression; template values are not allowed.";
inline constexpr std::string_view kLoopTemplateValue =
    "'vl-for' must contain a for-loop clause expression; template values are not allowed.";
inline constexpr std::string_view kForeignInExpressionAttribute =
    "FOREIGN_SPAN_UNSUPPORTED_POSITION: a Velmo expression attribute cannot contain foreign source";
inline constexpr std::string_view kAttributeWithoutName = "html_attribute should contain html_attribute_name";
inline constexpr std::string_view kAttributeValueWithoutKind =
    "html_attribute_value should contain double_quoted_value, single_quoted_value, or unquoted_value";
inline constexpr std::string_view kUnexpectedAttributeValueRule =
    "Expected double_quoted_value, single_quoted_value, or unquoted_value, got {}";
inline constexpr std::string_view kMarkerTakesNoValue =
    "'{}' takes no value. Write it as a bare control-flow marker.";
inline constexpr std::string_view kForeignOwnsTagPart =
    "FOREIGN_SPAN_UNSUPPORTED_POSITION: foreign source cannot own a tag name, attribute name, or partial attribute";
inline constexpr std::string_view kForeignBetweenAttributes =
    "FOREIGN_SPAN_UNSUPPORTED_POSITION: foreign source cannot create or remove component inputs between attributes";
inline constexpr std::string_view kForeignRawStartTag =
    "FOREIGN_SPAN_UNSUPPORTED_POSITION: a foreign raw start tag cannot also use Velmo dynamic or "
    "extension-owned attributes";
inline constexpr std::string_view kForeignSelfClosingTag =
    "FOREIGN_SPAN_UNSUPPORTED_POSITION: foreign source on a non-void self-closing tag would bypass Velmo's "
    "expansion semantics";

// Variable bindings of tags: loops and fill data.
inline constexpr std::string_view kLoopClauseFailed = "Failed to parse 'each' attribute: ";
// The one place is the loop variable that is bound twice.
inline constexpr std::string_view kLoopTargetRepeated =
    "Cannot define variable '{}' more than once in a '<vl-for>' clause. Use a distinct name for each loop target.";
inline constexpr std::string_view kLoopWithoutEach = "Tag '<vl-for>' must have an 'each' attribute.";
inline constexpr std::string_view kLoopEachWithoutValue = "Tag '<vl-for>' attribute 'each' must have a value.";
// The place is not wrapped in quotes, so the value is inserted exactly as given.
inline constexpr std::string_view kFillDataIdentifier =
    "<vl-fill> data bindings require valid Python identifiers, got {}.";
inline constexpr std::string_view kFillDataInvalid =
    "Invalid <vl-fill> data binding. Use a variable name or one-level destructuring such as '{ root_attrs, "
    "table_attrs as inner_table_attrs, **rest }'.";
inline constexpr std::string_view kFillDataRestNotLast =
    "The '**rest' binding must be the last item in a <vl-fill> data binding.";
inline constexpr std::string_view kFillDataTargetRepeated =
    "Cannot define variable '{}' more than once in a <vl-fill> data binding.";
inline constexpr std::string_view kFillDataSourceRepeated =
    "Cannot read slot-data field '{}' more than once in a <vl-fill> data binding.";
inline constexpr std::string_view kBindOnStructuralTag =
    "'vl-bind' is not supported directly on '<{}>'. Put the spread on an element or component inside it, or "
    "write control flow on the spread host (for example, '<div vl-if=\"...\" vl-bind=\"...\">').";

// Variable scopes.
inline constexpr std::string_view kVariableTaken =
    "Cannot define variable '{}' in {} - variable name is already taken. Variable shadowing is not allowed, "
    "use a different name.";
inline constexpr std::string_view kNestedAttributeLabel = "nested template attribute";
inline constexpr std::string_view kVariableRepeated =
    "Cannot define variable '{}' more than once in {}. Use a distinct name for each binding.";

// Tokens and rules of the match tree.
inline constexpr std::string_view kTokenRangeNotUtf8 = "Invalid UTF-8 token range in root template: {}..{}";
inline constexpr std::string_view kCommentTooShort = "Invalid comment: too short ({})";
inline constexpr std::string_view kExpectedRule = "Expected {}, got {}";
inline constexpr std::string_view kExpectedOneOfRules = "Expected one of {}, got {}";

// The compiler: elements and attributes.
inline constexpr std::string_view kForeignTemplateAttributeWithoutValue =
    "Internal error: template attribute '{}' has foreign source but no value";
inline constexpr std::string_view kMetaAttributeAsOrdinary =
    "Internal error: '#vl-*' attribute '{}' reached ordinary attribute compilation";
inline constexpr std::string_view kForeignAttributeWithoutValue =
    "Internal error: foreign attribute '{}' has no value";
inline constexpr std::string_view kForeignOutsideToken =
    "Internal error: foreign source {}..{} does not fit token {}..{}";
inline constexpr std::string_view kLiteralRangeNotUtf8 =
    "Internal error: literal source range {}..{} is not valid UTF-8";
inline constexpr std::string_view kInnerValueWithoutValue =
    "Internal error: attribute '{}' has an inner value but no written value";
inline constexpr std::string_view kMetaAttributeWithoutExpression =
    "Internal error: '{}' reached the compiler without its expression value";
// Takes three places: the unexpected attribute, then the two accepted ones.
inline constexpr std::string_view kUnknownMetaAttributeInCompiler =
    "Internal error: unexpected '#vl-*' attribute '{}' reached the compiler (the parser accepts only '{}' and '{}')";

// The compiler: control flow, components and elements.
inline constexpr std::string_view kControlFlowRulesMissing =
    "Unexpected TagRules for control flow tag '{}': not found in rules";
inline constexpr std::string_view kControlFlowRulesAllowAny =
    "Unexpected TagRules for control flow tag '{}': allows any attributes";
inline constexpr std::string_view kControlFlowRulesAllowMany =
    "Unexpected TagRules for control flow tag '{}': tag allows multiple attributes, expected at most one";
inline constexpr std::string_view kSyntaxInRawBody = "Internal error: parsed Velmo syntax reached a <vl-raw> body";
inline constexpr std::string_view kComponentWithoutPrefix = "Component node must start with 'vl-' prefix: {}";
inline constexpr std::string_view kDuplicateComponentMetadata =
    "Internal error: duplicate '{}' metadata on component tag";
inline constexpr std::string_view kUnknownComponentMetadata =
    "Internal error: unexpected '#vl-*' attribute '{}' on component tag";
inline constexpr std::string_view kElementIsAndVlIs = "<{}> accepts either 'is' or 'vl-is', not both";
inline constexpr std::string_view kElementInvalidTagName = "<vl-element>: {} is not a valid HTML tag name";
inline constexpr std::string_view kElementVoidWithChildren = "<vl-element>: void element '{}' cannot have children";

// Parse options: projected parses and foreign-span claims.
inline constexpr std::string_view kProjectedRangeOverflows = "Projected template source range overflows usize";
// Takes three places: the range start, the range end, and the root source length.
inline constexpr std::string_view kProjectedRangeInvalid =
    "Projected template range {}..{} is invalid for {} root-source bytes";
inline constexpr std::string_view kProjectedInputMismatch =
    "Projected template input does not match root_source bytes {}..{}";
inline constexpr std::string_view kForeignProviderEmpty = "Foreign span provider must be a non-empty string";
inline constexpr std::string_view kForeignSpanEmpty =
    "Foreign span for provider {} must satisfy start_byte < end_byte, got {}..{}";
// Takes four places: the provider, the source length, then the span start and end.
inline constexpr std::string_view kForeignSpanOutOfBounds =
    "Foreign span for provider {} is out of bounds for {} source bytes: {}..{}";
inline constexpr std::string_view kForeignSpanNotUtf8 =
    "Foreign span for provider {} must begin and end on UTF-8 boundaries: {}..{}";
// Takes five places: the provider, the projection range, then the span range.
inline constexpr std::string_view kForeignSpanOutsideProjection =
    "Foreign span for provider {} falls outside projected template bytes {}..{}: {}..{}";
inline constexpr std::string_view kForeignClaimDuplicated =
    "Foreign span claim ID is duplicated for provider {}, ordinal {}";
// Takes six places: a provider with its range, then a second provider with its range.
inline constexpr std::string_view kForeignSpansOverlap =
    "Foreign spans overlap: provider {} owns {}..{}, provider {} owns {}..{}";
inline constexpr std::string_view kForeignCrossesNestedTemplate =
    "Foreign span for provider {} crosses a nested template boundary: {}..{} versus {}..{}";
inline constexpr std::string_view kForeignMaskNotUtf8 =
    "Internal error while masking foreign spans as UTF-8: invalid byte at offset {}";
inline constexpr std::string_view kForeignUnplaced =
    "FOREIGN_SPAN_UNSUPPORTED_POSITION: provider {} span {}..{} has no supported Velmo source owner";
inline constexpr std::string_view kForeignOwnsTagName =
    "FOREIGN_SPAN_UNSUPPORTED_POSITION: provider {} span {}..{} cannot own a tag name";

// The grammar's own limits.
inline constexpr std::string_view kTemplateTooLarge = "template text too large: {} bytes (at most {})";
// The one place takes the brace-nesting limit.
inline constexpr std::string_view kBracesTooDeep = "braces nested more than {} levels deep in a template expression";

// The loop clause of vl-for, as the Python backend analyses it.
inline constexpr std::string_view kLoopNotComprehension =
    "Tag '<vl-for>' 'each' attribute must be a comprehension expression (e.g., 'target in iterable' or "
    "'x in range(3) for y in range(2) if x > y').";
// Returned by the loop backend when a clause's target yields no names, as with "() in xs".
inline constexpr std::string_view kLoopClauseWithoutVariable =
    "Tag '<vl-for>' 'each' attribute: each 'for ... in ...' clause must have at least one loop variable.";
// The loop backend fills the place with "Discriminant(N)". An attribute target, for example, gives
// "Discriminant(25)".
inline constexpr std::string_view kLoopInvalidTarget =
    "Invalid expression type in loop variable: expected variable name, tuple, or starred expression, but "
    "found: {}";
// Returned when a sub-expression's range does not lie after the wrapper prefix and within the
// wrapped text.
inline constexpr std::string_view kLoopRangeInternal = "Internal error while mapping for-loop variable ranges.";

}  // namespace velmo::template_parser::messages
