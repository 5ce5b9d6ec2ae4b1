"""How fast a solve stops when asked: MaxTime (0 included) and SIGINT one second into the solve, on a long MIP, a
long convex QP, dense semidefinite programs (one block of order 100 to 400 under as many dense rows, whose interior
point set-up alone takes seconds to minutes) and factor-model portfolios of 100,000 and 300,000 assets (whose
feasibility check spends seconds in HiGHS's presolve, and whose barrier orders a KKT system with dense rows), side
by side with highspy on the same models (written as MPS) in the same run; highspy takes no semidefinite model, so
those rows have no peer.

Run by hand after installing the package (and highspy for the peer column): python3 bench/stop_latency.py
Each figure is the wall time of the solve call; the overshoot is that time minus the limit (or minus the 1 s at
which SIGINT is sent), and the ratio is quorvexpy's overshoot over the peer's. --quick leaves out the two largest
semidefinite programs and the portfolios.
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import time

import numpy as np
import scipy.sparse as sp

import quorvexpy as qp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engines_vs_highspy import portfolio  # noqa: E402

try:
    import highspy
except ImportError:
    highspy = None

# Bounds every peer run: a solver that ignores SIGINT is cut off here.
PEER_CAP = 20.0


def market_split(rows=5, cols=40, seed=7):
    """Dense equality rows over binaries with priced slacks: branch and bound needs minutes on it."""
    rng = np.random.default_rng(seed)
    a = rng.integers(0, 100, size=(rows, cols)).astype(float)
    m = qp.Model()
    m.Params.OutputFlag = 0
    x = m.addMVar(cols, vtype="B").tolist()
    slacks = m.addMVar(2 * rows).tolist()
    m.addMConstr(np.hstack([a, np.eye(rows), -np.eye(rows)]), x + slacks, "=", np.floor(a.sum(axis=1) / 2))
    m.setObjective(qp.quicksum(slacks))
    return m


def sparse_qp(cols=3000, rows=2000, seed=11):
    """min x'x - c'x over a box and sparse rows of 2 % density: seconds of barrier work."""
    rng = np.random.default_rng(seed)
    a = sp.random(rows, cols, density=0.02, random_state=seed, data_rvs=lambda k: rng.uniform(0.1, 1, k))
    m = qp.Model()
    m.Params.OutputFlag = 0
    x = m.addMVar(cols, ub=10.0).tolist()
    m.addMConstr(a.tocsr(), x, "<", rng.uniform(1, 5, rows) * cols * 0.02)
    c = rng.uniform(0, 4, cols)
    m.setObjective(qp.quicksum(v * v for v in x) - qp.quicksum(float(cj) * v for cj, v in zip(c, x)))
    return m


def dense_sdp(n, seed=3):
    """max <C, X> over X psd of order n, trace 1, and n - 1 dense rows <A_i, X> = b_i with random symmetric C, A_i."""
    rng = np.random.default_rng(seed)
    m = qp.Model()
    m.Params.OutputFlag = 0
    c = rng.standard_normal((n, n))
    X = m.addPsdVar(obj=c + c.T)
    m.addConstr(np.eye(n) * X == 1)
    for _ in range(n - 1):
        a = rng.standard_normal((n, n))
        m.addConstr((a + a.T) * X == float(rng.standard_normal()))
    return m


def ours_with_limit(build, limit):
    m = build()
    m.Params.OutputFlag = 0
    m.Params.MaxTime = limit
    start = time.perf_counter()
    m.optimize()
    seconds = time.perf_counter() - start
    m.dispose()
    return seconds


def peer_with_limit(path, limit):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(path)
    h.setOptionValue("time_limit", float(limit))
    start = time.perf_counter()
    h.run()
    return time.perf_counter() - start


# Sends SIGINT to itself one second into the solve and prints the seconds from the signal to the solve's return.
# Ours solves the model that the expression given (a call of one of this file's builders) makes.
SIGINT_PROGRAM = """
import os, signal, sys, threading, time
model, who, cap = sys.argv[1], sys.argv[2], float(sys.argv[3])
# Python's own Ctrl-C handler, which a run started in the background would otherwise lack (it inherits an ignored
# SIGINT, and the interpreter then installs none).
signal.signal(signal.SIGINT, signal.default_int_handler)
if who == "ours":
    sys.path.insert(0, os.path.dirname(sys.argv[4]))
    from stop_latency import *
    m = eval(model); m.Params.OutputFlag = 0
    solve = m.optimize
else:
    import highspy
    h = highspy.Highs(); h.setOptionValue("output_flag", False); h.readModel(model)
    h.setOptionValue("time_limit", cap)
    solve = h.run
sent = []
def send():
    sent.append(time.perf_counter())
    os.kill(os.getpid(), signal.SIGINT)
threading.Timer(1.0, send).start()
try:
    solve()
except KeyboardInterrupt:
    pass
print(time.perf_counter() - sent[0] if sent else -1.0)
"""


def after_sigint(model, who):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(SIGINT_PROGRAM), model, who, str(PEER_CAP),
                           os.path.abspath(__file__)], capture_output=True, text=True, timeout=PEER_CAP + 600)
    try:
        return float(done.stdout.split()[-1])
    except (IndexError, ValueError):
        return float("nan")


def ratio(ours, peer):
    return f"{ours / peer:8.2f}" if peer > 1e-3 else "     n/a"


def row(name, stop, ours, overshoot_ours, theirs, overshoot_theirs):
    print(f"{name:<30} {stop:<14} {ours:12.3f} {overshoot_ours:10.3f} {theirs:22.3f} {overshoot_theirs:10.3f} "
          f"{ratio(overshoot_ours, overshoot_theirs)}")


def main():
    quick = "--quick" in sys.argv
    with tempfile.TemporaryDirectory() as tmp:
        # name: (expression that builds the model, MaxTime values, whether highspy takes it)
        cases = {"market split MIP 5x40": ("market_split()", (0.0, 0.5, 2.0), True),
                 "sparse convex QP 3000x2000": ("sparse_qp()", (0.0, 0.5, 2.0), True)}
        for n in (100, 200) if quick else (100, 200, 250, 400):
            cases[f"dense SDP block {n}"] = (f"dense_sdp({n})", (1.0,), False)
        if not quick:
            cases["portfolio QP 100000 assets"] = ("portfolio(100000, 1)", (5.0,), True)
            # No peer: highspy's QP solver overran a limit of 5 s by minutes on the 100,000 assets.
            cases["portfolio QP 300000 assets"] = ("portfolio(300000, 1)", (10.0,), False)
        peer = "highspy " + highspy.Highs().version() if highspy else "highspy (not installed)"
        print(f"{'model':<30} {'stop':<14} {'quorvexpy s':>12} {'overshoot':>10} {peer:>22} {'overshoot':>10} "
              f"{'ratio':>8}")
        for name, (expression, limits, peer_takes) in cases.items():
            path = None
            if peer_takes and highspy:
                path = os.path.join(tmp, "".join(name.split()[:2]) + ".mps")
                m = eval(expression)
                m.write(path)
                m.dispose()
            for limit in limits:
                ours = ours_with_limit(lambda: eval(expression), limit)
                theirs = peer_with_limit(path, limit) if path else float("nan")
                row(name, f"MaxTime {limit}", ours, ours - limit, theirs, theirs - limit)
            ours = after_sigint(expression, "ours")
            theirs = after_sigint(path, "peer") if path else float("nan")
            row(name, "SIGINT at 1 s", 1.0 + ours, ours, 1.0 + theirs, theirs)


if __name__ == "__main__":
    main()
