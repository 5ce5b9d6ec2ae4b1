"""Read + solve through quorvexpy against HiGHS through highspy, side by side in one run.

Run by hand (highspy installed in the same environment):
    python bench/engines_vs_highspy.py [--quick] [--repeat N] [--groups lp,mip,genmip,qp] [--cap SECONDS]
For each instance: both read the same file and solve it with default settings, N times each (the best time counts,
as the machine may be shared); the table shows both times, the ratio (ours / highspy) and both objectives. Groups: the
netlib LPs and miplib3 MIPs in tests/data, generated larger MIPs and generated convex QPs of 1e3-1e5 variables
(separable with sparse rows, a factor-model portfolio, a heat-equation control). Both stop at the cap: a capped
side shows ">cap", its ratio is a bound ("<" when highspy was capped, ">" when we were, "?" both), counted at the
cap in the mean. Each group ends with the geometric mean of the ratios and its worst instance; objectives that
differ beyond the solvers' tolerances are flagged "!".
"""
import argparse
import ctypes
import math
import os
import random
import sys
import tempfile
import time

import highspy
import quorvexpy as qp

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data")


def ours(path, params, cap):
    """Seconds, objective, whether the cap ended the solve, and the error that ended it, if one did."""
    t = time.perf_counter()
    m = qp.read(path)
    m.Params.OutputFlag = 0
    m.Params.MaxTime = cap
    for k, v in params.items():
        m.setParam(k, v)
    try:
        m.optimize()
    except qp.QuorvexError as e:
        m.dispose()
        return time.perf_counter() - t, float("nan"), False, str(e)
    dt = time.perf_counter() - t
    obj = m.ObjVal if m.SolCount else float("nan")
    capped = m.Status != qp.QVX.OPTIMAL and dt >= cap
    m.dispose()
    return dt, obj, capped, None


def peer(path, threads, cap):
    """Seconds, objective, whether the cap ended the solve, and the status that ended it otherwise, if not optimal."""
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    if threads:
        h.setOptionValue("threads", threads)
    h.setOptionValue("time_limit", float(cap))
    t = time.perf_counter()
    h.readModel(path)
    h.run()
    dt = time.perf_counter() - t
    status = h.getModelStatus()
    capped = status == highspy.HighsModelStatus.kTimeLimit
    # A solve that ends in an error has no objective to compare and no time to set ours against.
    failed = None if capped or status == highspy.HighsModelStatus.kOptimal else h.modelStatusToString(status)
    return dt, h.getInfo().objective_function_value, capped, failed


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


def portfolio(n, seed, factors=20, sectors=25):
    """Mean-variance over n assets with covariance F F' + D: each asset loads on three factors, whose exposures are
    columns of their own, so Q is diagonal plus a low-rank part; budget and sector rows are sparse."""
    rnd = random.Random(seed)
    m = qp.Model()
    m.Params.OutputFlag = 0
    x = m.addVars(n, ub=0.05)
    y = m.addVars(factors, lb=-qp.QVX.INFINITY)
    loads = [[] for _ in range(factors)]
    for j in range(n):
        for f in rnd.sample(range(factors), 3):
            loads[f].append((rnd.uniform(-1, 1), j))
    for f in range(factors):
        m.addConstr(y[f] == qp.quicksum(a * x[j] for a, j in loads[f]))
    m.addConstr(qp.quicksum(x[j] for j in range(n)) == 1)
    for k in range(sectors):
        m.addConstr(qp.quicksum(x[j] for j in range(k, n, sectors)) <= 0.1)
    specific = qp.quicksum(rnd.uniform(0.01, 0.1) * x[j] * x[j] for j in range(n))
    risk = specific + qp.quicksum(y[f] * y[f] for f in range(factors))
    m.setObjective(risk - qp.quicksum(0.01 * rnd.uniform(0, 1) * x[j] for j in range(n)))
    return m


def heat_control(n, seed, points=20, controls=5):
    """Steering a discretised 1-D heat equation towards a target profile: states and bounded controls per time step,
    the explicit-Euler dynamics as sparse equality rows, squared tracking error plus control effort as the
    objective; about n variables."""
    rnd = random.Random(seed)
    steps = max(2, n // (points + controls))
    m = qp.Model()
    m.Params.OutputFlag = 0
    s = m.addVars(steps + 1, points, lb=-qp.QVX.INFINITY)
    u = m.addVars(steps, controls, lb=-1.0, ub=1.0)
    target = [math.sin(math.pi * (i + 1) / (points + 1)) for i in range(points)]
    for i in range(points):
        m.addConstr(s[0, i] == rnd.uniform(-0.1, 0.1))
    r = 0.25  # diffusion number of the explicit step, stable below 0.5
    width = points // controls
    for t in range(steps):
        for i in range(points):
            left = s[t, i - 1] if i > 0 else 0.0
            right = s[t, i + 1] if i < points - 1 else 0.0
            push = 0.1 * u[t, min(i // width, controls - 1)]
            m.addConstr(s[t + 1, i] == s[t, i] + r * (left - 2 * s[t, i] + right) + push)
    tracking = qp.quicksum(s[t, i] * s[t, i] - 2 * target[i] * s[t, i]
                           for t in range(1, steps + 1) for i in range(points))
    effort = qp.quicksum(0.01 * u[t, c] * u[t, c] for t in range(steps) for c in range(controls))
    m.setObjective(tracking + effort)
    return m


def generated(kind, quick, folder):
    if kind == "MIP":
        recipes = [("knap60x5", multi_knapsack, (60, 5, 1)), ("knap200x10", multi_knapsack, (200, 10, 2)),
                 ("facility20x50", facility, (20, 50, 3))]
        if not quick:
            recipes.append(("facility30x100", facility, (30, 100, 4)))
    else:
        sizes = [("1e3", 1000), ("1e4", 10000)] + ([] if quick else [("1e5", 100000)])
        families = (("sepqp", separable_qp), ("portf", portfolio), ("heat", heat_control))
        recipes = [(family + size, build, (n, seed))
                   for seed, (size, n) in enumerate(sizes) for family, build in families]
    for name, build, args in recipes:
        path = os.path.join(folder, name + ".mps")
        m = build(*args)
        m.write(path)
        m.dispose()
        yield name, path


def highs_releases():
    """The HiGHS release of either side: the libhighs our library loaded, and the one highspy carries."""
    peer = os.path.dirname(highspy.__file__) + os.sep
    ours = next(path for path in (line.split()[-1] for line in open("/proc/self/maps"))
                if "/libhighs" in path and not path.startswith(peer))
    version = ctypes.CDLL(ours).Highs_version
    version.restype = ctypes.c_char_p
    return version().decode(), highspy.Highs().version()


def agree(a, b, rel):
    return abs(a - b) <= rel * max(1.0, abs(a), abs(b))


def table(title, instances, params, threads, repeat, cap, obj_tol):
    # One untimed solve each first, so that loading and first-use costs of either library land in no row.
    ours(instances[0][1], params, cap)
    peer(instances[0][1], threads, cap)
    ratios = []
    print(f"\n{title}")
    print(f"{'instance':18s} {'ours s':>8s} {'highspy s':>9s} {'ratio':>7s}  {'ours obj':>16s} {'highspy obj':>16s}")
    for name, path in instances:
        mine, theirs = [], []
        for _ in range(repeat):  # a capped or failed solve is not repeated
            if not mine or not (mine[-1][2] or mine[-1][3]):
                mine.append(ours(path, params, cap))
            if not theirs or not (theirs[-1][2] or theirs[-1][3]):
                theirs.append(peer(path, threads, cap))
        (to, oo, ours_capped, error), (tp, op, peer_capped, peer_error) = (min(mine, key=lambda r: r[0]),
                                                                           min(theirs, key=lambda r: r[0]))
        peer_time = f">{cap:.0f}" if peer_capped else f"{tp:.3f}"
        if error:
            print(f"{name:18s} {'failed':>8s} {peer_time:>9s} {'-':>7s}  {error} (left out of the mean)", flush=True)
            continue
        if peer_error:
            print(f"{name:18s} {to:8.3f} {'failed':>9s} {'-':>7s}  {oo:16.8g} highspy: {peer_error} (left out of the mean)",
                  flush=True)
            continue
        ratios.append((to / tp, name))
        ours_time = f">{cap:.0f}" if ours_capped else f"{to:.3f}"
        bound = {(False, True): "<", (True, False): ">", (True, True): "?"}.get((ours_capped, peer_capped), "")
        flag = "" if ours_capped or peer_capped or agree(oo, op, obj_tol) else " !"
        print(f"{name:18s} {ours_time:>8s} {peer_time:>9s} {bound + f'{to / tp:.2f}':>7s}  {oo:16.8g} {op:16.8g}{flag}",
              flush=True)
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
    ap.add_argument("--cap", type=float, default=120.0, help="time limit per solve for both, in seconds")
    a = ap.parse_args()
    params = {"NumThreads": a.threads} if a.threads else {}
    groups = a.groups.split(",")
    print("HiGHS %s in quorvexpy, %s in highspy" % highs_releases())
    with tempfile.TemporaryDirectory() as folder:
        if "lp" in groups:
            table("netlib LP", files("netlib"), params, a.threads, a.repeat, a.cap, 1e-6)
        if "mip" in groups:
            table("miplib3 MIP", files("miplib3"), params, a.threads, a.repeat, a.cap, 1e-6)
        if "genmip" in groups:
            table("generated MIP", list(generated("MIP", a.quick, folder)), params, a.threads, a.repeat, a.cap, 1e-6)
        if "qp" in groups:
            # Interior-point and active-set optima agree to the barrier's tolerance, not to the last digit.
            table("generated convex QP", list(generated("QP", a.quick, folder)), params, a.threads, a.repeat, a.cap,
                  1e-5)


if __name__ == "__main__":
    sys.exit(main())
