import pytest

import quorvexpy as qp
from expr_fixtures import model, quad_terms, terms, xyz  # noqa: F401


@pytest.mark.parametrize("items, expected_terms, constant", [
    ([], [], 0.0),
    ([1, 2.5, True], [], 4.5),
    (["x", "x"], [(1.0, "x"), (1.0, "x")], 0.0),
    (("x", 2, "y"), [(1.0, "x"), (1.0, "y")], 2.0),
])
def test_linear_sums(xyz, items, expected_terms, constant):
    names = dict(zip("xyz", xyz))
    items = type(items)(names.get(i, i) if isinstance(i, str) else i for i in items)
    e = qp.quicksum(items)
    assert type(e) is qp.LinExpr and terms(e) == expected_terms and e.getConstant() == constant


def test_quadratic_terms_give_a_quadexpr(xyz):
    x, y, z = xyz
    q = qp.quicksum([2 * x, x * y, 3])
    assert type(q) is qp.QuadExpr and quad_terms(q) == [(1.0, "x", "y")]
    assert terms(q.getLinExpr()) == [(2.0, "x")] and q.getConstant() == 3.0
    assert type(qp.quicksum([qp.QuadExpr(x + 1)])) is qp.LinExpr


def test_result_shares_nothing_with_its_inputs(xyz):
    x, y, z = xyz
    e = 2 * x + 1
    q = x * y + z
    total = qp.quicksum([e, q])
    e += y
    q += x * x
    assert terms(total.getLinExpr()) == [(2.0, "x"), (1.0, "z")] and total.size() == 1
    total += 5
    assert e.getConstant() == 1.0


@pytest.mark.parametrize("make", [lambda v: (t for t in v), lambda v: {t: 1 for t in v}, lambda v: iter(v)])
def test_any_iterable_is_consumed_once(xyz, make):
    assert [name for _, name in terms(qp.quicksum(make(xyz)))] == ["x", "y", "z"]


@pytest.mark.parametrize("bad, name", [([[1]], "list"), (["a"], "str"), ([None], "NoneType"), ([1j], None)])
def test_bad_items(xyz, bad, name):
    with pytest.raises(TypeError, match=None if name is None else f"bad type for quicksum: {name}$"):
        qp.quicksum([xyz[0], *bad])


def test_single_var_is_not_iterable(xyz):
    with pytest.raises(TypeError):
        qp.quicksum(xyz[0])
    assert terms(qp.quicksum(li=[xyz[0]])) == [(1.0, "x")]


def test_size_of_a_subclass_never_reads_past_its_terms(xyz):
    x, y, z = xyz

    class Lying(qp.LinExpr):
        def size(self):
            return 1000

        def getConstant(self):
            return 2

    e = qp.quicksum([Lying(x), y])
    assert terms(e) == [(1.0, "x"), (1.0, "y")] and e.getConstant() == 2.0


def test_quicksum_does_not_leak(xyz, assert_no_leak):
    x, y, z = xyz
    q = x * y + 1

    def build():
        qp.quicksum([x, 2 * y, q, 3, z])
        try:
            qp.quicksum([x, "a"])
        except TypeError:
            pass

    assert_no_leak(build)
