"""Convex QPs at objective scales 1e-6 to 1e6, quorvexpy against HiGHS through highspy, side by side in one run.

Run by hand (highspy installed in the same environment):
    python bench/qp_scales.py [--quick] [--repeat N] [--cap SECONDS]
Each model (a 40-asset minimum-variance portfolio, whose variance is about 1e-6, and the generated QPs of
engines_vs_highspy.py) is solved with its objective multiplied by each scale. A row shows both times, their ratio
(ours / highspy), the status we report and how far our objective lies from the reference, relative to it. The
reference is highspy's optimum at the same scale where highspy ends optimal and agrees to 1e-7 with the optimum that
most of its answers at the other scales agree on (divided by their scales); where it does not (its active-set solver
reads tolerances in absolute terms, and has been seen to cycle or to stop far off on small objectives), the
reference is that optimum times the scale, and the row is marked "*". Every OPTIMAL answer of ours must lie within 1e-7 of the reference: rows that do not are
flagged "!", and the run ends with their count.
"""
import argparse
import math
import os
import sys
import tempfile
import time

import highspy
import numpy as np
import quorvexpy as qp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engines_vs_highspy import heat_control, peer, portfolio, separable_qp  # noqa: E402

SCALES = [1e-6, 1e-4, 1e-2, 1.0, 1e2, 1e4, 1e6]


def minimum_variance(n=40, factors=3, seed=1):
    """Long-only minimum variance: covariance F F' + D with variances about 1e-4, sum(x) = 1 and mu'x >= 0.12."""
    rnd = np.random.default_rng(seed)
    f = rnd.normal(0.0, 0.006, (n, factors))
    cov = f @ f.T + np.diag(rnd.uniform(2e-5, 6e-5, n))
    mu = rnd.uniform(0.05, 0.2, n)
    m = qp.Model()
    m.Params.OutputFlag = 0
    x = m.addVars(n)
    m.addConstr(qp.quicksum(x[j] for j in range(n)) == 1)
    m.addConstr(qp.quicksum(mu[j] * x[j] for j in range(n)) >= 0.12)
    m.setObjective(qp.quicksum(cov[i, j] * x[i] * x[j] for i in range(n) for j in range(n)))
    return m


def scaled(path, scale, folder):
    """The model in path with its objective times scale, written beside it."""
    m = qp.read(path)
    m.Params.OutputFlag = 0
    m.setObjective(scale * m.getObjective())
    out = os.path.join(folder, f"{os.path.basename(path)[:-4]}_{scale:g}.mps")
    m.write(out)
    m.dispose()
    return out


def ours(path, cap):
    t = time.perf_counter()
    m = qp.read(path)
    m.Params.OutputFlag = 0
    m.Params.MaxTime = cap
    try:
        m.optimize()
    except qp.QuorvexError as e:
        m.dispose()
        return time.perf_counter() - t, float("nan"), str(e)
    dt = time.perf_counter() - t
    obj = m.ObjVal if m.SolCount else float("nan")
    status = {qp.QVX.OPTIMAL: "OPTIMAL", qp.QVX.SUB_OPTIMAL: "SUB_OPTIMAL"}.get(m.Status, f"status {m.Status}")
    m.dispose()
    return dt, obj, status


def rel(a, b):
    return abs(a - b) / max(abs(b), 1e-300)


def reference(units):
    """The optimum at scale 1 that most of highspy's optimal answers, divided by their scales, agree on to 1e-7."""
    found = [u for u in units if math.isfinite(u)]
    return max(reversed(found), key=lambda u: sum(rel(v, u) <= 1e-7 for v in found)) if found else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="the generated QPs of 1e3 variables only")
    ap.add_argument("--repeat", type=int, default=3, help="solves per instance and engine; the best counts")
    ap.add_argument("--cap", type=float, default=60.0, help="time limit per solve for both, in seconds")
    a = ap.parse_args()
    sizes = [1000] if a.quick else [1000, 10000]
    recipes = [("minvar40", minimum_variance, ())]
    recipes += [(f"{name}{n}", build, (n, seed)) for seed, n in enumerate(sizes)
                for name, build in (("sepqp", separable_qp), ("portf", portfolio), ("heat", heat_control))]
    wrong, ratios = 0, []
    with tempfile.TemporaryDirectory() as folder:
        print(f"{'instance':14s} {'scale':>6s} {'ours s':>8s} {'highspy s':>9s} {'ratio':>6s}  {'status':11s} "
              f"{'rel. error':>10s}")
        for name, build, args in recipes:
            base = os.path.join(folder, name + ".mps")
            m = build(*args)
            m.write(base)
            m.dispose()
            runs = []
            for scale in SCALES:
                path = scaled(base, scale, folder)
                mine = min((ours(path, a.cap) for _ in range(a.repeat)), key=lambda r: r[0])
                dt, obj, capped, failed = min((peer(path, 0, a.cap) for _ in range(a.repeat)), key=lambda r: r[0])
                runs.append((scale, mine, (dt, float("nan") if capped or failed else obj)))
            unit = reference([theirs[1] / scale for scale, _, theirs in runs])
            for scale, mine, theirs in runs:
                ref, mark = theirs[1], ""
                if not (math.isfinite(ref) and rel(ref, unit * scale) <= 1e-7):
                    ref, mark = unit * scale, "*"
                err = rel(mine[1], ref) if math.isfinite(mine[1]) else float("nan")
                bad = mine[2] == "OPTIMAL" and not err <= 1e-7
                wrong += bad
                ratios.append(mine[0] / theirs[0])
                print(f"{name:14s} {scale:6.0e} {mine[0]:8.3f} {theirs[0]:9.3f} {mine[0] / theirs[0]:6.2f}  "
                      f"{mine[2]:11s} {err:10.1e}{mark}{' !' if bad else ''}", flush=True)
    gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    print(f"geometric mean of the time ratios {gm:.2f}; OPTIMAL answers off by more than 1e-7: {wrong}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
