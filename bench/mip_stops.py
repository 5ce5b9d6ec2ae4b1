"""MIPs stopped at random moments: by MaxTime, by terminate() in a callback and by SIGINT, each with and without a
start point. After every stop the returned incumbent is compared with the best one the log's progress table showed
(equal, better: found after the last row, worse or lost: a fault), the returned bound with the model's optimum (a
bound past it is a fault), and a solve that ended on MaxTime before MaxTime had passed is counted. For SIGINT the
seconds from the signal to optimize's return are the stop latency (median and worst).

Run by hand after installing the package: python3 bench/mip_stops.py [--runs N] [--seed S] [--long]
The facility location models are those of the capacitated kind (sites to open, each customer served by one site);
the optimum of the small ones is found first by a solve without a limit. The large one (100 sites, 200 customers,
20,100 binaries) is stopped by SIGINT in its first half minute, where its root holds long stretches without a progress
row; --long adds MaxTime stops after four to five minutes on it (each run takes that long), where no optimum is known
and the bound is held to the best incumbent of any run.
"""
import argparse
import os
import re
import signal
import statistics
import tempfile
import threading
import time

import numpy as np

import quorvexpy as qp
from quorvexpy import QVX

# A progress row with an incumbent: nodes, open nodes (Cbc's table only), incumbent, bound, gap, time.
ROW = re.compile(r"^\s*\d+(?:\s+\d+)?\s+([-+.e\d]+)\s+([-+.e\d]+|-?inf)\s+\S+\s+\d+s$")


def facility(sites, customers, seed=7):
    """Returns the model and a feasible assignment (every site open, customers by nearest site with room)."""
    r = np.random.default_rng(seed)
    d = np.linalg.norm(r.uniform(0, 100, (sites, 1, 2)) - r.uniform(0, 100, (1, customers, 2)), axis=2)
    dem = r.integers(5, 35, customers)
    cap = (r.integers(80, 220, sites) * 0.4 * (sites / 100) ** -1 * (customers / 200)).round()
    f = r.integers(300, 900, sites)
    m = qp.Model()
    y = m.addMVar(sites, vtype=QVX.BINARY)
    x = m.addMVar((sites, customers), vtype=QVX.BINARY)
    m.addConstr(x.sum(0) == 1)
    m.addConstr(x @ dem <= cap * y)
    m.addConstr(x <= y[:, None])
    m.setObjective((f @ y + ((d * dem) * x).sum()).item(), QVX.MINIMIZE)
    room = cap.astype(float).copy()
    assign = np.zeros((sites, customers))
    for c in np.argsort(-dem):
        for s in np.argsort(d[:, c]):
            if room[s] >= dem[c]:
                room[s] -= dem[c]
                assign[s, c] = 1.0
                break
        else:
            raise RuntimeError("no room for the greedy start")
    start = np.concatenate([np.ones(sites), assign.ravel()])
    return m, start


class Outcome:
    def __init__(self, logged, obj, bound, status, early, latency):
        self.logged, self.obj, self.bound, self.status, self.early, self.latency = \
            logged, obj, bound, status, early, latency

    def verdict(self):
        if self.logged is None:
            return "no row" if self.obj is None else "better"
        if self.obj is None:
            return "lost"
        slack = 1e-9 * max(1.0, abs(self.logged))
        return "equal" if abs(self.obj - self.logged) <= slack else "better" if self.obj < self.logged else "worse"


def stopped_solve(sites, customers, kind, after, with_start, log_path):
    m, start = facility(sites, customers)
    m.Params.LogToConsole = 0
    m.Params.LogFile = log_path
    if with_start:
        m.setAttr("Start", m.getVars(), start.tolist())
    callback, sent = None, []
    if kind == "MaxTime":
        m.Params.MaxTime = after
    elif kind == "SIGINT":
        def send():
            sent.append(time.perf_counter())
            os.kill(os.getpid(), signal.SIGINT)
        timer = threading.Timer(after, send)
        timer.start()
    else:
        begun = time.perf_counter()

        def callback(model, where):
            if time.perf_counter() - begun >= after:
                model.terminate()
    latency = None
    began = time.perf_counter()
    try:
        m.optimize(callback) if callback else m.optimize()
    except (KeyboardInterrupt, qp.QuorvexError):  # terminate() raises once the solve has returned
        pass
    returned = time.perf_counter()
    if kind == "SIGINT":
        timer.cancel()
        if sent:
            latency = returned - sent[0]
    with open(log_path) as log:
        rows = [ROW.match(line) for line in log]
    incumbents = [float(row.group(1)) for row in rows if row and row.group(1) != "-"]
    obj = m.ObjVal if m.SolCount else None
    try:
        bound = m.DualObjVal
    except qp.QuorvexError:
        bound = None
    status = m.Status
    early = kind == "MaxTime" and status != QVX.Status.OPTIMAL and returned - began < after
    m.dispose()
    os.remove(log_path)
    return Outcome(min(incumbents) if incumbents else None, obj, bound, status, early, latency)


def optimum(sites, customers):
    m, _ = facility(sites, customers)
    m.Params.OutputFlag = 0
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL, m.Status
    value = m.ObjVal
    m.dispose()
    return value


# The table goes to the standard output as the program found it; the module's own lines (parameter changes) go to
# the null device.
OUT = None


def report(name, kind, with_start, outcomes, best):
    verdicts = [o.verdict() for o in outcomes]
    bad_bounds = sum(o.bound is not None and o.bound > best + 1e-6 * (1.0 + abs(best)) for o in outcomes)
    latencies = sorted(o.latency for o in outcomes if o.latency is not None)
    lat = f"{statistics.median(latencies):7.3f} {latencies[-1]:7.3f}" if latencies else f"{'-':>7} {'-':>7}"
    print(f"{name:<16} {kind:<9} {'yes' if with_start else 'no':<5} {len(outcomes):4d} "
          f"{verdicts.count('equal'):5d} {verdicts.count('better'):6d} {verdicts.count('no row'):6d} "
          f"{verdicts.count('worse'):5d} {verdicts.count('lost'):4d} {bad_bounds:6d} "
          f"{sum(o.early for o in outcomes):5d} {lat}", file=OUT, flush=True)
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=6, help="stops per model, kind and start (default 6)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--long", action="store_true", help="also MaxTime of 200-300 s on the large model")
    args = parser.parse_args()
    signal.signal(signal.SIGINT, signal.default_int_handler)
    global OUT
    OUT = os.fdopen(os.dup(1), "w")
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
    rng = np.random.default_rng(args.seed)
    # (name, sites, customers, seconds range of the stops, kinds); the optimum is found for the small ones only.
    cases = [("facility 20x40", 20, 40, (0.05, 3.0), ("MaxTime", "terminate", "SIGINT")),
             ("facility 30x60", 30, 60, (0.2, 8.0), ("MaxTime", "terminate", "SIGINT")),
             ("facility 100x200", 100, 200, (2.0, 30.0), ("SIGINT",))]
    if args.long:
        cases.append(("facility 100x200", 100, 200, (200.0, 300.0), ("MaxTime",)))
    print(f"{'model':<16} {'stop':<9} {'start':<5} {'runs':>4} {'equal':>5} {'better':>6} {'no row':>6} "
          f"{'worse':>5} {'lost':>4} {'bound!':>6} {'early':>5} {'SIGINT s: median   worst':>15}", file=OUT)
    totals = []
    with tempfile.TemporaryDirectory() as tmp:
        log_path = os.path.join(tmp, "solve.log")
        for name, sites, customers, (low, high), kinds in cases:
            known = optimum(sites, customers) if sites * customers <= 2000 else None
            runs = 1 if low >= 100 else args.runs
            for kind in kinds:
                for with_start in (False, True):
                    outcomes = [stopped_solve(sites, customers, kind, float(rng.uniform(low, high)), with_start,
                                              log_path) for _ in range(runs)]
                    best = known if known is not None else min(
                        [o.obj for o in outcomes if o.obj is not None], default=float("inf"))
                    totals += report(name, kind, with_start, outcomes, best)
    shown = len(totals) - totals.count("no row")
    print(f"returned incumbent equal to the log's best (or better): {totals.count('equal')} "
          f"({totals.count('better')}) of {shown} stops whose log showed one; worse {totals.count('worse')}, "
          f"lost {totals.count('lost')}", file=OUT)


if __name__ == "__main__":
    main()
