"""Numbers of every numpy dtype entering a model: each means exactly its value, as float() of it would, and a value
that no float stands for (a complex number, an int past the float range, None) is refused as a Python number or
list with that value is. Every case runs twice, once with the numpy value and once with its Python value, and the
model must receive the same numbers from both."""
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest
import scipy.sparse as sp

import quorvexpy as qp

pytestmark = pytest.mark.filterwarnings("error")

# One value per dtype, the hardest one for arithmetic in the dtype itself: the lowest signed and the highest
# unsigned integer wrap when numpy negates them, the small floats round.
SCALARS = [
    np.bool_(True), np.bool_(False),
    np.int8(-128), np.int16(-2**15), np.int32(-2**31), np.int64(-2**63),
    np.uint8(255), np.uint16(2**16 - 1), np.uint32(2**32 - 1), np.uint64(2**64 - 1),
    np.float16(0.1), np.float32(0.1), np.float64(0.1), np.longdouble(1) / 3,
    np.complex64(2 + 1j), np.complex128(2 + 1j), np.clongdouble(2 + 1j), np.complex128(2),
    Fraction(1, 3), Decimal("0.1"),
]

ARRAYS = [
    np.array([True, False]),
    *(np.array([np.iinfo(t).min, np.iinfo(t).max], dtype=t) for t in (np.int8, np.int16, np.int32, np.int64)),
    *(np.array([np.iinfo(t).max, 1], dtype=t) for t in (np.uint8, np.uint16, np.uint32, np.uint64)),
    *(np.array([0.1, -2.5], dtype=t) for t in (np.float16, np.float32, np.float64)),
    np.array([1, 2], dtype=np.longdouble) / 3,
    *(np.array([2 + 1j, 1], dtype=t) for t in (np.complex64, np.complex128, np.clongdouble)),
    np.array([Fraction(1, 3), 2**53 + 1], dtype=object),
    np.array([10**400, 1], dtype=object),
    np.array([None, 1], dtype=object),
    np.array([1j, 1], dtype=object),
]


def python_value(v):
    """The Python number with v's value."""
    return complex(v) if isinstance(v, (complex, np.complexfloating)) else float(v)


def python_values(a):
    """The float64 array of a's values, each by float(); the exception of the first cell that has none."""
    if np.iscomplexobj(a):
        return TypeError("complex")
    try:
        return np.array([float(c) for c in a.ravel()]).reshape(a.shape)
    except Exception as error:
        return error


def dtype_id(v):
    return str(v.dtype) if isinstance(v, np.generic) else type(v).__name__


def array_id(a):
    return f"{a.dtype}-{type(a[0]).__name__}" if a.dtype == object else str(a.dtype)


@pytest.fixture
def m(quiet_env):
    model = qp.Model(env=quiet_env)
    yield model
    model.dispose()


def rows(m, made):
    """What a constraint (or `made <= 0`) gives the model: each row's bounds and its coefficients by column."""
    if isinstance(made, (qp.Var, qp.LinExpr, qp.MVar, qp.MLinExpr)):
        made = made <= 0
    added = m.addConstr(made)
    constrs = added.tolist() if isinstance(added, qp.MConstr) else [added]
    out = []
    for c in constrs:
        row = m.getRow(c)
        out.append((c.LHS, c.RHS, sorted((row.getVar(i).index, row.getCoeff(i)) for i in range(row.size()))))
    return out


def quad_terms(q):
    lin = q.getLinExpr()
    return (lin.getConstant(), [lin.getCoeff(i) for i in range(lin.size())], [q.getCoeff(i) for i in range(q.size())])


def terms_of(coeffs, variables, other):
    """`addTerms(coeffs, variables)` on an empty LinExpr, with a zero term of `other` so that the row is never empty."""
    e = qp.LinExpr()
    e.addTerms(coeffs, variables)
    return e + 0 * other


def in_place(start, op, v):
    e = start
    if op == "+":
        e += v
    elif op == "-":
        e -= v
    else:
        e *= v
    return e


# Each case takes the model, two variables and the value, and returns what the model (or the expression that a
# model reads its numbers from) received.
SCALAR_CASES = {
    "x + v": lambda m, x, y, v: rows(m, x + v),
    "v + x": lambda m, x, y, v: rows(m, v + x),
    "x - v": lambda m, x, y, v: rows(m, x - v),
    "v - x": lambda m, x, y, v: rows(m, v - x),
    "(x + y) - v": lambda m, x, y, v: rows(m, (x + y) - v),
    "x * v": lambda m, x, y, v: rows(m, x * v + y),
    "v * x": lambda m, x, y, v: rows(m, v * x + y),
    "x / v": lambda m, x, y, v: rows(m, x / v) if v else "zero",
    "x <= v": lambda m, x, y, v: rows(m, x <= v),
    "x >= v": lambda m, x, y, v: rows(m, x >= v),
    "x == v": lambda m, x, y, v: rows(m, x == v),
    "v >= x + y": lambda m, x, y, v: rows(m, v >= x + y),
    "e += v": lambda m, x, y, v: rows(m, in_place(x + y, "+", v)),
    "e -= v": lambda m, x, y, v: rows(m, in_place(x + y, "-", v)),
    "e *= v": lambda m, x, y, v: rows(m, in_place(x + 2 * y + 3, "*", v)),
    "addTerms(v, x)": lambda m, x, y, v: rows(m, terms_of(v, x, y)),
    "LinExpr(v, x)": lambda m, x, y, v: rows(m, qp.LinExpr(v, x) + 0 * y),
    "quicksum": lambda m, x, y, v: rows(m, qp.quicksum([x, v, y])),
    "tupledict.prod": lambda m, x, y, v: rows(m, qp.tupledict({0: x, 1: y}).prod({0: v, 1: 1})),
    "psd + v": lambda m, x, y, v: (qp.PsdExpr(x) + v).getConstant(),
    "q - v": lambda m, x, y, v: quad_terms(x * y - v),
    "q *= v": lambda m, x, y, v: quad_terms(in_place(x * y + 2 * x + 3, "*", v)),
    "mv - v": lambda m, x, y, v: rows(m, qp.MVar.fromlist([x, y]) - v),
    "v - mv": lambda m, x, y, v: rows(m, v - qp.MVar.fromlist([x, y])),
    "mv * v": lambda m, x, y, v: rows(m, qp.MVar.fromlist([x, y]) * v),
    "mv <= v": lambda m, x, y, v: rows(m, qp.MVar.fromlist([x, y]) <= v),
    "ml -= v": lambda m, x, y, v: rows(m, in_place(qp.MVar.fromlist([x, y]) + 1, "-", v)),
    "ml *= v": lambda m, x, y, v: rows(m, in_place(qp.MVar.fromlist([x, y]) + 1, "*", v)),
    "addVar(lb=v)": lambda m, x, y, v: m.addVar(lb=v, ub=float("inf")).LB,
    "addMVar(obj=v)": lambda m, x, y, v: m.addMVar(2, obj=v).Obj.tolist(),
}


def outcome(run):
    try:
        return run()
    except Exception as error:
        return type(error)


@pytest.mark.parametrize("case", SCALAR_CASES)
@pytest.mark.parametrize("v", SCALARS, ids=dtype_id)
def test_scalar_reaches_the_model_as_its_python_value(m, case, v):
    x, y = m.addVar(name="x", lb=-10), m.addVar(name="y", lb=-10)
    run = SCALAR_CASES[case]
    expected = python_value(v)
    got = outcome(lambda: run(m, x, y, v))
    assert got == outcome(lambda: run(m, x, y, expected))
    assert got is TypeError if isinstance(expected, complex) else not isinstance(got, type)


def test_hard_integers_keep_their_values(m):
    x = m.addVar(name="x")
    assert rows(m, x - np.uint32(5)) == [(-1e20, 5.0, [(0, 1.0)])]
    assert rows(m, x <= np.uint32(2**32 - 1)) == [(-1e20, 2**32 - 1.0, [(0, 1.0)])]
    assert rows(m, x - np.int8(-128)) == [(-1e20, -128.0, [(0, 1.0)])]
    assert rows(m, x - np.uint64(2**64 - 1)) == [(-1e20, 2.0**64, [(0, 1.0)])]
    assert rows(m, qp.MVar.fromlist([x]) - np.array([7], dtype=np.uint16)) == [(-1e20, 7.0, [(0, 1.0)])]


# Numbers an expression keeps as they came in (quadratic coefficients, semidefinite coefficient matrices, the cells
# of an MVar made of numbers) and that a later operation negates, scales or sums: each must act as its value.
def quad_of(a, x, y):
    q = qp.QuadExpr()
    q.addTerms(a, [x, x], [x, y])
    return q


def float_quad_terms(q):
    constant, linear, quadratic = quad_terms(q)
    return float(constant), [float(c) for c in linear], [float(c) for c in quadratic]


def psd_terms(e):
    """Each semidefinite coefficient as a dense float matrix, and the linear part's constant."""
    dense = [np.asarray(c.todense() if sp.issparse(c) else c, dtype=float).tolist() for c in map(e.getCoeff, range(e.size()))]
    return dense, e.getConstant()


def psd_of(a, Z, sparse=False):
    matrix = square(a)
    return qp.PsdExpr(sp.csr_matrix(matrix) if sparse else matrix, Z)


def cell_constants(result):
    return [float(result[k].item().getConstant()) for k in range(result.shape[0])]


def cell_numbers(result):
    return [float(result[k].item()) for k in range(result.shape[0])]


KEPT_CASES = {
    "q *= 200": lambda m, x, y, Z, a: float_quad_terms(in_place(quad_of(a, x, y), "*", 200)),
    "q *= -1": lambda m, x, y, Z, a: float_quad_terms(in_place(quad_of(a, x, y), "*", -1)),
    "-q": lambda m, x, y, Z, a: float_quad_terms(-quad_of(a, x, y)),
    "x - q": lambda m, x, y, Z, a: float_quad_terms(x - quad_of(a, x, y)),
    "-P": lambda m, x, y, Z, a: psd_terms(-psd_of(a, Z)),
    "-P sparse": lambda m, x, y, Z, a: psd_terms(-psd_of(a, Z, sparse=True)),
    "E - P": lambda m, x, y, Z, a: psd_terms(qp.PsdExpr(x) - psd_of(a, Z)),
    "R -= P": lambda m, x, y, Z, a: psd_terms(in_place(qp.PsdExpr(x), "-", psd_of(a, Z))),
    "P *= 2": lambda m, x, y, Z, a: psd_terms(in_place(psd_of(a, Z), "*", 2)),
    "x - N": lambda m, x, y, Z, a: cell_constants(x - qp.MVar.fromlist(a)),
    "x - N of objects": lambda m, x, y, Z, a: cell_constants(x - qp.MLinExpr.new(np.array(list(a), dtype=object))),
    "N + N": lambda m, x, y, Z, a: cell_numbers(qp.MVar.fromlist(a) + qp.MVar.fromlist(a)),
    "N * N": lambda m, x, y, Z, a: cell_numbers(qp.MVar.fromlist(a) * qp.MVar.fromlist(a)),
}


@pytest.mark.parametrize("case", KEPT_CASES)
@pytest.mark.parametrize("a", [a for a in ARRAYS if a.dtype.kind in "biuf"], ids=array_id)
def test_kept_numbers_act_as_their_values(m, case, a):
    if "sparse" in case and a.dtype == np.float16:
        pytest.skip("scipy.sparse holds no float16")
    x, y, Z = m.addVar(name="x"), m.addVar(name="y"), m.addPsdVar(2, name="Z")
    run = KEPT_CASES[case]
    assert run(m, x, y, Z, a) == run(m, x, y, Z, python_values(a))


def scaled_eye(dtype, scale):
    return (np.eye(2) * scale).astype(dtype)


# Each row bounds trace(Z) by 4 when its matrices act as their values.
SEMIDEFINITE_ROWS = {
    "-P >= -4 (uint8)": lambda Z: -qp.PsdExpr(np.eye(2, dtype=np.uint8), Z) >= -4,
    "-P >= -4 (bool)": lambda Z: -qp.PsdExpr(np.eye(2, dtype=bool), Z) >= -4,
    "4 >= P (uint16)": lambda Z: qp.PsdExpr(4.0) >= qp.PsdExpr(np.eye(2, dtype=np.uint16), Z),
    "P + P <= 1600 (uint8)": lambda Z: qp.PsdExpr(scaled_eye(np.uint8, 200), Z) + qp.PsdExpr(scaled_eye(np.uint8, 200), Z) <= 1600,
    "P + P <= 8 (bool)": lambda Z: qp.PsdExpr(np.eye(2, dtype=bool), Z) + qp.PsdExpr(np.eye(2, dtype=bool), Z) <= 8,
}


@pytest.mark.parametrize("row", SEMIDEFINITE_ROWS)
def test_semidefinite_rows_of_integer_matrices_solve_by_value(m, row):
    Z = m.addPsdVar(2, name="Z")
    m.addConstr(SEMIDEFINITE_ROWS[row](Z))
    m.setObjective(qp.PsdExpr(np.eye(2), Z), -1)
    m.optimize()
    assert m.Status == 1 and m.ObjVal == pytest.approx(4, abs=1e-5)


@pytest.mark.parametrize("one", [np.uint8(1), np.uint64(1), np.bool_(True), np.int8(1), np.float16(1)], ids=dtype_id)
def test_indicator_condition_takes_any_numeric_one(m, one):
    b = m.addVar(vtype="B", name="b")
    x = m.addVar(name="x")
    m.addConstr((b == one) >> (x <= 3))
    assert m.NumGenConstrs == 1


def pair(m):
    return qp.MVar.fromlist([m.addVar(name="x", lb=-10), m.addVar(name="y", lb=-10)])


def square(a):
    """A symmetric 2x2 matrix of a's two cells, of a's dtype."""
    return np.array([[a[0], a[1]], [a[1], a[0]]], dtype=a.dtype)


ARRAY_CASES = {
    "mv + a": lambda m, mv, a: rows(m, mv + a),
    "a + mv": lambda m, mv, a: rows(m, a + mv),
    "mv - a": lambda m, mv, a: rows(m, mv - a),
    "a - mv": lambda m, mv, a: rows(m, a - mv),
    "mv * a": lambda m, mv, a: rows(m, mv * a),
    "a * mv": lambda m, mv, a: rows(m, a * mv),
    "mv <= a": lambda m, mv, a: rows(m, mv <= a),
    "mv >= a": lambda m, mv, a: rows(m, mv >= a),
    "ml += a": lambda m, mv, a: rows(m, in_place(mv + 1, "+", a)),
    "ml -= a": lambda m, mv, a: rows(m, in_place(mv + 1, "-", a)),
    "ml *= a": lambda m, mv, a: rows(m, in_place(mv + 1, "*", a)),
    "A @ mv": lambda m, mv, a: rows(m, square(a) @ mv),
    "mv @ A": lambda m, mv, a: rows(m, mv @ square(a)),
    "addMConstr": lambda m, mv, a: rows_of(m, m.addMConstr(square(a), mv, "<", a)),
    "addMVar(lb=a)": lambda m, mv, a: m.addMVar(2, lb=a, ub=float("inf")).LB.tolist(),
    "addMVar(obj=a)": lambda m, mv, a: m.addMVar(2, obj=a).Obj.tolist(),
    "addTerms(a, vars)": lambda m, mv, a: rows(m, terms_of(a, mv.tolist(), mv[0].item())),
    "addPsdVar(obj=A)": lambda m, mv, a: psd_objective(m, square(a)),
}


DIFFERENCES = {"mv - a", "mv <= a", "mv >= a"}


def rows_of(m, mconstr):
    return [(c.LHS, c.RHS, m.getRow(c).size()) for c in mconstr.tolist()]


def psd_objective(m, matrix):
    return m.addPsdVar(2, obj=matrix).PsdObj.tolist()


@pytest.mark.parametrize("case", ARRAY_CASES)
@pytest.mark.parametrize("a", ARRAYS, ids=array_id)
def test_array_reaches_the_model_as_its_values(m, case, a):
    mv = pair(m)
    run = ARRAY_CASES[case]
    expected = python_values(a)
    if isinstance(expected, Exception):
        # A difference (a comparison forms one) turns every failure into its own TypeError.
        with pytest.raises(TypeError if case in DIFFERENCES else type(expected)):
            run(m, mv, a)
        return
    got = outcome(lambda: run(m, mv, a))
    assert not isinstance(got, type) and got == outcome(lambda: run(m, mv, expected))


def test_inplace_product_by_a_complex_number_leaves_the_expression(m):
    x, y = m.addVar(name="x"), m.addVar(name="y")
    for start in (x * y + 1, 2 * x * y + x + 3, x + 2 * y + 1):
        before = (str(start), quad_terms(start) if isinstance(start, qp.QuadExpr) else None)
        for factor in (np.complex128(2 + 1j), np.complex128(1j), np.complex64(3), 2 + 1j):
            e = start
            with pytest.raises(TypeError):
                e *= factor
            assert e is start
            assert (str(start), quad_terms(start) if isinstance(start, qp.QuadExpr) else None) == before
    q = x * y + 1
    q *= np.float32(0.5)
    assert quad_terms(q) == (0.5, [], [0.5])


# Attribute writes: an array is written as its tolist() would be, whatever its dtype; a scalar as its Python value.
ATTRIBUTE_CASES = {
    "ModelSense": (lambda m, xs, a: m.setAttr("ModelSense", a[:1]), lambda m, xs: m.ModelSense),
    "ObjCon": (lambda m, xs, a: m.setAttr("ObjCon", a[1:]), lambda m, xs: m.ObjCon),
    "LB of vars": (lambda m, xs, a: m.setAttr("LB", xs, a), lambda m, xs: m.getAttr("LB", xs)),
    "ColBasis of vars": (lambda m, xs, a: m.setAttr("ColBasis", xs, a), lambda m, xs: m.getAttr("ColBasis", xs)),
    "MVar.UB": (lambda m, xs, a: setattr(qp.MVar.fromlist(xs), "UB", a), lambda m, xs: m.getAttr("UB", xs)),
}


def written(write, read, values, env):
    """What a fresh model holds after the write, or the class of the error that refused it."""
    m = qp.Model(env=env)
    try:
        xs = [m.addVar(name="x", lb=-1), m.addVar(name="y", lb=-1)]
        try:
            write(m, xs, values)
        except Exception as error:
            return type(error)
        return read(m, xs)
    finally:
        m.dispose()


@pytest.mark.parametrize("case", ATTRIBUTE_CASES)
@pytest.mark.parametrize("a", ARRAYS + [
    np.array([2**32 - 1, 1]),
    np.array(["2020-01-01", "2020-01-02"], dtype="datetime64[D]"),
    np.ma.array([2.0, 3.0], mask=[False, True]),
    np.array([[1.0, -1.0]])[:, ::-1][0],
], ids=array_id)
def test_attribute_array_is_written_as_its_list(quiet_env, case, a):
    write, read = ATTRIBUTE_CASES[case]
    got = written(write, read, a, quiet_env)
    expected = written(write, read, a.tolist(), quiet_env)
    assert got is expected if isinstance(expected, type) else np.array_equal(got, expected, equal_nan=True)


@pytest.mark.parametrize("v", SCALARS, ids=dtype_id)
def test_attribute_scalar_is_written_as_its_python_value(quiet_env, v):
    cases = {"ObjCon": (lambda m, xs, v: m.setAttr("ObjCon", v), lambda m, xs: m.ObjCon),
             "ModelSense": (lambda m, xs, v: m.setAttr("ModelSense", v), lambda m, xs: m.ModelSense),
             "Obj of a var": (lambda m, xs, v: xs[0].setAttr("Obj", v), lambda m, xs: xs[0].Obj),
             "LB of vars": (lambda m, xs, v: m.setAttr("LB", xs, [v, v]), lambda m, xs: m.getAttr("LB", xs))}
    for write, read in cases.values():
        got = written(write, read, v, quiet_env)
        expected = written(write, read, python_value(v), quiet_env)
        assert got is expected if isinstance(expected, type) else np.array_equal(got, expected, equal_nan=True)


def test_attribute_arrays_out_of_range_or_not_real_are_refused(quiet_env, m):
    x = m.addVar(name="x")
    with pytest.raises(OverflowError):
        m.setAttr("ModelSense", np.array([2**32 - 1]))
    with pytest.raises(OverflowError):
        m.setAttr("ModelSense", np.array([2**32 - 1], dtype=np.uint32))
    assert m.ModelSense == 1
    with pytest.raises(TypeError):
        m.setAttr("LB", [x], np.array([2 + 1j]))
    with pytest.raises(TypeError):
        m.setAttr("LB", [x], np.array(["2020-01-01"], dtype="datetime64[D]"))
    assert x.LB == 0.0
    m.setAttr("ModelSense", np.array([-1], dtype=np.int8))
    m.setAttr("LB", [x], np.array([0.25], dtype=np.float16))
    assert m.ModelSense == -1 and x.LB == 0.25
