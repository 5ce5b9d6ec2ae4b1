"""A MIQP solve cut short by MaxTime or Ctrl-C answers with a point that meets the model or none, a bound that holds
against the optimum or none, and a status that says it stopped; no worse than the incumbent its log showed."""
import re

import pytest

from stop_programs import solve_stopped
from quorvexpy import QVX

# Each test races a solve against a clock or a signal, which tests running beside it would slow.
pytestmark = pytest.mark.serial

# Least risk over 20 assets, at most 4 held, for a least expected return: a convex MIQP that takes a second or two to
# solve to its end, so a stop after a fraction of that cuts it short.
PORTFOLIO = """
import random
import quorvexpy as qp

def portfolio(n=20, k=4, seed=3):
    rng = random.Random(seed)
    factors = [[rng.gauss(0, 1) for _ in range(3)] for _ in range(n)]
    mu = [rng.uniform(0.02, 0.12) for _ in range(n)]
    m = qp.Model()
    x = m.addVars(n, ub=1.0)
    z = m.addVars(n, vtype="B")
    risk = qp.QuadExpr()
    for i in range(n):
        risk += (0.05 + 0.01 * (i % 7)) * x[i] * x[i]
        for j in range(n):
            risk += 0.02 * sum(a * b for a, b in zip(factors[i], factors[j])) * x[i] * x[j]
    m.setObjective(risk)
    m.addConstr(qp.quicksum(x.values()) == 1)
    m.addConstr(qp.quicksum(mu[i] * x[i] for i in range(n)) >= 0.09)
    m.addConstr(qp.quicksum(z.values()) <= k)
    for i in range(n):
        m.addConstr(x[i] <= z[i])
    return m, x, z, mu, k

def meets(x, z, mu, k, tol=1e-6):
    xs = [x[i].X for i in range(len(x))]
    zs = [z[i].X for i in range(len(z))]
    return (abs(sum(xs) - 1) <= tol and sum(m * v for m, v in zip(mu, xs)) >= 0.09 - tol
            and all(-tol <= v <= 1 + tol and v <= w + tol for v, w in zip(xs, zs))
            and all(min(w, 1 - w) <= tol for w in zs) and sum(round(w) for w in zs) <= k)
"""

# A progress row with an incumbent: nodes, incumbent, bound, gap, time.
ROW = re.compile(r"^\s*\d+(?:\s+\d+)?\s+([-+.e\d]+)\s+([-+.e\d]+)\s+\S+\s+\d+s$")


@pytest.fixture(scope="module")
def optimum(tmp_path_factory):
    import subprocess
    import sys
    import textwrap
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(PORTFOLIO + """
m, x, z, mu, k = portfolio()
m.Params.OutputFlag = 0
m.optimize()
print("OPT", m.Status, repr(float(m.ObjVal)))
""")], capture_output=True, text=True, timeout=300, cwd=tmp_path_factory.mktemp("miqp"))
    word, status, value = done.stdout.split("\n")[-2].split()
    assert word == "OPT" and int(status) == QVX.Status.OPTIMAL, done.stdout + done.stderr
    return float(value)


@pytest.mark.parametrize("stop", ["MaxTime", "SIGINT"])
@pytest.mark.parametrize("after", [0.2, 0.5])
def test_a_stopped_miqp_answers_with_a_feasible_point_and_a_valid_bound(run_python, optimum, stop, after):
    done = run_python(PORTFOLIO + f"""
m, x, z, mu, k = portfolio()
""" + solve_stopped(stop, after) + """ok = meets(x, z, mu, k) if m.SolCount else True
print("RESULT", m.Status, m.SolCount, repr(float(m.ObjVal)) if m.SolCount else "-",
      repr(float(m.DualObjVal)) if m.SolCount else "-", ok)
""")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.split("\n")
    word, status, count, obj, bound, ok = lines[-2].split()
    assert word == "RESULT", done.stdout
    status, count = int(status), int(count)
    assert ok == "True", done.stdout
    if count == 0:
        assert status == QVX.Status.UNKNOWN, done.stdout
        return
    obj, bound = float(obj), float(bound)
    tol = 1e-6 * (1 + abs(optimum))
    assert status in (QVX.Status.SUB_OPTIMAL, QVX.Status.OPTIMAL), done.stdout
    assert obj >= optimum - tol and bound <= optimum + tol and bound <= obj + tol, done.stdout
    if status == QVX.Status.OPTIMAL:
        assert obj == pytest.approx(optimum, rel=1e-4, abs=1e-6), done.stdout
    # No stop makes the answer worse than what the log printed before it.
    shown = [float(ROW.match(line).group(1)) for line in lines if ROW.match(line)]
    assert obj <= min(shown, default=obj) + tol, done.stdout
