"""Cbc's search alone (an explicit simplex Method keeps a MIP on it) on small models whose optimum its preprocessing
or its probing had cut off: it reported OPTIMAL at a worse point, its bound agreeing with it."""
import pytest

import quorvexpy as qp
from quorvexpy import QVX

# Each model: its sense, columns as (lb, ub, cost, vtype), rows as ({column: coefficient}, rhs) of "a'x <= rhs",
# and its optimum with the values of the columns that the search had moved away from it.
MODELS = {
    # Presolve's dual reductions, applied to integer columns, fixed c at its upper bound of 8: c costs 0.23, and its
    # only row holds at every point of the box.
    "integer column alone in a row that always holds": (
        QVX.MINIMIZE,
        [(0, 3, -2.98, "C"), (0, 3, -1.17, "C"), (0, 8, 0.23, "I"), (0, 1, 0.0, "I")],
        [({0: -3.196, 3: -3.057}, 2.171), ({1: 1.17, 2: -2.503}, 7.241)],
        -12.45, {2: 0.0}),
}


def build(env, sense, columns, rows):
    m = qp.Model(env=env)
    x = [m.addVar(lb=lb, ub=ub, obj=c, vtype=t) for lb, ub, c, t in columns]
    for coefs, rhs in rows:
        m.addLConstr(qp.LinExpr(list(coefs.values()), [x[j] for j in coefs]), "<", rhs)
    m.ModelSense = sense
    return m, x


@pytest.mark.parametrize("model", MODELS.values(), ids=MODELS.keys())
def test_cbc_alone_ends_at_the_optimum(quiet_env, model):
    sense, columns, rows, optimum, at = model
    m, x = build(quiet_env, sense, columns, rows)
    m.setParam("Method", 1)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(optimum, abs=1e-6)
    assert m.getAttr("DualObjVal") == pytest.approx(optimum, abs=1e-6)
    for j, value in at.items():
        assert x[j].X == pytest.approx(value, abs=1e-6)
    m.dispose()

