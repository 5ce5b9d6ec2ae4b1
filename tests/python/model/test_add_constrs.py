import sys

import numpy as np
import pytest

import quorvexpy as qp
from quorvexpy import QVX, Constr, LinExpr, Model, QuorvexError, quicksum


def row(m, c):
    expr = m.getRow(c)
    terms = sorted((expr.getVar(i).index, expr.getCoeff(i)) for i in range(expr.size()))
    return terms, c.LHS, c.RHS


def rows_in_step(m):
    n = m.NumConstrs
    lists = (m.getConstrs(), m.getQConstrs(), m.getPsdConstrs())
    return all(len(handles) == n and [h.index for h in handles] == list(range(n)) for handles in lists)


INF = 1e20


@pytest.mark.parametrize("make, terms, lhs, rhs", [
    (lambda x, y, z: x + 2 * y + x <= 4, [(0, 2.0), (1, 2.0)], -INF, 4.0),
    (lambda x, y, z: x >= 1, [(0, 1.0)], 1.0, INF),
    (lambda x, y, z: x == 2, [(0, 1.0)], 2.0, 2.0),
    (lambda x, y, z: x + y - 4 <= 0, [(0, 1.0), (1, 1.0)], -INF, 4.0),
    (lambda x, y, z: x + 1 == [1, 5], [(0, 1.0)], 0.0, 4.0),
    (lambda x, y, z: x == [-1e30, 3], [(0, 1.0)], -INF, 3.0),
    (lambda x, y, z: z + y - z <= 1, [(1, 1.0), (2, 0.0)], -INF, 1.0),
    (lambda x, y, z: quicksum([z, y, x, z]) <= 7, [(0, 1.0), (1, 1.0), (2, 2.0)], -INF, 7.0),
    (lambda x, y, z: True, [], -INF, 0.0),
    (lambda x, y, z: False, [], -INF, -1.0),
    (lambda x, y, z: 1 < 2, [], -INF, 0.0),
])
def test_linear_rows(m, xyz, make, terms, lhs, rhs):
    c = m.addConstr(make(*xyz))
    assert type(c) is Constr and c.index == 0
    # The library keeps no explicit zeros in its rows.
    assert row(m, c) == ([t for t in terms if t[1] != 0.0], lhs, rhs)
    assert rows_in_step(m)


def test_row_names_and_handle_lists(m, xyz):
    x, y, _ = xyz
    m.addConstr(x <= 1)
    c = m.addConstr(x + y <= 2, "cap")
    assert c.ConstrName == "cap" and m.getConstrs()[1] is c
    assert m.getQConstrs()[1].index == 1 and m.getPsdConstrs()[1].index == 1
    assert m.addConstr(y <= 3).ConstrName == ""
    assert rows_in_step(m)


@pytest.mark.parametrize("tconstr, name, error, message", [
    (None, "", TypeError, "Cannot convert NoneType to quorvexpy.TempConstr"),
    (1.0, "", TypeError, "Cannot convert float to quorvexpy.TempConstr"),
    (np.bool_(True), "", TypeError, "Cannot convert numpy.bool to quorvexpy.TempConstr"),
    ("x", "", TypeError, None),
    (lambda x: x <= 1, None, TypeError, "expected bytes, NoneType found"),
    (lambda x: x <= 1, 7, TypeError, None),
    (lambda x: x <= "a", "", TypeError, None),
    (lambda x: x >= 1e20, "", QuorvexError, None),
    (lambda x: x == -float("inf"), "", QuorvexError, None),
    (lambda x: 1e30 * x <= 1, "", QuorvexError, None),
])
def test_add_constr_refusals_add_nothing(m, xyz, tconstr, name, error, message):
    with pytest.raises(error) as info:
        m.addConstr(tconstr(xyz[0]) if callable(tconstr) else tconstr, name)
    if message:
        assert str(info.value) == message
    assert m.NumConstrs == 0 and rows_in_step(m)


def test_foreign_and_disposed_variables_are_refused(m, xyz):
    other = Model()
    foreign = other.addVar()
    with pytest.raises(QuorvexError):
        m.addConstr(xyz[0] + foreign <= 1)
    assert m.NumConstrs == 0
    other.dispose()
    with pytest.raises(QuorvexError):
        m.addConstr(foreign <= 1)
    m2 = Model()
    v = m2.addVar()
    m2.dispose()
    with pytest.raises(QuorvexError):
        m2.addConstr(v <= 1)


@pytest.mark.parametrize("args, terms, lhs, rhs", [
    (lambda x, y: (x + y, "<", 4), [(0, 1.0), (1, 1.0)], -INF, 4.0),
    (lambda x, y: (x, ">", y), [(0, 1.0), (1, -1.0)], 0.0, INF),
    (lambda x, y: (2, "=", x), [(0, -1.0)], -2.0, -2.0),
    (lambda x, y: (x + y <= 3,), [(0, 1.0), (1, 1.0)], -INF, 3.0),
    (lambda x, y: (LinExpr(x), QVX.GREATER_EQUAL, 2.5), [(0, 1.0)], 2.5, INF),
])
def test_add_lconstr(m, xyz, args, terms, lhs, rhs):
    c = m.addLConstr(*args(*xyz[:2]))
    assert row(m, c) == (terms, lhs, rhs)


@pytest.mark.parametrize("args, error, message", [
    (lambda x: (x <= 1, "<"), ValueError, "sense and rhs should be None if lhs is s TempConstr"),
    (lambda x: (x * x <= 1,), TypeError, "expression in TempConstr shoud be one of [constant, Var, LinExpr] type"),
    (lambda x: (x,), ValueError, "sense and rhs can not be None if lhs is not a TempConstr"),
    (lambda x: (x, "<", "4"), TypeError, "rhs shoud be one of [constant, Var, LinExpr, TempConstr] type"),
    (lambda x: (x * x, "<", 1), TypeError, "lhs shoud be one of [constant, Var, LinExpr, TempConstr] type"),
    (lambda x: (x, "<=", 1), QuorvexError, "Invalid sense `<=`"),
])
def test_add_lconstr_refusals(m, xyz, args, error, message):
    with pytest.raises(error) as info:
        m.addLConstr(*args(xyz[0]))
    assert str(info.value) == message
    if error is QuorvexError:
        assert info.value.errno == -1
    assert m.NumConstrs == 0


@pytest.mark.parametrize("args, terms, lhs, rhs, name", [
    (lambda x: (x + 1, 0, 10, None), [(0, 1.0)], -1.0, 9.0, ""),
    (lambda x: (x + 1, None, 5), [(0, 1.0)], -INF, 5.0 - 1.0, ""),
    (lambda x: (x, -1e30, 5, "r"), [(0, 1.0)], -INF, 5.0, "r"),
    (lambda x: (x, 2, None), [(0, 1.0)], 2.0, INF, ""),
    (lambda x: (3, 0, 10), [], -3.0, 7.0, ""),
])
def test_add_range(m, xyz, args, terms, lhs, rhs, name):
    c = m.addRange(*args(xyz[0]))
    assert row(m, c) == (terms, lhs, rhs) and c.ConstrName == name


@pytest.mark.parametrize("shadow, ub, rhs", [
    (None, 1e25, INF),
    (None, 5e19, 5e19),
    (100.0, 1e3, 100.0),
    (100.0, 50, 50.0),
    (100.0, -1e3, -100.0),
])
def test_row_sides_read_infinity_as_attribute_syntax_does(m, xyz, shadow, ub, rhs):
    """A bound at or beyond QVX.INFINITY is that infinity, read as `QVX.INFINITY` reads: a value set on the QVX object
    shadows the class's."""
    if shadow is not None:
        QVX.INFINITY = shadow
    try:
        c = m.addRange(xyz[0] + 0, None, ub)
    finally:
        if shadow is not None:
            del QVX.INFINITY
    assert c.RHS == rhs


def test_bound_conversion_that_adds_a_row_keeps_both_rows_apart(m, xyz):
    """A bound's __float__ that adds a row of its own while the outer row is being built."""
    x, y, z = xyz

    class Adding:
        def __float__(self):
            m.addConstr(2 * z + y >= 2)
            return 1.0

    outer = m.addRange(x + 3 * y + z, Adding(), 3)
    inner = m.getConstrs()[0]
    assert (inner.index, outer.index) == (0, 1)
    assert row(m, inner) == ([(1, 1.0), (2, 2.0)], 2.0, INF)
    assert row(m, outer) == ([(0, 1.0), (1, 3.0), (2, 1.0)], 1.0, 3.0)
    assert rows_in_step(m)


@pytest.mark.parametrize("bound, expected", [
    (7, 7.0),
    (-(2 ** 53) - 1, float(-(2 ** 53) - 1)),
    (True, 1.0),
    (np.int64(3), 3.0),
])
def test_int_bounds_are_their_float_values(m, xyz, bound, expected):
    c = m.addRange(xyz[0] + 0, bound, None)
    assert c.LHS == expected


def test_int_bound_too_large_for_a_float_is_refused(m, xyz):
    with pytest.raises(OverflowError, match="int too large to convert to float"):
        m.addRange(xyz[0] + 0, 10 ** 400, None)
    with pytest.raises(OverflowError, match="int too large to convert to float"):
        xyz[0] * 10 ** 400
    assert m.NumConstrs == 0


def test_add_range_refusals(m, xyz):
    x = xyz[0]
    with pytest.raises(TypeError, match=r"expr should be one of \[Var, LinExpr, PsdExpr\] type"):
        m.addRange(x * x, 0, 1)
    with pytest.raises(TypeError):
        m.addRange(x, None, None)
    with pytest.raises(TypeError):
        m.addRange(x, "a", 1)
    assert m.NumConstrs == 0


def outer_keys(m, x, y, name):
    offset = 1
    return m.addConstrs((x + offset * i <= j for i in range(2) for j in range(2)), name)


def test_add_constrs_keys_and_names(m, xyz):
    x, y, _ = xyz
    c = outer_keys(m, x, y, "c")
    assert list(c.keys()) == [(0, 0), (0, 1), (1, 0), (1, 1)]
    assert [h.ConstrName for h in c.values()] == ["c[0,0]", "c[0,1]", "c[1,0]", "c[1,1]"]
    assert [h.RHS for h in c.values()] == [0.0, 1.0, -1.0, 0.0]
    single = m.addConstrs((x <= i for i in range(3, 5)), name="s")
    assert list(single.keys()) == [3, 4] and single[3].ConstrName == "s[3]"
    text = m.addConstrs((y <= 1 for k in ["a b"]), name="t")
    assert text["a b"].ConstrName == "t['ab']"
    unnamed = m.addConstrs(x <= i for i in range(2))
    assert [h.ConstrName for h in unnamed.values()] == ["", ""]
    assert rows_in_step(m)


def test_add_constrs_keys_follow_the_loops_when_an_inner_scope_captures_one(m, xyz):
    x = xyz[0]
    chosen = [1]
    c = m.addConstrs((x <= i for i in range(2) for j in ["a", "b"] if any(i == k for k in chosen)), name="c")
    assert list(c.keys()) == [(1, "a"), (1, "b")]
    assert [h.ConstrName for h in c.values()] == ["c[1,'a']", "c[1,'b']"]


def test_add_constrs_generator_function_counts_keys(m, xyz):
    x, y, z = xyz

    def rows():
        yield x <= 1
        yield y <= 2
        yield z <= 3

    c = m.addConstrs(rows(), name="c")
    assert list(c.keys()) == [0, 1, 2] and [h.ConstrName for h in c.values()] == ["c[0]", "c[1]", "c[2]"]
    assert len(m.addConstrs(x <= i for i in [])) == 0


def test_add_constrs_duplicate_keys_keep_both_rows(m, xyz):
    c = m.addConstrs((xyz[0] <= i for i in [1, 1]))
    assert len(c) == 1 and c[1].index == 1 and m.NumConstrs == 2


@pytest.mark.parametrize("generator, name, error, message", [
    (lambda x: [x <= 1], "", TypeError, "list object is not an iterator"),
    (lambda x: (True for _ in range(2)), "", TypeError, "only accept generator which generates TempConstr value"),
    (lambda x: iter([x <= 1]), "", AttributeError, None),
    (lambda x: (x <= i for i in range(2)), None, TypeError, "expected bytes, NoneType found"),
])
def test_add_constrs_refusals(m, xyz, generator, name, error, message):
    with pytest.raises(error) as info:
        m.addConstrs(generator(xyz[0]), name)
    if message:
        assert str(info.value) == message


def test_add_constrs_keeps_rows_added_before_a_failure(m, xyz):
    x = xyz[0]
    with pytest.raises(TypeError):
        m.addConstrs((x <= i if i < 2 else x <= "a" for i in range(4)))
    assert m.NumConstrs == 2 and rows_in_step(m)


def test_add_mconstr_rows_and_senses(m):
    x = m.addMVar(3)
    c = m.addMConstr(np.array([[1, 2, 0], [0, 1, 1], [1, 0, 0]]), x, ["<", ">", "="], [1, 2, 3], "r")
    assert c.shape == (3,)
    assert [(h.LHS, h.RHS, h.ConstrName) for h in c.tolist()] == [(-INF, 1.0, "r[0]"), (2.0, INF, "r[1]"),
                                                                  (3.0, 3.0, "r[2]")]
    assert [h.ConstrName for h in m.addMConstr([[1, 1, 1]], None, "<", [1], None).tolist()] == [""]
    with pytest.raises(QuorvexError, match="Invalid sense `<=`"):
        m.addMConstr([[1, 1, 1]], x, "<=", [1])
    with pytest.raises(TypeError, match="argument A shoud be a matrix"):
        m.addMConstr([1, 1, 1], x, "<", [1])
    with pytest.raises(TypeError, match="argument b shoud be a 1-D array"):
        m.addMConstr([[1, 1, 1]], x, "<", 1)


def test_matrix_comparison_is_one_block(m):
    x = m.addMVar((2, 2))
    c = m.addConstr(x <= 1, "c")
    assert c.shape == (2, 2)
    assert [h.ConstrName for row_ in c.tolist() for h in row_] == ["c[0,0]", "c[0,1]", "c[1,0]", "c[1,1]"]
    assert rows_in_step(m)


@pytest.mark.parametrize("make, cls", [
    (lambda x, w: x.sum() <= 3, qp.MConstr),
    (lambda x, w: w @ x <= 3, qp.MConstr),
    (lambda x, w: x[0] <= 3, qp.MConstr),
    (lambda x, w: x @ x <= 4, qp.MQConstr),
])
def test_zero_dimensional_comparisons_add_one_row(m, make, cls):
    x = m.addMVar(3)
    c = m.addConstr(make(x, np.array([1.0, 2.0, 3.0])), "r")
    assert type(c) is cls and c.shape == ()
    handle = c.item()
    assert m.NumConstrs == 1 and handle.index == 0
    assert (handle.QCName if cls is qp.MQConstr else handle.ConstrName) == "r[]"


def test_refused_cell_of_a_matrix_quadratic_comparison_adds_no_row(m):
    x = m.addMVar(2)
    with pytest.raises(TypeError):
        m.addConstr(x * x <= np.array([1.0, "a"], dtype=object))
    assert m.NumConstrs == 0 and rows_in_step(m)


def test_diet_lp_solves_to_its_optimum(m):
    # Two foods, three nutrients: minimise cost subject to minimum intakes.
    cost = {"bread": 2.0, "milk": 3.5}
    nutrients = {"protein": ({"bread": 4, "milk": 8}, 16), "fat": ({"bread": 1, "milk": 5}, 5),
                 "carbs": ({"bread": 15, "milk": 11}, 30)}
    # A text index contributes its characters; a one-element tuple keeps the whole word.
    buy = m.addVars([(food,) for food in cost], name="buy")
    rows = m.addConstrs((buy.prod(nutrients[n][0]) >= nutrients[n][1] for n in nutrients), name="n")
    assert rows["fat"].ConstrName == "n['fat']"
    m.setObjective(buy.prod(cost), QVX.MINIMIZE)
    m.optimize()
    # Protein and carbohydrates bind: 4b + 8m = 16, 15b + 11m = 30.
    assert m.ObjVal == pytest.approx(137 / 19)
    assert (buy["bread"].X, buy["milk"].X) == (pytest.approx(16 / 19), pytest.approx(30 / 19))


def test_rows_hold_no_stray_references(m, xyz):
    x, y, _ = xyz
    expr, name = x + 2 * y, "row"
    before = [sys.getrefcount(o) for o in (expr, name, x)]
    for _ in range(200):
        m.addConstr(expr <= 3, name)
        m.addLConstr(expr, "<", 1, name)
        m.addRange(expr, 0, 1, name)
    assert [sys.getrefcount(o) for o in (expr, name)] == before[:2]


@pytest.mark.parametrize("refusal", [
    lambda m, x: m.addConstr(x <= 1, None),
    lambda m, x: m.addLConstr(x, "<=", 1),
    lambda m, x: m.addConstrs((x <= "a" for i in range(2))),
    lambda m, x: m.addRange(x, None, None),
])
def test_refused_rows_do_not_leak(m, xyz, assert_no_leak, refusal):
    def refused():
        try:
            refusal(m, xyz[0])
        except (TypeError, QuorvexError):
            pass

    assert_no_leak(refused)


def test_add_mconstr_with_sparse_matrix_and_all_variables(m):
    import scipy.sparse as sp

    x = m.addMVar(2)
    c = m.addMConstr(sp.csr_matrix(np.array([[1.0, 0.0], [2.0, 3.0]])), None, "=", np.array([4.0, 5.0]))
    assert [h.ConstrName for h in c.tolist()] == ["[0]", "[1]"]
    assert [(h.LHS, h.RHS) for h in c.tolist()] == [(4.0, 4.0), (5.0, 5.0)]
    assert row(m, c.tolist()[1])[0] == [(0, 2.0), (1, 3.0)]
    assert x.shape == (2,)


class RowByRow(Model):
    """A model whose addConstr is its own: addMConstr must hand every row to it (counted in `calls`)."""

    calls = 0

    def addConstr(self, tconstr, name=""):
        RowByRow.calls += 1
        return Model.addConstr(self, tconstr, name)


def mconstr_rows(m, handles):
    """Everything the library holds of each row of an addMConstr result."""
    return [(row(m, h), h.ConstrName, h.index) for h in handles.tolist()]


def _coo_with_repeats():
    import scipy.sparse as sp

    # (0, 1) is stored twice and sums to zero; (1, 2) twice; (2, 0) is an explicit zero.
    return sp.coo_matrix(([1.5, -1.5, 2.0, 3.0, 0.0, 4.0, 1.0], ([0, 0, 1, 1, 2, 2, 1], [1, 1, 2, 2, 0, 3, 2])),
                         shape=(3, 4))


def _unsorted_csr():
    import scipy.sparse as sp

    return sp.csr_matrix((np.array([2.0, 1.0, -1.0, 5.0]), np.array([3, 0, 2, 1]), np.array([0, 2, 3, 4])),
                         shape=(3, 4))


@pytest.mark.parametrize("matrix", [
    lambda: _coo_with_repeats(),
    lambda: _coo_with_repeats().tocsr(),
    lambda: _coo_with_repeats().tocsc(),
    lambda: _unsorted_csr(),
    lambda: _unsorted_csr().astype(np.int32),
    lambda: np.array([[0.0, 1.0, 0.0, 2.0], [3, 0, 0, 0], [0, 0, 0, 0]]),
    lambda: np.array([[1, 0, 2, 0], [0, -4, 0, 1], [7, 0, 0, 0]], dtype=np.int8),
    lambda: np.array([[True, False, True, False], [False, True, False, True], [True, True, True, True]]),
    lambda: np.asfortranarray(np.arange(12.0).reshape(3, 4)),
])
@pytest.mark.parametrize("sense, b, name", [
    ("<", [1.0, 2.0, 3.0], "c"),
    (">", np.array([-1, 0, 5]), None),
    ("<", np.array([1e30, -2.5, np.inf]), ""),
    (np.array(["<", "=", ">"]), [1e25, -2.0, -1e25], "r\u00e9"),
])
def test_add_mconstr_block_adds_what_addconstr_would(matrix, sense, b, name):
    """The rows read from the matrix's buffers equal the rows added one by one through addConstr."""
    plain, by_row = Model(), RowByRow()
    RowByRow.calls = 0
    try:
        results = []
        for model in (plain, by_row):
            model.addVar()  # a column before x: variable indices differ from positions in x
            x = model.addMVar(4)
            handles = model.addMConstr(matrix(), x, sense, b, name)
            assert type(handles) is qp.MConstr and handles.shape == (3,) and rows_in_step(model)
            results.append(mconstr_rows(model, handles))
        assert RowByRow.calls == 3
        assert results[0] == results[1]
    finally:
        plain.dispose()
        by_row.dispose()


@pytest.mark.parametrize("x", [
    lambda m, v: v,                                       # a list of variables
    lambda m, v: None,                                    # every variable of the model
    lambda m, v: qp.MVar.fromlist(v[::-1]),               # another order
    lambda m, v: qp.MVar.fromlist([v[0], v[0], v[1]]),    # a variable twice: its entries merge
])
def test_add_mconstr_block_columns(x):
    import scipy.sparse as sp

    A = sp.csr_matrix(np.array([[1.0, 2.0, 3.0], [0.0, 4.0, 0.0]]))
    plain, by_row = Model(), RowByRow()
    RowByRow.calls = 0
    try:
        results = [mconstr_rows(model, model.addMConstr(A, x(model, model.addMVar(3).tolist()), "<", [1, 2], "r"))
                   for model in (plain, by_row)]
        assert results[0] == results[1] and RowByRow.calls == 2
    finally:
        plain.dispose()
        by_row.dispose()


def test_add_mconstr_block_refusals_add_nothing(m):
    import scipy.sparse as sp

    x = m.addMVar(2)
    other = Model()
    try:
        y = other.addMVar(2)
        with pytest.raises(QuorvexError):
            m.addMConstr(sp.csr_matrix(np.eye(2)), y, "<", [1, 1])
    finally:
        other.dispose()
    corrupt = sp.csr_matrix(np.eye(2))
    corrupt.indices[1] = 5
    with pytest.raises(ValueError, match="^matmul: the sparse matrix has invalid index arrays$"):
        m.addMConstr(corrupt, x, "<", [1, 1])
    with pytest.raises(QuorvexError, match="Invalid sense `<=`"):
        m.addMConstr(np.eye(2), x, "<=", [1, 1])
    assert m.NumConstrs == 0 and rows_in_step(m)


def test_add_mconstr_block_holds_no_stray_references(m):
    import scipy.sparse as sp

    A = sp.random(20, 50, density=0.2, format="csr", random_state=3)
    b, name, x = np.ones(20), "row", m.addMVar(50)
    objects = (A, A.data, A.indices, A.indptr, b, name, x)
    before = [sys.getrefcount(o) for o in objects]
    for _ in range(100):
        m.addMConstr(A, x, "<", b, name)
    assert [sys.getrefcount(o) for o in objects] == before
    assert m.NumConstrs == 2000 and rows_in_step(m)


@pytest.mark.parametrize("args, error, message", [
    (lambda x: ([[1, 1]], x, "<", [1]), ValueError, "first dimension of x should be equal to second dimension of A"),
    (lambda x: ([[1, 1, 1]], x, [["<"]], [1]), ValueError, "sense should be a scalar or 1-D array"),
    (lambda x: ([[1, 1, 1]], x, ["<", ">"], [1]), ValueError, "length of sense should be equal to first dimension of A"),
    (lambda x: ([[1, 1, 1]], x, ["x"], [1]), QuorvexError, "Invalid sense `['x']`"),
    (lambda x: ([[1, 1, 1]], x, "<", [1, 2]), ValueError, "length of b should be equal to first dimension of A"),
    (lambda x: ([[1, 1, 1]], [[x.tolist()]], "<", [1]), TypeError, "argument x shoud be a 1-D array or a matrix"),
    (lambda x: (np.ones((2, 3)), x, "<", [1, 2], 5), TypeError, "unsupported operand type(s) for +: 'int' and 'str'"),
])
def test_add_mconstr_refusals_add_nothing(m, args, error, message):
    x = m.addMVar(3)
    with pytest.raises(error) as info:
        m.addMConstr(*args(x))
    assert str(info.value) == message
    assert m.NumConstrs == 0


def test_matrix_ranges_and_unnamed_blocks(m):
    x = m.addMVar(2)
    c = m.addConstr(x == [1, 3], None)
    assert [(h.LHS, h.RHS, h.ConstrName) for h in c.tolist()] == [(1.0, 1.0, ""), (3.0, 3.0, "")]
    d = m.addConstr(x + 1 >= 0)
    assert [(h.LHS, h.RHS) for h in d.tolist()] == [(-1.0, INF), (-1.0, INF)]
    assert rows_in_step(m)


def test_matrix_block_shifts_each_row_by_its_constant(m):
    x = m.addMVar(3)
    c = m.addConstr(x + np.array([0.0, 1.0, 2.0]) <= 10, "b")
    assert [(h.LHS, h.RHS, h.ConstrName) for h in c.tolist()] == [(-INF, 10.0, "b[0]"), (-INF, 9.0, "b[1]"),
                                                                  (-INF, 8.0, "b[2]")]


def test_expression_subclass_is_read_through_its_methods(m, xyz):
    class Doubled(LinExpr):
        def getCoeff(self, i):
            return 2 * super().getCoeff(i)

    x, y, _ = xyz
    c = m.addRange(Doubled(x + y + 3), 0, 10)
    assert row(m, c) == ([(0, 2.0), (1, 2.0)], -3.0, 7.0)
    m.setObjective(Doubled(x + 1))
    assert (x.Obj, m.ObjCon) == (2.0, 1.0)
