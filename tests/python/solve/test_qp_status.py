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
