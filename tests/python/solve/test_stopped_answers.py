"""A solve cut short by MaxTime, Ctrl-C or terminate() answers honestly, whatever the kind of model: a point only if it
meets the rows, bounds and integrality, a bound only if the optimum (found by solving the same model to its end) lies
on its side, and a status that says which of the two it kept."""
import json

import pytest

from quorvexpy import QVX

# Each case races a solve against a clock or a signal, which tests running beside it would slow.
pytestmark = pytest.mark.serial

BUILDERS = """
import random
import numpy as np
import scipy.sparse as sp
import quorvexpy as qp

# min c'x over Ax <= b, 0 <= x <= 3, A nonnegative with five entries a row, c < 0: the dual simplex takes a second.
def packing_lp(rows=8000, cols=4000, seed=5):
    rng = np.random.default_rng(seed)
    a = sp.random(rows, cols, density=5.0 / cols, random_state=seed, format="csr")
    m = qp.Model()
    x = m.addMVar(cols, ub=3.0)
    m.addConstr(a @ x <= rng.uniform(1, 10, rows))
    m.setObjective(qp.LinExpr((-rng.uniform(1, 5, cols)).tolist(), x.tolist()))
    return m

# Capacitated facility location with the strong x_ij <= y_i rows: seconds of search, with a gap to close.
def facility(sites=30, customers=80, seed=3):
    rng = random.Random(seed)
    m = qp.Model()
    demand = [round(5 + 30 * rng.random()) for _ in range(customers)]
    y = [m.addVar(obj=round(300 + 400 * rng.random()), vtype="B") for _ in range(sites)]
    x = [[m.addVar(obj=100 * rng.random(), ub=1.0) for _ in range(customers)] for _ in range(sites)]
    for j in range(customers):
        m.addConstr(qp.quicksum(x[i][j] for i in range(sites)) == 1)
    for i in range(sites):
        m.addConstr(qp.quicksum(demand[j] * x[i][j] for j in range(customers)) <= round(60 + 100 * rng.random()) * y[i])
        for j in range(customers):
            m.addConstr(x[i][j] <= y[i])
    return m

# min sum x_j^2 - c_j x_j over a box and sparse rows; a product of two columns sends it to Clp's barrier, without it
# the interior point on the normal equations solves it.
def sparse_qp(cols=3000, rows=2000, coupled=True, seed=11):
    rng = random.Random(seed)
    m = qp.Model()
    x = m.addVars(cols, ub=10.0)
    for _ in range(rows):
        idx = rng.sample(range(cols), cols // 50)
        m.addConstr(qp.quicksum(rng.uniform(0.1, 1) * x[j] for j in idx) <= rng.uniform(1, 5) * len(idx))
    objective = qp.quicksum(x[j] * x[j] - rng.uniform(0, 4) * x[j] for j in range(cols))
    m.setObjective(objective + 0.01 * x[0] * x[1] if coupled else objective)
    return m

# A factor-risk portfolio of at most a quarter of n assets: outer approximation over seconds.
def cardinality_portfolio(n=100, seed=3):
    rng = random.Random(seed)
    m = qp.Model()
    x = [m.addVar(ub=1.0) for _ in range(n)]
    z = [m.addVar(vtype="B") for _ in range(n)]
    for a, b in zip(x, z):
        m.addConstr(a <= b)
    m.addConstr(qp.quicksum(x) == 1)
    m.addConstr(qp.quicksum(z) <= n // 4)
    loads = [[rng.uniform(-1, 1) for _ in range(n)] for _ in range(3)]
    risk = qp.quicksum(qp.quicksum(r[j] * x[j] for j in range(n)) * qp.quicksum(r[j] * x[j] for j in range(n))
                       for r in loads)
    m.setObjective(risk + qp.quicksum(rng.uniform(0.01, 0.1) * x[j] * x[j] - rng.uniform(0, 0.2) * x[j] + 0.01 * z[j]
                                      for j in range(n)))
    return m

# One semidefinite block under dense rows; the rows' matrices are kept to check a point.
def dense_sdp(n=200, rows=30, seed=3):
    rng = np.random.default_rng(seed)
    symmetric = lambda: (lambda a: a + a.T)(rng.standard_normal((n, n)))
    m = qp.Model()
    X = m.addPsdVar(obj=symmetric())
    rows_ = [(np.eye(n), 1.0)] + [(symmetric(), float(rhs)) for rhs in rng.standard_normal(rows - 1)]
    for a, rhs in rows_:
        m.addConstr(a * X == rhs)
    SEMIDEFINITE[id(m)] = (X, rows_)
    return m

SEMIDEFINITE = {}

def violation(m):
    # Largest violation of a row, a bound or integrality at the model's point, relative to the side's size.
    worst = 0.0
    rel = lambda v, side: v / (1.0 + abs(side))
    if id(m) in SEMIDEFINITE:
        X, rows = SEMIDEFINITE[id(m)]
        x = np.array(X.PsdX)
        worst = max(worst, -float(np.linalg.eigvalsh(x).min()))
        for a, rhs in rows:
            worst = max(worst, rel(abs(float(np.sum(a * x)) - rhs), rhs))
        return worst
    for v in m.getVars():
        worst = max(worst, rel(v.LB - v.X, v.LB), rel(v.X - v.UB, v.UB))
        if v.VType in ("B", "I", b"B", b"I"):
            worst = max(worst, abs(v.X - round(v.X)))
    for c in m.getConstrs():
        act = m.getRow(c).getValue()
        worst = max(worst, rel(c.LHS - act, c.LHS), rel(act - c.RHS, c.RHS))
    return worst
"""

STOPPED = """
import json, os, signal, threading, time
def build():
    target = {model}
    {params}
    return target
reference = build()
reference.Params.OutputFlag = 0
reference.optimize()
assert reference.Status == qp.QVX.Status.OPTIMAL, reference.Status
m = build()
m.Params.OutputFlag = 1
m.Params.LogToConsole = 0
m.Params.LogFile = "solve.log"
stop, callback = {stop!r}, None
def when_started(act):
    # A tenth of a second after the engine has taken the model, so that a fast machine cannot finish first.
    def watch():
        while True:
            with open("solve.log") as log:
                if any(line.startswith("Optimizing") for line in log):
                    break
            time.sleep(0.002)
        time.sleep(0.1)
        act()
    open("solve.log", "w").close()
    threading.Thread(target=watch, daemon=True).start()
if stop == "MaxTime":
    m.Params.MaxTime = {seconds}
elif stop == "SIGINT":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    when_started(lambda: os.kill(os.getpid(), signal.SIGINT))
else:
    asked = []
    when_started(lambda: asked.append(1))
    def callback(model, where):
        if asked:
            model.terminate()
try:
    m.optimize(callback) if callback else m.optimize()
except (KeyboardInterrupt, qp.QuorvexError) as e:
    print("stopped by", type(e).__name__)
try:
    bound = m.DualObjVal
except qp.QuorvexError:
    bound = None
point = m.SolCount > 0
print(json.dumps(dict(status=m.Status, sense=m.ModelSense, optimum=reference.ObjVal, count=m.SolCount,
                      obj=m.ObjVal if point else None, value=m.getObjective().getValue() if point else None,
                      violation=violation(m) if point else None, bound=bound), default=float))
"""

# (name, model, parameters, MaxTime)
MODELS = [
    ("lp-dual", "packing_lp()", "", 0.3),
    ("lp-primal", "packing_lp()", "target.Params.Method = 0", 0.3),
    ("lp-barrier", "packing_lp(2000, 1000)", "target.Params.Method = 2", 0.3),
    ("mip", "facility()", "", 0.5),
    ("qp-barrier", "sparse_qp()", "", 0.5),
    ("qp-separable", "sparse_qp(4000, 3000, coupled=False)", "", 0.5),
    ("miqp", "cardinality_portfolio()", "", 0.5),
    ("sdp", "dense_sdp()", "", 0.3),
]
CASES = [pytest.param(model, params, seconds, stop, id=f"{name}-{stop}")
         for name, model, params, seconds in MODELS for stop in ("MaxTime", "SIGINT")]
CASES += [pytest.param("facility()", "", 0.0, "terminate", id="mip-terminate")]


@pytest.mark.parametrize("model, params, seconds, stop", CASES)
def test_a_stopped_solve_keeps_only_a_feasible_point_and_a_proven_bound(run_python, model, params, seconds, stop):
    done = run_python(BUILDERS + STOPPED.format(model=model, params=params or "pass", stop=stop, seconds=seconds))
    assert done.returncode == 0, done.stderr
    r = json.loads(done.stdout.strip().split("\n")[-1])
    sense, optimum = r["sense"], r["optimum"]
    slack = 1e-6 * (1.0 + abs(optimum))
    if r["count"]:
        assert r["status"] in (QVX.Status.SUB_OPTIMAL, QVX.Status.OPTIMAL), r
        assert r["violation"] <= 1e-5, r
        assert r["obj"] == pytest.approx(r["value"], rel=1e-9, abs=1e-9), r
        assert sense * (r["obj"] - optimum) >= -slack, r
    else:
        assert r["status"] == QVX.Status.UNKNOWN, r
    if r["status"] == QVX.Status.OPTIMAL:
        assert r["obj"] == pytest.approx(optimum, rel=1e-6, abs=1e-6), r
    if r["bound"] is not None:
        assert sense * (r["bound"] - optimum) <= slack, r
