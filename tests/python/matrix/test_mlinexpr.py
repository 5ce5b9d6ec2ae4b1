"""MLinExpr and MQuadExpr: construction, shared cells, clearing, values, sums, indexing and the in-place operators."""
import numpy as np
import pytest

import quorvexpy as qp
from text_models import read_model

LP = "Minimize\n obj: x0\nSubject To\n c0: x0 + x1 >= -10\nBounds\n x0 = 1.5\n x1 = -2\n x2 = 3\nEnd\n"
VALUES = np.array([1.5, -2.0, 3.0])


@pytest.fixture(scope="module")
def model(quiet_env, tmp_path_factory):
    model = read_model(tmp_path_factory.mktemp("expr"), "mlinexpr.lp", LP, quiet_env)
    model.optimize()
    return model


@pytest.fixture
def x(model):
    return qp.MVar.fromlist(model.getVars())


def _cells(m):
    return np.array([m[i].item() for i in range(m.size)], dtype=object)


CLASSES = [
    pytest.param(qp.MLinExpr, qp.LinExpr, "LinExpr", id="MLinExpr"),
    pytest.param(qp.MQuadExpr, qp.QuadExpr, "QuadExpr", id="MQuadExpr"),
]


@pytest.mark.parametrize("cls, cell, cell_name", CLASSES)
def test_zeros_shares_one_empty_expression(cls, cell, cell_name):
    z = cls.zeros((2, 2))
    assert type(z) is cls and z.shape == (2, 2) and z.size == 4 and z.ndim == 2
    cells = [z[i, j].item() for i in range(2) for j in range(2)]
    assert all(type(c) is cell for c in cells) and all(c is cells[0] for c in cells)
    assert cells[0].size() == 0 and cells[0].getConstant() == 0.0
    assert np.array_equal(z.getValue(), np.zeros((2, 2)))
    assert cls.zeros(3).shape == (3,)
    with pytest.raises(ValueError, match=f"^{cls.__name__} contains more than 1 {cell_name}$"):
        z.item()
    with pytest.raises(ValueError):
        cls.zeros(0).item()
    assert type(cls.zeros(()).item()) is cell and type(cls.zeros((1, 1)).item()) is cell


def test_zeros_cell_changes_show_everywhere_and_adding_makes_new_cells(model):
    v = model.getVars()[0]
    z = qp.MLinExpr.zeros((2, 2))
    shared = z[0, 0].item()
    shared.addTerms(1.0, v)
    assert all(z[i, j].item().size() == 1 for i in range(2) for j in range(2))
    before = z
    z += v
    assert z is not before and shared.size() == 1 and z[1, 1].item() is not shared
    assert z[1, 1].item().size() == 2
    before.clear()
    assert shared.size() == 0


def test_copy_then_clear(x):
    lin = x * 2.0 + 1
    c = lin.copy()
    assert c[0].item() is lin[0].item()
    c.clear()
    assert lin[0].item().size() == 0  # a linear copy shares its cells: clearing empties the original's
    quad = x * x
    q = quad.copy()
    q.clear()
    assert quad[0].item().size() == 1 and q[0].item().size() == 0
    cleared = qp.MQuadExpr.zeros((2,))
    original = cleared[0].item()
    cleared.clear()
    cells = [cleared[0].item(), cleared[1].item()]
    assert cells[0] is not cells[1] and all(c is not original for c in cells)


def test_values_and_sums(x):
    lin = x * 2.0 + 1
    assert np.allclose(lin.getValue(), VALUES * 2 + 1)
    quad = x * x + x
    assert np.allclose(quad.getValue(), VALUES ** 2 + VALUES)
    grid = qp.MLinExpr.new(np.stack([_cells(lin), _cells(-x)]))
    assert grid.shape == (2, 3)
    total = grid.sum()
    assert type(total) is qp.MLinExpr and total.shape == () and total.ndim == 0 and total.size == 1
    assert np.isclose(total.item().getValue(), (VALUES * 2 + 1).sum() - VALUES.sum())
    assert np.allclose(grid.sum(axis=0).getValue(), VALUES * 2 + 1 - VALUES)
    assert grid.sum(1).shape == (2,)
    assert np.isclose(quad.sum().getValue(), (VALUES ** 2 + VALUES).sum())
    empty = qp.MLinExpr.zeros(0).sum()
    assert empty.shape == () and empty.item() == 0
    with pytest.raises(AttributeError):
        empty.getValue()
    with pytest.raises(np.exceptions.AxisError if hasattr(np, "exceptions") else ValueError):
        grid.sum(axis=2)


def test_indexing_views_and_assignment(x, model):
    lin = x * 1.0
    assert lin[0].shape == ()
    first = lin[0].item()
    assert lin[0].item() is first
    e = qp.LinExpr(5.0)
    lin[0:2][0] = e
    assert lin[0].item() is e
    lin[2] = e
    assert lin[2].item() is e
    with pytest.raises(NotImplementedError, match=r"^Subscript deletion not supported by quorvexpy.MLinExpr$"):
        del lin[0]
    with pytest.raises(NotImplementedError, match=r"quorvexpy.MQuadExpr$"):
        del qp.MQuadExpr.zeros(2)[0]
    with pytest.raises(TypeError):
        len(lin)
    rows = list(qp.MLinExpr.zeros((2, 2)))
    assert [r.shape for r in rows] == [(2,), (2,)]
    assert list(qp.MLinExpr.zeros(())) == []


def test_text_and_read_only_properties():
    z = qp.MLinExpr.zeros((2,))
    assert str(z) == "<MLinExpr (2,)>\n" + str(np.array([z[0].item()] * 2, dtype=object))
    assert repr(z) == str(z)
    assert str(qp.MQuadExpr.zeros(1)).startswith("<MQuadExpr (1,)>\n")
    for name in ("shape", "__array_priority__"):
        with pytest.raises(TypeError, match="^Value is readonly$"):
            setattr(z, name, 1)
    assert z.__array_priority__ == 1000.0


def test_in_place_operators_return_new_objects(x):
    m = x * 1.0
    alias = m
    m += 1
    assert m is not alias and np.allclose(m.getValue(), VALUES + 1) and np.allclose(alias.getValue(), VALUES)
    m -= x
    assert type(m) is qp.MLinExpr and np.allclose(m.getValue(), 1.0)
    m *= 2
    assert np.allclose(m.getValue(), 2.0)
    m *= np.array([1, 2, 3])
    assert np.allclose(m.getValue(), [2.0, 4.0, 6.0])
    m += x * x
    assert type(m) is qp.MQuadExpr and np.allclose(m.getValue(), [2, 4, 6] + VALUES ** 2)
    q = x * x
    q *= 3
    assert type(q) is qp.MQuadExpr and np.allclose(q.getValue(), 3 * VALUES ** 2)
    q -= 1
    assert np.allclose(q.getValue(), 3 * VALUES ** 2 - 1)


@pytest.mark.parametrize("other", ["var", "expr", "sparse", "mlin"])
def test_in_place_multiply_takes_numbers_and_array_likes_only(x, other):
    import scipy.sparse as sp
    operand = {"var": lambda: x[0].item(), "expr": lambda: x[0].item() * 2.0,
               "sparse": lambda: sp.csr_matrix(np.ones((1, 3))), "mlin": lambda: x * 1.0}[other]()
    m = x * 1.0
    with pytest.raises(TypeError, match=f"^unsupport operation \\*=: `MLinExpr` and `{type(operand).__name__}`$"):
        m *= operand


def _shape_of_cells(m):
    """Each cell's class, terms and constant, in C order."""
    def cell(e):
        if isinstance(e, qp.Var):
            return ("Var", e.index)
        lin = e.getLinExpr() if isinstance(e, qp.QuadExpr) else e
        quad = [(e.getCoeff(i), e.getVar1(i).index, e.getVar2(i).index) for i in range(e.size())] \
            if isinstance(e, qp.QuadExpr) else []
        return (type(e).__name__, [(lin.getCoeff(i), lin.getVar(i).index) for i in range(lin.size())],
                lin.getConstant(), quad)
    return [cell(m[index].item()) for index in np.ndindex(m.shape)]


@pytest.mark.parametrize("make", [
    lambda x: x,
    lambda x: x * 2.0 - 1,
    lambda x: x * x + x,
    lambda x: x.reshape(3, 1) @ np.ones((1, 2)),
])
@pytest.mark.parametrize("operation", [
    lambda m, b: m - b,
    lambda m, b: m + b,
    lambda m, b: m <= b,
])
def test_numbers_added_cell_by_cell_as_numpy_adds_them(x, make, operation):
    """A float64 array is added to the cells natively; the cells equal those of numpy's object loop."""
    m = make(x)
    numbers = np.linspace(-1.5, 2.5, m.size).reshape(m.shape)
    native, looped = operation(m, numbers), operation(m, numbers.astype(object))
    if isinstance(native, qp.TempConstr):
        native, looped = native_expr(native), native_expr(looped)
    assert type(native) is type(looped) and native.shape == looped.shape
    assert _shape_of_cells(native) == _shape_of_cells(looped)


def native_expr(tempconstr):
    """The expression of a comparison result (the first field of its state)."""
    return tempconstr.__reduce__()[2][0]


def test_new_wraps_without_copying(x):
    cells = np.empty(2, dtype=object)
    cells[:] = [qp.LinExpr(1.0), qp.LinExpr(2.0)]
    m = qp.MLinExpr.new(cells)
    cells[0] = qp.LinExpr(7.0)
    assert m[0].item().getConstant() == 7.0
    single = qp.MQuadExpr.new(quadexprarr=qp.QuadExpr())
    assert single.shape == () and type(single.item()) is qp.QuadExpr
    assert qp.MLinExpr.new([1.0, 2.0]).shape == (2,)


def test_empty_instances_raise_instead_of_crashing():
    for cls in (qp.MLinExpr, qp.MQuadExpr):
        empty = cls()
        for action in (lambda: empty.shape, lambda: empty[0], lambda: empty.sum(), lambda: empty.getValue(),
                       lambda: empty.item(), lambda: str(empty), lambda: empty + 1):
            with pytest.raises(TypeError):
                action()


def test_no_leaks(x, assert_no_leak):
    def use():
        m = x * 2.0 + 1
        m += 1
        m -= x
        m *= 2
        m.getValue()
        m.sum()
        m.copy().clear()
        qp.MQuadExpr.zeros((2, 2)).clear()
        m[0:2][0] = m[2].item()
        str(m)
        try:
            m *= x
        except TypeError:
            pass

    assert_no_leak(use, rounds=4000)


def test_memory_kept_after_a_wave_of_cells_is_bounded(quiet_env):
    """Two million cells dropped leave at most the reserve kept for the next wave on the heap, the next wave makes it
    no larger, and a solve hands it back."""
    from conftest import heap_bytes

    if not heap_bytes():
        pytest.skip("the heap's count of bytes in use is not available")
    m = qp.Model("", quiet_env)
    rows, cols = m.addMVar((2000, 1)), m.addMVar((1, 1000))
    start = heap_bytes()
    wave = rows - cols
    assert heap_bytes() - start > 300 << 20
    del wave
    kept = heap_bytes() - start
    wave = rows - cols
    del wave
    assert kept <= 260 << 20
    assert heap_bytes() - start <= kept + (1 << 20)
    m.optimize()
    assert heap_bytes() - start < 64 << 20


def _cells_of(operand):
    """A matrix operand's cells as an object array; any other operand as it is."""
    if not isinstance(operand, (qp.MVar, qp.MLinExpr)):
        return operand
    cells = np.empty(operand.shape, dtype=object)
    for index in np.ndindex(operand.shape):
        cells[index] = operand[index].item()
    return cells


# Left operands of shape (2, 3) over the grid (2, 4) of variables; right operands broadcast against them.
LEFT = {
    "MVar": lambda x, g: g[:, :3].copy(),
    "column slice": lambda x, g: g[:, 1:],
    "MLinExpr": lambda x, g: g[:, :3] * 2.0 - 1,
    "long cells": lambda x, g: g[:, 1:] - g[::-1, :3] + 3 * g[:, 1:] + 0.5,
    "last cell of a subclass": lambda x, g: _with_last_cell(g[:, :3] * 2.0, _Sub(g[1, 2].item())),
}


class _Sub(qp.LinExpr):
    pass


def _with_last_cell(m, cell):
    """`m` with its last cell replaced: the operators take numpy's loop for it after forming the others."""
    cells = _cells_of(m)
    cells[-1, -1] = cell
    return qp.MLinExpr.new(cells)
RIGHT = {
    "MVar": lambda x, g: x,
    "row slice": lambda x, g: g[1],
    "MLinExpr": lambda x, g: 1.5 - x,
    "Var": lambda x, g: x[1].item(),
    "LinExpr": lambda x, g: 2 * x[0].item() + 1,
    "float": lambda x, g: 2.5,
    "int": lambda x, g: -3,
    "float column": lambda x, g: np.array([[0.25], [-1.0]]),
    "int array": lambda x, g: np.arange(3),
}


@pytest.mark.parametrize("op", ["+", "-", "*"])
@pytest.mark.parametrize("right", RIGHT)
@pytest.mark.parametrize("left", LEFT)
def test_cells_are_what_each_cells_own_operator_makes(x, left, right, op):
    """Whatever loop forms the cells, each holds the terms, in the same order, and the constant of the scalar
    operation on the two cells, over slices and numpy's broadcasting alike."""
    v = x.tolist()
    grid = qp.MVar.fromlist([v + v[:1], v[::-1] + v[1:2]])
    a, b = LEFT[left](x, grid), RIGHT[right](x, grid[:, :3])
    if op == "*" and not isinstance(b, (float, int, np.ndarray)):
        return
    apply = {"+": lambda p, q: p + q, "-": lambda p, q: p - q, "*": lambda p, q: p * q}[op]
    result = apply(a, b)
    cells_a, cells_b = np.broadcast_arrays(_cells_of(a), np.asarray(_cells_of(b), dtype=object))
    expected = np.empty(cells_a.shape, dtype=object)
    for index in np.ndindex(cells_a.shape):
        expected[index] = apply(cells_a[index], cells_b[index] if isinstance(b, (qp.Operand, np.ndarray))
                                else b)
    assert type(result) is qp.MLinExpr and result.shape == expected.shape
    assert _shape_of_cells(result) == _shape_of_cells(qp.MLinExpr.new(expected))
