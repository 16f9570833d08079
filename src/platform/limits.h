// Every nesting limit of the system, in one place. Each is chosen so that the
// deepest input it admits runs in well under 1 MB of stack, sanitizer builds
// included. Subsystems add their own constants here.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmo::limits {

// Python expressions. Nesting of brackets, unary and `not` operators, lambda
// bodies, conditional branches and f-string replacement fields: each level costs
// a few parser frames.
inline constexpr std::size_t kMaxPythonNesting = 200;
// Height of a Python syntax tree (long operator, attribute and call chains
// nest without brackets). Dump, source generation and rewrites recurse once
// per level.
inline constexpr std::size_t kMaxPythonTreeDepth = 1000;
// Depth that the dump and the source generator accept: parsed trees and their
// sandbox rewrites (which add at most one level per parsed level, plus a few).
inline constexpr std::size_t kMaxPythonOutputDepth = 2 * kMaxPythonTreeDepth + 16;
// Digits of a decimal integer literal, as the interpreter allows by default.
inline constexpr std::size_t kMaxPythonIntDigits = 4300;
// Digits of a hexadecimal, octal or binary integer literal (converted to
// decimal in quadratic time).
inline constexpr std::size_t kMaxPythonRadixIntDigits = 16000;

// Brace groups nested inside one template expression ("{{ {{{...}}} }}"). The
// grammar keeps them on an explicit stack, so this bounds the depth of the
// match tree that the parser walks, not C stack use. Deeper input fails as a
// located grammar error at the offending "{".
inline constexpr std::size_t kMaxTemplateExpressionNesting = 256;

// JavaScript: nesting of the parser's recursive constructs (brackets, nested
// functions, statements, unary chains) ...
inline constexpr std::size_t kMaxJsNestingDepth = 400;
// ... and the height of the syntax tree that the walks over it recurse on
// (counted as they recurse: the operator, access, `else if` and `?:` chains
// that they follow by iteration add no level).
inline constexpr std::size_t kMaxJsTreeHeight = 800;

// Nesting of lists and dictionaries in a canonical client-graph JSON value.
// The writer keeps its own stack, so this bounds memory and reports cycles
// (a container that contains itself reaches any bound), not C stack use.
inline constexpr std::size_t kMaxClientGraphDepth = 10000;

// Arrays and objects nested in JSON read by the strict reader (records of the
// i18n side): the outermost value is the first level, opening the 128th
// fails with "recursion limit exceeded". The reader keeps no C stack per
// level; records recurse once per level of their own (fixed) shape.
inline constexpr std::size_t kMaxJsonReadDepth = 127;

// Fluent expressions nested in one pattern: placeables inside placeables,
// selects inside variants, calls inside call arguments. The parser and every
// walk of the tree recurse once per level (a few frames each). The 101st level
// is a syntax error at its opening brace or call parenthesis.
inline constexpr std::size_t kMaxFluentNesting = 100;
// Compiled bundle text, read by the catalog loader: lowering puts each
// variable of a catalog into a one-argument call (VELMO_TEXT($x)), one level
// below the deepest placeable around it, so what compiles at the source
// limit also loads.
inline constexpr std::size_t kMaxFluentCompiledNesting = kMaxFluentNesting + 1;

// Message and term references followed in one chain by the catalog
// compiler's walks (a0 = { a1 }, a1 = { a2 }, ...). Real catalogs chain a
// handful; each level costs every walk a few frames, and a chain reaches the
// bound as a clear error instead of exhausting the stack.
inline constexpr std::size_t kMaxReferenceDepth = 500;

// Resolving a Fluent pattern follows message and term references, so its
// recursion is not bounded by the parse: expression levels entered at once
// during one resolution (placeables, selectors and call arguments, along
// references) are capped here. The budget bounds the work of one resolution:
// a chain of messages that each refer to the next twice doubles at every
// level. The catalog compiler counts the same levels, placeables and bytes
// of catalog text along references for every output it compiles and refuses
// one that could pass them, so every catalog that compiles formats (an
// argument's own text aside). A level of a reference chain takes about 300
// bytes of stack (2.5 KB in the sanitizer build).
inline constexpr std::size_t kMaxFluentResolveDepth = 600;
inline constexpr std::size_t kMaxFluentResolvePlaceables = 10000;
inline constexpr std::size_t kMaxFluentResolveBytes = std::size_t{1} << 24;

// Nested deallocations of ownership journals and tables that release their
// references directly; deeper ones queue them for the outermost to release.
inline constexpr std::size_t kMaxDirectReleaseDepth = 64;

}  // namespace velmo::limits

namespace velmo::limits {

// Open elements of one template (the parser's stack) and, with it, the depth
// of every parsed tree that later consumers (the compiler, Python code walking
// the tree) receive. Our own walks use explicit stacks; the bound keeps the
// trees we hand out to a depth that recursive consumers can take.
inline constexpr std::size_t kMaxTemplateNesting = 500;

// Templates nested inside attribute values inside attribute values...
inline constexpr std::size_t kMaxNestedTemplateDepth = 32;

// Bodies and nested templates the formatter's renderer descends through in
// one pass: every template the parser admits at its element nesting fits.
inline constexpr std::size_t kMaxFormatterRenderDepth = 600;

}  // namespace velmo::limits

namespace velmo::limits {

// Exact decimals of the value methods (number, percent, currency, unit and
// relative-time formatting). Digit positions are powers of ten, 0 the units
// digit and -1 the first fraction digit, kept within a signed 16-bit range
// (an exponent or a shift past it is refused) ...
inline constexpr std::int32_t kMaxDecimalDigitPosition = 32767;
inline constexpr std::int32_t kMinDecimalDigitPosition = -32768;
// ... and the characters before the point or exponent, and the fraction
// digits, of a value text; the formatted text grows with them.
inline constexpr std::size_t kMaxDecimalPartLength = 32768;

// Plural rules read the integer part modulo at most a million and a few
// fraction digits: the operand of a plural category keeps the last integer
// digits behind a leading 1 (still large), and the first fraction digits, so
// that selecting a category costs the same for every admitted value.
inline constexpr std::size_t kMaxPluralOperandInteger = 15;
inline constexpr std::size_t kMaxPluralOperandFraction = 300;

}  // namespace velmo::limits
