"""Accept/reject conformance of the module parser and its early errors.

Every program is analysed as a whole module through analyze_component_source,
whose flag is true exactly when the text parses and passes scope analysis.
"""
import pytest

import velmo_core._rust as rust

analyze = rust.template_parser.analyze_component_source

VALID = [
    # literals and lexical grammar
    "0; 0.5; .5; 5.; 1e3; 1E-3; 0x1F; 0o17; 0b101; 1_000_000; 0x_F === 0 || 1;".replace("0x_F === 0 || 1", "0xF_F"),
    "10n; 0x1fn; 0o7n; 0b1n; 0n;",
    "'a\\'b'; \"\\x41\\u0041\\u{1F600}\\n\\0\"; '\\\r\n';",
    "'\u2028\u2029';",
    "`a${1}b${`c${2}`}`; `\\``; tag`\\unicode`;",
    "/a+b/gimsuyd; /[/]/; /\\//; /(?<year>\\d{4})-\\k<year>/u; /[\\p{L}--\\p{N}]/v; /a{1,2}?/;",
    "/(?:a|b)*c/; /a(?=b)(?!c)(?<=d)(?<!e)/; /[a-z\\d]/; /\\cA/; /]/; /{/; /a{/;",
    "x = a / b / c; x = (a) / 2; x = a++ / 2;",
    "#!/usr/bin/env node\nlet a = 1;",
    "var \\u0061b = 1; \\u{62} = 2;",
    "var ℮ = 1, ゛= 2, a\u200d = 3;",
    "/* multi\nline */ a // comment\n;",
    # declarations
    "var a; var a; let b; const c = 1; class D {} function e() {}",
    "let [a, , b = 1, ...c] = d; const {e, f: {g}, ['h']: i = 2, ...j} = k;",
    "function f(a, b = a, ...c) { var a; } function g({a}, [b]) {}",
    "function f() { function g() {} var g; }",
    "{ let a; } { let a; } let a;",
    "try {} catch (e) { var e; for (var e in x); for (var e;;); for (var e of x); }",
    "try {} catch { } finally {}",
    "try {} catch ([a, b]) { let c; }",
    "for (let i = 0; i < 1; i++) { let i = 2; }",
    "switch (x) { case 1: let a; break; default: }",
    # functions
    "async function f() { await x; for await (const y of z) {} }",
    "function* g() { yield; yield 1; yield* g(); }",
    "async function* h() { yield await 1; }",
    "const f = async (a, b) => a; const g = async a => a; const h = async () => {};",
    "const f = (a, b = 1, ...c) => ({ a }); const g = ([a], {b}) => a + b;",
    "const f = a => b => c => a + b + c;",
    "async(a, b); async; async\n(1);",
    "(function () { return this; }); (function named() { named; });",
    "function f() { return new.target; }",
    "const o = { f() { return super.x; }, get g() { return 1; }, set g(v) {}, async *h() {} };",
    # classes
    "class A extends B { constructor() { super(); } m() { super.m(); } static s() {} get g() {} set g(v) {} }",
    "class A { #x = 1; #y() {} get #z() {} set #z(v) {} static #w; has(o) { return #x in o; } m() { this.#x; this?.#y(); } }",
    "class A { static { var a; let b; this.c = 1; } static x = 1; y; 'z' = 2; [k] = 3; 4 = 5; }",
    "class A { static async *gen() {} async() {} get() {} set() {} static() {} }",
    "class A { constructor() {} ['constructor']() {} }",
    "class A { x = () => arguments; }".replace("arguments", "this"),
    "class A { f = function () { return arguments; }; }",
    "class A { #a; m() { class B { n() { this.#a; } } } }",
    "(class {}); (class extends (a, b) {});",
    # expressions
    "a?.b; a?.[b]; a?.(b); a?.b.c(d)?.e; new a.b.c(); new new a()();",
    "a ?? b; (a || b) ?? c; a ?? (b && c); a ||= b; a &&= b; a ??= b;",
    "a ** b ** c; (-a) ** b; a ** -b;",
    "[a, b] = [b, a]; ({a, b: c.d, ...e} = f); [a.b, [c] = []] = g; ({ a = 1 } = {});",
    "for ([a, b] of c); for ({a} of b); for (a in b); for (a.b of c); for (const a of b); for (let a in b);",
    "x = { __proto__: a, ['__proto__']: b, __proto__() {} };",
    "({ __proto__: a, __proto__: b } = c);",
    "x = { a, b, c: 1, [d]: 2, 'e': 3, 4: 5, ...f, g() {}, async h() {}, *i() {} };",
    "typeof a; void a; delete a.b; delete a[b]; !a; ~a; -a; +a; ++a; a--;",
    "a ? b : c ? d : e; a, b, c; (a, b);",
    "import.meta.url; import('x'); await import('y');",
    "await 1; await a.b; for await (const x of y);",
    "label: for (;;) { continue label; } outer: inner: while (1) { break outer; continue inner; }",
    "a: { break a; }",
    "if (a) b; else if (c) d; else e;",
    "do x; while (y) z;",
    "x = function* () { yield\n1; };",
    "x\n++y",
    "x = y\n(z)",
    "let x = 1\nlet y = 2",
    "tag`\\u{` ; tag`\\01`;",
    "a.\\u0069f; a.class; a.new.target; ({ if: 1, class: 2, new: 3 }).if;",
    "function* g() { class A extends (yield) { [yield]() {} } }",
    "class A { x = async () => await y; static y = function* () { yield 1; }; }",
    "do { continue; } while (0); l: do { continue l; } while (0);",
    "for (x.y in z); for ([x.y] of z); for (const {a = 1} of b);",
    "function f(a, b = a, [c] = [b], {d} = {d: c}) {}",
    "try {} catch ({ a, b: [c] }) {}",
    "x = 0b1_0; x = 0o7_7; x = 0xF_F; x = 1_0.0_1e1_0;",
    "x = 'line \\\ncontinued';",
    "x = /(?<a>.)\\k<a>/d; x = /[\\q{abc}a-z]/v; x = /\\p{RGI_Emoji}/v;",
    "x = async function* () { for await (const y of z) yield y; };",
    "x = { async [a]() {}, get [b]() { return 1; }, set [c](v) {}, *[d]() {} };",
    "class A { static async *[a]() {} static get [b]() {} static set [c](v) {} }",
    "x = class { static name() {} static length = 1; };",
    "label: { if (a) break label; }",
    "if (a) label: x;",
    "new.target === undefined || 1;".replace("new.target === undefined || 1;", "function f() { return new.target === undefined; }"),
    "x = a ? b => c : d;",
    "x = async (a) => await a; x = async function named() {}; x = async () => {};",
    # contextual words and productions that look like others
    "for (let of of []); for await (async of x); for (async.x of y); f(async => 1); (async) => 1;",
    "({ async: 1, get: 2, set: 3, static: 4 }); ({ async, get, set }); x = { async *[a]() {} };",
    "async\nfunction f() {}",
    "a => {}\n(b);",
    "{} /foo/g.test(x);",
    "class A { 'constructor'() {} static constructor() {} }",
    "class A { static\nx }  class B { get\na() {} } class C { a\nb }",
    "class A { static static; static async; get = 1; set; async; 'a'; \"b\"; 1; 2n; [c]; }",
    "class A extends B { constructor() { (() => super())(); class C { [super.x]() {} } } }",
    "class A { static { function f() {} function f() {} var a; var a; } }",
    "class A { #a; static m(o) { return #a in o; } }",
    "new import.meta.foo(); import { default as x } from 'y'; export { 'a' as b } from 'x';",
    "export default async () => {};",
    "export default async function* () {}",
    "export default class extends A {}",
    "++x ** 2; x++ ** 2; a ?? b ?? c; (a ?? b) || c;",
    "for (x ? b in c : d;;); for ([a] = [1];;); for ({a = 1} of b); for ((a) of b);",
    "[(a)] = b; [(a.b)] = c; ({a: (b)} = c); (a) = 1; ((a)) = 1; ({...(a)} = b); [...[a]] = b; [...{a}] = b;",
    "a\n?.b; while (1) { continue\nfoo; } let \n [a] = b; do {} while (0) x;",
    "function* g() { f(yield, yield); [yield]; ({a: yield}); }",
    "x = a-- - --b; x = a+++b; x = - -a; x = typeof typeof a; x = a instanceof b in c;",
    "x = { __proto__: a, __proto__() {}, ['__proto__']: b }; x = { __proto__: a, \"__proto__\"() {} };",
    "x = { set a([b]) {}, set c({d}) {} };",
    "a ? () => 1 : x => 2; x = () => 1, y => 2; x = [a => 1, ...b => 2]; x = `${a => 1}`; x = !(() => 1);",
    "a ||= () => 1; class A extends (() => 1) {} x = async a => async b => 1;",
    # without `u` or `v` a pattern is UTF-16 code units; group names join surrogate pairs
    "/(?<\U0001D453>a)\\k<\U0001D453>/; /[a-\U0001F600]/; /\U0001F600{2}/; /[\\uD83D\\uDE00]/;",
    # modules
    "import a from 'a'; import * as b from 'b'; import { c, d as e, 'f g' as h } from 'c'; import i, { j } from 'd'; import k, * as l from 'e'; import 'f';",
    "export var a; export let b; export const c = 1; export function d() {} export async function e() {} export class F {}",
    "export default function () {}",
    "export default class {}",
    "export default async function () {}",
    "export default a + 1; let a;",
    "let a, b; export { a, b as c, a as 'd e', b as default };",
    "export * from 'a'; export * as b from 'b'; export * as 'c d' from 'c'; export { e, f as g, default, 'h' as i } from 'e';",
    "export default (function f() {});",
]

INVALID = [
    # lexical
    "'unterminated", "\"a\nb\"", "`unterminated", "/unterminated", "/a/gg", "/a/uv", "/a/x",
    "/(/", "/)/", "/[b-a]/", "/a**/", "/?/", "/a{2,1}/", "/\\k<x>(?<y>.)/", "/(?<a>.)(?<a>.)/",
    "/\\p{Unknown}/u", "/\\u{110000}/u", "/{/u", "/\\-/u",
    "010", "08", "'\\01'", "'\\8'", "1_", "1__0", "0_1", "0x", "1n.5", "1.5n", "01n", "3in x",
    "`\\01`", "`\\u{`", "\\u0030abc", "a\\u0020b", "@", "#x", "/* unclosed",
    "<!-- html comment", 
    # reserved words and strict mode
    "var let = 1;", "var yield;", "var await;", "let static;", "var implements;", "var enum;",
    "var eval;", "arguments = 1;", "function f(eval) {}", "eval++;", "({ eval } = x);",
    "with (a) {}", "delete a;", "delete (a);", "function f(a, a) {}", "(a, a) => 1;",
    "\\u0069f (a) {}", "var \\u{64}o;", "x = { \\u0061sync m() {} };",
    "function f(a = 1) { 'use strict'; }",
    "if (a) function f() {}", "label: function f() {}", "if (a) let b = 1;", "while (a) class B {}",
    # redeclarations
    "let a; let a;", "let a; var a;", "var a; let a;", "const a = 1; var a;", "{ let a; var a; }",
    "{ let a; { var a; } }", "function f() {} var f;", "function f() {} function f() {}",
    "{ function f() {} function f() {} }", "class A {} class A {}", "import a from 'a'; let a;",
    "function f(a) { let a; }", "try {} catch (e) { let e; }", "try {} catch ([e]) { var e; }", "try {} catch ([e]) { for (var e of x); }",
    "for (let i;;) { var i; }", "switch (x) { case 1: let a; case 2: let a; }",
    "const a;", "let [a];", "for (const a;;);",
    # exports
    "export { a };", "let a; export { a, a };", "export default 1; export default 2;",
    "export { default };", "export { 'a' };", "let a; export { a as b, a as b };",
    "export var a; export let a;".replace("export let a", "export { a }"),
    "import { 'a' } from 'b';", "export * as 'a\\uD800' from 'b';",
    "{ import a from 'a'; }", "{ export let a; }", "function f() { export default 1; }",
    # control flow
    "return;", "break;", "continue;", "a: { continue a; }", "a: a: ;", "while (1) { break b; }",
    "function f() { a: { } break a; }", "x: while(1) { (() => { break x; })(); }",
    "switch (x) { default: default: }",
    "try {}", "throw\na;",
    # functions and contexts
    "function f() { await 1; }", "function* g() { function h() { yield 1; } }", "x = () => await 1;",
    "async function f(a = await 1) {}", "function* g(a = yield) {}", "async (a = await 1) => a;",
    "(a = await 1) => a;", "async function f() { (a = await 1) => a; }",
    "super();", "super.x;", "function f() { super.x; }", "x = { f: function () { super.x; } };",
    "class A { constructor() { super(); } }", "class A extends B { m() { super(); } }",
    "new.target;", "x = () => new.target;",
    "({ get a(b) {} });", "({ set a() {} });", "({ set a(...b) {} });",
    "function f() { for await (const a of b); }", "async function f() { for await (a in b); }",
    "async function f() { for await (;;); }",
    # classes
    "class A { constructor() {} constructor() {} }", "class A { get constructor() {} }",
    "class A { async constructor() {} }", "class A { *constructor() {} }", "class A { constructor = 1; }",
    "class A { static prototype() {} }", "class A { static prototype = 1; }", "class A { #constructor() {} }",
    "class A { #a; #a; }", "class A { get #a() {} get #a() {} }", "class A { static get #a() {} set #a(v) {} }",
    "class A { m() { this.#b; } }", "this.#a;", "class A { #a; m() { delete this.#a; } }",
    "class A { x = arguments; }", "class A { static { arguments; } }", "class A { static { await; } }",
    "class A { static { return; } }", "class A { x = super(); }", "class A { static { super(); } }",
    "class A extends B { x = super(); }",
    "class { }", "class extends B {}",
    # expressions and patterns
    "a ?? b || c;", "a || b ?? c;", "a && b ?? c;", "-a ** b;", "await a ** b;", "typeof a ** b;",
    "1 = 2;", "a + b = c;", "f() = 1;", "a++ = 1;", "++a++;", "a?.b = 1;", "a?.b++;", "new a?.b();",
    "a?.b`c`;", "(a, b) = c;", "({a}) = b;", "([a]) = b;", "[(a = 1)] = b;", "[...a, b] = c;",
    "[...a,] = b;", "({...a,} = b);", "({...{a}} = b);", "({ a = 1 });", "f({ a = 1 });",
    "x = { __proto__: a, __proto__: b };", "({ __proto__: a, '__proto__': b });",
    "((a)) => 1;", "([a]) => 1;".replace("([a])", "([(a)])"), "(...a, b) => 1;", "(a,) ;", "();",
    "(...a);", "async (...a, b) => 1;", "a\n=> 1;", "async a\n=> 1;", "() => {} ? a : b;",
    "() => {}\n(x)".replace("\n(x)", " + 1"), "x = a => {}.b;", "`${a`;", "`\\unicode`;",
    "for (let a = 1 of b);", "for (var a = 1 in b);", "for (let a, b of c);", "for (async of b);",
    "for (a + b of c);", "for (let of x);", "for (a = 1 of b);",
    "new import('x');", "import(...a);", "import();", "import.foo;",
    "x = { get a() {}, b };".replace(", b", ", b c"), "x = {a b};", "x = [a b];",
    "let {a: 1} = b;", "let [1] = a;", "var {a} ;",
    "function* g() { class A { x = yield; } }", "function* g() { function h(a = yield) {} }",
    "x = /[\\q{abc}]/u;", "x = /\\p{RGI_Emoji}/u;", "x = /(?<a>.)\\k<b>/;",
    "class A { static { var await; } }", "class A { static { function await() {} } }",
    "x = { async get a() {} };", "x = { get *a() {} };", "class A { async get a() {} }",
    "x = a.\\u{31};", "x = 1 ++;".replace("1 ++", "1++"), "x = (a + b)++;", "for (let [a, a] of b);",
    "l: for (;;) { (function () { continue l; }); }", "x = `${a}`.b`${c`;",
    # contextual words and productions that look like others
    "class A { 'constructor'() {} constructor() {} }", "class A { static #constructor; }",
    "class A { get #a() {} static set #a(v) {} }", "a: { a: ; }", "a => {}(b);", "async (x)\n=> x;",
    "class A { #a; m() { return 1 + #a in this; } }", "class A { #a; m() { return (#a) in this; } }",
    "class A { #a; m() { return #a in #a in this; } }", "function f(a = super.x) {}", "new super();",
    "class A extends B { m() { super?.x; } }", "import.meta = 1;", "function f() { new.target = 1; }",
    "this = 1;", "import(a, b);", "import(a,);", "import x from 'y' with { type: 'json' };",
    "import { default } from 'y';", "for (x = a in b;;);", "for (let x of y, z);", "for ({a = 1};;);",
    "for (([a]) of b);", "({...[a]} = b);", "[([a])] = b;", "({a: ({b})} = c);", "({(a)} = b);", "(a = 1) = 2;",
    "({a: 1} = b);", "({a() {}} = b);", "({get a() {}} = b);", "[...a = 1] = b;",
    "class A { a b }", "class A { x = 1 y = 2 }", "({ async get x() {} });", "({ async\n x() {} });",
    "({ *get x() {} });", "1.toString();", "0b12;", "0o8;", "09.5;", "0.5e;", "5_e2;", "'\\x4';", "\\u{1F600};",
    "\\u0061sync function f() {}", "for (x \\u006ff y);", "({ g\\u0065t x() {} });",
    "function f() { new.t\\u0061rget; }", "import.m\\u0065ta;", "import a \\u0061s b from 'c';",
    "import { a } fr\\u006fm 'c';", "function* g() { yield\n* x; }", "function* g() { yield ? 1 : 2; }",
    "class A extends B { constructor() { function f() { super(); } } }", "class A extends B { m = () => super(); }",
    "class A { static { break; } }", "x: while (1) { class A { static { break x; } } }",
    "class A { static { () => arguments; } }", "class A { x = typeof arguments; }", "class eval {}",
    "(function eval() {});", "import eval from 'x';", "import { a as eval } from 'x';", "try {} catch (eval) {}",
    "yield: ;", "await: ;", "x = { await };", "function f() { var f; let f; }", "function f(x) { function g() {} let g; }",
    "for (let x in y) { var x; }", "for (const x of y) { var x; }", "let x, z; export { x as y }; export { z as y };",
    "x = a?.b.c = 1;", "async function f() { for await (x in y); }", "function f(a, ...b,) {}",
    "function f(...a = []) {}", "(a, ...b,) => 1;", "class A { static prototype }", "class A { static 'prototype' = 1 }",
    "class A { static get prototype() {} }", "class A { set constructor(v) {} }", "class A { async *constructor() {} }",
    "x = { set a(b = 1, c) {} };", "x = { get a(...b) {} };", "new.target;",
    # an arrow function is an assignment expression, never an operand
    "x ?? () => 1;", "!() => 1;", "-x => x;", "a + () => 1;", "a || x => x;", "void async () => 1;", "await x => x;",
    "typeof async x => x;", "a ?? async () => 1;", "x = a + b => c;", "a ** () => 1;", "a in x => 1;",
    # static blocks check redeclarations like any other body
    "class C { static { { let b; var b; } } }", "class C { static { let a; { var a; } } }",
    "class C { static { try {} catch ([b]) { var b; } } }", "class C { static { function f() {} let f; } }",
    "/(?<\U0001F600>a)/;", "/[\U0001F600-\U0001F601]/;", "/[}-\U0001F600-p]/;", "/[\\uD83D\\uDE00-\\uD83D\\uDE01]/;",
]


@pytest.mark.parametrize("source", VALID)
def test_valid_module_programs_are_accepted(source):
    assert analyze(source)[0] is True, source


@pytest.mark.parametrize("source", INVALID)
def test_invalid_module_programs_are_rejected(source):
    assert analyze(source) == (False, [], [], []), source


# Class sets of the `v` flag: operands, one kind of operator per level, ranges
# only in unions, and no negated class that may match strings.
VALID_CLASS_SETS = [
    r"[\p{RGI_Emoji}--\q{x}]", r"[^\q{a}]", r"[^\q{a|b}]", r"[^\p{RGI_Emoji}&&a]", r"[[a-z]--[aeiou]]", r"[\q{}]",
    r"[a-z]", r"[]", r"[^]", r"[a-zA-Z0-9]", r"[[a]&&[b]&&[c]]", r"[a--b--c]", r"[\p{L}--\p{N}]",
    r"[\q{abc|d}a-z]", r"[\-\&\!]", r"[a\-z]", r"[\b]", r"[^[\p{RGI_Emoji}&&\q{a}]]", r"[\u{1F600}-\u{1F64F}]",
    "[\U0001F600-\U0001F601]", r"[\uD83D\uDE00]", r"[[[[a]]]]", r"[\p{Basic_Emoji}]", r"[a&b]", r"[a!b]",
    r"[^x&&[aeiou]]",
]
INVALID_CLASS_SETS = [
    r"[^\p{RGI_Emoji}]", r"[^\q{ab}]", r"[^\q{}]", r"[^[\p{RGI_Emoji}]]", r"[[^\p{RGI_Emoji}]]",
    r"[^[\q{ab}--\q{ab}]]", r"[a-z&&b]", r"[a&&b--c]", r"[a--b&&c]", r"[\d\w--\s]", r"[&&a]", r"[--a]", r"[a&&]",
    r"[a--]", r"[z-a]", r"[a&&&b]", r"[a&&b c]", r"[ab&&c]", r"[a&&b-c]", r"[a-]", r"[-a]", r"[(]", r"[a|b]", r"[{]",
    r"[a-\d]", r"[\d-a]", r"[a-\q{b}]", r"[a-[b]]", r"[\q{(}]", r"[\q{a]", r"[\q{a\d}]", r"[a!!b]", r"[[a]", r"[a]]",
    r"[\P{RGI_Emoji}]", r"[\c]",
]


@pytest.mark.parametrize("pattern", VALID_CLASS_SETS)
def test_valid_class_sets(pattern):
    assert analyze(f"/{pattern}/v;")[0] is True, pattern


@pytest.mark.parametrize("pattern", INVALID_CLASS_SETS)
def test_invalid_class_sets(pattern):
    assert analyze(f"/{pattern}/v;") == (False, [], [], []), pattern
