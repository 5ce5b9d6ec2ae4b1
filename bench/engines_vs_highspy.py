"""Read + solve through quorvexpy against HiGHS through highspy, side by side in one run.

Run by hand (highspy installed in the same environment):
    python bench/engines_vs_highspy.py [--quick] [--repeat N] [--groups lp,mip,genmip,qp]
For each instance: both read the same file and solve it with default settings, N times each (the best time counts,
as the machine may be shared); the table shows both times, the ratio (ours / highspy) and both objectives. Groups: the netlib LPs and miplib3 MIPs in tests/data, generated
larger MIPs and convex QPs of 1e3-1e5 variables. Each group ends with the geometric mean of the ratios and its
worst instance.
"""
import argparse
import math
import os
import random
import sys
import tempfile
import time

import highspy
import quorvexpy as qp

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data")


def ours(path, params):
    t = time.perf_counter()
    m = qp.read(path)
    m.Params.OutputFlag = 0
    for k, v in params.items():
        m.setParam(k, v)
    m.optimize()
    dt = time.perf_counter() - t
    obj = m.ObjVal if m.SolCount else float("nan")
    m.dispose()
    return dt, obj


def peer(path, threads):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    if threads:
        h.setOptionValue("threads", threads)
    t = time.perf_counter()
    h.readModel(path)
    h.run()
    dt = time.perf_counter() - t
    return dt, h.getInfo().objective_function_value


def multi_knapsack(n, rows, seed):
    rnd = random.Random(seed)
    m = qp.Model()
    m.Params.OutputFlag = 0
    x = m.addVars(n, vtype="B")
    m.setObjective(qp.quicksum(-rnd.randint(10, 100) * x[j] for j in range(n)))
    for _ in range(rows):
        w = [rnd.randint(5, 60) for _ in range(n)]
        m.addConstr(qp.quicksum(w[j] * x[j] for j in range(n)) <= sum(w) // 3)
    return m


def facility(nf, nc, seed):
    rnd = random.Random(seed)
    m = qp.Model()
    m.Params.OutputFlag = 0
    y = m.addVars(nf, vtype="B")
    x = m.addVars(nf, nc, ub=1.0)
    m.setObjective(qp.quicksum(
        rnd.randint(1, 60) * x[f, c] for f in range(nf) for c in range(nc)) + qp.quicksum(
        rnd.randint(200, 400) * y[f] for f in range(nf)))
    for c in range(nc):
        m.addConstr(qp.quicksum(x[f, c] for f in range(nf)) == 1)
    for f in range(nf):
        m.addConstr(qp.quicksum(x[f, c] for c in range(nc)) <= (nc // 3) * y[f])
    return m


def separable_qp(n, seed):
    rnd = random.Random(seed)
    m = qp.Model()
    m.Params.OutputFlag = 0
    x = m.addVars(n, lb=-10.0, ub=10.0)
    m.setObjective(qp.quicksum(rnd.uniform(0.5, 2.0) * x[j] * x[j] - rnd.uniform(-1, 1) * x[j] for j in range(n)))
    for i in range(n // 10):
        cols = rnd.sample(range(n), 5)
        m.addConstr(qp.quicksum(rnd.uniform(-1, 1) * x[j] for j in cols) <= rnd.uniform(0, 1))
    return m


def generated(kind, quick, folder):
    if kind == "MIP":
        recipes = [("knap60x5", multi_knapsack, (60, 5, 1)), ("knap200x10", multi_knapsack, (200, 10, 2)),
                 ("facility20x50", facility, (20, 50, 3))]
        if not quick:
            recipes.append(("facility30x100", facility, (30, 100, 4)))
    else:
        recipes = [("qp1e3", separable_qp, (1000, 5)), ("qp1e4", separable_qp, (10000, 6))]
        if not quick:
            recipes.append(("qp1e5", separable_qp, (100000, 7)))
    for name, build, args in recipes:
        path = os.path.join(folder, name + ".mps")
        m = build(*args)
        m.write(path)
        m.dispose()
        yield name, path


def table(title, instances, params, threads, repeat):
    # One untimed solve each first, so that loading and first-use costs of either library land in no row.
    ours(instances[0][1], params)
    peer(instances[0][1], threads)
    ratios = []
    print(f"\n{title}")
    print(f"{'instance':18s} {'ours s':>8s} {'highspy s':>9s} {'ratio':>6s}  {'ours obj':>16s} {'highspy obj':>16s}")
    for name, path in instances:
        runs = [(ours(path, params), peer(path, threads)) for _ in range(repeat)]
        (to, oo), (tp, op) = min(r[0] for r in runs), min(r[1] for r in runs)
        ratios.append((to / tp, name))
        print(f"{name:18s} {to:8.3f} {tp:9.3f} {to / tp:6.2f}  {oo:16.8g} {op:16.8g}", flush=True)
    gm = math.exp(sum(math.log(r) for r, _ in ratios) / len(ratios))
    worst = max(ratios)
    print(f"geometric mean {gm:.2f}, worst {worst[0]:.2f} ({worst[1]})")


def files(sub):
    folder = os.path.join(DATA, sub)
    return [(f.split(".")[0], os.path.join(folder, f)) for f in sorted(os.listdir(folder))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="leave out the largest generated instances")
    ap.add_argument("--repeat", type=int, default=3, help="solves per instance and engine; the best counts")
    ap.add_argument("--groups", default="lp,mip,genmip,qp", help="which tables, comma-separated")
    ap.add_argument("--threads", type=int, default=0, help="threads for both (0: each engine's default)")
    a = ap.parse_args()
    params = {"NumThreads": a.threads} if a.threads else {}
    groups = a.groups.split(",")
    with tempfile.TemporaryDirectory() as folder:
        if "lp" in groups:
            table("netlib LP", files("netlib"), params, a.threads, a.repeat)
        if "mip" in groups:
            table("miplib3 MIP", files("miplib3"), params, a.threads, a.repeat)
        if "genmip" in groups:
            table("generated MIP", list(generated("MIP", a.quick, folder)), params, a.threads, a.repeat)
        if "qp" in groups:
            table("generated convex QP", list(generated("QP", a.quick, folder)), params, a.threads, a.repeat)


if __name__ == "__main__":
    sys.exit(main())
