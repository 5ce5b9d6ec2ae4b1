"""What a callback that does nothing costs a MIP: the same model solved without and with one, in one run.

Run by hand:  python bench/callback_overhead.py [--runs N] [instance ...]
Callbacks run in Cbc's search (HiGHS has no node callbacks), and HiGHS races it while the callback changes
nothing; the columns are the callback-free route (the engine race), Cbc alone without a callback (Method 1) and the
route with the no-op callback. Each time is the best
of N runs; the ratios are callback / callback-free and callback / Cbc alone, with their geometric means over the
instances. Bin packings of other seeds show how much of a single instance's ratio is the heuristics' luck.
A second table shows what a step costs on a MIP of 1e5 columns: each instance solved by Cbc alone (Method 1) with the
no-op callback as it is and with columns in no row added up to 1e5 columns in all, and the time per callback step of
either. The second figure holds everything a step pays for the columns: the callback bridge, and Cbc's node work,
as callbacks see the model unpresolved.
"""
import argparse
import math
import os
import random
import time

import quorvexpy as qp

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "miplib3")
MIPLIB = ("p0033", "lseu", "misc03", "stein27", "egout", "flugpl", "mod008", "gt2", "bell5", "enigma")


def bin_packing(n=16, seed=1):
    rnd = random.Random(seed)
    w = [rnd.randint(10, 60) for _ in range(n)]
    m = qp.Model()
    y = m.addVars(n, vtype="B")
    x = m.addVars(n, n, vtype="B")
    m.setObjective(qp.quicksum(y[b] for b in range(n)))
    for i in range(n):
        m.addConstr(qp.quicksum(x[i, b] for b in range(n)) == 1)
    for b in range(n):
        m.addConstr(qp.quicksum(w[i] * x[i, b] for i in range(n)) <= 100 * y[b])
    return m


def wide(build, columns=100_000):
    def made():
        m = build()
        m.addMVar(columns - m.NumVars, ub=1.0)
        return m
    return made


def builder(name):
    if name.startswith("binpacking16"):
        seed = int(name.partition("-")[2] or 1)
        return lambda: bin_packing(16, seed)
    return lambda: qp.read(os.path.join(DATA, name + ".mps.gz"))


def timed(build, runs, callback=None, **params):
    best, obj = math.inf, None
    for _ in range(runs):
        m = build()
        m.Params.OutputFlag = 0
        for k, v in params.items():
            m.setParam(k, v)
        t = time.perf_counter()
        m.optimize(callback) if callback else m.optimize()
        best = min(best, time.perf_counter() - t)
        obj = m.ObjVal
        m.dispose()
    return best, obj


def steps_of(build, **params):
    """The callback steps of one solve."""
    steps = []
    timed(build, 1, lambda model, where: steps.append(where), **params)
    return len(steps)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("instances", nargs="*",
                    default=["binpacking16", "binpacking16-wide"] + [f"binpacking16-{s}" for s in range(2, 6)] +
                    list(MIPLIB))
    ap.add_argument("--wide", nargs="*", default=["stein27"], help="instances of the 1e5-column table")
    args = ap.parse_args()
    noop = lambda model, where: None
    print(f"{'instance':16s} {'free s':>8s} {'cbc s':>8s} {'cb s':>8s} {'cb/free':>8s} {'cb/cbc':>7s}  objectives")
    logs = {"cb/free": [], "cb/cbc": []}
    for name in args.instances:
        build = builder(name)
        free, obj = timed(build, args.runs)
        cbc, _ = timed(build, args.runs, Method=1)
        cb, obj_cb = timed(build, args.runs, noop)
        logs["cb/free"].append(math.log(cb / free))
        logs["cb/cbc"].append(math.log(cb / cbc))
        print(f"{name:16s} {free:8.3f} {cbc:8.3f} {cb:8.3f} {cb / free:8.2f} {cb / cbc:7.2f}  "
              f"{obj:.8g} {obj_cb:.8g}", flush=True)
    print("geometric mean  " + "  ".join(f"{k} {math.exp(sum(v) / len(v)):.2f}" for k, v in logs.items()))
    print(f"\n{'1e5 columns':16s} {'steps':>7s} {'cb s':>8s} {'ms/step':>8s} {'steps':>7s} {'cb s 1e5':>8s} "
          f"{'ms/step':>8s}  objectives")
    for name in args.wide:
        row, objs = [], []
        for build in (builder(name), wide(builder(name))):
            cb, obj = timed(build, args.runs, noop, Method=1)
            steps = steps_of(build, Method=1)
            row += [f"{steps:7d}", f"{cb:8.3f}", f"{1e3 * cb / max(1, steps):8.3f}"]
            objs.append(f"{obj:.8g}")
        print(f"{name:16s} " + " ".join(row) + "  " + " ".join(objs), flush=True)


if __name__ == "__main__":
    main()
