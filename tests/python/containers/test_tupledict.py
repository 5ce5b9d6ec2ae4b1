import collections
import gc
import itertools
import pathlib
import sys

import pytest

import quorvexpy as q
from quorvexpy import tupledict, tuplelist

TESTDATA = pathlib.Path(__file__).resolve().parents[2] / "data"


@pytest.fixture
def td():
    return tupledict({(1, "a"): 10, (1, "b"): 20, (2, "a"): 30})


class Recorder:
    """A module-level quicksum stand-in that returns the terms it was given."""

    def __init__(self, monkeypatch):
        monkeypatch.setattr(q, "quicksum", self, raising=False)

    def __call__(self, terms):
        return ("summed", list(terms))


class Coeff:
    """A coefficient that records on which side of the product it stood."""

    def __init__(self, c):
        self.c = c

    def __mul__(self, other):
        return ("left", self.c, other)

    def __rmul__(self, other):
        return ("right", self.c, other)


@pytest.mark.parametrize("query, values", [
    ((1,), [10, 20]),
    (("*", "a"), [10, 30]),
    ((), [10, 20, 30]),
    ((3,), []),
    (([1, 2], "a"), [10, 30]),
    ((1, "b", 0), []),
])
def test_select(td, query, values):
    assert td.select(*query) == values
    assert type(td.select(*query)) is list


def test_repeated_queries_use_the_key_index():
    from test_tuplelist import Field

    keys = [(Field(i % 10), Field(i % 7), i) for i in range(500)]
    d = tupledict(zip(keys, range(500)))
    d.select(Field(3), "*")
    before = sum(f.calls for key in keys for f in key[:2])
    values = d.select(Field(3), Field(2))
    assert values == [i for i in range(500) if i % 10 == 3 and i % 7 == 2]
    # Only the lookups of the selected values hash their keys; the other keys are not touched.
    assert sum(f.calls for key in keys for f in key[:2]) - before <= 2 * 2 * len(values)


def test_select_on_scalar_keys_and_an_empty_tupledict():
    scalars = tupledict({"x": 1, "y": 2, 3: 4})
    assert scalars.select("x") == [1] and scalars.select(["y", 3]) == [2, 4]
    assert tupledict().select() == [] and tupledict().select(1) == []


CHANGES = {
    "setitem new": lambda d: d.__setitem__((3, "c"), 40),
    "setitem same": lambda d: d.__setitem__((1, "a"), 10),
    "delitem": lambda d: d.__delitem__((1, "a")),
    "pop": lambda d: d.pop((1, "b")),
    "popitem": lambda d: d.popitem(),
    "clear": lambda d: d.clear(),
    "update": lambda d: d.update({(4, "a"): 50}, **{}),
    "update pairs": lambda d: d.update([((4, "a"), 50)]),
    "setdefault new": lambda d: d.setdefault((5, "a"), 60),
    "setdefault present": lambda d: d.setdefault((1, "a")),
    "ior": lambda d: d.__ior__({(6, "a"): 70}),
    "clean": lambda d: d.clean(),
}


@pytest.mark.parametrize("change", CHANGES.values(), ids=CHANGES.keys())
def test_every_change_is_seen_by_the_next_query(td, change):
    td.select(1)
    change(td)
    expected = {k: v for k, v in td.items()}
    assert td.select("*", "a") == [v for k, v in expected.items() if k[1] == "a"]
    assert td.select() == list(expected.values())


def test_a_failing_change_still_drops_the_key_index(td):
    td.select(1)
    dict.__setitem__(td, (7, "a"), 1)  # not seen: the dict type's own store keeps the index
    assert td.select("*", "a") == [10, 30]
    with pytest.raises(KeyError):
        td.pop((9, "z"))
    assert td.select("*", "a") == [10, 30, 1]


def test_inplace_union_returns_the_same_tupledict(td):
    same = td
    td |= {(8, "a"): 1}
    assert td is same and td.select(8) == [1]


def test_mixed_keys_are_accepted_until_a_query():
    td = tupledict({1: "x"})
    td[(1, 2)] = "y"
    with pytest.raises(ValueError, match="^Cannot mix scalar and tuple values in a tuplelist$"):
        td.select(1)
    td[(1, 2, 3)] = "z"
    del td[1]
    with pytest.raises(ValueError, match="^All tuples in a tuplelist must be the same length$"):
        td.sum()
    del td[(1, 2, 3)]
    assert td.select(1) == ["y"]


def test_dict_behaviour_is_the_dict_type_own(td):
    assert type(td.copy()) is dict and not hasattr(td.copy(), "select")
    assert type(td | {}) is dict
    assert td == {(1, "a"): 10, (1, "b"): 20, (2, "a"): 30}
    assert list(td) == [(1, "a"), (1, "b"), (2, "a")]
    assert tupledict(a=1, b=2) == {"a": 1, "b": 2}
    assert tupledict([((1, 2), 3)]).select(1) == [3]
    assert type(tupledict.fromkeys([(1, 2)], 0)) is tupledict
    with pytest.raises(TypeError):
        td.pop((1, "a"), None)
    assert td.setdefault((9, "z")) is None and td[(9, "z")] is None
    assert tupledict.setdefault.__defaults__ == (None,)


def test_subclass_overrides_are_honoured(monkeypatch):
    Recorder(monkeypatch)

    class Filtered(tupledict):
        def select(self, *query):
            return [v for v in super().select(*query) if v > 10]

        def get(self, key, default=None):
            return dict.get(self, key, default) if key != (1, "a") else None

    d = Filtered({(1, "a"): 10, (1, "b"): 20})
    assert d.sum() == ("summed", [20])
    assert d.prod({(1, "a"): 2, (1, "b"): 3}) == ("summed", [60])


def test_prod_terms_and_order(td, monkeypatch):
    Recorder(monkeypatch)
    coeffs = {(2, "a"): Coeff(3), (9, "z"): Coeff(5), (1, "a"): Coeff(2)}
    assert td.prod(coeffs) == ("summed", [("left", 3, 30), ("left", 2, 10)])
    assert td.prod(coeffs, 1) == ("summed", [("left", 2, 10)])
    assert td.prod(coeffs, "*", "a") == ("summed", [("left", 2, 10), ("left", 3, 30)])
    assert td.prod({}, "*") == ("summed", [])
    ordered = collections.OrderedDict([((1, "b"), 4), ((1, "a"), 2)])
    assert td.prod(ordered) == ("summed", [80, 20])


def test_sum_looks_up_quicksum_at_each_call(td, monkeypatch):
    Recorder(monkeypatch)
    assert td.sum(1) == ("summed", [10, 20])
    monkeypatch.delattr(q, "quicksum")
    with pytest.raises(NameError, match="quicksum"):
        td.sum()


@pytest.mark.parametrize("coeffs", [[((1, "a"), 2)], None, 3, tuplelist([(1, 2)])])
def test_prod_wants_a_dict(td, coeffs):
    with pytest.raises(TypeError, match="^expect a dict for argument `coeffs`$"):
        td.prod(coeffs)


def test_prod_iteration_guards_against_a_resized_dictionary(td, monkeypatch):
    Recorder(monkeypatch)
    coeffs = {}

    class Growing:
        def __mul__(self, other):
            coeffs[len(coeffs) + 100] = Growing()
            return other

    coeffs[(1, "a")] = Growing()
    coeffs[(1, "b")] = Growing()
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        td.prod(coeffs)


def test_sum_and_prod_build_expressions(td):
    empty = td.sum(3)
    assert type(empty) is q.LinExpr and empty.size() == 0 and empty.getConstant() == 0
    assert td.sum(1).getConstant() == 30
    product = td.prod({(1, "a"): 2, (9, "z"): 5})
    assert type(product) is q.LinExpr and product.size() == 0 and product.getConstant() == 20
    assert td.prod({(1, "a"): 2}, 1).getConstant() == 20
    with pytest.raises(TypeError, match="bad type for quicksum"):
        tupledict({1: "text"}).sum()
    exprs = tupledict({(i, j): q.LinExpr(i + j) for i in range(3) for j in range(3)})
    assert type(exprs.sum(1, "*")) is q.LinExpr and exprs.sum(1, "*").getConstant() == 6
    assert exprs.prod({(2, 2): 0.5, (0, 1): 3}).getConstant() == 5
    assert exprs.prod({(2, 2): 0.5, (0, 1): 3}, "*", 2).getConstant() == 2


def test_sum_and_prod_over_variables():
    x = q.read(str(TESTDATA / "sample" / "exmip1.mps")).getVars()
    d = tupledict({(i // 4, i % 4): var for i, var in enumerate(x[:8])})
    row = d.sum(1, "*")
    assert [row.getVar(i).index for i in range(row.size())] == [4, 5, 6, 7]
    assert [row.getCoeff(i) for i in range(row.size())] == [1.0] * 4
    weighted = d.prod({(0, 3): 2.5, (1, 0): -1, (5, 5): 9})
    assert [(weighted.getCoeff(i), weighted.getVar(i).index) for i in range(weighted.size())] == [(2.5, 3), (-1.0, 4)]
    column = d.prod({(0, 3): 2.5, (1, 3): 4}, "*", 3)
    assert [(column.getCoeff(i), column.getVar(i).index) for i in range(column.size())] == [(2.5, 3), (4.0, 7)]
    assert type(d.sum(7)) is q.LinExpr and d.sum(7).size() == 0


def test_listing_and_documentation():
    assert {"select", "sum", "prod", "clean"} <= set(dir(tupledict))
    assert "pop" not in dir(tupledict)
    for name in ["select", "sum", "prod", "clean"]:
        assert "SIGNATURE:" in getattr(tupledict, name).__doc__
    assert tupledict.update.__doc__ is None
    assert "Model.addVars" in tupledict.__doc__


def test_cycles_through_the_key_index_are_collected():
    freed = []

    class Marker:
        def __del__(self):
            freed.append(True)

    d = tupledict()
    d[(1, Marker())] = d
    d.select(1)
    del d
    gc.collect()
    assert freed


def test_no_reference_leaks(assert_no_leak, monkeypatch):
    monkeypatch.setattr(q, "quicksum", len, raising=False)
    keys = list(itertools.product(range(10), "abcd"))
    data = dict.fromkeys(keys, 1.5)
    coeffs = dict.fromkeys(keys[::3], 2.0)

    def queries():
        d = tupledict(data)
        d.select(3)
        d.select("*", ["a", "c"])
        d.sum(1, "*")
        d.prod(coeffs)
        d.prod(coeffs, "*", "b")

    def changes():
        d = tupledict(data)
        d.select(1)
        d[(11, "a")] = 2
        d.setdefault((12, "a"))
        d.update({(13, "a"): 3})
        d |= {(14, "a"): 4}
        d.pop((0, "a"))
        d.popitem()
        del d[(1, "b")]
        d.clear()

    def errors():
        d = tupledict({1: 2, (1, 2): 3})
        for bad in [lambda: d.select(1), lambda: d.pop(5), lambda: d.prod([]), lambda: d.select({})]:
            try:
                bad()
            except (TypeError, ValueError, KeyError):
                pass

    for action in (queries, changes, errors):
        for _ in range(2000):  # the interpreter's own caches for these calls settle first
            action()
        assert_no_leak(action)


# --- subscripts of the tupledicts of addVars --------------------------------------------------------------------

import numpy as np  # noqa: E402

INDEX_SETS = {
    "two ranges": (range(2, 5), range(3)),
    "counts": (3, 4),
    "negative start": (range(-2, 1), range(2), range(1, 3)),
    "stepped": (range(0, 6, 2), range(2)),
    "listed ints": ([1, 2, 3], [5, 6]),
    "mixed": (range(2), ["a", "b"]),
    "five axes": (2, 2, 2, 2, 2),
    "single axis": (range(3),),
}

PROBES = [(0, 0), (2, 0), (4, 2), (5, 0), (1, 3), (-1, 0), (-2, 1, 2), (0, 1, 1), (True, 0), (2, False),
          (2.0, 0), (np.int64(2), 0), (2,), (2, 0, 0), ((2, 0),), (1, "b"), (0, 0, 0, 0, 1), 1, 2 ** 70,
          (2 ** 70, 0), (3, 2 ** 64)]


def assert_answers_as_dict(d, probes):
    """Every probe reads from `d` what the same keys read from a plain copy of it: the same object or KeyError."""
    plain = dict(d)
    for key in probes:
        if key in plain:
            assert d[key] is plain[key], key
        else:
            with pytest.raises(KeyError):
                d[key]


@pytest.mark.parametrize("indices", INDEX_SETS.values(), ids=INDEX_SETS.keys())
def test_subscripts_answer_as_the_dictionary(m, indices):
    d = m.addVars(*indices)
    assert_answers_as_dict(d, list(d) + PROBES)


BYPASSES = {
    "dict setitem": lambda d: dict.__setitem__(d, (3, 1), "new"),
    "dict setitem same": lambda d: dict.__setitem__(d, (3, 1), d[3, 1]),
    "dict delitem": lambda d: dict.__delitem__(d, (2, 0)),
    "dict update": lambda d: dict.update(d, {(4, 2): 0}),
    "dict pop": lambda d: dict.pop(d, (4, 0)),
    "dict clear": dict.clear,
    "init": lambda d: d.__init__({(2, 0): 1}),
}


@pytest.mark.parametrize("change", [*CHANGES.values(), *BYPASSES.values()], ids=[*CHANGES, *BYPASSES])
def test_subscripts_see_every_change(m, change):
    d = m.addVars(range(2, 5), range(3))
    keys = list(d)
    d[3, 1]
    try:
        change(d)
    except KeyError:
        pass  # changes written for other keys
    assert_answers_as_dict(d, keys + PROBES)


@pytest.mark.parametrize("change", [lambda d: None, lambda d: d.__delitem__((0, 0)), dict.clear])
def test_subscripts_hold_no_stray_references(m, change):
    d = m.addVars(range(3), range(4))
    v, alone = d[1, 2], m.addVar()
    for _ in range(1000):
        d[1, 2], d[0, 3]
    change(d)
    for _ in range(1000):
        d.get((1, 2)), (1, 2) in d
    del d
    assert sys.getrefcount(v) == sys.getrefcount(alone)
