"""How fast a solve stops when asked: MaxTime (0 included) and SIGINT one second into the solve, on a long MIP and a
long convex QP, side by side with highspy on the same models (written as MPS) in the same run.

Run by hand after installing the package (and highspy for the peer column): python3 bench/stop_latency.py
Each figure is the wall time of the solve call; the overshoot is that time minus the limit (or minus the 1 s at
which SIGINT is sent), and the ratio is quorvexpy's overshoot over the peer's.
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


def ours_with_limit(path, limit):
    m = qp.read(path)
    m.Params.OutputFlag = 0
    m.Params.MaxTime = limit
    start = time.perf_counter()
    m.optimize()
    return time.perf_counter() - start


def peer_with_limit(path, limit):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(path)
    h.setOptionValue("time_limit", float(limit))
    start = time.perf_counter()
    h.run()
    return time.perf_counter() - start


# Sends SIGINT to itself one second into the solve and prints the seconds from the signal to the solve's return.
SIGINT_PROGRAM = """
import os, signal, sys, threading, time
path, who, cap = sys.argv[1], sys.argv[2], float(sys.argv[3])
if who == "ours":
    import quorvexpy as qp
    m = qp.read(path); m.Params.OutputFlag = 0
    solve = m.optimize
else:
    import highspy
    h = highspy.Highs(); h.setOptionValue("output_flag", False); h.readModel(path)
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


def after_sigint(path, who):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(SIGINT_PROGRAM), path, who, str(PEER_CAP)],
                          capture_output=True, text=True, timeout=PEER_CAP + 60)
    try:
        return float(done.stdout.split()[-1])
    except (IndexError, ValueError):
        return float("nan")


def ratio(ours, peer):
    return f"{ours / peer:8.2f}" if peer > 1e-3 else "     n/a"


def main():
    with tempfile.TemporaryDirectory() as tmp:
        models = {"market split MIP 5x40": market_split(), "sparse convex QP 3000x2000": sparse_qp()}
        paths = {}
        for name, m in models.items():
            paths[name] = os.path.join(tmp, name.split()[0] + name.split()[1] + ".mps")
            m.write(paths[name])
            m.dispose()
        peer = "highspy " + highspy.Highs().version() if highspy else "highspy (not installed)"
        print(f"{'model':<28} {'stop':<14} {'quorvexpy s':>12} {'overshoot':>10} {peer:>22} {'overshoot':>10} "
              f"{'ratio':>8}")
        for name, path in paths.items():
            for limit in (0.0, 0.5, 2.0):
                ours = ours_with_limit(path, limit)
                theirs = peer_with_limit(path, limit) if highspy else float("nan")
                print(f"{name:<28} {'MaxTime ' + str(limit):<14} {ours:12.3f} {ours - limit:10.3f} "
                      f"{theirs:22.3f} {theirs - limit:10.3f} {ratio(ours - limit, theirs - limit)}")
            ours = after_sigint(path, "ours")
            theirs = after_sigint(path, "peer") if highspy else float("nan")
            print(f"{name:<28} {'SIGINT at 1 s':<14} {1.0 + ours:12.3f} {ours:10.3f} {1.0 + theirs:22.3f} "
                  f"{theirs:10.3f} {ratio(ours, theirs)}")


if __name__ == "__main__":
    main()
