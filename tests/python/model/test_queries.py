import gzip
import pathlib

import numpy as np
import pytest
import scipy.sparse as sp

import quorvexpy as qp
from quorvexpy import Column, LinExpr, PsdExpr, QuadExpr, QuorvexError
from text_models import read_model

TESTDATA = pathlib.Path(__file__).resolve().parents[2] / "data"

LP = """\
Minimize
 obj: 3 x + 2 y - z + [ 2 x ^ 2 + 4 x * y ] / 2 + 1.5
Subject To
 c0: x + 2 y + 3 z <= 10
 c1: - y + 4 w >= 1
 c2: 0 x >= -5
 q0: x + y + [ x ^ 2 + 2 x * y + 3 y ^ 2 ] <= 8
 g0: b = 1 -> x + 2.5 z <= 3
 g1: b = 0 -> y - w >= -1
Bounds
 x <= 4
Binaries
 b
SOS
 s1: S1 :: x:1 y:2 z:3
 s2: S2 :: y:1 w:2
End
"""

LINEAR = """\
Maximize
 obj: 2 y + 5 w
Subject To
 c0: x + y <= 4
End
"""

CBF = """\
VER
3

OBJSENSE
MIN

VAR
1 1
F 1

PSDVAR
1
2

OBJFCOORD
2
0 0 0 1.0
0 1 0 0.5

OBJACOORD
1
0 3.0
"""


@pytest.fixture
def model(tmp_path):
    model = read_model(tmp_path, "queries.lp", LP)
    yield model
    model.dispose()


@pytest.fixture
def other(tmp_path):
    model = read_model(tmp_path, "other.lp", LP)
    yield model
    model.dispose()


def handles(model):
    return {h.VarName: h for h in model.getVars()} | {c.ConstrName: c for c in model.getConstrs()}


def terms(expr):
    return [(expr.getVar(i).VarName, expr.getCoeff(i)) for i in range(expr.size())]


def quad_terms(expr):
    return [(expr.getVar1(i).VarName, expr.getVar2(i).VarName, expr.getCoeff(i)) for i in range(expr.size())]


# --- columns, rows and coefficients -----------------------------------------------------------------------------------

@pytest.mark.parametrize("var, expected", [
    ("x", [("c0", 1.0), ("q0", 1.0)]),
    ("y", [("c0", 2.0), ("c1", -1.0), ("q0", 1.0)]),
    ("w", [("c1", 4.0)]),
    ("b", []),
])
def test_column_matches_the_file(model, var, expected):
    column = model.getCol(handles(model)[var])
    assert type(column) is Column
    got = [(column.getConstr(i).ConstrName, column.getCoeff(i)) for i in range(column.size())]
    assert sorted(got) == sorted(expected)
    rows = model.getConstrs()
    assert all(column.getConstr(i) is rows[column.getConstr(i).index] for i in range(column.size()))


@pytest.mark.parametrize("row, expected", [
    ("c0", [("x", 1.0), ("y", 2.0), ("z", 3.0)]),
    ("c1", [("y", -1.0), ("w", 4.0)]),
    ("c2", []),
    ("q0", [("x", 1.0), ("y", 1.0)]),
])
def test_row_matches_the_file(model, row, expected):
    expr = model.getRow(handles(model)[row])
    assert type(expr) is LinExpr
    assert sorted(terms(expr)) == sorted(expected)
    assert expr.getConstant() == 0.0
    assert all(expr.getVar(i) is model.getVars()[expr.getVar(i).index] for i in range(expr.size()))


def test_coefficients_read_and_change(model):
    h = handles(model)
    assert model.getCoeff(h["c0"], h["z"]) == 3.0
    assert model.getCoeff(h["c1"], h["x"]) == 0.0
    model.chgCoeff(h["c1"], h["x"], 7)
    model.chgCoeff(constr=h["c0"], var=h["z"], newvalue=0.0)
    assert type(model.getCoeff(h["c1"], h["x"])) is float
    assert model.getCoeff(h["c1"], h["x"]) == 7.0
    assert sorted(terms(model.getRow(h["c0"]))) == [("x", 1.0), ("y", 2.0)]
    assert sorted(terms(model.getRow(h["c1"]))) == [("w", 4.0), ("x", 7.0), ("y", -1.0)]
    with pytest.raises(TypeError):
        model.chgCoeff(h["c1"], h["x"], "1")
    assert model.getCoeff(h["c1"], h["x"]) == 7.0


# --- the whole matrix -------------------------------------------------------------------------------------------------

def mps_matrix(path):
    """The constraint matrix of an MPS file: rows in file order without the objective, columns in first-seen order."""
    rows, cols, entries, section, objective = {}, {}, [], None, None
    with gzip.open(path, "rt") as f:
        for line in f:
            if not line.strip() or line.startswith("*"):
                continue
            if not line[0].isspace():
                section = line.split()[0]
                continue
            fields = line.split()
            if section == "ROWS":
                if fields[0] == "N":
                    objective = objective or fields[1]
                else:
                    rows[fields[1]] = len(rows)
            elif section == "COLUMNS" and "'MARKER'" not in fields:
                col = cols.setdefault(fields[0], len(cols))
                for name, value in zip(fields[1::2], fields[2::2]):
                    if name in rows:
                        entries.append((rows[name], col, float(value)))
    r, c, v = zip(*entries)
    return sp.coo_matrix((v, (r, c)), shape=(len(rows), len(cols))).tocsr()


@pytest.mark.parametrize("name", ["afiro", "sc50a", "adlittle", "share2b"])
def test_matrix_equals_the_netlib_file(name):
    path = TESTDATA / "netlib" / f"{name}.mps.gz"
    model = qp.read(str(path))
    try:
        a = model.getA()
        expected = mps_matrix(path)
        assert isinstance(a, sp.csr_matrix)
        assert a.shape == (model.NumConstrs, model.NumVars) == expected.shape
        assert a.data.dtype == np.float64 and a.indices.dtype == np.int32 and a.indptr.dtype == np.int32
        assert a.indptr[-1] == a.nnz == model.NumNZs
        assert abs(a - expected).max() == 0.0
    finally:
        model.dispose()


def test_matrix_of_the_small_model(model):
    expected = [[1, 2, 3, 0, 0], [0, -1, 0, 4, 0], [0, 0, 0, 0, 0], [1, 1, 0, 0, 0]]
    assert model.getA().toarray().tolist() == expected


def test_matrix_without_rows(model):
    model.remove(model.getConstrs())
    a = model.getA()
    assert a.shape == (0, 5)
    assert a.indptr.tolist() == [0]


# --- quadratic rows, SOS sets, indicators ----------------------------------------------------------------------------

def test_quadratic_row_in_the_expression_convention(model):
    q0 = model.getQConstrByName("q0")
    expr = model.getQCRow(q0)
    assert type(expr) is QuadExpr
    assert sorted(terms(expr.getLinExpr())) == [("x", 1.0), ("y", 1.0)]
    assert sorted(quad_terms(expr)) == [("x", "x", 1.0), ("x", "y", 2.0), ("y", "y", 3.0)]
    assert expr.getLinExpr().getConstant() == 0.0


def test_quadratic_row_of_a_linear_row(model):
    expr = model.getQCRow(qconstr=model.getQConstrs()[1])
    assert expr.size() == 0
    assert sorted(terms(expr.getLinExpr())) == [("w", 4.0), ("y", -1.0)]


@pytest.mark.parametrize("position, expected", [
    (0, (1, ["x", "y", "z"], [1.0, 2.0, 3.0])),
    (1, (2, ["y", "w"], [1.0, 2.0])),
])
def test_sos_sets(model, position, expected):
    kind, members, weights = model.getSOS(model.getSOSs()[position])
    assert (kind, [v.VarName for v in members], weights) == expected
    assert all(type(w) is float for w in weights)
    assert all(v is model.getVars()[v.index] for v in members)


@pytest.mark.parametrize("position, expected", [
    (0, ("b", True, [("x", 1.0), ("z", 2.5)], "<", 3.0)),
    (1, ("b", False, [("w", -1.0), ("y", 1.0)], ">", -1.0)),
])
def test_indicator_constraints(model, position, expected):
    var, value, expr, sense, rhs = model.getGenConstrIndicator(model.getGenConstrs()[position])
    assert var is model.getVars()[4]
    assert type(value) is bool and type(sense) is str and type(rhs) is float
    assert (var.VarName, value, sorted(terms(expr)), sense, rhs) == expected


# --- the objective ---------------------------------------------------------------------------------------------------

def test_quadratic_objective(model):
    obj = model.getObjective()
    assert type(obj) is QuadExpr
    assert sorted(quad_terms(obj)) == [("x", "x", 1.0), ("x", "y", 2.0)]
    assert terms(obj.getLinExpr()) == [("x", 3.0), ("y", 2.0), ("z", -1.0)]
    assert obj.getLinExpr().getConstant() == 1.5


def test_linear_objective_in_variable_order(tmp_path):
    model = read_model(tmp_path, "linear.lp", LINEAR)
    obj = model.getObjective()
    assert type(obj) is LinExpr
    assert terms(obj) == [("y", 2.0), ("w", 5.0)]
    assert obj.getConstant() == 0.0


def test_semidefinite_objective(tmp_path):
    model = read_model(tmp_path, "psd.cbf", CBF)
    obj = model.getObjective()
    assert type(obj) is PsdExpr
    assert obj.size() == 1
    assert obj.getVar(0) is model.getPsdVars()[0]
    assert [c for _, c in terms(obj.getLinExpr())] == [3.0]


def test_built_objective_keeps_variable_order_and_constant():
    model = qp.Model()
    x, y, z = (model.addVar(name=n) for n in "xyz")
    model.setObjective(4 * z + 2 * x + 1.25)
    obj = model.getObjective()
    assert type(obj) is LinExpr
    assert terms(obj) == [("x", 2.0), ("z", 4.0)]
    assert obj.getConstant() == 1.25


def test_semidefinite_variable_without_objective_contributes_nothing():
    model = qp.Model()
    x = model.addVar(name="x")
    model.addPsdVar(2)
    model.setObjective(2 * x)
    obj = model.getObjective()
    assert type(obj) is LinExpr and terms(obj) == [("x", 2.0)]


def test_objective_with_quadratic_and_semidefinite_terms_is_refused():
    # No expression class holds both kinds; returning either part would misstate the objective.
    model = qp.Model()
    x = model.addVar(name="x")
    p = model.addPsdVar(2)
    model.setObjective(x * x + 3 * x)
    p.psdobj = np.eye(2)
    with pytest.raises(QuorvexError, match="both quadratic and semidefinite terms"):
        model.getObjective()
    model.setObjective(3 * x)
    p.psdobj = np.eye(2)
    obj = model.getObjective()
    assert type(obj) is PsdExpr and obj.getVar(0) is p and terms(obj.getLinExpr()) == [("x", 3.0)]


# --- look-ups by name ------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("method, name, getter, position", [
    ("getVarByName", "z", "getVars", 2),
    ("getConstrByName", "c1", "getConstrs", 1),
    ("getQConstrByName", "q0", "getQConstrs", 3),
    ("getVarByName", "nothing", None, None),
    ("getConstrByName", "x", None, None),
    ("getQConstrByName", "", None, None),
])
def test_lookup_by_name(model, method, name, getter, position):
    found = getattr(model, method)(name)
    if getter is None:
        assert found is None
    else:
        assert found is getattr(model, getter)()[position]


class Text(str):
    pass


@pytest.mark.parametrize("name, error", [(None, TypeError), (Text("x"), TypeError), (3, TypeError)])
def test_lookup_by_name_refuses_non_text(model, name, error):
    with pytest.raises(error):
        model.getVarByName(name)


# --- argument and state errors ---------------------------------------------------------------------------------------

@pytest.mark.parametrize("method, purpose", [
    ("getVars", "Obtain a list of all variables in the Model."),
    ("getConstrs", "Obtain a list of all constraints in the Model."),
    ("getQConstrs", "Obtain a list of all quadratic constraints in the model."),
    ("getSOSs", "Retrieve all SOS constraints in model."),
    ("getGenConstrs", "Retrieve all general constraints in this model"),
    ("getPsdVars", "Obtain a list of all PsdVars in the Model."),
    ("getPsdConstrs", "Obtain a list of all PsdConstrs in the Model."),
])
def test_list_getters_document_their_purpose(method, purpose):
    doc = getattr(qp.Model, method).__doc__
    assert doc.split("PURPOSE:\n", 1)[1].split("\n", 1)[0].strip() == purpose


@pytest.mark.parametrize("call, error, message", [
    (lambda m, h: m.getCol("x"), TypeError,
     "Argument 'var' has incorrect type (expected quorvexpy.Var, got str)"),
    (lambda m, h: m.getRow(h["x"]), TypeError,
     "Argument 'constr' has incorrect type (expected quorvexpy.Constr, got quorvexpy.Var)"),
    (lambda m, h: m.getCoeff(h["x"], h["c0"]), TypeError, "Argument 'constr' has incorrect type"),
    (lambda m, h: m.getSOS(h["c0"]), TypeError, "Argument 'sos' has incorrect type"),
    (lambda m, h: m.getCol(None), AttributeError, "'NoneType' object has no attribute 'index'"),
    (lambda m, h: m.getCol(), TypeError, "getCol() takes exactly 1 positional argument (0 given)"),
    (lambda m, h: m.getCol(h["x"], h["y"]), TypeError, "getCol() takes exactly 1 positional argument (2 given)"),
    (lambda m, h: m.getRow(cons=h["c0"]), TypeError, None),
    (lambda m, h: m.getCol(qp.Var()), QuorvexError, "belongs to another model"),
])
def test_argument_errors(model, call, error, message):
    with pytest.raises(error) as info:
        call(model, handles(model))
    if message:
        assert message in str(info.value)


@pytest.mark.parametrize("call", [
    lambda m, h: m.getCol(h["x"]),
    lambda m, h: m.getRow(h["c0"]),
    lambda m, h: m.getCoeff(h["c0"], h["x"]),
    lambda m, h: m.chgCoeff(h["c0"], h["x"], 5.0),
    lambda m, h: m.getQCRow(h["q0"]),
    lambda m, h: m.getSOS(h["s1"]),
    lambda m, h: m.getGenConstrIndicator(h["g0"]),
])
def test_handles_of_another_model_are_refused(model, other, call):
    before = model.getA().toarray()
    foreign = handles(other) | {"q0": other.getQConstrs()[3], "s1": other.getSOSs()[0], "g0": other.getGenConstrs()[0]}
    with pytest.raises(QuorvexError, match="belongs to another model"):
        call(model, foreign)
    assert (model.getA().toarray() == before).all()


def test_removed_handles_reach_the_library_and_fail(model):
    h = handles(model)
    model.remove([h["x"], h["c1"]])
    for call in (lambda: model.getCol(h["x"]), lambda: model.getRow(h["c1"]),
                 lambda: model.getCoeff(h["c1"], h["y"]), lambda: model.chgCoeff(h["c0"], h["x"], 1.0)):
        with pytest.raises(QuorvexError):
            call()


def test_lists_shortened_by_the_user_raise_index_error(model):
    model.getVars().pop()
    with pytest.raises(IndexError, match="list index out of range"):
        model.getGenConstrIndicator(model.getGenConstrs()[0])
    model.getConstrs().pop()
    with pytest.raises(IndexError, match="list index out of range"):
        model.getCol(model.getVars()[0])


@pytest.mark.parametrize("call", [
    lambda m: m.getA(), lambda m: m.getObjective(), lambda m: m.getVarByName("x"),
])
def test_disposed_models_raise(model, call):
    model.dispose()
    with pytest.raises(QuorvexError, match="disposed"):
        call(model)


def test_disposed_model_through_kept_handles(model):
    x = model.getVars()[0]
    c = model.getConstrs()[0]
    model.dispose()
    with pytest.raises(QuorvexError):
        model.getCoeff(c, x)


# --- reference leaks -------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("query", [
    lambda m, h: m.getCol(h["y"]),
    lambda m, h: m.getRow(h["c0"]),
    lambda m, h: m.getQCRow(m.getQConstrs()[3]),
    lambda m, h: m.getSOS(m.getSOSs()[0]),
    lambda m, h: m.getGenConstrIndicator(m.getGenConstrs()[0]),
    lambda m, h: m.getA(),
    lambda m, h: m.getObjective(),
    lambda m, h: m.getVarByName("x"),
    lambda m, h: m.getConstrByName("none"),
    lambda m, h: m.chgCoeff(h["c0"], h["x"], m.getCoeff(h["c0"], h["x"])),
])
def test_queries_leave_nothing_behind(model, assert_no_leak, query):
    h = handles(model)
    assert_no_leak(lambda: query(model, h))


def test_failed_queries_leave_nothing_behind(model, other, assert_no_leak):
    foreign = handles(other)["x"]

    def failures():
        for call in (lambda: model.getCol(foreign), lambda: model.getCol("x"), lambda: model.getCol(None)):
            try:
                call()
            except (QuorvexError, TypeError, AttributeError):
                pass

    assert_no_leak(failures, rounds=500)


class ReversedVars(qp.Model):
    """A model whose variable list is served by an override."""

    def getVars(self):
        return list(reversed(super().getVars()))


def test_quadratic_rows_and_indicators_read_variables_through_get_vars():
    model = ReversedVars()
    x = model.addVar(name="x")
    y = model.addVar(name="y")
    b = model.addVar(vtype=qp.QVX.BINARY, name="b")
    q = model.addQConstr(x * x + 2 * y, "<", 3)
    g = model.addGenConstrIndicator(b, True, x + y <= 1)
    row = model.getQCRow(q)
    assert quad_terms(row) == [("b", "b", 1.0)] and terms(row.getLinExpr()) == [("y", 2.0)]
    var, value, expr, sense, rhs = model.getGenConstrIndicator(g)
    assert var is x and sorted(terms(expr)) == [("b", 1.0), ("y", 1.0)]
