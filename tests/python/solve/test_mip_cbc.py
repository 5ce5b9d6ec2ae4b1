"""Cbc's search alone (an explicit simplex Method keeps a MIP on it) on small models whose optimum its preprocessing
or its probing had cut off: it reported OPTIMAL at a worse point, its bound agreeing with it."""
import pytest

import quorvexpy as qp
from quorvexpy import QVX

# Each model: its sense, columns as (lb, ub, cost, vtype), rows as ({column: coefficient}, rhs) of "a'x <= rhs",
# and its optimum with the values of the columns that the search had moved away from it.
MODELS = {
    # Presolve's dual reductions, applied to integer columns, fixed column 2 at its upper bound of 8: it costs 0.23, and its
    # only row holds at every point of the box.
    "integer column alone in a row that always holds": (
        QVX.MINIMIZE,
        [(0, 3, -2.98, "C"), (0, 3, -1.17, "C"), (0, 8, 0.23, "I"), (0, 1, 0.0, "I")],
        [({0: -3.196, 3: -3.057}, 2.171), ({1: 1.17, 2: -2.503}, 7.241)],
        -12.45, {2: 0.0}),
    # Probing with the objective as a row bounded by the incumbent's value fixed column 1 at 4 or more.
    "probing with the incumbent's objective": (
        QVX.MAXIMIZE,
        [(-1, 4, 0.0, "I"), (0, 8, -2.24, "I"), (0, 6, -2.95, "I"), (-3, 1, 0.79, "C"), (-3, 5, -1.57, "I"),
         (-2, 1, 1.53, "I")],
        [({2: 0.23, 3: 5.737, 5: 5.397}, -6.969), ({0: 0.05, 1: -2.6, 4: -0.84}, -5.58)],
        -3.752830747777584, {1: 3.0}),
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



@pytest.mark.xfail(strict=True, reason="the probing of Cbc's preprocessing fixes column 0 at 1 or more; the search "
                                       "without cut generators in preprocessing ends at the optimum")
def test_cbc_alone_keeps_the_optimum_its_preprocessing_probes(quiet_env):
    m, x = build(quiet_env, QVX.MAXIMIZE, [(0, 1, 0.0, "I"), (-1, 2, 1.5927, "I"), (-3, 3, 2.26, "I"), (-2, 5, 0.0, "I")],
                 [({1: 1.721, 3: -4.016}, -5.053), ({0: -0.102, 2: 0.573, 3: 4.916}, 9.923)])
    m.setParam("Method", 1)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(5.1873, abs=1e-6)
    assert [x[1].X, x[2].X, x[3].X] == pytest.approx([-1, 3, 1])
    m.dispose()
