"""What a callback that does nothing costs a MIP: the same model solved without and with one, in one run.

Run by hand:  python bench/callback_overhead.py
A model with a callback stays on Cbc (HiGHS has no node callbacks), so the first column is the callback-free
route (the engine race), the second Cbc alone without a callback (Method 1) and the third Cbc with the no-op
callback; the ratios are callback / callback-free and callback / Cbc alone.
"""
import os
import random
import time

import quorvexpy as qp

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "miplib3")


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


def timed(build, method=None, callback=None):
    m = build()
    m.Params.OutputFlag = 0
    if method is not None:
        m.Params.Method = method
    t = time.perf_counter()
    m.optimize(callback) if callback else m.optimize()
    dt = time.perf_counter() - t
    obj = m.ObjVal
    m.dispose()
    return dt, obj


def main():
    cases = [("binpacking16", bin_packing)]
    for name in ("p0033", "lseu", "misc03", "stein27"):
        cases.append((name, lambda name=name: qp.read(os.path.join(DATA, name + ".mps.gz"))))
    print(f"{'instance':14s} {'free s':>8s} {'cbc s':>8s} {'cb s':>8s} {'cb/free':>8s} {'cb/cbc':>7s}  objective")
    for name, build in cases:
        free, obj = timed(build)
        cbc, _ = timed(build, method=1)
        cb, obj_cb = timed(build, callback=lambda model, where: None)
        print(f"{name:14s} {free:8.3f} {cbc:8.3f} {cb:8.3f} {cb / free:8.2f} {cb / cbc:7.2f}  {obj:.8g} {obj_cb:.8g}",
              flush=True)


if __name__ == "__main__":
    main()
