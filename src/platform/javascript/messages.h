// The fixed texts of the JavaScript front end's syntax errors: lexer, parser,
// early errors, scope analysis and the regular-expression checker. `{}` marks
// the place of the inserted value (velmo::format).
#pragma once
#include <string_view>

namespace velmo::js::messages {

// ---- tokens
inline constexpr std::string_view kInvalidOrUnexpectedToken = "Invalid or unexpected token";
// Each constant is a std::string_view over a string literal, so it lives for the whole program;
// the parser turns one into an error text with std::string(...) or passes it to format.
inline constexpr std::string_view kUnterminatedComment = "Unterminated comment";
inline constexpr std::string_view kUndefinedCodePoint = "Undefined Unicode code-point";
inline constexpr std::string_view kInvalidUnicodeEscapeSequence = "Invalid Unicode escape sequence";
inline constexpr std::string_view kInvalidHexEscapeSequence = "Invalid hexadecimal escape sequence";
// The three separator texts differ only in where the separator sits: anywhere it is not allowed,
// at the end of a literal, or right after a leading 0.
inline constexpr std::string_view kSeparatorNotAllowedHere = "Numeric separators are not allowed here";
inline constexpr std::string_view kSeparatorAtEnd = "Numeric separators are not allowed at the end of numeric literals";
inline constexpr std::string_view kSeparatorAfterLeadingZero = "Numeric separator can not be used after leading 0.";
// Some texts end with a period and others do not. The period belongs to the fixed text, so a
// caller adds no punctuation of its own.
inline constexpr std::string_view kStrictOctalLiteral = "Octal literals are not allowed in strict mode.";
inline constexpr std::string_view kStrictLeadingZeros = "Decimals with leading zeros are not allowed in strict mode.";
inline constexpr std::string_view kInvalidBigInt = "Invalid BigInt syntax";
inline constexpr std::string_view kStrictOctalEscape = "Octal escape sequences are not allowed in strict mode.";
// In C++ source, `\\` is one backslash, so the stored text has a single backslash before 8 and
// before 9.
inline constexpr std::string_view kStrictEightNineEscape = "\\8 and \\9 are not allowed in strict mode.";
inline constexpr std::string_view kUnterminatedTemplate = "Unterminated template literal";
inline constexpr std::string_view kInvalidRegExpFlags = "Invalid regular expression flags";

// ---- unexpected tokens
inline constexpr std::string_view kUnexpectedEndOfInput = "Unexpected end of input";
// fail_at_token picks this text and the next two by token type alone: Num or BigInt, String, then
// Template. End of input gets the text above. None of them takes a value.
inline constexpr std::string_view kUnexpectedNumber = "Unexpected number";
inline constexpr std::string_view kUnexpectedString = "Unexpected string";
inline constexpr std::string_view kUnexpectedTemplateString = "Unexpected template string";
// fail_at_token fills the quotes with the token's own slice of source, check_identifier_token uses
// the token's value, and parse_class passes "=>" when an extends clause turns out to be an arrow
// function.
inline constexpr std::string_view kUnexpectedToken = "Unexpected token '{}'";
// A token the parser cannot name more precisely (a misplaced rest or comma).
inline constexpr std::string_view kUnexpectedTokenUnnamed = "Unexpected token";
// fail_at_token uses this for an identifier that is not a reserved word, quoting the source slice
// as written, escapes included.
inline constexpr std::string_view kUnexpectedIdentifier = "Unexpected identifier '{}'";
// check_identifier_token reports this for the await keyword. fail_at_token never picks it and
// reports await with the strict-mode text below.
inline constexpr std::string_view kUnexpectedReservedWord = "Unexpected reserved word";
// There is no placeholder. fail_at_token still passes it through format without a value, and
// check_identifier_token uses it for the keywords from Yield onward.
inline constexpr std::string_view kUnexpectedStrictReservedWord = "Unexpected strict mode reserved word";
// Both paths in the parser test escaping before anything else, so an escaped reserved word gets
// this text rather than a reserved-word or token text.
inline constexpr std::string_view kEscapedKeyword = "Keyword must not contain escaped characters";
inline constexpr std::string_view kUnexpectedPrivateName = "Unexpected private name";
inline constexpr std::string_view kUnexpectedPrivateField = "Unexpected private field";
inline constexpr std::string_view kMixedCoalesce =
    "Unexpected token: cannot mix '\?\?' with '||' or '&&' without parentheses";

// ---- bindings, targets and patterns
inline constexpr std::string_view kStrictEvalOrArguments = "Unexpected eval or arguments in strict mode";
// parse_identifier_reference raises this when ctx_.arguments_forbidden is set and the reference is
// the word arguments.
inline constexpr std::string_view kArgumentsInClassField =
    "'arguments' is not allowed in class field initializer or static initialization block";
// check_well_formed raises this over the whole string node when its decoded text holds a lone
// surrogate.
inline constexpr std::string_view kExportNameUnpairedSurrogate = "Invalid module export name: contains unpaired surrogate";
// Array and object binding patterns share this text with to_pattern. In to_pattern, a trailing
// comma after the rest element also produces it.
inline constexpr std::string_view kRestElementNotLast = "Rest element must be last element";
inline constexpr std::string_view kRestElementInitializer = "Rest element may not have a default initializer";
inline constexpr std::string_view kInvalidDestructuringTarget = "Invalid destructuring assignment target";
// The backquotes are literal characters of the text. to_pattern uses it when a rest argument, with
// its parentheses removed, is not an identifier, and outside bindings is not a member access
// either.
inline constexpr std::string_view kSpreadNotAssignable =
    "`...` must be followed by an assignable reference in assignment contexts";
// to_assign_target uses this for non-pattern targets. to_pattern falls back to it when binding is
// false.
inline constexpr std::string_view kInvalidAssignmentTarget = "Invalid left-hand side in assignment";
inline constexpr std::string_view kInvalidPrefixTarget = "Invalid left-hand side expression in prefix operation";
inline constexpr std::string_view kInvalidPostfixTarget = "Invalid left-hand side expression in postfix operation";
inline constexpr std::string_view kInvalidShorthandInitializer = "Invalid shorthand property initializer";
inline constexpr std::string_view kDuplicateProto = "Duplicate __proto__ fields are not allowed in object literals";

// ---- functions and parameters
inline constexpr std::string_view kRestParameterInitializer = "Rest parameter may not have a default initializer";
inline constexpr std::string_view kRestParameterNotLast = "Rest parameter must be last formal parameter";
// parse_function_body raises this at the body's opening brace, after the whole body is read, when
// the parameters include anything other than plain identifiers.
inline constexpr std::string_view kUseStrictNonSimpleParameters =
    "Illegal 'use strict' directive in function with non-simple parameter list";
// parse_method_function checks getter and setter arity. A rest parameter counts as one parameter,
// so `set x(...v)` passes the count check and fails on the rest-parameter text two lines down.
inline constexpr std::string_view kGetterParameters = "Getter must not have any formal parameters.";
inline constexpr std::string_view kSetterParameterCount = "Setter must have exactly one formal parameter.";
inline constexpr std::string_view kSetterRestParameter = "Setter function argument must not be a rest parameter";
inline constexpr std::string_view kYieldInParameters = "Yield expression not allowed in formal parameter";
inline constexpr std::string_view kAwaitInAsyncParameters =
    "Illegal await-expression in formal parameters of async function";
inline constexpr std::string_view kAwaitInParameters = "Illegal await-expression in formal parameters";
inline constexpr std::string_view kMalformedArrowParameters = "Malformed arrow function parameter list";

// ---- classes
inline constexpr std::string_view kPrivateConstructor = "Classes may not have a private field named '#constructor'";
inline constexpr std::string_view kConstructorAccessor = "Class constructor may not be an accessor";
inline constexpr std::string_view kConstructorGenerator = "Class constructor may not be a generator";
inline constexpr std::string_view kConstructorAsync = "Class constructor may not be an async method";
// Only non-static methods with a plain key constructor are counted. A static method of that name
// is an ordinary method.
inline constexpr std::string_view kDuplicateConstructor = "A class may only have one constructor";
// This applies to static methods and static fields whose plain key, as an identifier or a string,
// is prototype.
inline constexpr std::string_view kStaticPrototype = "Classes may not have a static property named 'prototype'";
inline constexpr std::string_view kFieldNamedConstructor = "Classes may not have a field named 'constructor'";
// The inserted name carries no `#`; the text supplies it. declare_private_name passes the key's
// text.
inline constexpr std::string_view kPrivateAlreadyDeclared = "Identifier '#{}' has already been declared";
// close_private_scope raises this once a used name has found no declaration in any enclosing
// class.
inline constexpr std::string_view kPrivateUndeclared = "Private field '#{}' must be declared in an enclosing class";

// ---- expressions
inline constexpr std::string_view kUnaryBeforeExponent =
    "Unary operator used immediately before exponentiation expression. Parenthesis must be used to disambiguate "
    "operator precedence";
inline constexpr std::string_view kStrictDeleteIdentifier = "Delete of an unqualified identifier in strict mode.";
inline constexpr std::string_view kDeletePrivateField = "Private fields can not be deleted";
inline constexpr std::string_view kUnexpectedSuper = "'super' keyword unexpected here";
inline constexpr std::string_view kImportOutsideModule = "Cannot use import statement outside the module top level";
inline constexpr std::string_view kOptionalChainFromNew = "Invalid optional chain from new expression";
inline constexpr std::string_view kTaggedTemplateOnOptionalChain = "Invalid tagged template on optional chain";
inline constexpr std::string_view kNewTargetNotAllowed = "new.target expression is not allowed here";
inline constexpr std::string_view kNewWithImport = "Cannot use new with import";
inline constexpr std::string_view kInvalidTemplateEscape = "Invalid escape sequence in template";

// ---- statements
inline constexpr std::string_view kStrictWith = "Strict mode code may not include a with statement";
inline constexpr std::string_view kStrictFunctionPosition =
    "In strict mode code, functions can only be declared at top level or inside a block.";
inline constexpr std::string_view kLexicalInSingleStatement =
    "Lexical declaration cannot appear in a single-statement context";
inline constexpr std::string_view kAsyncFunctionPosition =
    "Async functions can only be declared at the top level or inside a block.";
// This text and the other label and export texts below each quote a single inserted value.
inline constexpr std::string_view kLabelRedeclared = "Label '{}' has already been declared";
inline constexpr std::string_view kConstWithoutInitializer = "Missing initializer in const declaration";
inline constexpr std::string_view kDestructuringWithoutInitializer = "Missing initializer in destructuring declaration";
// The loop kind ("for-of" or "for-in") fills the placeholder.
inline constexpr std::string_view kLoopSingleBinding = "Invalid left-hand side in {} loop: Must have a single binding.";
// As in the line above, one value fills `{}`, but here it opens the sentence.
inline constexpr std::string_view kLoopInitializer = "{} loop variable declaration may not have an initializer.";
inline constexpr std::string_view kInvalidLoopTarget = "Invalid left-hand side in {} loop";
inline constexpr std::string_view kForOfAsync = "The left-hand side of a for-of loop may not be 'async'.";
inline constexpr std::string_view kIllegalReturn = "Illegal return statement";
inline constexpr std::string_view kUndefinedLabel = "Undefined label '{}'";
inline constexpr std::string_view kContinueNotIteration =
    "Illegal continue statement: '{}' does not denote an iteration statement";
inline constexpr std::string_view kIllegalBreak = "Illegal break statement";
inline constexpr std::string_view kIllegalContinue = "Illegal continue statement: no surrounding iteration statement";
inline constexpr std::string_view kNewlineAfterThrow = "Illegal newline after throw";
inline constexpr std::string_view kTryWithoutHandler = "Missing catch or finally after try";
inline constexpr std::string_view kDuplicateDefault = "More than one default clause in switch statement";
inline constexpr std::string_view kDuplicateExport = "Duplicate export of '{}'";

// ---- scope analysis
inline constexpr std::string_view kAlreadyDeclared = "Identifier '{}' has already been declared";
inline constexpr std::string_view kDuplicateParameter = "Duplicate parameter name not allowed in this context";
inline constexpr std::string_view kExportUndefined = "Export '{}' is not defined in module";

// ---- the whole source
inline constexpr std::string_view kSourceTooLong = "Source text is too long";
// parse_module reports this over one byte, the first invalid one, before the parser is built.
inline constexpr std::string_view kInvalidUtf8 = "Invalid UTF-8";
// This is reported with the span 0..0 after a successful parse, when tree_height_ok finds a node
// above the height limit.
inline constexpr std::string_view kNestingTooDeep = "Maximum nesting depth exceeded";

// ---- regular expressions: each text below fills kRegExp.
inline constexpr std::string_view kRegExp = "Invalid regular expression: {}";
inline constexpr std::string_view kRegExpMissingSlash = "missing /";
inline constexpr std::string_view kRegExpInvalidGroupName = "Invalid capture group name";
inline constexpr std::string_view kRegExpDuplicateGroupName = "Duplicate capture group name";
inline constexpr std::string_view kRegExpUnterminatedGroup = "Unterminated group";
inline constexpr std::string_view kRegExpInvalidGroup = "Invalid group";
inline constexpr std::string_view kRegExpTooDeep = "too deeply nested";
inline constexpr std::string_view kRegExpUnmatchedParen = "Unmatched ')'";
inline constexpr std::string_view kRegExpNothingToRepeat = "Nothing to repeat";
inline constexpr std::string_view kRegExpLoneQuantifierBrackets = "Lone quantifier brackets";
// The braces are part of the text, not a placeholder.
inline constexpr std::string_view kRegExpQuantifierOrder = "numbers out of order in {} quantifier";
// `\\` is one backslash in the stored text.
inline constexpr std::string_view kRegExpTrailingBackslash = "\\ at end of pattern";
inline constexpr std::string_view kRegExpInvalidEscape = "Invalid escape";
inline constexpr std::string_view kRegExpInvalidNamedReference = "Invalid named reference";
inline constexpr std::string_view kRegExpUnknownNamedCapture = "Invalid named capture referenced";
inline constexpr std::string_view kRegExpInvalidPropertyName = "Invalid property name";
// This text and the next differ only in the capital U of Unicode, and they are kept as two
// separate constants.
inline constexpr std::string_view kRegExpInvalidUnicodeEscapeLower = "Invalid unicode escape";
inline constexpr std::string_view kRegExpInvalidUnicodeEscape = "Invalid Unicode escape";
inline constexpr std::string_view kRegExpInvalidDecimalEscape = "Invalid decimal escape";
inline constexpr std::string_view kRegExpUnterminatedClass = "Unterminated character class";
inline constexpr std::string_view kRegExpInvalidClass = "Invalid character class";
inline constexpr std::string_view kRegExpClassRangeOrder = "Range out of order in character class";
inline constexpr std::string_view kRegExpInvalidSetOperation = "Invalid set operation in character class";
inline constexpr std::string_view kRegExpInvalidClassCharacter = "Invalid character in character class";
inline constexpr std::string_view kRegExpNegatedStrings = "Negated character class may contain strings";

}  // namespace velmo::js::messages
