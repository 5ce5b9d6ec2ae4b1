"""Clp's crossover after a QP barrier (its nonlinear primal) can move free columns by steps of no bound until a value
reaches infinity, where one of its assertions aborts the process. The crossover is ended there and the barrier point
goes on to the optimality check: the solve ends at the optimum, whatever the sense and the sides around it."""
import json
import os

import pytest

from quorvexpy import QVX

HERE = os.path.dirname(os.path.abspath(__file__))

# Six columns, two of them free; the Hessian is positive semidefinite with a zero eigenvalue (column 4 has no
# quadratic term), and the one row only bounds column 4, so Clp's presolve leaves a copy without rows.
SINGULAR_QP = """
import json, sys
sys.path[:0] = [HERE, os.path.dirname(HERE)]
from test_qp_interior import kkt_violation
import quorvexpy as qp
INF = qp.QVX.INFINITY
lb = [-INF, -1.512, 0.0, 2.0, 0.0, -INF]
ub = [INF, INF, INF, 2.324, INF, INF]
c = [0.0, 1.0, 0.257817, 0.0, 5.0, 0.0]
H = {(0, 0): 0.5932677460267042, (1, 0): -0.1434275025184019, (1, 1): 0.16583258377810356,
     (2, 0): 0.009785472480318233, (2, 1): 0.06937056847855488, (2, 2): 0.2737833596858238,
     (3, 0): 0.7094250440167524, (3, 3): 2.8342192523081087, (5, 0): -0.4697025545938195,
     (5, 1): 0.0905797499042562, (5, 3): -0.5667974815453382, (5, 5): 2.5948124167989013}
m = qp.Model()
m.setParam("OutputFlag", 0)
x = [m.addVar(lb=lb[j], ub=ub[j]) for j in range(6)]
m.addRange(qp.LinExpr([-5.522], [x[4]]), ROW_LOWER, 1.1600079769846499)
# More columns without curvature, each bounded by a row of its own: more zero eigenvalues.
for k in range(LINEAR_COLUMNS):
    x.append(m.addVar(lb=0.0))
    c.append(1.5)
    m.addRange(qp.LinExpr([2.0], [x[-1]]), -INF, 3.0)
q = qp.QuadExpr(qp.LinExpr([SENSE * v for v in c], x))
q.addTerms([SENSE * (0.5 * v if i == j else v) for (i, j), v in H.items()], [x[i] for i, j in H],
           [x[j] for i, j in H])
m.setObjective(q, SENSE)
m.optimize()
print(json.dumps({"status": int(m.Status), "objective": m.ObjVal, "kkt": kkt_violation(m)}))
"""

OPTIMUM = 2.0909316492319228

CASES = {
    "min": (QVX.MINIMIZE, "-INF", 0),
    "max": (QVX.MAXIMIZE, "-INF", 0),
    "range row": (QVX.MINIMIZE, "-10.0", 0),
    "range row, max": (QVX.MAXIMIZE, "-10.0", 0),
    "three zero eigenvalues": (QVX.MINIMIZE, "-INF", 2),
    "three zero eigenvalues, max": (QVX.MAXIMIZE, "-INF", 2),
}


@pytest.mark.parametrize("sense, row_lower, linear_columns", CASES.values(), ids=CASES.keys())
def test_a_crossover_that_runs_off_to_infinity_ends_and_the_solve_finds_the_optimum(run_python, sense, row_lower,
                                                                                     linear_columns):
    source = (f"import os\nHERE = {HERE!r}\nSENSE = {sense}\nLINEAR_COLUMNS = {linear_columns}\n" +
              SINGULAR_QP.replace("ROW_LOWER", row_lower))
    done = run_python(source)
    assert done.returncode == 0, done.stderr[-400:]
    answer = json.loads(done.stdout.strip().split("\n")[-1])
    assert answer["status"] == QVX.Status.OPTIMAL
    assert answer["objective"] == pytest.approx(sense * OPTIMUM, rel=1e-7)
    assert answer["kkt"] < 1e-7
