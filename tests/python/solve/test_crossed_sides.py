"""Models that no point meets because a column's lower bound lies above its upper bound, or a row's left-hand side
above its right-hand side: every engine, method and presolve reports them infeasible, cold and on a re-solve, and
the log names the column or row."""
import pytest

import quorvexpy as qp
from quorvexpy import QVX

from test_solve_log import logged

INF = qp.QVX.INFINITY


def beside_an_unbounded_column(env):
    """max -5 x + 2 y + 2, x in [3, -1], y >= 1: y alone improves without end."""
    m = qp.Model(env=env)
    x = m.addVar(lb=3.0, ub=-1.0, name="x")
    y = m.addVar(lb=1.0, name="y")
    m.setObjective(-5 * x + 2 * y + 2, QVX.MAXIMIZE)
    return m


def crossed_row(env):
    """25.746 <= x + 7.582 y + 7.197 z <= -1: the point on its right-hand side alone looked optimal."""
    m = qp.Model(env=env)
    x = m.addVar(lb=-INF, ub=6.0, name="x")
    y = m.addVar(lb=2.0, name="y")
    z = m.addVar(lb=-1.0, ub=-1.0, name="z")
    m.addRange(x + 7.582 * y + 7.197 * z, 25.746, -1.0, name="r")
    m.setObjective(-2 * x + 3 * y + 2 * z + 2)
    return m


def crossed_integer(env):
    """An integer column in [3, -1] beside a bounded integer one."""
    m = qp.Model(env=env)
    x = m.addVar(lb=3.0, ub=-1.0, vtype=QVX.INTEGER, name="x")
    y = m.addVar(ub=5.0, vtype=QVX.INTEGER, name="y")
    m.addConstr(x + y <= 7)
    m.setObjective(-5 * x + 2 * y)
    return m


def crossed_in_a_qp(env):
    """min x^2 + y^2 - 3 y with x in [3, -1]."""
    m = qp.Model(env=env)
    x = m.addVar(lb=3.0, ub=-1.0, name="x")
    y = m.addVar(ub=10.0, name="y")
    m.addConstr(x + y >= -5)
    m.setObjective(x * x + y * y - 3 * y)
    return m


MODELS = {"column beside an unbounded one": (beside_an_unbounded_column, "Column 'x'"),
          "row": (crossed_row, "Row 'r'"),
          "integer column": (crossed_integer, "Column 'x'"),
          "column of a QP": (crossed_in_a_qp, "Column 'x'")}


def assert_infeasible(m):
    m.optimize()
    assert m.Status == QVX.INFEASIBLE
    assert m.SolCount == 0
    with pytest.raises(qp.QuorvexError):
        m.getVars()[0].X


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
@pytest.mark.parametrize("presolve", [-1, 0, 1])
@pytest.mark.parametrize("build", [b for b, _ in MODELS.values()], ids=list(MODELS))
def test_crossed_sides_are_infeasible(quiet_env, build, method, presolve):
    m = build(quiet_env)
    m.setParam("Method", method)
    m.setParam("Presolve", presolve)
    assert_infeasible(m)


@pytest.mark.parametrize("build, who", MODELS.values(), ids=list(MODELS))
def test_the_log_names_what_crosses(quiet_env, tmp_path, build, who):
    m = build(quiet_env)
    lines = logged(m, tmp_path)
    m.optimize()
    assert any(line.startswith(who + " has ") and "infeasible" in line for line in lines())


@pytest.mark.parametrize("presolve", [-1, 0, 1])
def test_a_resolve_after_crossing_a_column_is_infeasible(quiet_env, presolve):
    """The last optimum stood at the column's lower bound, which the new upper bound now lies below."""
    m = qp.Model(env=quiet_env)
    m.setParam("Presolve", presolve)
    x = m.addVar(lb=-INF, ub=0.0)
    y = m.addVar(lb=3.0)
    m.addRange(6 * x, -6.0, -4.364963302561571)
    m.setObjective(-y + 3, QVX.MAXIMIZE)
    m.optimize()
    assert (m.Status, y.X) == (QVX.OPTIMAL, pytest.approx(3.0))
    y.UB = -1.0
    assert_infeasible(m)
    y.UB = 4.0
    m.optimize()
    assert (m.Status, y.X) == (QVX.OPTIMAL, pytest.approx(3.0))


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
@pytest.mark.parametrize("row", [False, True], ids=["column", "row"])
@pytest.mark.parametrize("crossing, status", [(1e-9, QVX.INFEASIBLE), (0.0, QVX.OPTIMAL)], ids=["narrow", "touching"])
def test_a_crossing_of_any_width_is_infeasible(quiet_env, method, row, crossing, status):
    """3 + 1e-9 against 3: the simplex once found an optimum where the barrier found none."""
    m = qp.Model(env=quiet_env)
    m.setParam("Method", method)
    x = m.addVar(ub=6.0) if row else m.addVar(lb=3.0 + crossing, ub=3.0)
    y = m.addVar(lb=1.0, ub=5.0)
    if row:
        m.addRange(x + y, 4.0 + crossing, 4.0)
    m.setObjective(x + 2 * y)
    m.optimize()
    assert m.Status == status
    if status == QVX.OPTIMAL:
        assert m.ObjVal == pytest.approx(5.0, abs=1e-9)
