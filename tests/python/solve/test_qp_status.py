"""A QP's verdict of feasibility is held to the model's primal tolerance: the row 56.39 x0 >= 1e-5 over x0 <= 0 is met
only by moving x0 1.8e-7 past its bound, within the default tolerance of 1e-6 and beyond a tolerance of 1e-8."""
import pytest

import quorvexpy as qp
from quorvexpy import QVX


def near_infeasible(env, cost):
    m = qp.Model(env=env)
    x = [m.addVar(lb=-5.355410478477437, ub=0.0), m.addVar(lb=-QVX.INFINITY)]
    m.addRange(qp.LinExpr([-0.18031409707994578, 4.0], x), -QVX.INFINITY, 3.8626240196765576)
    m.addRange(qp.LinExpr([56.3940789861986], [x[0]]), 1e-5, QVX.INFINITY)
    m.setObjective(x[0] * x[0] + cost * x[1])
    return m


@pytest.mark.parametrize("cost", [3.0, 0.0], ids=["falls along a free column", "bounded"])
def test_a_qp_met_only_beyond_a_tight_primal_tolerance_is_infeasible(quiet_env, cost):
    m = near_infeasible(quiet_env, cost)
    m.setParam("SPX/PrimalTolerance", 1e-8)
    m.optimize()
    assert m.Status == QVX.INFEASIBLE


def test_a_qp_met_only_on_a_scaled_copy_is_infeasible(quiet_env):
    # x0 = -6.26e-5 x1 by the equation; row 0 then asks x1 <= 0 and row 1 x1 >= 2.1e-6: the least miss is 5e-6 on
    # the model's own scale, and 2.6e-10 with row 0 divided by its coefficient of 1.9e4.
    m = qp.Model(env=quiet_env)
    x = [m.addVar(lb=-QVX.INFINITY), m.addVar(lb=-98.76819115685905, ub=98.76819115685905)]
    m.addRange(qp.LinExpr([-18900.712549733893, -5.790369835276805], x), 0.0, QVX.INFINITY)
    m.addRange(qp.LinExpr([4.654167730081334], [x[1]]), 1e-5, QVX.INFINITY)
    m.addRange(qp.LinExpr([147156.28326328556, 9.21868629409905], x), 0.0, 0.0)
    m.setObjective(x[0] * x[0] + 0.943 * x[0] * x[1] + 0.4446245 * x[1] * x[1])
    m.optimize()
    assert m.Status == QVX.INFEASIBLE


# The objective falls at a rate of 8 along v = (0, -1, 1, 1, 1), the only direction of no curvature. With x3's
# coefficient of 1.85e-4 the row rises along v by 1.09e-4, which only x0 can make up for, with curvature: the optimum,
# with the row at its side, is near -2.67e15. With -1.85e-4 the row falls along v, and nothing bounds the objective.
@pytest.mark.parametrize("x3_coefficient, unbounded", [(0.00018508749247933518, False),
                                                       (-0.00018508749247933518, True)],
                         ids=["a row closes the flat direction", "the flat direction meets no side"])
def test_a_qp_is_unbounded_only_along_a_direction_of_no_curvature_that_meets_every_row(quiet_env, x3_coefficient,
                                                                                      unbounded):
    m = qp.Model(env=quiet_env)
    x = [m.addVar(lb=-QVX.INFINITY) for _ in range(3)] + [m.addVar(lb=0.0), m.addVar(lb=-1.535804884446412)]
    m.addRange(qp.LinExpr([1000.0, -7.561075054507308e-05, x3_coefficient], [x[0], x[2], x[3]]), -QVX.INFINITY,
               0.009145587061921008)
    objective = qp.QuadExpr(qp.LinExpr([0.1873553307469761, -1.0, 0.0, -4.0, -5.0], x) - 6.0)
    terms = [(0, 0, 1.554152), (0, 2, -1.452), (0, 3, 1.452), (1, 1, 0.5), (1, 4, 1.0), (2, 2, 1.0), (2, 3, -1.0),
             (2, 4, -1.0), (3, 3, 0.5), (4, 4, 1.0)]
    objective.addTerms([v for _, _, v in terms], [x[i] for i, _, _ in terms], [x[j] for _, j, _ in terms])
    m.setObjective(objective)
    m.optimize()
    assert (m.Status == QVX.UNBOUNDED) == unbounded


def test_a_qp_that_falls_along_a_free_column_outside_q_beside_a_row_of_large_coefficients_is_unbounded(quiet_env):
    # Along -x4, which Q leaves alone, the objective falls by 2 per unit and the second row moves further past its
    # side. The simplex over the directions of no curvature had ended 1e-12 off d = -e4 on x0, x1 and x3, whose
    # terms are all of Q's rows there: missed by a quarter of those terms, the rows refuted the direction, and the
    # barrier ran off to -5.7e19 and ended SUB_OPTIMAL.
    m = qp.Model(env=quiet_env)
    fixed = -3.312437029897695
    x = [m.addVar(lb=lb, ub=ub) for lb, ub in [(0.0, QVX.INFINITY), (-0.008530184752934225, QVX.INFINITY),
                                               (fixed, fixed), (-QVX.INFINITY, QVX.INFINITY),
                                               (-QVX.INFINITY, QVX.INFINITY)]]
    m.addRange(qp.LinExpr([0.030585547218124502, -2776432.7445521536, -30.4477086908289, -1.0],
                          [x[0], x[1], x[2], x[4]]), -QVX.INFINITY, QVX.INFINITY)
    m.addRange(qp.LinExpr([5.139731944847925, -4184147.3645760454, -1.0], [x[0], x[1], x[4]]), 16639.295801765078,
               QVX.INFINITY)
    objective = qp.QuadExpr(qp.LinExpr([-0.005165717489155373, -2.0, 0.0, 0.0, 2.0], x))
    terms = [(0, 0, 1.0), (0, 1, 1.0), (0, 2, -1.0), (0, 3, -0.951), (1, 1, 0.5), (1, 2, -1.0), (2, 2, 1.0),
             (2, 3, -1.668), (3, 3, 1.8433125)]
    objective.addTerms([v for _, _, v in terms], [x[i] for i, _, _ in terms], [x[j] for _, j, _ in terms])
    m.setObjective(objective)
    m.optimize()
    assert (m.Status, m.HasPrimalRay) == (QVX.UNBOUNDED, 1)
