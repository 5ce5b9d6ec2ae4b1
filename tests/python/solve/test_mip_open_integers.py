"""A MIP with integer columns open on a side, whose tree need not end, is settled by the automatic route's search
within a few nodes: HiGHS's search there looks at its whole tree between short dives. A row whose integer terms can
only sum to points of a grid that its sides miss is infeasible before any search, on every route."""
import pytest

import quorvexpy as qp
from quorvexpy import QVX

INF = QVX.INFINITY


def equation_without_an_integer_point(m):
    """7 x0 + 1.684 x1 = -15.382 (x3 is fixed at -0.4 by its row) over integers that grow without bound: no integer
    point meets it, and a dive along x0 and x1 never ends."""
    x = [m.addVar(lb=lb, ub=ub, vtype=t) for lb, ub, t in zip([-2.0, -INF, -INF, -INF], [INF, INF, INF, 1e-5], "IIIC")]
    m.addRange(7.0 * x[0] + 1.684 * x[1] - x[3], -14.982, -14.982)
    m.addRange(1.0 * x[2], -1.8727112030192208, 1.0)
    m.addRange(-5.0 * x[3], 2.0, 2.0)


# One dive of a single HiGHS worker takes 10000 nodes.
def test_an_equation_of_open_integers_without_an_integer_point_is_infeasible_within_a_few_nodes(m):
    m.setParam("OutputFlag", 0)
    m.setParam("MIP/MaxNodes", 1000)
    equation_without_an_integer_point(m)
    m.optimize()
    assert m.Status == QVX.Status.INFEASIBLE


# (lb, ub, vtypes, obj (minimised), rows as ({column: coefficient}, lhs, rhs), the optimum or None where no point
# exists). Integer columns open on a side, as the tree then need not end, unless the optimum needs a finite one.
GRIDS = {
    # The terms of 4 x0 + 5 x1 are whole numbers, the side is not.
    "whole-coefficients-fractional-side": (
        [-INF, -1.0], [INF, INF], "II", [-4.0, 0.0], [({0: 4.0, 1: 5.0}, 2.185252530781482, 2.185252530781482)], None),
    # 1.5 x0 + 2.5 x1 takes multiples of 0.5 only.
    "decimal-coefficients": ([-INF, -INF], [INF, INF], "II", [1.0, 0.0], [({0: 1.5, 1: 2.5}, 0.7, 0.7)], None),
    # A range between two multiples of 2.
    "range-between-multiples": ([-INF, -INF], [INF, INF], "II", [1.0, 0.0], [({0: 2.0, 1: -4.0}, 0.5, 1.5)], None),
    # x2 adds at most 0.5 to 4 x0 + 6 x1, which must reach 3.
    "bounded-continuous-too-narrow": (
        [-INF, -INF, 0.0], [INF, INF, 0.5], "IIC", [0.0, 0.0, 1.0], [({0: 4.0, 1: 6.0, 2: 1.0}, 3.0, 3.0)], None),
    # x2 is fixed at -0.4 by its own row only.
    "continuous-fixed-by-a-row": (
        [-2.0, -INF, -INF], [INF, INF, 1e-5], "IIC", [0.0, 0.0, 0.0],
        [({0: 7.0, 1: 1.684, 2: -1.0}, -14.982, -14.982), ({2: -5.0}, 2.0, 2.0)], None),
    # With room for 1 from x2 the multiple 2 is reached.
    "bounded-continuous-wide-enough": (
        [-5.0, -5.0, 0.0], [5.0, 5.0, 1.0], "IIC", [0.0, 0.0, 1.0], [({0: 4.0, 1: 6.0, 2: 1.0}, 3.0, 3.0)], 1.0),
    # The side misses the grid by less than the tolerances.
    "side-within-tolerance": (
        [-10.0, -10.0], [10.0, 10.0], "II", [1.0, 0.0], [({0: 4.0, 1: 5.0}, 3.0000005, 3.0000005)], -8.0),
    # 0.1 and 0.2 are not exact in binary: x0 + 2 x1 = 3.
    "inexact-decimals": ([0.0, 0.0], [5.0, 5.0], "II", [1.0, 0.0], [({0: 0.1, 1: 0.2}, 0.3, 0.3)], 1.0),
    # Thirds have no decimal grid: x0 + x1 = 3.
    "thirds": ([0.0, 0.0], [5.0, 5.0], "II", [1.0, -0.5], [({0: 1 / 3, 1: 1 / 3}, 1.0, 1.0)], -1.5),
}


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
@pytest.mark.parametrize("name", list(GRIDS))
def test_a_row_whose_integer_terms_miss_its_sides_is_infeasible_at_once(quiet_env, name, method):
    lb, ub, vtypes, obj, rows, optimum = GRIDS[name]
    m = qp.Model(env=quiet_env)
    m.setParam("Method", method)
    m.setParam("MIP/MaxNodes", 1000)
    x = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in zip(lb, ub, vtypes)]
    for row, lhs, rhs in rows:
        m.addRange(qp.LinExpr(list(row.values()), [x[j] for j in row]), lhs, rhs)
    m.setObjective(qp.LinExpr(obj, x))
    m.optimize()
    if optimum is None:
        assert m.Status == QVX.Status.INFEASIBLE
    else:
        assert m.Status == QVX.Status.OPTIMAL
        assert m.ObjVal == pytest.approx(optimum, abs=1e-6)
