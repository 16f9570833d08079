"""Errors and diagnostics cross a process boundary: each exception the module
raises comes back from a worker of a process pool (a fresh interpreter) as the
same class with the same arguments and attributes."""
import concurrent.futures
import copy
import multiprocessing
import pickle

import pytest

import velmo_core
import velmo_core._rust as rust

tp = rust.template_parser
tf = rust.template_formatter
i18n = rust.i18n
own = rust.ownership

DIAGNOSTIC_FIELDS = ("code", "message", "start_index", "end_index", "start_line", "start_column", "end_line",
                     "end_column")


class Mutating(list):
    """A list whose first read changes the dict it sits in."""

    def __init__(self, target):
        super().__init__()
        self.target = target

    def __iter__(self):
        self.target["zz"] = []
        return iter(["f"])


def tag_rules_mutated_while_read():
    d = {"a": None, "b": []}
    d["a"] = Mutating(d)
    tp.TagRules(slot_data_fields=d)


def unsupported_retirement():
    j = own.Journal(tuple, tuple, "active", "e", "r")
    tables = tuple(own.RecordTable(tuple, w) for w in (8, 5, 13, 11))
    j.retire_output(tables, ("t", 5, {"t"}, {"t"}, {"no"}), 0, ("a", "r", "qr", "qf", "rr"))


RAISERS = {
    "parse syntax": lambda: tp.parse_template("<vl-else></vl-else>"),
    "parse value": lambda: tp.parse_template("0123456789", options=tp.ParseOptions(source_offset=3)),
    "unknown language": lambda: tp.parse_template("x", "py"),
    "format with diagnostic": lambda: tf.format_template("<script>x</div>"),
    "format without diagnostic": lambda: tf.format_template("{# fmt: on #}<p>a</p>"),
    "compile request": lambda: i18n.CatalogCompiler().compile("{"),
    "analyze source": lambda: i18n.CatalogCompiler().analyze_source("app/en.ftl", "a = {"),
    "text catalog": lambda: i18n.TextCatalog("en", "a = { $x }", "o"),
    "safe_eval": lambda: rust.safe_eval.safe_eval("a +"),
    "embedded plan": lambda: tf.finish_embedded_format(None, []),
    "provider reply": lambda: tf.finish_embedded_format(tf.prepare_embedded_format("<script>x</script>"),
                                                        [("bogus", "", "", None, None, None)]),
    "unsupported retirement": unsupported_retirement,
    "internal fault": tag_rules_mutated_while_read,
}


def run(name):
    RAISERS[name]()


def diagnostic_state(value):
    if isinstance(value, tp.ParseDiagnostic):
        return ("ParseDiagnostic",) + tuple(getattr(value, f) for f in DIAGNOSTIC_FIELDS)
    return value


def state(exc):
    return type(exc), exc.args, {k: diagnostic_state(v) for k, v in vars(exc).items()}


def raised_here(name):
    try:
        run(name)
    except BaseException as exc:  # noqa: BLE001 - InternalFault derives from BaseException
        return exc
    raise AssertionError(f"{name} raised nothing")


@pytest.fixture(scope="module")
def pool():
    # A spawned worker is a fresh interpreter: it finds every class by the
    # name it carries, as a separate process would.
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as p:
        yield p


@pytest.mark.parametrize("name", list(RAISERS))
def test_exception_from_a_worker_keeps_class_arguments_and_attributes(pool, name):
    expected = raised_here(name)
    with pytest.raises(BaseException) as info:
        pool.submit(run, name).result()
    got = info.value
    assert state(got) == state(expected)
    assert str(got) == str(expected)


def test_attributes_the_exceptions_carry_survive():
    # The table above compares whole states; this pins that they are not empty.
    fmt = raised_here("format with diagnostic")
    assert fmt.range is not None and fmt.diagnostic.code == "velmo.parse.syntax"
    comp = raised_here("analyze source")
    assert comp.code == "I18N_FTL_SYNTAX" and comp.diagnostic_json.startswith('{"code":"I18N_FTL_SYNTAX"')
    assert type(raised_here("internal fault")) is velmo_core.InternalFault


@pytest.mark.parametrize("cls, module", [
    (i18n.I18nCompileError, "velmo_core.i18n"),
    (tf.TemplateFormatError, "velmo_core.template_formatter"),
    (own.UnsupportedRetirement, "velmo_core._ownership"),
    (own.Journal, "velmo_core._ownership"),
    (own.RecordTable, "velmo_core._ownership"),
    (velmo_core.InternalFault, "velmo_core"),
])
def test_classes_resolve_by_the_names_they_carry(cls, module):
    assert cls.__module__ == module
    assert pickle.loads(pickle.dumps(cls)) is cls


def test_diagnostic_returned_from_a_worker(pool):
    diag = pool.submit(parse_diagnostic_of, "<div").result()
    assert diagnostic_state(diag) == diagnostic_state(parse_diagnostic_of("<div"))
    assert type(diag) is tp.ParseDiagnostic


def parse_diagnostic_of(source):
    try:
        tp.parse_template(source)
    except SyntaxError as exc:
        return exc.diagnostic
    raise AssertionError("parsed")


@pytest.mark.parametrize("fields", [
    ("velmo.parse.value", "m", None, None, None, None, None, None),
    ("c", "\u00e9\U0001f600", 0, 2**64 - 1, 1, 1, 2, 5),
])
def test_diagnostic_round_trips_every_field(fields):
    diag = velmo_core._parse_diagnostic(*fields)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(diag, protocol))
        assert diagnostic_state(back) == ("ParseDiagnostic",) + fields
    assert diagnostic_state(copy.deepcopy(diag)) == ("ParseDiagnostic",) + fields


@pytest.mark.parametrize("fields, error", [
    (("c", "m", None, None, None, None, None), TypeError),
    (("c", "m", -1, None, None, None, None, None), OverflowError),
    ((1, "m", None, None, None, None, None, None), TypeError),
])
def test_diagnostic_rebuild_refuses_bad_fields(fields, error):
    with pytest.raises(error):
        tp.ParseDiagnostic._from_fields(*fields)

