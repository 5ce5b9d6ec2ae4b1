"""A MIP optimum closes its gap within MIP/GapRel and MIP/GapAbs on the objective as the user states it, constant
included, on every route: the engines' own relative gap leaves the constant out, and stopped at a gap that the
constant opens (then reported SUB_OPTIMAL without a limit) or that it would have left open."""
import pytest

import quorvexpy as qp
from quorvexpy import QVX

INF = 1e20
GAP_REL, GAP_ABS = 1e-4, 1e-6  # the defaults of MIP/GapRel and MIP/GapAbs
# The automatic Method on one thread is HiGHS's search alone, on more the race; an explicit Method keeps Cbc alone,
# with its preprocessing or without.
ROUTES = [{}, {"NumThreads": 1}, {"Method": 1}, {"Method": 1, "Presolve": 0}]


def route_id(params):
    return "-".join(f"{k}{v}" for k, v in params.items()) or "race"


def closed(obj, bound):
    return abs(obj - bound) <= max(GAP_ABS, GAP_REL * max(abs(obj), abs(bound))) + 1e-9 * (1 + abs(obj))


def four_rows(m, const):
    """Both engines stop at -20.846 over a bound of -20.848 without the constant: a relative gap of 9e-5."""
    x = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in
         zip([-INF, -3, -3, 2, -2, -2], [INF, INF, INF, 2, 0, INF], "CCIIIC")]
    rows = [([0, 1, 5], [5.303, 1, 1], -INF, 14.909), ([0, 2, 3, 4], [-5, -1, 1, 1], -INF, -13.0),
            ([0, 1, 2, 5], [-1, -1, -1, -1], -1.5587026008667364, -1.0),
            ([0, 2, 3, 4], [1, -1, -1, -3], -INF, 7.813444765487319)]
    for idx, a, lo, hi in rows:
        m.addRange(qp.LinExpr(a, [x[j] for j in idx]), lo, hi)
    m.setObjective(qp.LinExpr([-3, -3, -2.83, -3, 2, 0], x) + const, QVX.MINIMIZE)
    return -20.84610780260021


# The constant moves the objective to 10 (the gap's size then twice the allowed), near 0 (within 1e-3: only
# MIP/GapAbs closes it), across 0 and far from it.
@pytest.mark.parametrize("params", ROUTES, ids=route_id)
@pytest.mark.parametrize("const", [10.0, 20.847, 20.8455, 0.0, -1000.0])
def test_a_constant_in_the_objective_is_part_of_the_gap(m, params, const):
    for name, value in {"OutputFlag": 0, **params}.items():
        m.setParam(name, value)
    optimum = four_rows(m, const) + const
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert closed(m.ObjVal, m.DualObjVal), (m.ObjVal, m.DualObjVal)
    assert abs(m.ObjVal - optimum) <= GAP_ABS + 1e-9 * (1 + abs(optimum))



# x1 boxed 1e-6 wide around 0, with a coefficient of 1000 in a row that the other row holds at x1 = 0: HiGHS's presolve
# took x1 at its cheaper side, -5e-7, where the rows miss each other by 4.2e-4, and the search reported the point its
# postsolve repaired optimal, with the presolved model's bound 5.8e-4 below it (a relative gap of 2.4e-4).
@pytest.mark.parametrize("params", ROUTES, ids=route_id)
def test_a_column_boxed_within_the_tolerance_closes_its_gap(m, params):
    for name, value in {"OutputFlag": 0, **params}.items():
        m.setParam(name, value)
    x = [m.addVar(vtype="B"), m.addVar(lb=-5e-7, ub=5e-7), m.addVar(lb=12.0), m.addVar(lb=-INF)]
    m.addConstr(-0.75 * x[2] + 0.25 * x[3] >= -13.75)
    m.addConstr(1000.0 * x[1] - 0.3 * x[3] >= 5.7)
    m.setObjective(1600.0 * x[1] - 0.13 * x[3], QVX.MINIMIZE)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert closed(m.ObjVal, m.DualObjVal), (m.ObjVal, m.DualObjVal)
    assert m.ObjVal == pytest.approx(2.47, abs=1e-6)
