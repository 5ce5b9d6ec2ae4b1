"""Every solve stops when asked: MaxTime 0, and Ctrl-C while the solve runs with the interpreter lock released."""
import pytest

# Each test races a solve against a clock or a signal, which tests running beside it would slow.
pytestmark = pytest.mark.serial

from quorvexpy import QVX, Model, quicksum

# A market split instance: dense equality rows over binaries with priced slacks. Branch and bound runs for minutes
# on it, so a solve that ends early was stopped.
MARKET_SPLIT = """
import random
import quorvexpy as qp

def market_split(rows=5, cols=40, seed=7):
    rng = random.Random(seed)
    m = qp.Model()
    m.Params.OutputFlag = 0
    x = [m.addVar(vtype="B") for _ in range(cols)]
    slacks = []
    for _ in range(rows):
        a = [rng.randint(0, 99) for _ in range(cols)]
        up, down = m.addVar(), m.addVar()
        slacks += [up, down]
        m.addConstr(qp.quicksum(c * v for c, v in zip(a, x)) + up - down == sum(a) // 2)
    m.setObjective(qp.quicksum(slacks))
    return m

# min sum x_j^2 - c_j x_j over a box and sparse rows: seconds of barrier work. One product of two columns keeps it on
# Clp's barrier: a separable objective goes to the interior point on the normal equations, done here in a second.
def sparse_qp(cols=3000, rows=2000, seed=11):
    rng = random.Random(seed)
    m = qp.Model()
    m.Params.OutputFlag = 0
    x = m.addVars(cols, ub=10.0)
    for _ in range(rows):
        idx = rng.sample(range(cols), cols // 50)
        m.addConstr(qp.quicksum(rng.uniform(0.1, 1) * x[j] for j in idx) <= rng.uniform(1, 5) * len(idx))
    m.setObjective(qp.quicksum(x[j] * x[j] - rng.uniform(0, 4) * x[j] for j in range(cols)) + 0.01 * x[0] * x[1])
    return m

# One semidefinite block of order 250 under 40 dense rows: the interior point method's set-up alone (a factorisation
# of every row's matrix) takes seconds.
def dense_sdp(n=250, rows=40, seed=3):
    import numpy as np
    rng = np.random.default_rng(seed)
    symmetric = lambda: (lambda a: a + a.T)(rng.standard_normal((n, n)))
    m = qp.Model()
    m.Params.OutputFlag = 0
    X = m.addPsdVar(obj=symmetric())
    m.addConstr(np.eye(n) * X == 1)
    for rhs in rng.standard_normal(rows - 1):
        m.addConstr(symmetric() * X == float(rhs))
    return m

# Mean-variance over 100,000 assets, each loading on three of 20 factors whose exposures are variables of their own:
# the budget row and the factor rows are dense in the barrier's KKT system, whose ordering took seconds.
def factor_portfolio(n=100000, factors=20, seed=5):
    import numpy as np
    import scipy.sparse as sp
    rng = np.random.default_rng(seed)
    m = qp.Model()
    m.Params.OutputFlag = 0
    free = np.full(factors, qp.QVX.INFINITY)
    z = m.addMVar(n + factors, lb=np.r_[np.zeros(n), -free], ub=np.r_[np.full(n, 0.05), free])
    loads = np.argsort(rng.random((n, factors)), axis=1)[:, :3].ravel()
    exposure = sp.csr_matrix((rng.uniform(-1, 1, 3 * n), (loads, np.repeat(np.arange(n), 3))), shape=(factors, n))
    m.addMConstr(sp.hstack([exposure, -sp.identity(factors)]).tocsr(), z, "=", np.zeros(factors))
    m.addMConstr(sp.csr_matrix(np.r_[np.ones(n), np.zeros(factors)]), z, "=", [1.0])
    v = z.tolist()
    risk = qp.QuadExpr()
    risk.addTerms(np.r_[rng.uniform(0.01, 0.1, n), np.ones(factors)].tolist(), v, v)
    risk.add(qp.LinExpr((-0.01 * rng.uniform(0, 1, n)).tolist(), v[:n]))
    m.setObjective(risk)
    return m

# 7 x0 + 1.684 x1 = -15.382 over integers open on a side (x3 is fixed at -0.4 by two rows together, which bounds
# drawn from one row at a time leave open), which no integer point meets: the search's tree has no end (x0 and x1
# grow without bound), and only a presolve that combines the rows shows it infeasible. Without heuristics it is a
# minute of nodes.
def open_integer_equation(heuristics=-1, threads=-1):
    m = qp.Model()
    m.Params.OutputFlag = 0
    m.Params.NumThreads = threads
    m.setParam("MIP/LevelHeurs", heuristics)
    free = qp.QVX.INFINITY
    x = [m.addVar(lb=lb, ub=ub, vtype=t)
         for lb, ub, t in zip([-2.0, -free, -free, -free, -free], [free, free, free, 1e-5, free], "IIICC")]
    m.addRange(7.0 * x[0] + 1.684 * x[1] - x[3], -14.982, -14.982)
    m.addRange(1.0 * x[2], -1.8727112030192208, 1.0)
    m.addRange(1.0 * x[3] + 1.0 * x[4], 0.3, 0.3)
    m.addRange(1.0 * x[3] - 1.0 * x[4], -1.1, -1.1)
    return m
"""


def small_mip():
    m = Model()
    m.Params.OutputFlag = 0
    x = [m.addVar(vtype="I", ub=10) for _ in range(5)]
    m.addConstr(quicksum((i + 1.5) * v for i, v in enumerate(x)) <= 17.3)
    m.setObjective(quicksum((i + 2) * v for i, v in enumerate(x)), QVX.MAXIMIZE)
    return m


def small_qp():
    m = Model()
    m.Params.OutputFlag = 0
    x, y = m.addVar(ub=3), m.addVar(lb=-1, ub=1)
    m.addConstr(x + 2 * y >= 1)
    m.setObjective(x * x + y * y + x * y - 4 * x)
    return m


@pytest.mark.parametrize("build", [small_mip, small_qp])
def test_max_time_zero_returns_without_a_point(build):
    m = build()
    m.Params.MaxTime = 0
    m.optimize()
    assert m.Status == QVX.Status.UNKNOWN and m.SolCount == 0
    m.Params.MaxTime = 100
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    m.dispose()


@pytest.mark.parametrize("params", [{"Method": 1}, {"Method": 0}, {"NumThreads": 1}, {}],
                         ids=["cbc-dual", "cbc-primal", "highs", "race"])
def test_a_time_limit_keeps_the_incumbent_the_search_found(params):
    """A market split has easy incumbents and no quick proof: the limit ends the search with what it found."""
    source = {}
    exec(MARKET_SPLIT, source)
    m = source["market_split"]()
    for name, value in params.items():
        m.setParam(name, value)
    m.Params.MaxTime = 1
    m.optimize()
    assert m.Status == QVX.Status.SUB_OPTIMAL and m.SolCount >= 1
    x = [v.X for v in m.getVars()]
    assert all(abs(m.getRow(c).getValue() - c.RHS) < 1e-6 for c in m.getConstrs())
    assert all(min(abs(v), abs(1 - v)) < 1e-6 for v in x[:40]) and m.ObjVal == pytest.approx(sum(x[40:]))
    m.dispose()


@pytest.mark.parametrize("model", ["market_split()", "sparse_qp()"])
def test_sigint_during_a_solve_raises_keyboard_interrupt_and_the_model_solves_again(run_python, model):
    done = run_python(MARKET_SPLIT + f"""
import os, signal, threading, time
import quorvexpy as qp
# Python's own Ctrl-C handler, as an interactive shell gives it: a job started in the background inherits an ignored
# SIGINT, and the interpreter then installs none.
signal.signal(signal.SIGINT, signal.default_int_handler)
m = {model}
threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
try:
    m.optimize()
    print("not interrupted")
except KeyboardInterrupt:
    print("interrupted", m.Status, m.SolCount)
m.Params.MaxTime = 0.5
m.optimize()
print("again", m.Status)
try:
    os.kill(os.getpid(), signal.SIGINT)
    time.sleep(0.5)
    print("handler lost")
except KeyboardInterrupt:
    print("handler back")
""")
    assert done.returncode == 0, done.stderr
    lines = [line.split() for line in done.stdout.split("\n") if not line.startswith("Set parameter")]
    assert lines[0][0] == "interrupted", done.stdout
    # Stopped early (a solve run to its end is optimal here), keeping the incumbent it had.
    status, count = int(lines[0][1]), int(lines[0][2])
    assert status == (QVX.Status.SUB_OPTIMAL if count else QVX.Status.UNKNOWN)
    assert lines[1][0] == "again" and int(lines[1][1]) in (QVX.Status.SUB_OPTIMAL, QVX.Status.UNKNOWN)
    assert lines[2] == ["handler", "back"]


def test_sigint_with_a_python_handler_of_the_users_own(run_python):
    done = run_python(MARKET_SPLIT + """
import os, signal, threading
calls = []
signal.signal(signal.SIGINT, lambda signum, frame: calls.append(signum))
m = market_split()
threading.Timer(1.0, os.kill, (os.getpid(), signal.SIGINT)).start()
try:
    m.optimize()
except qp.QuorvexError as e:
    print("stopped", e.errno, calls)
""")
    assert done.returncode == 0, done.stderr
    assert f"stopped {QVX.Error.ABORT_INTERRUPTED} [2]" in done.stdout.split("\n")


@pytest.mark.parametrize("handler", ["signal.default_int_handler", "lambda signum, frame: calls.append(signum)"],
                         ids=["default", "users"])
def test_sigint_that_came_just_before_the_solve_is_handled_before_it(run_python, handler):
    """A SIGINT that Python's handler took but had not yet run when optimize began: the handler runs before the
    solve, which then either does not start (KeyboardInterrupt, no result) or runs as asked; neither waits, unseen by
    the solve, for the solve's end."""
    done = run_python(MARKET_SPLIT + f"""
import ctypes, functools, operator, signal
calls = []
signal.signal(signal.SIGINT, {handler})
m = market_split(rows=2, cols=12)
# No line of Python runs between the two calls, so the signal is still pending when optimize begins.
pending = functools.partial(ctypes.pythonapi.PyErr_SetInterruptEx, signal.SIGINT)
try:
    list(map(operator.call, [pending, m.optimize]))
    print("solved", m.Status, calls)
except KeyboardInterrupt:
    print("interrupted", m.Status, m.SolCount)
m.optimize()
print("again", m.Status)
""")
    assert done.returncode == 0, done.stderr
    lines = [line for line in done.stdout.split("\n") if line.startswith(("solved", "interrupted", "again"))]
    if "default" in handler:
        assert lines[0] == f"interrupted {QVX.Status.UNKNOWN} 0", done.stdout
    else:
        assert lines[0] == f"solved {QVX.Status.OPTIMAL} [2]", done.stdout
    assert lines[1] == f"again {QVX.Status.OPTIMAL}", done.stdout



@pytest.mark.parametrize("wait", ["time.sleep(60)", "threading.Event().wait(60)"])
def test_sigint_while_a_callback_waits_interrupts_the_callback_and_keeps_the_incumbent(run_python, wait):
    done = run_python(MARKET_SPLIT + f"""
import os, signal, threading, time
import quorvexpy as qp
signal.signal(signal.SIGINT, signal.default_int_handler)
m = market_split()
m.Params.NumThreads = 1
sent = []
def send():
    sent.append(time.perf_counter())
    os.kill(os.getpid(), signal.SIGINT)
def body(model, where):
    if where == qp.QVX.Callback.MIPSOL and not sent:
        threading.Timer(0.5, send).start()
        {wait}
try:
    m.optimize(body)
    print("not interrupted")
except KeyboardInterrupt:
    print("interrupted", time.perf_counter() - sent[0], m.Status, m.SolCount)
""")
    assert done.returncode == 0, done.stderr
    word, late, status, count = done.stdout.split("\n")[-2].split()
    assert word == "interrupted", done.stdout
    assert float(late) < 2.0
    assert int(count) >= 1 and int(status) == QVX.Status.SUB_OPTIMAL


def stopped_solve(run_python, model, stop, report="m.SolCount", after=0.5):
    """Solves model (an expression over MARKET_SPLIT's builders) under MaxTime `after`, or with a SIGINT `after`
    seconds in; returns the seconds the solve took, its status and the words `report` (an expression) prints after it."""
    done = run_python(MARKET_SPLIT + f"""
import os, signal, threading, time
m = {model}
if {stop!r} == "MaxTime":
    m.Params.MaxTime = {after}
else:
    signal.signal(signal.SIGINT, signal.default_int_handler)
    threading.Timer({after}, os.kill, (os.getpid(), signal.SIGINT)).start()
start = time.perf_counter()
try:
    m.optimize()
except KeyboardInterrupt:
    pass
print("stopped", time.perf_counter() - start, m.Status, {report})
""")
    assert done.returncode == 0, done.stderr
    word, seconds, status, *rest = done.stdout.split("\n")[-2].split()
    assert word == "stopped"
    return float(seconds), int(status), rest


# The portfolio of 300,000 assets takes about 1.5 s to solve here: a stop after 0.2 s lands in the checks and the
# set-up before the interior point (HiGHS's presolve in the feasibility check heard no interrupt once).
@pytest.mark.parametrize("model, after", [("dense_sdp()", 0.5), ("factor_portfolio(300000)", 0.2)])
@pytest.mark.parametrize("stop", ["MaxTime", "SIGINT"])
def test_a_solve_stops_in_its_set_up(run_python, model, after, stop):
    seconds, status, (count,) = stopped_solve(run_python, model, stop, after=after)
    assert seconds < after + 1.0
    # The portfolio's interior point may already be under way when the stop comes, with a feasible iterate to keep.
    assert (status, int(count)) in ((QVX.Status.UNKNOWN, 0), (QVX.Status.SUB_OPTIMAL, 1))


# At this size one factorisation of the barrier's KKT system took seconds and heard no stop.
@pytest.mark.parametrize("stop", ["MaxTime", "SIGINT"])
def test_the_barrier_stops_inside_a_factorisation(run_python, stop):
    box = "*(lambda x: (min(x), max(x)))([v.X for v in m.getVars()] if m.SolCount else [0.0])"
    seconds, status, (low, high) = stopped_solve(run_python, "sparse_qp()", stop, box)
    assert seconds < 0.5 + 1.0
    assert status in (QVX.Status.UNKNOWN, QVX.Status.SUB_OPTIMAL)
    # A point, if the barrier had one, is an iterate inside the box: no step was taken with a half-made factor.
    assert 0.0 <= float(low) <= float(high) <= 10.0


@pytest.mark.parametrize("threads", [-1, 1])
def test_an_equation_of_open_integers_without_an_integer_point_is_found_infeasible(run_python, threads):
    seconds, status, _ = stopped_solve(run_python, f"open_integer_equation(threads={threads})", "MaxTime", after=20.0)
    assert status == QVX.Status.INFEASIBLE


# The endless tree of that model, with no heuristic to end it: Ctrl-C is heard among its nodes.
def test_sigint_ends_a_search_whose_tree_has_no_end(run_python):
    seconds, status, _ = stopped_solve(run_python, "open_integer_equation(heuristics=0)", "SIGINT", after=1.0)
    assert seconds < 1.0 + 2.0
    assert status == QVX.Status.UNKNOWN
