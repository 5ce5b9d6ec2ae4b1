import sys

import numpy as np
import pytest
import scipy.sparse as sp

from quorvexpy import QVX, LinExpr, Model, QuadExpr, QuorvexError, quicksum


def quad_terms(m):
    expr = m.getObjective()
    if not isinstance(expr, QuadExpr):
        return {}
    terms = {}
    for i in range(expr.size()):
        key = tuple(sorted((expr.getVar1(i).index, expr.getVar2(i).index)))
        terms[key] = terms.get(key, 0.0) + expr.getCoeff(i)
    return terms


@pytest.mark.parametrize("make, obj, constant", [
    (lambda x, y, z: x + 2 * y + 3 * x, [4.0, 2.0, 0.0], 0.0),
    (lambda x, y, z: x - x + 5, [0.0, 0.0, 0.0], 5.0),
    (lambda x, y, z: LinExpr(7), [0.0, 0.0, 0.0], 7.0),
    (lambda x, y, z: quicksum([z, z, y]) - 1, [0.0, 1.0, 2.0], -1.0),
    (lambda x, y, z: x * y + 3 * z + 2, [0.0, 0.0, 3.0], 2.0),
])
def test_linear_part_and_constant(m, xyz, make, obj, constant):
    m.setObjective(make(*xyz))
    assert [v.Obj for v in xyz] == obj and m.ObjCon == constant


def test_quadratic_terms_accumulate_as_given(m, xyz):
    x, y, _ = xyz
    m.setObjective(x * y + 2 * (y * x) + x * x + y)
    assert quad_terms(m) == {(0, 1): 3.0, (0, 0): 1.0}
    assert y.Obj == 1.0


def test_second_objective_replaces_the_first(m, xyz):
    x, y, z = xyz
    m.setObjective(x * x + 2 * y + 3, QVX.MAXIMIZE)
    m.setObjective(z + 0)
    assert [v.Obj for v in xyz] == [0.0, 0.0, 1.0] and m.ObjCon == 0.0
    assert quad_terms(m) == {} and m.ModelSense == QVX.MAXIMIZE


@pytest.mark.parametrize("sense, expected", [((), 1), ((QVX.MAXIMIZE,), -1), ((QVX.MINIMIZE,), 1),
                                             ((QVX.MAXINT,), 1)])
def test_sense(m, xyz, sense, expected):
    m.setObjective(xyz[0] + 0, *sense)
    assert m.ModelSense == expected
    assert Model.setObjective.__defaults__ == (2000000000,)


@pytest.mark.parametrize("expr, sense, error", [
    (lambda x: x, (), TypeError),
    (lambda x: 1, (), TypeError),
    (lambda x: x + 1, ("max",), TypeError),
    (lambda x: x + 1, (0,), QuorvexError),
    (lambda x: x + 1, (2 ** 40,), OverflowError),
])
def test_refusals_leave_the_objective(m, xyz, expr, sense, error):
    x = xyz[0]
    m.setObjective(2 * x + 1, QVX.MAXIMIZE)
    with pytest.raises(error) as info:
        m.setObjective(expr(x), *sense)
    if error is TypeError and not sense:
        assert str(info.value) == "expr should be one of [LinExpr, QuadExpr, PsdExpr] type"
    assert (x.Obj, m.ObjCon, m.ModelSense) == (2.0, 1.0, -1)


def test_foreign_variables_are_refused(m, xyz):
    other = Model()
    foreign = other.addVar()
    with pytest.raises(QuorvexError):
        m.setObjective(xyz[0] + foreign)
    assert foreign.Obj == 0.0


def test_portfolio_qp_solves_to_its_optimum(m):
    # Minimum variance of two uncorrelated assets with variances 1 and 4, fully invested: w = (0.8, 0.2).
    w = [m.addVar(name=f"w{i}") for i in range(2)]
    m.addConstr(w[0] + w[1] == 1)
    m.setObjective(w[0] * w[0] + 4 * w[1] * w[1], QVX.MINIMIZE)
    m.optimize()
    assert m.ObjVal == pytest.approx(0.8, abs=1e-6)
    assert [v.X for v in w] == [pytest.approx(0.8, abs=1e-5), pytest.approx(0.2, abs=1e-5)]


def test_objective_holds_no_stray_references(m, xyz):
    x, y, _ = xyz
    lin, quad = x + 2 * y + 1, x * y + x
    before = [sys.getrefcount(o) for o in (lin, quad, x)]
    for _ in range(200):
        m.setObjective(lin)
        m.setObjective(quad, QVX.MINIMIZE)
    assert [sys.getrefcount(o) for o in (lin, quad, x)] == before


def test_refused_objective_does_not_leak(m, xyz, assert_no_leak):
    def refused():
        try:
            m.setObjective(xyz[0])
        except TypeError:
            pass

    assert_no_leak(refused)


def test_documented_signature_shows_the_default_sense():
    doc = Model.setObjective.__doc__
    assert doc.split("SIGNATURE:\n", 1)[1].split("\n", 1)[0].strip() == "setObjective(expr, sense=QVX.MAXINT)"
