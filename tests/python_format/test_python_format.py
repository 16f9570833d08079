"""The Python expression formatter, pinned byte for byte to `ruff format`.

The golden table shows each construct at a fitting and a too-narrow width; the
known differences are the only places where we write something else than the
reference (each with its reason); the corpus properties hold for every input;
the differential run compares us with the reference itself when it is installed.
"""
import ast
import io
import json
import pathlib
import random
import re
import sys
import tokenize
import warnings

import pytest
from hypothesis import given, settings, strategies as st

import gen_third_party
import ruff_oracle
import velmo_core._rust as rust
from corpus import stdlib_expressions

HERE = pathlib.Path(__file__).resolve().parent
WIDTHS = (0, 20, 60, 94)

GOLDEN = [  # (construct, expression, width, the reference's output)
    ('atoms', '0XFF + 0o17 + 0B1 + 1E5 + 1.5J + .5 + 5. + 1e+10', 94,
     'x((0xFF + 0o17 + 0b1 + 1e5 + 1.5j + 0.5 + 5.0 + 1e10))\n'),
    ('atoms', 'None, True, False, ..., name', 94,
     'x((None, True, False, ..., name))\n'),
    ('numeric attribute', '1 .real + 1.5.imag + 0x1.real', 94,
     'x(((1).real + (1.5).imag + 0x1.real))\n'),
    ('call', 'func(alpha, beta, *args, key=value, **kwargs)', 94,
     'x((func(alpha, beta, *args, key=value, **kwargs)))\n'),
    ('call', 'func(alpha, beta, *args, key=value, **kwargs)', 30,
     'x(\n  (\n    func(\n      alpha,\n      beta,\n      *args,\n      key=value,\n      **kwargs,\n    )\n  )\n)\n'),
    ('call', 'func(alpha_beta_gamma, delta)', 30,
     'x(\n  (\n    func(\n      alpha_beta_gamma, delta\n    )\n  )\n)\n'),
    ('call magic comma', 'func(a,)', 94,
     'x(\n  (\n    func(\n      a,\n    )\n  )\n)\n'),
    ('call generator argument', 'sum(x * x for x in values if x)', 20,
     'x(\n  (\n    sum(\n      x * x\n      for x in values\n      if x\n    )\n  )\n)\n'),
    ('call chain', 'session.query(User).filter(User.active).order_by(User.name).all()', 40,
     'x(\n  (\n    session.query(User)\n    .filter(User.active)\n    .order_by(User.name)\n    .all()\n  )\n)\n'),
    ('call chain', 'obj.method(argument).attribute.other(value)', 20,
     'x(\n  (\n    obj.method(\n      argument\n    ).attribute.other(\n      value\n    )\n  )\n)\n'),
    ('subscript', 'table[row_index][column_index]', 20,
     'x(\n  (\n    table[row_index][\n      column_index\n    ]\n  )\n)\n'),
    ('slices', 'a[1:2], a[lower + offset : upper], a[::2], a[:-1], a[f(x) :], a[x, y:z]', 94,
     'x((a[1:2], a[lower + offset : upper], a[::2], a[:-1], a[f(x) :], a[x, y:z]))\n'),
    ('subscript tuple', 'mapping[first_key, second_key]', 20,
     'x(\n  (\n    mapping[\n      first_key,\n      second_key,\n    ]\n  )\n)\n'),
    ('collections', "[1, 2, 3], (1,), (), {1, 2}, {'a': 1, **rest}", 94,
     "x(([1, 2, 3], (1,), (), {1, 2}, {'a': 1, **rest}))\n"),
    ('list', '[first_element, second_element, third_element]', 30,
     'x(\n  (\n    [\n      first_element,\n      second_element,\n      third_element,\n    ]\n  )\n)\n'),
    ('dict', "{'key': value_one, 'other': value_two + value_three}", 30,
     "x(\n  (\n    {\n      'key': value_one,\n      'other': value_two\n      + value_three,\n    }\n  )\n)\n"),
    ('tuple', '(only_element_of_a_long_tuple,)', 20,
     'x(\n  (\n    (\n      only_element_of_a_long_tuple,\n    )\n  )\n)\n'),
    ('comprehension', '[x for x in range(10) if x % 2]', 94,
     'x(([x for x in range(10) if x % 2]))\n'),
    ('comprehension', '{key: value for key, value in items.items() if key}', 30,
     'x(\n  (\n    {\n      key: value\n      for key, value in items.items()\n      if key\n    }\n  )\n)\n'),
    ('comprehension', '(line async for line in stream)', 20,
     'x(\n  (\n    line\n    async for line in stream\n  )\n)\n'),
    ('lambda', 'lambda a, /, b=1, *args, c, d=2, **kw: a + b', 94,
     'x((lambda a, /, b=1, *args, c, d=2, **kw: a + b))\n'),
    ('lambda', 'lambda item: item.priority + item.weight', 30,
     'x(\n  (\n    lambda item: (\n      item.priority\n      + item.weight\n    )\n  )\n)\n'),
    ('lambda', 'lambda item: compute(item.priority, item.weight)', 34,
     'x(\n  (\n    lambda item: compute(\n      item.priority, item.weight\n    )\n  )\n)\n'),
    ('conditional', 'value if condition else other if second else fallback', 30,
     'x(\n  (\n    value\n    if condition\n    else other\n    if second\n    else fallback\n  )\n)\n'),
    ('boolean', 'first and second or third and not fourth', 20,
     'x(\n  (\n    first\n    and second\n    or third\n    and not fourth\n  )\n)\n'),
    ('comparison', 'lower <= value < upper and key not in seen and item is not None', 30,
     'x(\n  (\n    lower <= value < upper\n    and key not in seen\n    and item is not None\n  )\n)\n'),
    ('binary', 'alpha * beta + gamma * delta - epsilon // zeta', 30,
     'x(\n  (\n    alpha * beta\n    + gamma * delta\n    - epsilon // zeta\n  )\n)\n'),
    ('power', 'x**2 + y ** f(z) + (-a) ** -b + 2**-1', 94,
     'x((x**2 + y ** f(z) + (-a) ** -b + 2**-1))\n'),
    ('power', 'base**exponent + other', 10,
     'x(\n  (\n    base\n    ** exponent\n    + other\n  )\n)\n'),
    ('unary', 'not -x + ~y - +z', 94,
     'x((not -x + ~y - +z))\n'),
    ('walrus', '(chunk := stream.read(size))', 94,
     'x((chunk := stream.read(size)))\n'),
    ('walrus', '[match := pattern.search(line), match]', 20,
     'x(\n  (\n    [\n      match\n      := pattern.search(\n        line\n      ),\n      match,\n    ]\n  )\n)\n'),
    ('starred', '[*head, *tail], {**left, **right}', 94,
     'x(([*head, *tail], {**left, **right}))\n'),
    ('await', 'await asyncio.gather(first_task, second_task)', 30,
     'x(\n  (\n    await asyncio.gather(\n      first_task, second_task\n    )\n  )\n)\n'),
    ('strings', '\'single\' + "double" + r\'raw\' + b\'bytes\' + f\'{x!r:>10}\' + rb\'\\d\'', 94,
     'x((\'single\' + "double" + r\'raw\' + b\'bytes\' + f\'{x!r:>10}\' + rb\'\\d\'))\n'),
    ('implicit concatenation', "'first part of the text ' 'second part of the text'", 30,
     "x(\n  (\n    'first part of the text '\n    'second part of the text'\n  )\n)\n"),
    ('implicit concatenation operator', "'first part %s ' 'second part %s' % (one, two)", 40,
     "x(\n  (\n    'first part %s '\n    'second part %s' % (one, two)\n  )\n)\n"),
    ('multi-line string argument', 'func("""first\nsecond""")', 94,
     'x(\n  (\n    func("""first\nsecond""")\n  )\n)\n'),
    ('redundant parentheses', '((a)) + (((b, c)))', 94,
     'x(((a) + ((b, c))))\n'),
]


@pytest.mark.parametrize("label,text,width,expected", GOLDEN, ids=[f"{g[0]}-{g[2]}" for g in GOLDEN])
def test_golden_construct(formatter, label, text, width, expected):
    assert formatter.format(text, width) == expected
    assert formatter.check(text, width) is None


# Classes once laid out otherwise than the reference, each beside the
# reference's own output (written with "\n"; every line break style is run).
MENDED = [  # (class, expression, width, the reference's output)
    ('unary power', '-x**2', 94,
     'x((-(x**2)))\n'),
    ('unary power', 'not a**b', 94,
     'x((not (a**b)))\n'),
    ('unary power', '~x**2', 94,
     'x((~(x**2)))\n'),
    ('unary power', '+2**3**4', 94,
     'x((+(2**3**4)))\n'),
    ('unary power', 'F(-2**100, 3)', 94,
     'x((F(-(2**100), 3)))\n'),
    ('unary power', 'F(-2**100, 3)', 0,
     'x(\n  (\n    F(\n      -(\n        2\n        ** 100\n      ),\n      3,\n    )\n  )\n)\n'),
    ('unary power', '-f(x)**2 + -(y)**z', 94,
     'x((-(f(x) ** 2) + -((y) ** z)))\n'),
    ('unary power', 'not very_long_name_alpha**very_long_name_beta', 20,
     'x(\n  (\n    not (\n      very_long_name_alpha\n      ** very_long_name_beta\n    )\n  )\n)\n'),
    ('unary power', 'a**-b**c', 0,
     'x(\n  (\n    a\n    ** -(\n      b\n      ** c\n    )\n  )\n)\n'),
    ('power chain', 'a**b**c + x**2**f(y)', 94,
     'x((a**b**c + x**2 ** f(y)))\n'),
    ('comment bytes', '[a,  ##double\n b]', 94,
     'x(\n  (\n    [\n      a,  ##double\n      b,\n    ]\n  )\n)\n'),
    ('comment bytes', "[a,  #'quoted\n b]", 94,
     "x(\n  (\n    [\n      a,  #'quoted\n      b,\n    ]\n  )\n)\n"),
    ('comment bytes', '[a,  #!bang\n b]', 94,
     'x(\n  (\n    [\n      a,  #!bang\n      b,\n    ]\n  )\n)\n'),
    ('comment bytes', '[a,  #:colon\n b]', 94,
     'x(\n  (\n    [\n      a,  #:colon\n      b,\n    ]\n  )\n)\n'),
    ('comment bytes', '[a,  #plain\n b]', 94,
     'x(\n  (\n    [\n      a,  # plain\n      b,\n    ]\n  )\n)\n'),
    ('comment bytes', '[a,  #\tx\n b]', 94,
     'x(\n  (\n    [\n      a,  # \tx\n      b,\n    ]\n  )\n)\n'),
    ('comment bytes', '[a,  #\xa0nbsp\n b]', 94,
     'x(\n  (\n    [\n      a,  # nbsp\n      b,\n    ]\n  )\n)\n'),
    ('comment bytes', '[a,  #\xa0type: int\n b]', 94,
     'x(\n  (\n    [\n      a,  # \xa0type: int\n      b,\n    ]\n  )\n)\n'),
    ('comment bytes', '[a,  #\xa0\xa0two\n b]', 94,
     'x(\n  (\n    [\n      a,  # \xa0two\n      b,\n    ]\n  )\n)\n'),
    ('comment bytes', '[a,  #trailing \u3000\t\n b]', 94,
     'x(\n  (\n    [\n      a,  # trailing\n      b,\n    ]\n  )\n)\n'),
    ('comment bytes', '[a,  #\xa0\n b]', 94,
     'x(\n  (\n    [\n      a,  #\n      b,\n    ]\n  )\n)\n'),
    ('comment bytes', "f(a)  #'quoted", 0,
     "x(\n  (\n    f(\n      a\n    )  #'quoted\n  )\n)\n"),
    ('named expression', '(new_edges := [alpha_one, beta_two, gamma_three, delta_four])', 34,
     'x(\n  (\n    new_edges := [\n      alpha_one,\n      beta_two,\n      gamma_three,\n      delta_four,\n    ]\n  )\n)\n'),
    ('named expression', '(new_edges := [alpha_one, beta_two, gamma_three, delta_four])', 0,
     'x(\n  (\n    new_edges\n    := [\n      alpha_one,\n      beta_two,\n      gamma_three,\n      delta_four,\n    ]\n  )\n)\n'),
    ('named expression', '(chunk := stream.read(size_of_the_chunk_to_read_now))', 34,
     'x(\n  (\n    chunk := stream.read(\n      size_of_the_chunk_to_read_now\n    )\n  )\n)\n'),
    ('named expression', '(chunk := stream.read(size_of_the_chunk_to_read_now))', 20,
     'x(\n  (\n    chunk\n    := stream.read(\n      size_of_the_chunk_to_read_now\n    )\n  )\n)\n'),
    ('named expression', '(value := first_operand + second_operand + third_operand)', 34,
     'x(\n  (\n    value := first_operand\n    + second_operand\n    + third_operand\n  )\n)\n'),
    ('named expression', 'f(n := len(some_list_of_things_here), other_arg)', 20,
     'x(\n  (\n    f(\n      n := len(\n        some_list_of_things_here\n      ),\n      other_arg,\n    )\n  )\n)\n'),
    ('comment opening a group', '(\n# note\na + b)**c', 94,
     'x(\n  (\n    (\n      # note\n      a + b\n    )\n    ** c\n  )\n)\n'),
    ('comment opening a group', '(\n# note\nalpha_long_name + beta_long_name + gamma_long_name)**c', 20,
     'x(\n  (\n    (\n      # note\n      alpha_long_name\n      + beta_long_name\n      + gamma_long_name\n    )\n    ** c\n  )\n)\n'),
    ('comment opening a group', 'x + (\n# note\na + b)', 94,
     'x(\n  (\n    x\n    + (\n      # note\n      a + b\n    )\n  )\n)\n'),
    ('comment opening a group', '(\n# note\na + b)', 94,
     'x(\n  (\n    # note\n    a + b\n  )\n)\n'),
    ('comment opening a group', '(\n# note\na + b)', 0,
     'x(\n  (\n    # note\n    a\n    + b\n  )\n)\n'),
    ('comment before an operand', 'a and (\nb or\n# note\nc\n)', 94,
     'x(\n  (\n    a\n    and (\n      b\n      or\n      # note\n      c\n    )\n  )\n)\n'),
    ('comment before an operand', '(a +\n# note\nb)', 94,
     'x(\n  (\n    a\n    +\n    # note\n    b\n  )\n)\n'),
    ('comment before an operand', '(a not in\n# note\nb)', 94,
     'x(\n  (\n    a\n    not in\n    # note\n    b\n  )\n)\n'),
    ('comment before an operand', '(a ** \n# note\nb)', 94,
     'x(\n  (\n    a\n    **\n    # note\n    b\n  )\n)\n'),
    ('comment before an operand', '[x for x in y if\n# note\nz]', 94,
     'x(\n  (\n    [\n      x\n      for x in y\n      if\n      # note\n      z\n    ]\n  )\n)\n'),
    ('comment before an operand', '{a:\n# note\nb}', 20,
     'x(\n  (\n    {\n      a:\n      # note\n      b\n    }\n  )\n)\n'),
    ('comment before an operand', '(a := \n# note\nb)', 0,
     'x(\n  (\n    a\n    :=\n    # note\n    b\n  )\n)\n'),
    ('joined strings over lines', "f(r'aaa '\n  r'bbb')", 94,
     "x(\n  (\n    f(\n      r'aaa '\n      r'bbb'\n    )\n  )\n)\n"),
    ('joined strings over lines', "f(r'aaa '\n  r'bbb')", 0,
     "x(\n  (\n    f(\n      r'aaa '\n      r'bbb'\n    )\n  )\n)\n"),
    ('joined strings over lines', "[r'aaa '\n r'bbb', c]", 94,
     "x(\n  (\n    [\n      r'aaa '\n      r'bbb',\n      c,\n    ]\n  )\n)\n"),
    ('joined strings over lines', "f(r'a' 'b'\n 'c')", 94,
     "x(\n  (\n    f(\n      r'a'\n      'b'\n      'c'\n    )\n  )\n)\n"),
    ('joined strings over lines', "r'aaa ' % (r'bbb'\n r'ccc')", 94,
     "x(\n  (\n    r'aaa '\n    % (\n      r'bbb'\n      r'ccc'\n    )\n  )\n)\n"),
    ('joined strings over lines', "f('''a'''\n 'b')", 94,
     "x(\n  (\n    f(\n      '''a'''\n      'b'\n    )\n  )\n)\n"),
    ('joined strings over lines', "f(r'aaa ' r'bbb')", 94,
     "x((f(r'aaa ' r'bbb')))\n"),
    ('comment after a colon', 'Value(python_str[1:  #: colon\n-1])', 94,
     'x(\n  (\n    Value(\n      python_str[\n        1:  #: colon\n        -1\n      ]\n    )\n  )\n)\n'),
    ('comment after a colon', "shortened[:  # type: ignore\nbudget] + '...'", 20,
     "x(\n  (\n    shortened[\n      :  # type: ignore\n      budget\n    ]\n    + '...'\n  )\n)\n"),
    ('comment after a colon', "{'path':  # type: ignore\nbase, 'fname': filename}", 94,
     "x(\n  (\n    {\n      'path':  # type: ignore\n      base,\n      'fname': filename,\n    }\n  )\n)\n"),
    ('comment after a colon', '(cached_hash :=  #note\nself._hash_cache) is not None', 0,
     'x(\n  (\n    (\n      cached_hash\n      :=  # note\n      self._hash_cache\n    )\n    is not None\n  )\n)\n'),
    ('comment after a dot', 'isinstance(item, FTL.  # a longer remark\nBaseNode)', 94,
     'x(\n  (\n    isinstance(\n      item,\n      FTL.  # a longer remark\n      BaseNode,\n    )\n  )\n)\n'),
    ('comment after a dot', "skip_token(self.\n# a longer remark\ntokens, 'symbol', ',')", 56,
     "x(\n  (\n    skip_token(\n      self.\n      # a longer remark\n      tokens,\n      'symbol',\n      ',',\n    )\n  )\n)\n"),
    ('comment opening arguments', "not hasattr(\n# a longer remark\nself, 'function')", 94,
     "x(\n  (\n    not hasattr(\n      # a longer remark\n      self,\n      'function',\n    )\n  )\n)\n"),
    ('comment opening arguments', "Union[\n#: colon\n'Comment', None]", 44,
     "x(\n  (\n    Union[\n      #: colon\n      'Comment', None\n    ]\n  )\n)\n"),
    ('comment after a colon', 'chunks.append(css[start_pos:\n##double\npos])', 94,
     'x(\n  (\n    chunks.append(\n      css[\n        start_pos:\n        ##double\n        pos\n      ]\n    )\n  )\n)\n'),
    ('comment after a colon', "index_url + '/'[:\n# note\nnot index_url.endswith('/')]", 94,
     "x(\n  (\n    index_url\n    + '/'[\n      : \n      # note\n      not index_url.endswith('/')\n    ]\n  )\n)\n"),
    ('comment after a colon', 'a[x+1:\n# note\ny]', 0,
     'x(\n  (\n    a[\n      x\n      + 1 : \n      # note\n      y\n    ]\n  )\n)\n'),
    # A comment after a comprehension's last clause, at the end of its line or
    # on lines of its own, puts each clause on a line of its own; own-line
    # comments after "for" or before "in" stand on lines of their own.
    ('comprehension end comment', '[a for b in c  # note\n]', 94,
     'x(\n  (\n    [\n      a\n      for b in c  # note\n    ]\n  )\n)\n'),
    ('comprehension end comment', '[a for b in c  # note\n]', 0,
     'x(\n  (\n    [\n      a\n      for b in c  # note\n    ]\n  )\n)\n'),
    ('comprehension end comment', 'f(c for c in s if t(c)  # type: ignore\n)', 94,
     'x(\n  (\n    f(\n      c\n      for c in s\n      if t(c)  # type: ignore\n    )\n  )\n)\n'),
    ('comprehension end comment', 'f(c for c in s if t(c)  # type: ignore\n)', 0,
     'x(\n  (\n    f(\n      c\n      for c in s\n      if t(\n        c\n      )  # type: ignore\n    )\n  )\n)\n'),
    ('comprehension end comment', '{a: b for b in c\n# note\n}', 94,
     'x(\n  (\n    {\n      a: b\n      for b in c\n      # note\n    }\n  )\n)\n'),
    ('comprehension end comment', 'x + [a for b in [c]  # note\n]', 94,
     'x(\n  (\n    x\n    + [\n      a\n      for b in [c]  # note\n    ]\n  )\n)\n'),
    ('comprehension end comment', 'x + [a for b in [c]  # note\n]', 0,
     'x(\n  (\n    x\n    + [\n      a\n      for b in [\n        c\n      ]  # note\n    ]\n  )\n)\n'),
    ('comment inside a comprehension clause', '[a for\n# note\nb, c in d]', 94,
     'x(\n  (\n    [\n      a\n      for\n      # note\n      b, c in d\n    ]\n  )\n)\n'),
    ('comment inside a comprehension clause', '[a for b\n# note\nin c if d]', 94,
     'x(\n  (\n    [\n      a\n      for b\n      # note\n      in c\n      if d\n    ]\n  )\n)\n'),
    ('comment inside a comprehension clause', '[a for b\n# note\nin c if d]', 0,
     'x(\n  (\n    [\n      a\n      for b\n      # note\n      in c\n      if d\n    ]\n  )\n)\n'),
    # A tool directive at a line's end ("# noqa" in any letter case, "# type:",
    # "# ruff:", ...) reserves no width; after other text ("# x # noqa") only
    # that text's width.
    ('pragma comment', "f(\nred('undocumented')  # NOQA\n+ g\n)", 26,
     "x(\n  (\n    f(\n      red('undocumented')  # NOQA\n      + g\n    )\n  )\n)\n"),
    ('pragma comment', "f(\nred('undocumented')  # NOQA\n+ g\n)", 10,
     "x(\n  (\n    f(\n      red(\n        'undocumented'\n      )  # NOQA\n      + g\n    )\n  )\n)\n"),
    ('pragma comment', "f(\nred('undocumented')  # fmt: skip\n+ g\n)", 26,
     "x(\n  (\n    f(\n      red(\n        'undocumented'\n      )  # fmt: skip\n      + g\n    )\n  )\n)\n"),
    ('pragma comment', '[aaaa, bbbb]  # ruff: noqa', 16,
     'x(\n  (\n    [aaaa, bbbb]  # ruff: noqa\n  )\n)\n'),
    ('pragma comment', '[aaaa, bbbb]  # ruff: noqa', 4,
     'x(\n  (\n    [\n      aaaa,\n      bbbb,\n    ]  # ruff: noqa\n  )\n)\n'),
    ('pragma comment', '[aaaa, bbbb]  # flake8: noqa', 16,
     'x(\n  (\n    [aaaa, bbbb]  # flake8: noqa\n  )\n)\n'),
    ('pragma comment', '[aaaa, bbbb]  #\tnosec', 16,
     'x(\n  (\n    [aaaa, bbbb]  # \tnosec\n  )\n)\n'),
    ('pragma comment', '[aaaa, bbbb]  # RUFF: noqa', 16,
     'x(\n  (\n    [\n      aaaa,\n      bbbb,\n    ]  # RUFF: noqa\n  )\n)\n'),
    ('pragma comment', 'aaaa + bbbb  # x # noqa', 18,
     'x(\n  (\n    aaaa + bbbb  # x # noqa\n  )\n)\n'),
    ('pragma comment', 'aaaa + bbbb  # x # noqa', 16,
     'x(\n  (\n    aaaa\n    + bbbb  # x # noqa\n  )\n)\n'),
    ('pragma comment', 'aaaa + bbbb  ## noqa', 16,
     'x(\n  (\n    aaaa + bbbb  ## noqa\n  )\n)\n'),
    ('pragma comment', 'aaaa + bbbb  ## noqa', 14,
     'x(\n  (\n    aaaa\n    + bbbb  ## noqa\n  )\n)\n'),
    # A sole triple-quoted string over lines hugs the call's parentheses only
    # where it was written on the line of the opening one, without a magic comma.
    ('sole multi-line string argument', 'g(\n"""abc\ndef""")', 94,
     'x(\n  (\n    g(\n      """abc\ndef"""\n    )\n  )\n)\n'),
    ('sole multi-line string argument', 'g(\n"""abc\ndef""")', 0,
     'x(\n  (\n    g(\n      """abc\ndef"""\n    )\n  )\n)\n'),
    ('sole multi-line string argument', 'g("""abc\ndef""")', 0,
     'x(\n  (\n    g("""abc\ndef""")\n  )\n)\n'),
    ('sole multi-line string argument', 'g(f"""abc\n{x}def""")', 94,
     'x(\n  (\n    g(f"""abc\n{x}def""")\n  )\n)\n'),
    ('sole multi-line string argument', 'g(\nf"""abc\n{x}def""")', 94,
     'x(\n  (\n    g(\n      f"""abc\n{x}def"""\n    )\n  )\n)\n'),
    ('sole multi-line string argument', 'g("""abc\ndef""",)', 94,
     'x(\n  (\n    g(\n      """abc\ndef""",\n    )\n  )\n)\n'),
    ('sole multi-line string argument', 'g("abc\\\ndef")', 94,
     'x(\n  (\n    g(\n      "abc\\\ndef"\n    )\n  )\n)\n'),
    ('sole multi-line string argument', "a.b(\n'''x\ny''').c(d)", 20,
     "x(\n  (\n    a.b(\n      '''x\ny'''\n    ).c(d)\n  )\n)\n"),
    ('sole multi-line string argument', "a.b(\n'''x\ny''').c(d)", 94,
     "x(\n  (\n    a.b(\n      '''x\ny'''\n    ).c(d)\n  )\n)\n"),
    # Implicitly joined strings among the operands of a chain of operators or
    # comparisons split first: their parts break with the whole chain, the
    # operands between two strings form groups of their own (inside boolean
    # operators a string is an operand like any other).
    ('joined strings in a chain', '(a + "b"\n# c\n"d")', 92,
     'x(\n  (\n    a + "b"\n    # c\n    "d"\n  )\n)\n'),
    ('joined strings in a chain', '(a + "b"\n# c\n"d")', 0,
     'x(\n  (\n    a\n    + "b"\n    # c\n    "d"\n  )\n)\n'),
    ('joined strings in a chain', 'f("aaaaaaaaaaaaaaaaaa" + bbbbbbbbbbbb + "cccccccccccccccccc" "dddddddddddddd" + eeeeeeeeeeeeee)', 92,
     'x(\n  (\n    f(\n      "aaaaaaaaaaaaaaaaaa" + bbbbbbbbbbbb + "cccccccccccccccccc"\n      "dddddddddddddd" + eeeeeeeeeeeeee\n    )\n  )\n)\n'),
    ('joined strings in a chain', 'f("aaaaaaaaaaaaaaaaaa" + bbbbbbbbbbbb + "cccccccccccccccccc" "dddddddddddddd" + eeeeeeeeeeeeee)', 40,
     'x(\n  (\n    f(\n      "aaaaaaaaaaaaaaaaaa"\n      + bbbbbbbbbbbb\n      + "cccccccccccccccccc"\n      "dddddddddddddd" + eeeeeeeeeeeeee\n    )\n  )\n)\n'),
    ('joined strings in a chain', 'f(r"aaaa" r"bbbb" + r"cccc" r"dddd")', 92,
     'x((f(r"aaaa" r"bbbb" + r"cccc" r"dddd")))\n'),
    ('joined strings in a chain', 'f(r"aaaa" r"bbbb" + r"cccc" r"dddd")', 20,
     'x(\n  (\n    f(\n      r"aaaa"\n      r"bbbb"\n      + r"cccc"\n      r"dddd"\n    )\n  )\n)\n'),
    ('joined strings in a chain', 'f(aaaaaaaaaa + bbbbbbbbbb * cccccccccc * r"dddd" r"eeee")', 40,
     'x(\n  (\n    f(\n      aaaaaaaaaa\n      + bbbbbbbbbb * cccccccccc\n      * r"dddd"\n      r"eeee"\n    )\n  )\n)\n'),
    ('joined strings in a chain', 'f(aaaaaaaaaa == bbbbbbbbbb + "cccccccccc" "dddddddddd" + eeeeeeeeee)', 30,
     'x(\n  (\n    f(\n      aaaaaaaaaa\n      == bbbbbbbbbb\n      + "cccccccccc"\n      "dddddddddd" + eeeeeeeeee\n    )\n  )\n)\n'),
    ('joined strings in a chain', 'f(r"bbbb" r"cccc" * dddddddddd + eeeeeeeeee * ffffffffff)', 40,
     'x(\n  (\n    f(\n      r"bbbb"\n      r"cccc"\n      * dddddddddd\n      + eeeeeeeeee * ffffffffff\n    )\n  )\n)\n'),
    ('joined strings in a chain', 'f(not aaaaaaaa + r"bbbbbbbbbb" r"cccc" + dddddddd)', 30,
     'x(\n  (\n    f(\n      not aaaaaaaa\n      + r"bbbbbbbbbb"\n      r"cccc" + dddddddd\n    )\n  )\n)\n'),
    ('joined strings in a chain', 'f(xxxxxxxx and r"aaaaaaaa" r"bbbb" + cccc)', 30,
     'x(\n  (\n    f(\n      xxxxxxxx\n      and r"aaaaaaaa" r"bbbb"\n      + cccc\n    )\n  )\n)\n'),
    ('joined strings in a chain', 'f(aaaa + r"bbbb"\n r"cccc" + dddd)', 92,
     'x(\n  (\n    f(\n      aaaa + r"bbbb"\n      r"cccc" + dddd\n    )\n  )\n)\n'),
    ('joined strings in a chain', '(r"x" "z" +  # note\n# own\n"y")', 92,
     'x(\n  (\n    r"x"\n    "z" +  # note\n    # own\n    "y"\n  )\n)\n'),
    ('joined strings in a chain', '(r"x" "z" +  # note\n# own\n"y")', 0,
     'x(\n  (\n    r"x"\n    "z" +  # note\n    # own\n    "y"\n  )\n)\n'),
    ('joined strings in a chain', '(aaaa + "x" "y"  # t\n* bbbb)', 92,
     'x(\n  (\n    aaaa + "x"\n    "y"  # t\n     * bbbb\n  )\n)\n'),
    ('joined strings in a chain', '(aaaa + "x" "y"\n# p\n* bbbb + "u" "v")', 0,
     'x(\n  (\n    aaaa\n    + "x"\n    "y"\n    # p\n    * bbbb\n    + "u"\n    "v"\n  )\n)\n'),
    ('joined strings in a chain', '(c\n|  # q\n# o\n"wwwwwwwwwwwwwwwwwwww"  # e\n"xxxxxxxxxxxx")', 92,
     'x(\n  (\n    c\n    |  # q\n    # o\n    "wwwwwwwwwwwwwwwwwwww"  # e\n    "xxxxxxxxxxxx"\n  )\n)\n'),
    # A comment after an operator ends its line; the operand starts the next.
    ('comment after an operator', '(aaaa\n+  # q\nbbbb)', 92,
     'x(\n  (\n    aaaa\n    +  # q\n    bbbb\n  )\n)\n'),
    ('comment after an operator', '(aaaa\n**  # q\nbbbb)', 0,
     'x(\n  (\n    aaaa\n    **  # q\n    bbbb\n  )\n)\n'),
    ('comment after an operator', 'f(a\n|  # q\nb * c)', 92,
     'x(\n  (\n    f(\n      a\n      |  # q\n      b * c\n    )\n  )\n)\n'),
    # Own-line comments before '.attr' stand on lines of their own, the dot
    # and the rest of the chain after them.
    ('comment before a dot', '(a\n# c\n.b)', 92,
     'x(\n  (\n    a\n    # c\n    .b\n  )\n)\n'),
    ('comment before a dot', '(a\n# c\n.b)', 0,
     'x(\n  (\n    a\n    # c\n    .b\n  )\n)\n'),
    ('comment before a dot', '(a.b(c)\n# c\n.d(e).f(g))', 92,
     'x(\n  (\n    a.b(c)\n    # c\n    .d(e)\n    .f(g)\n  )\n)\n'),
    ('comment before a dot', '(a.b(c)\n# c\n.d(e).f(g))', 0,
     'x(\n  (\n    a.b(\n      c\n    )\n    # c\n    .d(\n      e\n    )\n    .f(\n      g\n    )\n  )\n)\n'),
    ('comment before a dot', '(a().x()\n# c\n.b())', 92,
     'x(\n  (\n    a()\n    .x()\n    # c\n    .b()\n  )\n)\n'),
    ('comment before a dot', 'f(a\n# c\n.b, c)', 92,
     'x(\n  (\n    f(\n      a\n      # c\n      .b,\n      c,\n    )\n  )\n)\n'),
    ('comment before a dot', '(a  # x\n# c\n# d\n.b[1])', 92,
     'x(\n  (\n    a  # x\n    # c\n    # d\n    .b[1]\n  )\n)\n'),
    ('comment before a dot', '(x + a\n# c\n.b)', 0,
     'x(\n  (\n    x\n    + a\n    # c\n    .b\n  )\n)\n'),
    # A parenthesized head is a link of a call chain: a chain that breaks
    # puts each member after it on a line of its own.
    ('parenthesized chain head', '(x).round().astype(int)', 94,
     'x(((x).round().astype(int)))\n'),
    ('parenthesized chain head', '(x).round().astype(int)', 10,
     'x(\n  (\n    (x)\n    .round()\n    .astype(\n      int\n    )\n  )\n)\n'),
    ('parenthesized chain head', '(a + b).sub[0].attr', 94,
     'x(((a + b).sub[0].attr))\n'),
    ('parenthesized chain head', '(a + b).sub[0].attr', 10,
     'x(\n  (\n    (a + b)\n    .sub[0]\n    .attr\n  )\n)\n'),
    ('parenthesized chain head', '(x if c else y).b(z).d', 0,
     'x(\n  (\n    (\n      x\n      if c\n      else y\n    )\n    .b(\n      z\n    )\n    .d\n  )\n)\n'),
    ('parenthesized chain head', '(-n).to_bytes(2).hex()', 0,
     'x(\n  (\n    (\n      -n\n    )\n    .to_bytes(\n      2\n    )\n    .hex()\n  )\n)\n'),
    ('parenthesized chain head', 'font._set_transform((0x10000 * np.array([[cos, -sin], [sin, cos]]) @ '
     '[[extend, extend * slant], [0, 1]]).round().astype(int), [extend, extend])', 92,
     'x(\n  (\n    font._set_transform(\n      (0x10000 * np.array([[cos, -sin], [sin, cos]]) @ '
     '[[extend, extend * slant], [0, 1]])\n      .round()\n      .astype(int),\n      [extend, extend],\n    )\n  )\n)\n'),
    ('parenthesized chain head', '((a + b)\n# TODO\n.attr\n# keep this\n.all()\n.attr\n.group_by(key, other_key))', 94,
     'x(\n  (\n    (a + b)\n    # TODO\n    .attr\n    # keep this\n    .all()\n    .attr.group_by(key, other_key)\n'
     '  )\n)\n'),
    ('parenthesized chain head', '((a + b)\n# TODO\n.attr\n# keep this\n.all()\n.attr\n.group_by(key, other_key))', 0,
     'x(\n  (\n    (\n      a\n      + b\n    )\n    # TODO\n    .attr\n    # keep this\n    .all()\n'
     '    .attr.group_by(\n      key,\n      other_key,\n    )\n  )\n)\n'),
    # A comment after a parenthesized value's ")" ends its line before the
    # dot; own-line comments before a call's "(" stand on lines of their own.
    ('comment after a parenthesized head', '((a[0])  # e\n.c(d) + q)', 20,
     'x(\n  (\n    (a[0])  # e\n    .c(d)\n    + q\n  )\n)\n'),
    ('comment after a parenthesized head', '((a[0])  # e\n.c(d) + q)', 0,
     'x(\n  (\n    (\n      a[\n        0\n      ]\n    )  # e\n    .c(\n      d\n    )\n    + q\n  )\n)\n'),
    ('comment before a call', '(a.b\n# c\n(y).d().e() + q)', 92,
     'x(\n  (\n    a.b\n    # c\n    (y)\n    .d()\n    .e()\n    + q\n  )\n)\n'),
    ('comment before a call', '(a.b\n# c\n(y).d().e() + q)', 0,
     'x(\n  (\n    a.b\n    # c\n    (\n      y\n    )\n    .d()\n    .e()\n    + q\n  )\n)\n'),
    # A comment at a line's end reserves its width on that line: when the
    # rest of the line and the comment do not fit, the line breaks before
    # the next operator.
    ('comment width reserved', "f(('' 'value=%r' 'beta'  # " + 'x' * 69 + "\n not in self.prefix))", 80,
     "x(\n  (\n    f(\n      (\n        ''\n        'value=%r'\n        'beta'  # " + 'x' * 69 +
     "\n        not in self.prefix\n      )\n    )\n  )\n)\n"),
    ('comment width reserved', "f(('' 'value=%r' 'beta'  # " + 'x' * 69 + "\n not in self.prefix))", 20,
     "x(\n  (\n    f(\n      (\n        ''\n        'value=%r'\n        'beta'  # " + 'x' * 69 +
     "\n        not in self.prefix\n      )\n    )\n  )\n)\n"),
    # In a chain over several priorities with joined strings, a comment
    # after an operand that is the left side of the next operator breaks the
    # groups around that operand.
    ('comment in a chain of priorities', "(a | b + c  # c\n% 'x' 'y')", 94,
     "x(\n  (\n    a\n    | b\n    + c  # c\n    % 'x'\n    'y'\n  )\n)\n"),
    ('comment in a chain of priorities', "(a | b + c  # c\n% 'x' 'y')", 0,
     "x(\n  (\n    a\n    | b\n    + c  # c\n    % 'x'\n    'y'\n  )\n)\n"),
    ('comment in a chain of priorities', "(a | b + c  # c\n% 'x' 'y' + e)", 94,
     "x(\n  (\n    a\n    | b\n    + c  # c\n    % 'x'\n    'y' + e\n  )\n)\n"),
    ('comment in a chain of priorities', "(a | b * c  # c\n% 'x' 'y')", 94,
     "x(\n  (\n    a\n    | b * c  # c\n    % 'x'\n    'y'\n  )\n)\n"),
    # Own-line comments that lead an operand which is the right side of the
    # operator before it break the groups that hold it; those that lead a
    # larger operand stand before its group.
    ('comment in a chain of priorities', '("x" "y" *\n# o\ng(h) & f(b) | k)', 92,
     'x(\n  (\n    "x"\n    "y" *\n    # o\n    g(h)\n    & f(b)\n    | k\n  )\n)\n'),
    ('comment in a chain of priorities', '("x" "y" *\n# o\ng(h) & f(b) | k)', 0,
     'x(\n  (\n    "x"\n    "y" *\n    # o\n    g(\n      h\n    )\n    & f(\n      b\n    )\n    | k\n  )\n)\n'),
    ('comment in a chain of priorities', '(r"x" "y" |\n# o\ng(h) & c not in aaaa)', 92,
     'x(\n  (\n    r"x"\n    "y" |\n    # o\n    g(h) & c\n    not in aaaa\n  )\n)\n'),
    # A comment before a slice's second colon: the colon starts the next line.
    ('comment before a second colon', 'a[b:  # c\n:n]', 92,
     'x(\n  (\n    a[\n      b:  # c\n      :n\n    ]\n  )\n)\n'),
    ('comment before a second colon', 'a[b:\n# c\n:n]', 0,
     'x(\n  (\n    a[\n      b:\n      # c\n      :n\n    ]\n  )\n)\n'),
    # Slice bounds and the comments beside their colons, simple power
    # operands, an imaginary number before ".attr", and the one pair (or
    # none) kept of the parentheses around a tuple subscript, a sole
    # generator argument and an "await" operand.
    ('parenthesized simple slice bound', 'a[(x):]', 94,
     'x((a[(x):]))\n'),
    ('parenthesized simple slice bound', 'a[:(n)]', 94,
     'x((a[:(n)]))\n'),
    ('parenthesized simple slice bound', 'a[(-1):]', 94,
     'x((a[(-1):]))\n'),
    ('parenthesized simple slice bound', 'a[-(1):]', 94,
     'x((a[-(1):]))\n'),
    ('parenthesized simple slice bound', 'a[(None):]', 94,
     'x((a[(None):]))\n'),
    ('parenthesized simple slice bound', 'a[((x)):(y)]', 94,
     'x((a[(x):(y)]))\n'),
    ('parenthesized simple slice bound', 'a[(x):]', 0,
     'x(\n  (\n    a[\n      (\n        x\n      ):\n    ]\n  )\n)\n'),
    ('parenthesized simple slice bound', 'a[-(1):]', 0,
     'x(\n  (\n    a[\n      -(\n        1\n      ):\n    ]\n  )\n)\n'),
    ('complex slice bound', 'a[not x:]', 94,
     'x((a[not x :]))\n'),
    ('complex slice bound', 'a[x:not y]', 94,
     'x((a[x : not y]))\n'),
    ('complex slice bound', 'x[a.b::]', 94,
     'x((x[a.b : :]))\n'),
    ('complex slice bound', 'x[:a.b:]', 94,
     'x((x[: a.b :]))\n'),
    ('complex slice bound', "a[f'{x}':]", 94,
     "x((a[f'{x}' :]))\n"),
    ('complex slice bound', 'a[not x:]', 0,
     'x(\n  (\n    a[\n      not x :\n    ]\n  )\n)\n'),
    ('complex slice bound', 'a[x:not y]', 0,
     'x(\n  (\n    a[\n      x : not y\n    ]\n  )\n)\n'),
    ('complex slice bound', 'x[a.b::]', 0,
     'x(\n  (\n    x[\n      a.b : :\n    ]\n  )\n)\n'),
    ('complex slice bound', 'x[:a.b:]', 0,
     'x(\n  (\n    x[\n      : a.b :\n    ]\n  )\n)\n'),
    ('complex slice bound', "a[f'{x}':]", 0,
     "x(\n  (\n    a[\n      f'{x}' :\n    ]\n  )\n)\n"),
    ('lambda slice bound', 'x[a:lambda: x]', 94,
     'x((x[a : lambda: x]))\n'),
    ('lambda slice bound', 'x[lambda: x:y]', 94,
     'x((x[lambda: x : y]))\n'),
    ('lambda slice bound', 'x[a:lambda: x:c]', 94,
     'x((x[a : lambda: x : c]))\n'),
    ('lambda slice bound', 'x[a:lambda: x]', 0,
     'x(\n  (\n    x[\n      a : lambda: (\n        x\n      )\n    ]\n  )\n)\n'),
    ('comment beside a slice colon', 'a[f(x)  # c\n:g(y)]', 94,
     'x(\n  (\n    a[\n      f(\n        x\n      )  # c\n       : g(y)\n    ]\n  )\n)\n'),
    ('comment beside a slice colon', 'a[x:f(x)\n# c\n]', 94,
     'x(\n  (\n    a[\n      x : f(\n        x\n      )\n      # c\n    ]\n  )\n)\n'),
    ('comment beside a slice colon', 'a[x.y:  # c\nz]', 94,
     'x(\n  (\n    a[\n      x.y :   # c\n      z\n    ]\n  )\n)\n'),
    ('comment beside a slice colon', 'a[x.y:z  # c\n:]', 94,
     'x(\n  (\n    a[\n      x.y : z  # c\n       :\n    ]\n  )\n)\n'),
    ('comment beside a slice colon', 'a[(x)  # c\n:]', 94,
     'x(\n  (\n    a[\n      (\n        x\n      )  # c\n      :\n    ]\n  )\n)\n'),
    ('comment beside a slice colon', 'a[f(x)  # c\n:g(y)]', 0,
     'x(\n  (\n    a[\n      f(\n        x\n      )  # c\n       : g(\n        y\n      )\n    ]\n  )\n)\n'),
    ('comment beside a slice colon', 'a[x.y:  # c\nz]', 0,
     'x(\n  (\n    a[\n      x.y :   # c\n      z\n    ]\n  )\n)\n'),
    ('simple power operand', 'x**True', 94,
     'x((x**True))\n'),
    ('simple power operand', 'None**x', 94,
     'x((None**x))\n'),
    ('simple power operand', 'x**-(1)', 94,
     'x((x**-(1)))\n'),
    ('simple power operand', 'x**+(y)', 94,
     'x((x**+(y)))\n'),
    ('simple power operand', 'x**-None', 94,
     'x((x**-None))\n'),
    ('simple power operand', '0xDEAD_BEEF.value**x', 94,
     'x((0xDEAD_BEEF.value**x))\n'),
    ('simple power operand', '(x).append**d', 94,
     'x(((x).append**d))\n'),
    ('simple power operand', '(-x).y**z', 94,
     'x(((-x).y**z))\n'),
    ('simple power operand', 'x**(y).z', 94,
     'x((x**(y).z))\n'),
    ('simple power operand', '(x)**y', 94,
     'x(((x) ** y))\n'),
    ('simple power operand', 'x**-(x + 1)', 94,
     'x((x ** -(x + 1)))\n'),
    ('simple power operand', "'s'.y**x", 94,
     "x(('s'.y ** x))\n"),
    ('simple power operand', 'x**-(1)', 0,
     'x(\n  (\n    x\n    ** -(\n      1\n    )\n  )\n)\n'),
    ('simple power operand', '(x).append**d', 0,
     'x(\n  (\n    (\n      x\n    ).append\n    ** d\n  )\n)\n'),
    ('imaginary number before attribute', '1j.real', 94,
     'x((1j.real))\n'),
    ('imaginary number before attribute', '1e3j.shape', 94,
     'x((1e3j.shape))\n'),
    ('imaginary number before attribute', '(1j).real', 94,
     'x(((1j).real))\n'),
    ('imaginary number before attribute', '0x1.real', 94,
     'x((0x1.real))\n'),
    ('imaginary number before attribute', '1j.real', 0,
     'x(\n  (\n    1j.real\n  )\n)\n'),
    ('imaginary number before attribute', '(1j).real', 0,
     'x(\n  (\n    (\n      1j\n    ).real\n  )\n)\n'),
    ('imaginary number before attribute', '(None).real', 0,
     'x(\n  (\n    (\n      None\n    ).real\n  )\n)\n'),
    ('tuple subscript in parentheses', 'x[((n, 0))]', 94,
     'x((x[(n, 0)]))\n'),
    ('tuple subscript in parentheses', 'x[(((n,)))]', 94,
     'x((x[(n,)]))\n'),
    ('tuple subscript in parentheses', 'x[(())]', 94,
     'x((x[()]))\n'),
    ('tuple subscript in parentheses', 'x[((x for x in y))]', 94,
     'x((x[((x for x in y))]))\n'),
    ('tuple subscript in parentheses', 'x[((n, 0)),]', 94,
     'x((x[((n, 0)),]))\n'),
    ('tuple subscript in parentheses', 'x[((n, 0))]', 0,
     'x(\n  (\n    x[\n      (\n        n,\n        0,\n      )\n    ]\n  )\n)\n'),
    ('sole generator argument in parentheses', 'x(((x for x in y)))', 94,
     'x((x((x for x in y))))\n'),
    ('sole generator argument in parentheses', 'x(((x for x in y)),)', 94,
     'x(\n  (\n    x(\n      (x for x in y),\n    )\n  )\n)\n'),
    ('sole generator argument in parentheses', 'x((\n# c\n(x for x in y)))', 94,
     'x(\n  (\n    x(\n      # c\n      (x for x in y)\n    )\n  )\n)\n'),
    ('sole generator argument in parentheses', 'x(((x for x in y)), 1)', 94,
     'x((x(((x for x in y)), 1)))\n'),
    ('sole generator argument in parentheses', 'x(((x for x in y)))', 0,
     'x(\n  (\n    x(\n      (\n        x\n        for x in y\n      )\n    )\n  )\n)\n'),
    ('await operand', 'await (x.y)', 94,
     'x((await x.y))\n'),
    ('await operand', 'await ((x, y))', 94,
     'x((await (x, y)))\n'),
    ('await operand', 'await (f(x))', 94,
     'x((await f(x)))\n'),
    ('await operand', 'await (-x)', 94,
     'x((await (-x)))\n'),
    ('await operand', 'await (x for x in y)', 94,
     'x((await ((x for x in y))))\n'),
    ('await operand', 'await (x  # c\n)', 94,
     'x(\n  (\n    await x  # c\n  )\n)\n'),
    ('await operand', '(await  # c\n(x))', 94,
     'x(\n  (\n    await # c\n    (x)\n  )\n)\n'),
    ('await operand', 'await (a\n# o\n.b)', 94,
     'x(\n  (\n    await (\n      a\n      # o\n      .b\n    )\n  )\n)\n'),
    ('await operand', 'await (f(x))', 0,
     'x(\n  (\n    await f(\n      x\n    )\n  )\n)\n'),
    ('await operand', 'await (x for x in y)', 0,
     'x(\n  (\n    await (\n      (\n        x\n        for x in y\n      )\n    )\n  )\n)\n'),
    ('comment in collapsed parentheses', '[((  # c\nx))]', 94,
     'x(\n  (\n    [\n      (  # c\n        x\n      )\n    ]\n  )\n)\n'),
    ('comment in collapsed parentheses', '-((  # c\nx))', 94,
     'x(\n  (\n    -(  # c\n      x\n    )\n  )\n)\n'),
    # An atom in parentheses before '.attr' splits them as any other
    # expression does, also a number given parentheses there (a link of the
    # chain as written ones are), and with a comment inside them.
    ('atom before an attribute', '850 .value', 94,
     'x(((850).value))\n'),
    ('atom before an attribute', '850 .value', 8,
     'x(\n  (\n    (\n      850\n    ).value\n  )\n)\n'),
    ('atom before an attribute', '(850).value', 8,
     'x(\n  (\n    (\n      850\n    ).value\n  )\n)\n'),
    ('atom before an attribute', '1.5 .real + .5 .imag', 94,
     'x(((1.5).real + (0.5).imag))\n'),
    ('atom before an attribute', '1.5 .real + .5 .imag', 0,
     'x(\n  (\n    (\n      1.5\n    ).real\n    + (\n      0.5\n    ).imag\n  )\n)\n'),
    ('atom before an attribute', '(False).shape', 94,
     'x(((False).shape))\n'),
    ('atom before an attribute', '(False).shape', 0,
     'x(\n  (\n    (\n      False\n    ).shape\n  )\n)\n'),
    ('atom before an attribute', '((None)).value', 0,
     'x(\n  (\n    (\n      None\n    ).value\n  )\n)\n'),
    ('atom before an attribute', '[y for y in 850 .value if (True).b]', 94,
     'x(([y for y in (850).value if (True).b]))\n'),
    ('atom before an attribute', '[y for y in 850 .value if (True).b]', 10,
     'x(\n  (\n    [\n      y\n      for y in (\n        850\n      ).value\n      if (\n        True\n      ).b\n    ]\n'
     '  )\n)\n'),
    ('atom before an attribute', 'f(a=(False).shape, b=6 .real)', 94,
     'x((f(a=(False).shape, b=(6).real)))\n'),
    ('atom before an attribute', 'f(a=(False).shape, b=6 .real)', 0,
     'x(\n  (\n    f(\n      a=(\n        False\n      ).shape,\n      b=(\n        6\n      ).real,\n    )\n  )\n)\n'),
    ('atom before an attribute', '{(...).b: 0o17, (0o17).real: 1}', 94,
     'x(({(...).b: 0o17, (0o17).real: 1}))\n'),
    ('atom before an attribute', '{(...).b: 0o17, (0o17).real: 1}', 0,
     'x(\n  (\n    {\n      (\n        ...\n      ).b: 0o17,\n      (\n        0o17\n      ).real: 1,\n    }\n  )\n)\n'),
    ('atom before an attribute', '(5. .T, 0x5 .T)', 0,
     'x(\n  (\n    (\n      (\n        5.0\n      ).T,\n      0x5.T,\n    )\n  )\n)\n'),
    ('atom before an attribute', '6 .real(x) + -(7).b[k]', 0,
     'x(\n  (\n    (\n      6\n    ).real(\n      x\n    )\n    + -(\n      7\n    ).b[\n      k\n    ]\n  )\n)\n'),
    ('atom before an attribute', '(1).b(y).c()', 94,
     'x(((1).b(y).c()))\n'),
    ('atom before an attribute', '(1).b(y).c()', 0,
     'x(\n  (\n    (\n      1\n    )\n    .b(\n      y\n    )\n    .c()\n  )\n)\n'),
    ('atom before an attribute', '1 .b.c(y)', 0,
     'x(\n  (\n    (\n      1\n    ).b.c(\n      y\n    )\n  )\n)\n'),
    ('atom before an attribute', '(6 .  # c\nreal)', 94,
     'x(\n  (\n    (6).  # c\n    real\n  )\n)\n'),
    ('comment in an atom before an attribute', '(False # type: ignore\n).items', 94,
     'x(\n  (\n    (\n      False  # type: ignore\n    ).items\n  )\n)\n'),
    ('comment in an atom before an attribute', '(False # type: ignore\n).items', 0,
     'x(\n  (\n    (\n      False  # type: ignore\n    ).items\n  )\n)\n'),
    ('comment in an atom before an attribute', '(297 # note\n).items(x)', 94,
     'x(\n  (\n    (\n      297  # note\n    ).items(x)\n  )\n)\n'),
    ('comment in an atom before an attribute', '(\n# note\n0b1\n).attribute_with_a_long_name', 94,
     'x(\n  (\n    (\n      # note\n      0b1\n    ).attribute_with_a_long_name\n  )\n)\n'),
    ('comment in an atom before an attribute', '(6  # c\n).real().b()', 94,
     'x(\n  (\n    (\n      6  # c\n    )\n    .real()\n    .b()\n  )\n)\n'),
    # A lambda: the parentheses written around its body go unless the body
    # needs them (a tuple, a named expression, a yield), has brackets of its
    # own or a comment stands against them; a body that breaks takes
    # parentheses of its own (a fluent chain always); the parameters stay on
    # one line (a magic comma in a default goes, joined strings written over
    # lines join), unless comments stand among them; a comment after the
    # body follows it on the line, breaking the brackets around the lambda.
    ('lambda body parentheses', 'f(lambda x: (x + 1))', 94,
     'x((f(lambda x: x + 1)))\n'),
    ('lambda body parentheses', 'f(lambda x: (x + 1))', 10,
     'x(\n  (\n    f(\n      lambda x: (\n        x\n        + 1\n      )\n    )\n  )\n)\n'),
    ('lambda body parentheses', 'lambda i: (lambda n, m: (n + m))', 94,
     'x((lambda i: lambda n, m: n + m))\n'),
    ('lambda body parentheses', 'lambda i: (lambda n, m: (n + m))', 10,
     'x(\n  (\n    lambda i: (\n      lambda n, m: (\n        n\n        + m\n      )\n    )\n  )\n)\n'),
    ('lambda body parentheses', 'lambda: ((a)) if (b) else (c)', 94,
     'x((lambda: (a) if (b) else (c)))\n'),
    ('lambda body parentheses', '[lambda: ([1]), lambda: (a)(b), lambda: (x := 1), lambda: ((a, b)), lambda: (yield)]', 94,
     'x(([lambda: ([1]), lambda: (a)(b), lambda: (x := 1), lambda: ((a, b)), lambda: (yield)]))\n'),
    ('lambda body parentheses', 'f(lambda: (x for x in y), lambda: (  # c\na))', 94,
     'x(\n  (\n    f(\n      lambda: (x for x in y),\n      lambda: (  # c\n        a\n      ),\n    )\n  )\n)\n'),
    ('lambda body parentheses', 'f(lambda: (x for x in y), lambda: (  # c\na))', 10,
     'x(\n  (\n    f(\n      lambda: (\n        x\n        for x in y\n      ),\n      lambda: (  # c\n'
     '        a\n      ),\n    )\n  )\n)\n'),
    ('lambda body parentheses', 'lambda d: (x).join(x,).shape[a]', 94,
     'x(\n  (\n    lambda d: (\n      (x)\n      .join(\n        x,\n      )\n      .shape[a]\n    )\n  )\n)\n'),
    ('lambda body parentheses', 'lambda d: (x).join(x,).shape[a]', 20,
     'x(\n  (\n    lambda d: (\n      (x)\n      .join(\n        x,\n      )\n      .shape[a]\n    )\n  )\n)\n'),
    ('lambda body parentheses', 'lambda x: (a.b(c).d(e).f(g))', 94,
     'x((lambda x: a.b(c).d(e).f(g)))\n'),
    ('lambda body parentheses', 'lambda x: (a.b(c).d(e).f(g))', 20,
     'x(\n  (\n    lambda x: (\n      a.b(c).d(e).f(g)\n    )\n  )\n)\n'),
    ('lambda body parentheses', '[lambda x, /: ((f(x,)))   # c\nfor z in y]', 94,
     'x(\n  (\n    [\n      lambda x, /: f(\n        x,\n      )  # c\n      for z in y\n    ]\n  )\n)\n'),
    ('lambda body parentheses', '[lambda x, /: ((f(x,)))   # c\nfor z in y]', 0,
     'x(\n  (\n    [\n      lambda x, /: (\n        f(\n          x,\n        )\n      )  # c\n      for z in y\n'
     '    ]\n  )\n)\n'),
    ('lambda parameters on one line', 'lambda x=some_function_name(argument_number_one, argument_number_two, argument_number_three): x', 94,
     'x(\n  (\n'
     '    lambda x=some_function_name(argument_number_one, argument_number_two, argument_number_three): (\n'
     '      x\n    )\n  )\n)\n'),
    ('lambda parameters on one line', 'lambda x=some_function_name(argument_number_one, argument_number_two, argument_number_three): x', 20,
     'x(\n  (\n'
     '    lambda x=some_function_name(argument_number_one, argument_number_two, argument_number_three): (\n'
     '      x\n    )\n  )\n)\n'),
    ('lambda parameters on one line', 'lambda y=t(x,): a', 94,
     'x(\n  (\n    lambda y=t(x): a\n  )\n)\n'),
    ('lambda parameters on one line', 'lambda y=t(x,): a', 0,
     'x(\n  (\n    lambda y=t(x): (\n      a\n    )\n  )\n)\n'),
    ('lambda parameters on one line', 'f(lambda x=[1,\n2,], y=(3, 4,): 0)', 94,
     'x(\n  (\n    f(\n      lambda x=[1, 2], y=(3, 4): 0\n    )\n  )\n)\n'),
    ('lambda parameters on one line', 'f(lambda x=[1,\n2,], y=(3, 4,): 0)', 10,
     'x(\n  (\n    f(\n      lambda x=[1, 2], y=(3, 4): (\n        0\n      )\n    )\n  )\n)\n'),
    ('lambda parameters on one line', "f(lambda x=r'a'\n'b': 0)", 94,
     "x(\n  (\n    f(\n      lambda x=r'a' 'b': 0\n    )\n  )\n)\n"),
    ('lambda parameters on one line', "f(lambda x=r'a'\n'b': 0)", 10,
     "x(\n  (\n    f(\n      lambda x=r'a' 'b': (\n        0\n      )\n    )\n  )\n)\n"),
    ('lambda parameters on one line', '(lambda x=(1, 2), *a, y=t(a,), **k: (b, c))[0]', 94,
     'x(\n  (\n    (\n      lambda x=(1, 2), *a, y=t(a), **k: (b, c)\n    )[0]\n  )\n)\n'),
    ('lambda parameters on one line', '(lambda x=(1, 2), *a, y=t(a,), **k: (b, c))[0]', 10,
     'x(\n  (\n    (\n      lambda x=(1, 2), *a, y=t(a), **k: (\n        b,\n        c,\n      )\n    )[0]\n  )\n'
     ')\n'),
    ('comments among lambda parameters', 'lambda z=a(  # note\nx), *y: x', 94,
     'x(\n  (\n    lambda z=a(  # note\n      x\n    ),\n    *y: x\n  )\n)\n'),
    ('comments among lambda parameters', 'lambda z=a(  # note\nx), *y: x', 0,
     'x(\n  (\n    lambda z=a(  # note\n      x\n    ),\n    *y: (\n      x\n    )\n  )\n)\n'),
    ('comments among lambda parameters', 'f(lambda a, /,  # n\n b=[1, 2], **c: x)', 94,
     'x(\n  (\n    f(\n      lambda a,\n      /,  # n\n      b=[1, 2],\n      **c: x\n    )\n  )\n)\n'),
    ('comments among lambda parameters', 'f(lambda a, /,  # n\n b=[1, 2], **c: x)', 10,
     'x(\n  (\n    f(\n      lambda a,\n      /,  # n\n      b=[\n        1,\n        2,\n      ],\n'
     '      **c: x\n    )\n  )\n)\n'),
    ('lambda parameters on one line', 'f(lambda  # note\n z=t(a,), y=1: x)', 94,
     'x(\n  (\n    f(\n      lambda  # note\n      z=t(a), y=1: x\n    )\n  )\n)\n'),
    ('lambda parameters on one line', 'f(lambda  # note\n z=t(a,), y=1: x)', 0,
     'x(\n  (\n    f(\n      lambda  # note\n      z=t(a), y=1: (\n        x\n      )\n    )\n  )\n)\n'),
    ('comments among lambda parameters', 'f(lambda\n# o\nx=t(a,), y=1: f(x))', 94,
     'x(\n  (\n    f(\n      lambda\n      # o\n      x=t(\n        a,\n      ),\n      y=1: f(x)\n    )\n  )\n'
     ')\n'),
    ('comments among lambda parameters', 'f(lambda\n# o\nx=t(a,), y=1: f(x))', 0,
     'x(\n  (\n    f(\n      lambda\n      # o\n      x=t(\n        a,\n      ),\n      y=1: (\n        f(\n'
     '          x\n        )\n      )\n    )\n  )\n)\n'),
    ('comments among lambda parameters', '(lambda\n# o\n'
                                         'x=t(aaaaaaaa, bbbbbbbbbb), **kw: ffffffffffff(gggggggggggg, hhhhhhhhhhhh, iiiiiiiii))(1)', 94,
     'x(\n  (\n    (\n      lambda\n      # o\n'
     '      x=t(aaaaaaaa, bbbbbbbbbb), **kw: ffffffffffff(gggggggggggg, hhhhhhhhhhhh, iiiiiiiii)\n    )(1)\n  )\n'
     ')\n'),
    ('comments among lambda parameters', '(lambda\n# o\n'
                                         'x=t(aaaaaaaa, bbbbbbbbbb), **kw: ffffffffffff(gggggggggggg, hhhhhhhhhhhh, iiiiiiiii))(1)', 40,
     'x(\n  (\n    (\n      lambda\n      # o\n      x=t(aaaaaaaa, bbbbbbbbbb), **kw: (\n        ffffffffffff(\n'
     '          gggggggggggg,\n          hhhhhhhhhhhh,\n          iiiiiiiii,\n        )\n      )\n    )(1)\n  )\n'
     ')\n'),
    ('comment after a lambda body', '[lambda: y  # note\n]', 94,
     'x(\n  (\n    [\n      lambda: y  # note\n    ]\n  )\n)\n'),
    ('comment after a lambda body', '[lambda: f(x)  # note\n]', 94,
     'x(\n  (\n    [\n      lambda: f(x)  # note\n    ]\n  )\n)\n'),
    ('comment after a lambda body', '[lambda: f(x)  # note\n]', 10,
     'x(\n  (\n    [\n      lambda: (\n        f(x)\n      )  # note\n    ]\n  )\n)\n'),
    ('comment after a lambda body', 'f(lambda: y + z  # note\n)', 94,
     'x(\n  (\n    f(\n      lambda: y + z  # note\n    )\n  )\n)\n'),
    ('comment after a lambda body', '{k: lambda: y  # note\n}', 94,
     'x(\n  (\n    {\n      k: lambda: y  # note\n    }\n  )\n)\n'),
    ('comment after a lambda body', '[lambda: lambda r: r + 1   # c\nfor z in y]', 94,
     'x(\n  (\n    [\n      lambda: lambda r: r + 1  # c\n      for z in y\n    ]\n  )\n)\n'),
    ('comment after a lambda body', '[lambda x: h[i]  # note\nfor z in w]', 94,
     'x(\n  (\n    [\n      lambda x: h[i]  # note\n      for z in w\n    ]\n  )\n)\n'),
    ('comment between the links of a lambda body', 'lambda: (7\n# c\n(a))', 94,
     'x(\n  (\n    lambda: (\n      7\n      # c\n      (a)\n    )\n  )\n)\n'),
    ('comment between the links of a lambda body', 'f(lambda x: (f.g\n# c\n(a, b)))', 0,
     'x(\n  (\n    f(\n      lambda x: (\n        f.g\n        # c\n        (\n          a,\n          b,\n        )\n      )\n    )\n  )\n)\n'),
    # Redundant parentheses are written as one pair: the comment that ends
    # the line of the innermost "(" follows it, and own-line comments after
    # it lead the content outside its groups (which they break none of).
    ('comment after the innermost parenthesis', '~((# noqa\n n))', 92,
     'x(\n  (\n    ~(  # noqa\n      n\n    )\n  )\n)\n'),
    ('comment after the innermost parenthesis', '~((# noqa\n n))', 0,
     'x(\n  (\n    ~(  # noqa\n      n\n    )\n  )\n)\n'),
    ('comment after the innermost parenthesis', 'x ^ (((#note\nx)))', 92,
     'x(\n  (\n    x\n    ^ (  # note\n      x\n    )\n  )\n)\n'),
    ('comment after the innermost parenthesis', 'x ^ (((#note\nx)))', 0,
     'x(\n  (\n    x\n    ^ (  # note\n      x\n    )\n  )\n)\n'),
    ('comment after the innermost parenthesis', 'f(((# c\nx)), y)', 92,
     'x(\n  (\n    f(\n      (  # c\n        x\n      ),\n      y,\n    )\n  )\n)\n'),
    ('comment after the innermost parenthesis', 'f(((# c\nx)), y)', 0,
     'x(\n  (\n    f(\n      (  # c\n        x\n      ),\n      y,\n    )\n  )\n)\n'),
    ('comment leading doubled parentheses', '((\n #note\n x > x)) - x', 92,
     'x(\n  (\n    (\n      # note\n      x > x\n    )\n    - x\n  )\n)\n'),
    ('comment leading doubled parentheses', '((\n #note\n x > x)) - x', 6,
     'x(\n  (\n    (\n      # note\n      x\n      > x\n    )\n    - x\n  )\n)\n'),
    ('comment leading doubled parentheses', 'x or ((\n # noqa\n x ** x))', 92,
     'x(\n  (\n    x\n    or (\n      # noqa\n      x**x\n    )\n  )\n)\n'),
    ('comment leading doubled parentheses', '((\n # note\n x if x else x))if x else x', 92,
     'x(\n  (\n    (\n      # note\n      x if x else x\n    )\n    if x\n    else x\n  )\n)\n'),
    ('comment leading doubled parentheses', '((\n # note\n x if x else x))if x else x', 10,
     'x(\n  (\n    (\n      # note\n      x\n      if x\n      else x\n    )\n    if x\n    else x\n  )\n)\n'),
    # The text's own "(" and the wrapper's are one pair: the comment that
    # ends the line of the text's follows the wrapper's (where the template
    # formatter keeps that pair, below: the expression breaks a line outside
    # its brackets, or needs the parentheses).
    ('comment after the opening parenthesis', '(# note\nx* n)', 0,
     'x(\n  (  # note\n    x\n    * n\n  )\n)\n'),
    ('comment after the opening parenthesis', '(# noqa\n(x) # noqa\n .value)', 92,
     'x(\n  (  # noqa\n    (x)  # noqa\n    .value\n  )\n)\n'),
    ('comment after the opening parenthesis', '(# noqa\n(x) # noqa\n .value)', 0,
     'x(\n  (  # noqa\n    (\n      x\n    )  # noqa\n    .value\n  )\n)\n'),
    ('comment after the opening parenthesis', '(#note\n x :=x)', 92,
     'x(\n  (  # note\n    x := x\n  )\n)\n'),
    ('comment after the opening parenthesis', '(#note\n x :=x)', 0,
     'x(\n  (  # note\n    x\n    := x\n  )\n)\n'),
    # Own-line comments before ":=" stand on lines of their own; a comment
    # after it keeps its whole width on its line, a directive's too.
    ('comment before a walrus', '(y\n # note\n := x)', 92,
     'x(\n  (\n    y\n    # note\n    := x\n  )\n)\n'),
    ('comment before a walrus', '(y\n # note\n := x)', 0,
     'x(\n  (\n    y\n    # note\n    := x\n  )\n)\n'),
    ('comment before a walrus', 'x[b\n# note\n:= x, c]', 92,
     'x(\n  (\n    x[\n      b\n      # note\n      := x,\n      c,\n    ]\n  )\n)\n'),
    ('comment before a walrus', 'x[b\n# note\n:= x, c]', 0,
     'x(\n  (\n    x[\n      b\n      # note\n      := x,\n      c,\n    ]\n  )\n)\n'),
    ('comment after a walrus', '(a := # type: ignore\n x)', 30,
     'x(\n  (\n    a :=  # type: ignore\n    x\n  )\n)\n'),
    ('comment after a walrus', '(a := # type: ignore\n x)', 20,
     'x(\n  (\n    a\n    :=  # type: ignore\n    x\n  )\n)\n'),
    # A comment right after a slice's bound: the colon (after the space of
    # a complex slice) starts the next line, and the groups on the bound's
    # line break. After a colon, a complex slice keeps its space before it.
    ('comment before a slice colon', 'n[x #: colon\n : :x]', 92,
     'x(\n  (\n    n[\n      x  #: colon\n      ::x\n    ]\n  )\n)\n'),
    ('comment before a slice colon', 'n[x\n#: colon\n : :x]', 0,
     'x(\n  (\n    n[\n      x\n      #: colon\n      ::x\n    ]\n  )\n)\n'),
    ('comment before a slice colon', 'x[a.b # c\n:b]', 92,
     'x(\n  (\n    x[\n      a.b  # c\n       : b\n    ]\n  )\n)\n'),
    ('comment before a slice colon', 'x[a.b\n# c\n:b]', 0,
     'x(\n  (\n    x[\n      a.b\n      # c\n       : b\n    ]\n  )\n)\n'),
    ('comment before a slice colon', 'x[f(x) # c\n:a]', 92,
     'x(\n  (\n    x[\n      f(\n        x\n      )  # c\n       : a\n    ]\n  )\n)\n'),
    ('comment before a slice colon', 'x[f(x):g(y)\n# c\n:d]', 92,
     'x(\n  (\n    x[\n      f(x) : g(\n        y\n      )\n      # c\n       : d\n    ]\n  )\n)\n'),
    ('comment before a slice colon', 'x[x[x]:a # note\n:b]', 92,
     'x(\n  (\n    x[\n      x[\n        x\n      ] : a  # note\n       : b\n    ]\n  )\n)\n'),
    ('comment before a slice colon', 'x[x[x]:a # note\n:b]', 0,
     'x(\n  (\n    x[\n      x[\n        x\n      ] : a  # note\n       : b\n    ]\n  )\n)\n'),
    ('comment before a slice colon', 'b[x : x ** x #\n :]', 92,
     'x(\n  (\n    b[\n      x : x\n      ** x  #\n       :\n    ]\n  )\n)\n'),
    ('comment before a slice colon', 'a[:x . b ##double\n :]', 92,
     'x(\n  (\n    a[\n      : x.b  ##double\n       :\n    ]\n  )\n)\n'),
    ('comment before a slice colon', 'x[a:f(x) # c\n]', 92,
     'x(\n  (\n    x[\n      a : f(\n        x\n      )  # c\n    ]\n  )\n)\n'),
    ('comment after a slice colon', "x [: x : # note\n f'']", 92,
     "x(\n  (\n    x[\n      : x :   # note\n      f''\n    ]\n  )\n)\n"),
    ('comment after a slice colon', "x [: x : # note\n f'']", 0,
     "x(\n  (\n    x[\n      : x :   # note\n      f''\n    ]\n  )\n)\n"),
    ('comment after a slice colon', 'x[f(x): # c\ng(y)]', 92,
     'x(\n  (\n    x[\n      f(x) :   # c\n      g(y)\n    ]\n  )\n)\n'),
    # Comments inside a bound's redundant parentheses lead it: on lines of
    # their own they put it on the next line, one that ends the line of its
    # "(" keeps it two spaces further (not a bracket of its own, a call's).
    ('comment leading a slice bound', 'a[b.c:(  # c\nx)]', 92,
     'x(\n  (\n    a[\n      b.c :   (  # c\n        x\n      )\n    ]\n  )\n)\n'),
    ('comment leading a slice bound', 'a[b.c:(  # c\nx)]', 4,
     'x(\n  (\n    a[\n      b.c :   (  # c\n        x\n      )\n    ]\n  )\n)\n'),
    ('comment leading a slice bound', 'a[b.c:((\n# c\nx))]', 92,
     'x(\n  (\n    a[\n      b.c : \n      (\n        # c\n        x\n      )\n    ]\n  )\n)\n'),
    ('comment leading a slice bound', 'a[b.c:(\n# c\nx)]', 0,
     'x(\n  (\n    a[\n      b.c : \n      (\n        # c\n        x\n      )\n    ]\n  )\n)\n'),
    ('comment leading a slice bound', 'a[b.c:f(  # c\nx)]', 92,
     'x(\n  (\n    a[\n      b.c : f(  # c\n        x\n      )\n    ]\n  )\n)\n'),
]


@pytest.mark.parametrize("newline", ["\n", "\r\n", "\r"])
@pytest.mark.parametrize("label,text,width,expected", MENDED, ids=[f"{m[0]}-{m[2]}" for m in MENDED])
def test_mended_class(formatter, label, text, width, expected, newline):
    text, expected = text.replace("\n", newline), expected.replace("\n", newline)
    assert formatter.format(text, width, newline) == expected
    assert formatter.check(text, width, newline) is None


def _chains(seed, count, operands, operators, gaps):
    """`count` parenthesized chains drawn from the pieces: operands, operators
    and what stands around an operator (spaces, line breaks, comments)."""
    rng = random.Random(seed)
    out = set()
    while len(out) < count:
        n = rng.choice([2, 3, 4])
        text = rng.choice(operands)
        for _ in range(n - 1):
            before, after = rng.choice(gaps)
            text += before + rng.choice(operators) + after + rng.choice(operands)
        try:
            ast.parse("(" + text + ")", mode="eval")
        except SyntaxError:
            continue  # "not" after an operator
        out.add("(" + text + ")")
    return sorted(out)


def _strays(formatter, ruff, texts, width, strings_kept=False):
    """The texts we lay out otherwise than the reference where its layout
    keeps the comments' places (and, with `strings_kept`, every string
    token); each text passes our own checks."""
    stray = []
    for text, reference in zip(texts, ruff_oracle.format_many(ruff, texts, width)):
        assert formatter.check(text, width) is None, text
        if strings_kept and not ruff_oracle.keeps_strings(text, reference):
            continue
        if ruff_oracle.passes_template_check(text, reference) and formatter.format(text, width) != reference:
            stray.append(text)
    return stray


def _generated_chains(seed, count, heads, links, gaps, contexts, lengths):
    """`count` chains: a head, then links each after a gap (line breaks,
    comments), in one of the contexts."""
    rng = random.Random(seed)
    texts = set()
    while len(texts) < count:
        body = rng.choice(heads)
        for _ in range(rng.choice(lengths)):
            body += rng.choice(gaps) + rng.choice(links)
        texts.add(rng.choice(contexts).format(body))
    return sorted(texts)


JOINED_OPERANDS = ['aaaa', 'f(bbbbbbbbbb)', 'not c', '"x" "y"', 'r"xxxxxxxxxx" "yyyy"', 'r"x"\nr"y"', '"x"\n# c\n"y"',
                   '"x"  # e\n"y"', '"xxxxxxxxxxxx" r"y" "zzzzzzzzzzzzzzzzzz"', '(d + "e" "f")']
JOINED_GAPS = [(' ', ' '), (' ', ' '), ('\n', ' '), ('\n# p\n', ' '), ('  # t\n', ' '), (' ', '  # q\n'),
               (' ', '\n# o\n'), (' ', '  # q\n# o\n'), ('\n', '  # q\n')]


@pytest.mark.parametrize("width", [0, 30, 60, 92])
def test_chains_with_joined_strings_against_reference(formatter, ruff, width):
    # Chains of operators, comparisons and boolean operators with implicitly
    # joined strings and comments among their operands: the reference's
    # layout wherever it keeps the string tokens and the comments' places.
    texts = _chains(width, 400, JOINED_OPERANDS + ['c', 'd.e', 'g(h)'],
                    ['+', '-', '*', '%', '@', '**', '<<', '&', '|', '==', 'not in', 'and', 'or'], JOINED_GAPS)
    stray = _strays(formatter, ruff, texts, width, strings_kept=True)
    assert not stray, stray[:3]


@pytest.mark.parametrize("width", [0, 20, 92])
def test_comments_before_dots_against_reference(formatter, ruff, width):
    # Attribute, call and subscript chains with comments before their dots, in
    # the places an expression takes: the reference's layout wherever it
    # keeps the comments' places.
    texts = _generated_chains(width, 300, ['a', 'aaaaaaaa', 'f(x)', 'a[1]', '-a', 'a.b(c)'],
                              ['.b', '.bbbbbbbbbbbb', '.c(d)', '.c(dddddddd, eeeeeeee)', '[k]', '(y)'],
                              ['', '\n', '\n# c\n', '  # e\n# c\n', '\n# c\n# d\n'],
                              ['({})', 'f({})', 'f({}, z)', '[{}]', '({} + q)', 'not ({})', '{{k: {}}}',
                               '(q if {} else r)'], [1, 2, 3])
    stray = _strays(formatter, ruff, texts, width)
    assert not stray, stray[:3]


# Heads of call chains: parenthesized ones (each a link of the chain) and
# the others.
CHAIN_HEADS = ['(x)', '(a + b)', '(a.b)', '(-n)', '(x if c else y)', '(f(x))', '((a))', '(a[0])', '(lambda: 0)',
               '(not a)', '(aaaaaaaa * bbbbbbbb)', '(await q)', '"s"', 'x', 'f(x)', 'a.b', '(a, b)', '[a, b]', '{a: b}',
               '(y for y in z)', '(6)', '(1.5)', '(False)', '(...)', '(0o17)', '("s")', '0x5']
CHAIN_LINKS = ['.b', '.bbbbbbbbbbbb', '.c()', '.c(d)', '.c(dddddddd, eeeeeeee)', '[k]', '[kkkkkkkk:jjjjjjjj]', '(y)',
               '.d[0]']
CHAIN_GAPS = ['', '', '', '\n', '\n# c\n', '  # e\n', '  # e\n# c\n']
CHAIN_CONTEXTS = ['({})', 'f({})', 'f({}, z)', '[{}]', '({} + q)', 'not ({})', '{{k: {}}}', '(q if {} else r)',
                  'f(a={})', '({}).z']


@pytest.mark.parametrize("width", [0, 20, 40, 92])
def test_chains_with_parenthesized_heads_against_reference(formatter, ruff, width):
    # Call chains on every kind of head, with names, calls and subscripts as
    # members and comments between the links (before a dot, a "(" or a "["),
    # in the places an expression takes: the reference's layout wherever it
    # keeps the comments' places.
    texts = _generated_chains(width, 400, CHAIN_HEADS, CHAIN_LINKS, CHAIN_GAPS, CHAIN_CONTEXTS, [1, 2, 3, 4])
    stray = _strays(formatter, ruff, texts, width)
    assert not stray, stray[:3]


# A number before '.attr' written without parentheses, with what may stand
# between it and the dot.
NUMBER_HEADS = [n + gap + link for n in ['6 ', '1.5 ', '.5 ', '5. ', '1_000 ', '1e5 ', '0x5 ', '00 ']
                for gap in ['', '\n', '  # e\n', '\n# c\n'] for link in ['.b', '.c()', '.c(dddddddd, eeeeeeee)']]


@pytest.mark.parametrize("width", [0, 20, 40, 92])
def test_chains_on_numbers_against_reference(formatter, ruff, width):
    # The parentheses a number gains before '.attr' split as written ones
    # do, and are a link of the chain: the reference's layout wherever it
    # keeps the comments' places. Where its own output is not a fixed point
    # (it counts the link only when it formats that output again), ours is
    # its second round.
    texts = _generated_chains(width, 300, NUMBER_HEADS, CHAIN_LINKS, CHAIN_GAPS, CHAIN_CONTEXTS, [0, 1, 2, 3])
    references = ruff_oracle.format_many(ruff, texts, width)
    again = ruff_oracle.format_files(ruff, references, width)
    stray, second_rounds = [], 0
    for text, reference, second in zip(texts, references, again):
        assert formatter.check(text, width) is None, text
        if not ruff_oracle.passes_template_check(text, reference):
            continue
        if second != reference:
            second_rounds += 1
            assert gen_third_party.number_before_dot(text), text
        if formatter.format(text, width) != second:
            stray.append(text)
    assert not stray, stray[:3]
    assert second_rounds > 0


# Where we write something else than the reference, and why. String-like
# tokens are written byte for byte: the reference's rewrites of them would
# change the comparable tree (a dropped `u` prefix), the text of `=` debug
# fields, or the user's own spelling of escapes and prefixes.
KNOWN_DIFFERENCES = [
    # (expression, width, ours, the reference's, reason)
    ("u'text'", 94, "x((u'text'))\n", "x(('text'))\n", "the u prefix is part of the tree"),
    ("f'{a+b}'", 94, "x((f'{a+b}'))\n", "x((f'{a + b}'))\n", "replacement fields are written as they stand"),
    ("'\\xAB' + b\"\\xF0\" + \"\\uFF9F\"", 94, "x(('\\xAB' + b\"\\xF0\" + \"\\uFF9F\"))\n",
     "x(('\\xab' + b\"\\xf0\" + \"\\uff9f\"))\n", "escapes keep their hex digits' case"),
    ("'joined ' 'when it fits'", 94, "x(('joined ' 'when it fits'))\n", "x(('joined when it fits'))\n",
     "implicit concatenations are not joined"),
    ("br'raw' + F'y' + B'z' + U'w'", 94, "x((br'raw' + F'y' + B'z' + U'w'))\n",
     "x((rb'raw' + f'y' + b'z' + 'w'))\n", "string prefixes are written as they stand"),
    # The reference counts the parentheses it adds around a number before
    # '.attr' as a link of the chain only when it formats its output again.
    ("1 .b(y).c()", 0, "x(\n  (\n    (\n      1\n    )\n    .b(\n      y\n    )\n    .c()\n  )\n)\n",
     "x(\n  (\n    (\n      1\n    ).b(\n      y\n    ).c()\n  )\n)\n", gen_third_party.NOT_FIXED),
    ("337 .T(x,).real", 94, "x(\n  (\n    (337)\n    .T(\n      x,\n    )\n    .real\n  )\n)\n",
     "x(\n  (\n    (337).T(\n      x,\n    ).real\n  )\n)\n", gen_third_party.NOT_FIXED),
    ("f('aaa '\n  'bbb')", 94, "x((f('aaa ' 'bbb')))\n",
     "x((f('aaa bbb')))\n",
     'implicit concatenations are not joined, also where written over lines'),
    ('-x**2  # note', 94, 'x((\n-x**2  # note\n))\n',
     'x(\n  (\n    -(x**2)  # note\n  )\n)\n',
     "kept as written: the reference's comment follows the added parenthesis, not the token it followed"),
    ('(a if\n# note\nb else c)', 94, 'x((\n(a if\n# note\nb else c)\n))\n',
     'x(\n  (\n    a\n    # note\n    if b\n    else c\n  )\n)\n',
     "kept as written: the reference moves the comment before 'if'"),
    ('f(a=\n# note\nb)', 94, 'x((\nf(a=\n# note\nb)\n))\n',
     'x(\n  (\n    f(\n      # note\n      a=b\n    )\n  )\n)\n',
     'kept as written: the reference moves the comment before the keyword'),
    ('(lambda x:\n# note\nx)', 94, 'x((\n(lambda x:\n# note\nx)\n))\n',
     'x(\n  (\n    lambda x: (\n      # note\n      x\n    )\n  )\n)\n',
     'kept as written: the reference puts the comment after a parenthesis of its own'),
    ('a and (b or  # note\nc)', 94, 'x(\n  (\n    a\n    and (\n      b\n      or  # note\n      c\n    )\n  )\n)\n',
     'x(\n  (\n    a\n    and (\n      b  # note\n      or c\n    )\n  )\n)\n',
     "the comment stays after 'or', ending its line: the reference moves it before 'or'"),
    ("f(('' 'value=%r' 'beta'  # short\n not in self.prefix))", 80,
     "x((\nf(('' 'value=%r' 'beta'  # short\n not in self.prefix))\n))\n",
     "x(\n  (\n    f(\n      (\n        ''\n        'value=%r'\n        'beta' not in self.prefix  # short\n"
     "      )\n    )\n  )\n)\n",
     "kept as written: the reference moves the comment after the last operand"),
    ('(aaaa\n==  # note\nbbbb)', 94, 'x(\n  (\n    aaaa\n    ==  # note\n    bbbb\n  )\n)\n',
     'x(\n  (\n    aaaa  # note\n    == bbbb\n  )\n)\n',
     "the comment stays after '==', ending its line: the reference moves it after the operand before"),
    ("lambda: (a)  # c", 94, "x(\n  (\n    lambda: (a)  # c\n  )\n)\n", "x(\n  (\n    lambda: a  # c\n  )\n)\n",
     "the parentheses around a lambda's body stay where a comment follows them and the body does not end with "
     "')': the reference drops them, and the comment would follow another token"),
    ("f(lambda: y  # note\n)", 10, "x(\n  (\n    f(\n      lambda: (\n        y  # note\n      )\n    )\n  )\n)\n",
     "x(\n  (\n    f(\n      lambda: (\n        y\n      )  # note\n    )\n  )\n)\n",
     "a comment after a lambda's body that follows no ')' stays before the parenthesis the body gains: "
     "the reference puts it after that parenthesis"),
    ("[lambda x: h[i]  # note\nfor z in w]", 10, "x((\n[lambda x: h[i]  # note\nfor z in w]\n))\n",
     "x(\n  (\n    [\n      lambda x: (\n        h[i]\n      )  # note\n      for z in w\n    ]\n  )\n)\n",
     "kept as written: the reference's comment follows the parenthesis it adds around the lambda's body, not "
     "the token it followed"),
    ('y - ((x)  # c\n)', 94, 'x(\n  (\n    y - (x)  # c\n  )\n)\n',
     'x(\n  (\n    y\n    - (x)  # c\n  )\n)\n',
     "the reference's own fixed point: its layout breaks the chain for a comment after an operand's "
     "parentheses, and formatting that again joins it"),
    ('(\n# c\n(x)) - y', 94, 'x(\n  (\n    # c\n    (x) - y\n  )\n)\n',
     'x(\n  (\n    # c\n    (x)\n    - y\n  )\n)\n',
     "the reference's own fixed point: its layout breaks the chain for a comment among the first operand's "
     "parentheses, and formatting that again joins it"),
    ('(  # note\nx)', 94, 'x((\n(  # note\nx)\n))\n', 'x(\n  (  # note\n    x\n  )\n)\n',
     "kept as written: the template formatter drops the parentheses that the reference's comment follows"),
]


@pytest.mark.parametrize("text,width,ours,theirs,reason", KNOWN_DIFFERENCES,
                         ids=[k[4][:40] for k in KNOWN_DIFFERENCES])
def test_known_difference(formatter, text, width, ours, theirs, reason):
    assert formatter.format(text, width) == ours
    assert formatter.check(text, width) is None


@pytest.mark.parametrize("text,width,ours,theirs,reason", KNOWN_DIFFERENCES,
                         ids=[k[4][:40] for k in KNOWN_DIFFERENCES])
def test_known_difference_against_reference(ruff, text, width, ours, theirs, reason):
    assert ruff_oracle.format_one(ruff, text, width) == theirs


_FIXED_POINTS = [k for k in KNOWN_DIFFERENCES if k[4].startswith("the reference's own fixed point")]


@pytest.mark.parametrize("text,width,ours,theirs,reason", _FIXED_POINTS, ids=[k[4][:60] for k in _FIXED_POINTS])
def test_known_difference_is_the_references_next_round(ruff, text, width, ours, theirs, reason):
    # Where the reference's layout is not its own fixed point, ours is what
    # its next round gives (the template formatter's result either way).
    again = ruff_oracle.format_one(ruff, ruff_oracle.unwrap(theirs), width)
    assert ruff_oracle.unwrap(again) != ruff_oracle.unwrap(theirs)
    assert ruff_oracle.unwrap(again) == ruff_oracle.unwrap(ours)


@pytest.mark.parametrize("text,width,ours,theirs,reason",
                         [k for k in KNOWN_DIFFERENCES if k[4] == gen_third_party.NOT_FIXED],
                         ids=[k[0] for k in KNOWN_DIFFERENCES if k[4] == gen_third_party.NOT_FIXED])
def test_where_the_reference_is_not_a_fixed_point_we_write_its_second_round(ruff, text, width, ours, theirs, reason):
    # The reference's own output formatted again is ours, which stays as it is.
    assert ruff_oracle.format_files(ruff, [theirs], width) == [ours]
    assert ruff_oracle.format_files(ruff, [ours], width) == [ours]
    assert gen_third_party.number_before_dot(text)


@pytest.mark.parametrize("text,width,ours,theirs,reason",
                         [k for k in KNOWN_DIFFERENCES if k[4].startswith("kept as written")],
                         ids=[k[4][:40] for k in KNOWN_DIFFERENCES if k[4].startswith("kept as written")])
def test_kept_as_written_only_where_the_reference_fails_the_check(formatter, text, width, ours, theirs, reason):
    # An expression stays as written only where the reference's own layout
    # would move a comment to other tokens, which the template formatter refuses.
    assert ruff_oracle.unwrap(ours) == text
    assert not ruff_oracle.passes_template_check(text, theirs)


@pytest.mark.parametrize("newline", ["\n", "\r\n", "\r"])
def test_line_breaks(formatter, ruff_or_none, newline):
    text = f"func(alpha,{newline}     beta) + '''a{newline}b'''"
    out = formatter.format(text, 20, newline)
    assert out == newline.join(["x(", "  (", "    func(alpha, beta)", "    + '''a", "b'''", "  )", ")", ""])
    if ruff_or_none:
        assert ruff_oracle.format_one(ruff_or_none, text, 20, newline) == out


@pytest.mark.parametrize("text", ["", "a b", "(", "a +", "x = 1", "f(**)", "a\n))\n((b"])
def test_not_an_expression(formatter, text):
    with pytest.raises(ValueError, match=r" at byte range \d+\.\.\d+$"):
        formatter.format(text, 94)


def test_deep_nesting(formatter):
    # Up to the parser's limit of 200 brackets the text formats; the wrapper
    # adds two, so the checks (which parse the wrapper) stop two levels lower.
    for n in (197, 199):
        out = formatter.format("(" * n + "a" + ")" * n, 0)
        assert out.count("(") == out.count(")") == 2
    assert formatter.check("(" * 197 + "a" + ")" * 197, 94) is None
    with pytest.raises(ValueError, match="too many nested"):
        formatter.format("(" * 200 + "a" + ")" * 200, 94)
    for text in ["[" * 197 + "]" * 197, "-(" * 95 + "a" + ")" * 95, "f(" * 197 + ")" * 197,
                 "lambda: " * 50 + "a", "not " * 150 + "a"]:
        assert formatter.check(text, 20) is None, text
    for text in ["[" * 199 + "]" * 199, "f(" * 199 + ")" * 199]:
        assert formatter.format(text, 0).count("\n") > 199


CHAINS = {
    "operators": lambda n: " + ".join(["a"] * n), "attributes": lambda n: ".".join(["a"] * n),
    "calls": lambda n: "a" + "()" * n, "subscripts": lambda n: "a" + "[0]" * n,
    "powers": lambda n: "**".join(["a"] * n), "conditionals": lambda n: " if a else ".join(["b"] * n),
    "booleans": lambda n: " and ".join(["a"] * n), "methods": lambda n: "a" + ".b(c)" * n,
}


@pytest.mark.parametrize("shape,size", [("operators", 999), ("attributes", 999), ("calls", 998),
                                        ("subscripts", 998), ("powers", 150), ("conditionals", 150),
                                        ("booleans", 1200), ("methods", 499)])
def test_long_chains(formatter, shape, size):
    make = CHAINS[shape]
    for width in (0, 94):
        assert formatter.check(make(size), width) is None
    # Past the parser's limits: a parse error, never a crash.
    try:
        formatter.format(make(size * 2), 94)
    except ValueError as e:
        assert "nested" in str(e) or "byte range" in str(e)


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=st.sampled_from(list("ab1(),[]{}:+*-.'\"#\n =fxlambdaifelsenotor ")), max_size=60))
def test_never_crashes(formatter, text):
    try:
        formatter.format(text, 20)
    except ValueError:
        return
    assert formatter.check(text, 20) in (None,) or "input does not parse" in formatter.check(text, 20)


def test_provider_identity():
    provider = rust.template_formatter.python_expression_provider
    identity = provider()
    assert re.fullmatch(r"velmo_python_format@\d+\.\d+\.\d+\+[0-9a-f]{10}", identity)
    assert provider() == identity
    assert provider.__text_signature__ == "()"
    assert provider.__doc__ == "Return the pinned identity of the built-in Python expression formatter."
    with pytest.raises(TypeError):
        provider(1)


def _corpus():
    warnings.simplefilter("ignore")
    return [e for e in stdlib_expressions() if "\0" not in e]


@pytest.fixture(scope="module")
def corpus():
    return _corpus()


def _failures(broken):
    # The corpus also holds starred targets and other pieces of statements.
    return {i: what for i, what in broken.items() if what != "input does not parse"}


def _is_sanitized():
    import os
    return "libasan" in os.environ.get("LD_PRELOAD", "")


@pytest.mark.parametrize("width", WIDTHS)
@pytest.mark.parametrize("newline", ["\n", "\r\n"])
def test_corpus_properties(formatter, corpus, width, newline):
    # Tree, comments, wrapper shape and idempotence over the whole corpus (a
    # slice of it under the sanitizers, which run ten times slower).
    texts = corpus[::25] if _is_sanitized() or newline != "\n" else corpus
    if newline != "\n":
        texts = [t.replace("\n", newline) for t in texts]
    broken = _failures(formatter.check_many(texts, width, newline))
    assert not broken, [(texts[i], what) for i, what in list(broken.items())[:5]]


def _golden():
    return json.loads((HERE / "golden.json").read_text(encoding="utf-8"))


def test_golden_sample(formatter):
    golden = _golden()
    assert golden["ruff"].startswith("0.17.")
    cases = golden["cases"]
    assert len(cases) == 2000
    disagree = []
    for case in cases:
        text, width, newline = case["text"], case["width"], case["newline"]
        assert formatter.check(text, width, newline) is None, text
        ours = formatter.format(text, width, newline)
        if ours != case["output"] and case["strings_kept"]:
            disagree.append(case)
    known = {(k["text"], k["width"], k["newline"]) for k in golden_known_differences()}
    unexplained = [c for c in disagree if (c["text"], c["width"], c["newline"]) not in known]
    assert not unexplained, unexplained[:3]


def golden_known_differences():
    return json.loads((HERE / "known_differences.json").read_text(encoding="utf-8"))


def test_known_differences_are_current(formatter):
    # Every recorded difference still is one, with the reason of its kind.
    for k in golden_known_differences():
        # Where the reference is not its own fixed point, the wrapper may
        # hold its first round: the template formatter's second run differs.
        if k["reason"] != gen_third_party.NOT_FIXED_AGAIN:
            assert formatter.format(k["text"], k["width"], k["newline"]) != k["reference"], k
        assert k["reason"] != "unexplained", k


def test_differential_against_reference(formatter, ruff, corpus):
    sample = [t for t in corpus[:: max(1, len(corpus) // 2500)] if formatter.check(t, 94) != "input does not parse"]
    kept = agree = 0
    stray = []
    for width in WIDTHS:
        theirs = ruff_oracle.format_many(ruff, sample, width)
        for text, reference in zip(sample, theirs):
            if not ruff_oracle.keeps_strings(text, reference):
                continue
            kept += 1
            if formatter.format(text, width) == reference:
                agree += 1
            else:
                stray.append((width, text))
    rate = agree / kept
    print(f"agreement {agree}/{kept} = {rate:.4%}")
    assert rate >= 0.995, stray[:5]


# ---- third-party code: a committed sample of expressions from installed
# packages (as written, with their spacing disturbed, with comments added),
# at the widths of templates nested 0 to 48 levels deep; its generator,
# gen_third_party.py, stands beside it.

def _third_party():
    return json.loads((HERE / "third_party.json").read_text(encoding="utf-8"))


@pytest.fixture(scope="module")
def third_party():
    return _third_party()


def _third_party_known():
    return {(k["text"], k["width"], k["newline"]): k for k in golden_known_differences()
            if k.get("sample") == "third_party"}


def test_third_party_sample(formatter, third_party):
    # Byte for byte the reference wherever it keeps the string tokens, but for
    # the known differences, each with its reason.
    assert third_party["ruff"].startswith("0.17.")
    known = _third_party_known()
    unexplained = []
    for case in third_party["cases"]:
        text, width, newline = case["text"], case["width"], case["newline"]
        assert formatter.check(text, width, newline) is None, text
        ours = formatter.format(text, width, newline)
        key = (text, width, newline)
        if key in known:
            assert ours != case["output"], known[key]
        elif case["strings_kept"] and ours != case["output"]:
            unexplained.append((text, width, ours, case["output"]))
    assert not unexplained, unexplained[:3]


def test_third_party_known_differences_keep_the_text(third_party):
    # Each third-party difference is one where the reference's own layout
    # moves a comment to other tokens (CPython reads both), which the template
    # formatter refuses: the expression is kept as written, or its comment
    # stays after its own token.
    known = _third_party_known()
    assert known
    for (text, width, newline), k in known.items():
        assert k["reason"] in (gen_third_party.KEPT, gen_third_party.MOVED), k
        assert not ruff_oracle.passes_template_check(text, k["reference"]), k


@pytest.mark.parametrize("width", WIDTHS)
def test_third_party_corpus_properties(formatter, third_party, width):
    # Tree, comments, wrapper shape and idempotence at every width.
    for newline in ("\n", "\r\n", "\r"):
        texts = [c["text"] for c in third_party["cases"] if c["newline"] == newline]
        broken = _failures(formatter.check_many(texts, width, newline))
        assert not broken, [(texts[i], what) for i, what in list(broken.items())[:5]]


def test_third_party_sample_is_the_reference(ruff, third_party):
    # The stored outputs are still what the pinned reference writes.
    cases = third_party["cases"][::15]
    groups = {}
    for case in cases:
        groups.setdefault((case["width"], case["newline"]), []).append(case)
    for (width, newline), group in groups.items():
        outputs = ruff_oracle.format_many(ruff, [c["text"] for c in group], width, newline)
        assert [c["output"] for c in group] == outputs


def _braces(formatted, indent, newline, multiline):
    # The braces around a formatted template expression, as the template
    # formatter writes them.
    if not multiline and "\n" not in formatted:
        return "{{ " + formatted.strip() + " }}"
    lines = formatted.split("\n")
    pad = " " * (indent + 2)
    return "{{" + newline + newline.join(pad + line for line in lines) + newline + " " * indent + "}}"


def test_third_party_inside_templates(third_party):
    # Each expression formatted inside a template at the depth that gives its
    # width comes out as the reference's text, unwrapped and put in braces.
    format_template = rust.template_formatter.format_template
    known = _third_party_known()
    stray = []
    for case in third_party["cases"][::3]:
        text, width, newline = case["text"], case["width"], case["newline"]
        if not case["strings_kept"] or (text, width, newline) in known or "}}" in text or "{#" in text:
            continue
        if any(("\n" in s or "\r" in s) for s in ruff_oracle.string_tokens(text) or []):
            continue  # multi-line strings keep their own lines
        template, expected = _in_template(text, width, newline, case["output"])
        if format_template(template) != expected:
            stray.append((width, text))
    assert not stray, stray[:3]


def _in_template(text, width, newline, output):
    # The expression in a template nested as deep as gives `width`, and that
    # template with the reference's `output` unwrapped and put in braces.
    depth = (94 - width) // 2
    head = "".join("  " * d + "<div>" + newline for d in range(depth))
    tail = "".join(newline + "  " * d + "</div>" for d in reversed(range(depth)))
    indent = 2 * depth
    template = head + " " * indent + "{{ " + text + " }}" + tail
    expected = head + " " * indent + _braces(ruff_oracle.unwrap(output), indent, newline,
                                             "\n" in text or "\r" in text) + tail
    return template, expected


# ---- comments in comprehensions, tool directives and a sole multi-line
# string argument, checked against the reference itself.

COMPREHENSIONS = ["[a for b in c]", "[a for b in c if d]", "{a: b for b, c in d if e if f}", "f(c for c in s if t)",
                  "[a for b in c for d in e]", "(a for b in c)", "x + [a for b in [c] if d]", "{a for b in c}",
                  "[a for b, c in d if e]"]


def _with_comment_after_each_token(text):
    # After each token inside the brackets; `text` is one line, so a token's
    # end column is its offset.
    ends, depth = [], 0
    for t in tokenize.generate_tokens(io.StringIO(text).readline):
        depth += t.string in "([{" and t.type == tokenize.OP
        depth -= t.string in ")]}" and t.type == tokenize.OP
        if depth > 0:
            ends.append(t.end[1])
    return [text[:at] + comment + text[at:].lstrip(" ") for at in ends
            for comment in ("  # note\n", "\n# note\n", "  # type: ignore\n")]


@pytest.mark.parametrize("width", [94, 10])
def test_comprehension_comments_against_reference(formatter, ruff, width):
    # A comment after any token of a comprehension: ours is the reference's
    # text wherever that keeps the comments between the same tokens.
    texts = [t for base in COMPREHENSIONS for t in _with_comment_after_each_token(base)]
    stray = _strays(formatter, ruff, texts, width)
    assert not stray, stray[:5]


# (comment, the width it reserves at the end of a line, its two spaces
# included): none for a tool directive, and only the text before one that
# follows a later "#".
RESERVED_WIDTHS = [
    ("# noqa", 0), ("# NoQA: E501", 0), ("#noqa:E501", 0), ("# noqa123", 0), ("# type: ignore", 0),
    ("#type:int", 0), ("# pyright: ignore", 0), ("# pylint: disable=no-member", 0), ("# nosec", 0),
    ("# isort: skip", 0), ("# ruff: noqa", 0), ("# flake8: noqa", 0), ("#\tnoqa", 0), ("#\u00a0type: int", 0),
    ("#\u3000noqa", 0), ("# noqa # and a long remark", 0),
    ("# NOSEC", 9), ("# Type: ignore", 16), ("# type :x", 11), ("# RUFF: x", 11), ("# fmt: skip", 13),
    ("# a noqa", 10), ("#: noqa", 9), ("#!noqa", 8), ("#\u200bnoqa", 8), ("# x # type", 12),
    ("## noqa", 3), ("# # noqa", 3), ("### noqa", 4), ("# x # noqa", 5), ("# x  #  noqa", 5), ("#x # nosec", 5),
    ("# \u65e5\u672c # noqa", 8), ("# x # y # pylint: x", 9),
]


@pytest.mark.parametrize("comment,reserved", RESERVED_WIDTHS, ids=[repr(r[0]) for r in RESERVED_WIDTHS])
def test_comment_reserved_width(formatter, ruff_or_none, comment, reserved):
    # "aaaa + bbbb" (indented by four) stays on one line exactly while the
    # line also holds the width its comment reserves.
    text = "aaaa + bbbb  " + comment
    for width, flat in ((reserved + 13, True), (reserved + 12, False)):
        out = formatter.format(text, width)
        assert ("aaaa + bbbb" in out) == flat, (width, out)
        if ruff_or_none:
            assert ruff_oracle.format_one(ruff_or_none, text, width) == out


SOLE_STRINGS = ['"""abc\ndef"""', "'''abc\n  def'''", 'f"""abc\n{x}def"""', 'rb"""a\nb"""', '"a\\\nb"', "'''a\\\nb'''",
                '"""one line"""']
SOLE_SHAPES = ["g(@)", "g(\n@)", "g(  @  )", "g(\n  @\n)", "g(@,)", "a.b(\n@).c(d)", "x + g(\n@)", "g(h(\n@))",
               "lambda: g(\n@)", "g[\n@]", "g(\n*@)", "g(@ % y)"]


@pytest.mark.parametrize("newline", ["\n", "\r\n", "\r"])
def test_sole_multiline_string_argument_against_reference(formatter, ruff, newline):
    texts = [shape.replace("@", s).replace("\n", newline) for shape in SOLE_SHAPES for s in SOLE_STRINGS]
    for width in (94, 20, 0):
        for text, reference in zip(texts, ruff_oracle.format_many(ruff, texts, width, newline)):
            assert formatter.check(text, width, newline) is None, text
            assert formatter.format(text, width, newline) == reference, (text, width)



# ---- lambdas drawn from pieces, checked against the reference itself.

LAMBDA_BODIES = ["a", "f(x)", "a + bbbbbbbb", "x if y else z", "not m", "await w", "aaaaaaaa.bbbbbbbbb[cccccccccc].dddd",
                 "g(aaaaaaa, bbbbbbbbb)", "h[iiiii]", "a.b(c).d(e).f(g)", "(x).join(y,).shape[a]", "[1, 2]", "{k: v}",
                 "(p, q)", "(n := 3)", "(yield x)", "(e for e in ee)", "[e for e in ee]", "lambda r: r + 1",
                 "r'a' 'b'", "-(aaaa ** b)", "(a)(b)", "ffffffffffff(gggggggggggg, hhhhhhhhhhhh, iiiiiiiii)"]
LAMBDA_DEFAULTS = ["1", "t(x)", "t(x,)", "(1, 2,)", "(1,)", "x[a, b,]", "{a: b,}", "r'a'\n'b'", "lambda q=t(a,): q",
                   "some_function_name(argument_number_one, argument_number_two)", "[1,\n2]"]
LAMBDA_CONTEXTS = ["{}", "f({})", "[{}, 1]", "{{k: {}}}", "[{} for z in y]", "a if b else {}", "f(key={})", "({})(1)",
                   "x[{}]", "g(aaaaaaaaaaaaaaaa, {})"]
# Comments at the gaps a lambda has: after "lambda", after a parameter's
# comma, in a default's brackets, after the body, before the next bracket.
LAMBDA_GAPS = ["", "", "", "  # c\n", "\n# o\n"]


def _lambdas(seed, count):
    rng = random.Random(seed)
    texts = set()
    while len(texts) < count:
        names = ["x", "yy", "z", "w"][:rng.choice([0, 1, 2, 3])]
        params = [n + ("=" + rng.choice(LAMBDA_DEFAULTS) if rng.random() < 0.5 else "") for n in names]
        params += rng.choice([[], [], ["*args"], ["*", "k"], ["**kw"]])
        if len(params) > 1 and rng.random() < 0.2:
            params.insert(1, "/")
        comment = rng.choice(LAMBDA_GAPS)
        where = rng.choice(["lambda", "comma", "default", "body"])
        if where == "comma" and len(params) > 1:
            params[0] += "," + comment
            head = "lambda " + params[0] + " " + ", ".join(params[1:])
        else:
            head = "lambda" + (" " if params else "") + ", ".join(params)
            if where == "lambda" and params:
                head = "lambda" + comment + (" " if not comment else "") + ", ".join(params)
            elif where == "default" and "(" in head:
                head = head.replace("(", "(" + comment, 1)
        body = rng.choice(LAMBDA_BODIES)
        layers = rng.choice([0, 1, 1, 2]) if where != "body" else rng.choice([0, 1])
        body = "(" * layers + body + ")" * layers
        text = head + ": " + body + (comment if where == "body" else "")
        text = rng.choice(LAMBDA_CONTEXTS).format(text)
        try:
            ast.parse(text, mode="eval")
        except SyntaxError:
            continue
        texts.add(text)
    return sorted(texts)


@pytest.mark.parametrize("width", [94, 30, 0])
def test_lambdas_against_reference(formatter, ruff, width):
    # Parentheses around the body, defaults with magic commas and joined
    # strings, "/", "*" and "**", comments at every gap: ours is the
    # reference's text wherever that keeps the comments and the strings.
    stray = _strays(formatter, ruff, _lambdas(55, 400), width, strings_kept=True)
    assert not stray, stray[:5]

# (The template formatter leaves an expression with "# fmt: skip" as written.)
IN_TEMPLATES = [m for m in MENDED if m[0] in ("comprehension end comment", "comment inside a comprehension clause",
                                              "pragma comment", "parenthesized chain head",
                                              "comment after a parenthesized head", "comment before a call",
                                              "comment width reserved", "comment in a chain of priorities",
                                              "comment before a second colon", "comments among lambda parameters",
                                              "comment after a lambda body",
                                              "comment after the innermost parenthesis",
                                              "comment leading doubled parentheses",
                                              "comment after the opening parenthesis", "comment before a walrus",
                                              "comment after a walrus", "comment before a slice colon",
                                              "comment after a slice colon", "comment leading a slice bound")
                and "fmt:" not in m[1]]


_AROUND_PARENTHESES = _FIXED_POINTS + [k for k in KNOWN_DIFFERENCES if "drops the parentheses" in k[4]]


@pytest.mark.parametrize("text,width,ours,theirs,reason", _AROUND_PARENTHESES,
                         ids=[k[4][:60] for k in _AROUND_PARENTHESES])
def test_known_difference_inside_templates(text, width, ours, theirs, reason):
    # A template holds our text (the reference's next round), never a
    # refusal: where the template formatter would drop the parentheses that
    # a comment follows, the expression stays as written.
    template, result = _in_template(text, width, "\n", ours)
    assert rust.template_formatter.format_template(template) == result


@pytest.mark.parametrize("newline", ["\n", "\r\n"])
@pytest.mark.parametrize("label,text,width,expected", IN_TEMPLATES, ids=[f"{m[0]}-{m[2]}" for m in IN_TEMPLATES])
def test_comment_classes_inside_templates(label, text, width, expected, newline):
    # Inside a template nested as deep as gives the width, the expression
    # comes out as the reference's text in braces.
    text, expected = text.replace("\n", newline), expected.replace("\n", newline)
    template, result = _in_template(text, width, newline, expected)
    assert rust.template_formatter.format_template(template) == result
