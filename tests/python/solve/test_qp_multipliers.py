"""The multipliers of a QP optimum meet complementary slackness entry by entry: a nonzero dual or reduced cost stands
only where its row or column is at the side its sign names. Degenerate optima (several rows or bounds meeting at one
vertex, two equations of one column) let an interior point end with large multipliers whose products with the
point's tiny misses cancel in the duality gap."""
import pytest

import differential as dt

INF = dt.INF

# Each minimised (sense 1) or maximised (-1); quad holds the terms v x_i x_j of the objective.
CASES = {
    # Four rows and a bound meet at (-3, -1): the barrier ended with multipliers up to 1.6e3 and x0 2.6e-8 above
    # its bound.
    "rows and a bound at one vertex": (
        dt.Data(lb=[-3.0, -INF], ub=[INF, INF], obj=[-0.626, 3.0], vtype=["C"] * 2,
                rows=[{0: 7.004}, {0: -1.0, 1: -1.0}, {0: -1.0, 1: 5.0}, {0: -1.0, 1: 1.682}],
                lhs=[-21.012, 4.0, -2.0, -INF], rhs=[-21.012, 4.0, -2.0, 1.318], sense=-1, objcon=-6.0,
                quad={(0, 0): -1.0, (0, 1): -1.0, (1, 1): -0.5}),
        {"Presolve": 0}),
    # A fixed column holds the row at its side with x0 at its bound: the barrier left x1 1.7e-9 off its value.
    "a fixed column and a row at its side": (
        dt.Data(lb=[0.0, 0.3246343415983599], ub=[INF, 0.3246343415983599], obj=[0.0, 0.0], vtype=["C"] * 2,
                rows=[{0: 0.7001539791807089, 1: 71.78047618184462}], lhs=[-INF], rhs=[23.302407624909883],
                objcon=-1.0, quad={(0, 0): 1.5, (0, 1): 2.0, (1, 1): 1.25}),
        {}),
    # Two equations of one column, -3 x = 0 and 2 x = 0, took multipliers of 2.4e15 and 3.7e15 that cancel.
    "two equations of one column": (
        dt.Data(lb=[-3.0], ub=[INF], obj=[5.0], vtype=["C"],
                rows=[{0: -1.0}, {0: -3.0}, {0: 8.459}, {0: -1.0}, {0: 2.0}],
                lhs=[-INF, 0.0, -1.5611999836522068, -0.8154993065048988, 0.0], rhs=[0.0, 0.0, INF, INF, 0.0],
                objcon=2.0, quad={(0, 0): 0.5}),
        {}),
}


@pytest.mark.parametrize("data, params", CASES.values(), ids=CASES.keys())
def test_a_degenerate_qp_optimum_has_multipliers_only_at_the_sides_they_name(quiet_env, data, params):
    s = dt.Session(data, params, env=quiet_env)
    answer = s.solve()
    s.ns["m"].dispose()
    assert answer.status == dt.OPTIMAL
    assert dt.check(data, answer, dt.highs_solve(data)) == []
