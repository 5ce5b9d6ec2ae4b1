"""Convex QPs through quorvexpy against the QP solvers a user would pick instead, side by side in one run.

Run by hand (the peers are benchmark-only: `pip install highspy clarabel osqp`):
    python bench/qp_peers.py [--quick] [--repeat N] [--families sepqp,portf,heat,densecov] [--sizes 1000,10000]
                             [--cap SECONDS]
The generated QPs of engines_vs_highspy.py (separable with sparse rows, a factor-model portfolio, a heat-equation
control), each at 1e3, 1e4 and 1e5 variables (--quick leaves out 1e5), and minimum variance with the covariance held
as a full matrix (densecov) at 200, 500, 1000 and 2000 assets. Every side gets the same model: ours reads it
from a file and the time is that of `optimize`; highspy reads the same file and the time is that of `run`; Clarabel
and OSQP get it in their own form, built from that file's matrices with scipy, and the time is that of the solver's
setup and solve (OSQP at eps 1e-9 with polishing, as its default 1e-3 is far from any optimum). Each side solves N
times and the best time counts, as the machine may be shared. The reference objective is the one of the most
accurate answer: Clarabel's, ours where Clarabel does not call its answer solved. A peer whose objective lies more
than 1e-6 (relative) from it, or whose point violates a row or bound by more than 1e-6, does not count. A row shows
every time, and the ratio of ours to the fastest peer that counts; each family ends with the geometric mean of its
ratios, the goal being at most 1.
"""
import os

# One thread on every side, set before numpy and the peers load: ours runs on one.
for _name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS", "RAYON_NUM_THREADS"):
    os.environ.setdefault(_name, "1")

import argparse  # noqa: E402
import math  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402

import clarabel  # noqa: E402
import highspy  # noqa: E402
import numpy as np  # noqa: E402
import osqp  # noqa: E402
import scipy.sparse as sp  # noqa: E402

import quorvexpy as qp  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engines_vs_highspy import heat_control, portfolio, separable_qp  # noqa: E402



def dense_covariance(n, seed, factors=10):
    """Minimum variance at a target return, long-only, with the covariance as a user holds it from returns data: the
    full matrix Sig = B W B' + D (variances about 1e-4), its upper triangle as the objective x'Sig x; rows sum(x) = 1
    and mu'x >= the upper quartile of mu."""
    rng = np.random.default_rng(seed)
    b = rng.normal(0.0, 1.0, (n, factors))
    sig = (b * rng.uniform(2e-6, 8e-6, factors)) @ b.T + np.diag(rng.uniform(2.5e-5, 7.5e-5, n))
    mu = rng.normal(5e-4, 5e-4, n)
    m = qp.Model()
    m.Params.OutputFlag = 0
    x = m.addVars(n)
    xs = [x[j] for j in range(n)]
    m.addConstr(qp.quicksum(xs) == 1)
    m.addConstr(qp.LinExpr(mu.tolist(), xs) >= float(np.quantile(mu, 0.75)))
    i, j = np.triu_indices(n)
    risk = qp.QuadExpr()
    risk.addTerms((np.where(i == j, 1.0, 2.0) * sig[i, j]).tolist(), [xs[k] for k in i], [xs[k] for k in j])
    m.setObjective(risk)
    return m


FAMILIES = {"sepqp": separable_qp, "portf": portfolio, "heat": heat_control, "densecov": dense_covariance}
# Sizes per family where --sizes names none; the others run at 1e3, 1e4 and 1e5.
FAMILY_SIZES = {"densecov": [200, 500, 1000, 2000]}
PEERS = ("highspy", "clarabel", "osqp")
ACCURACY = 1e-6


class Data:
    """The model in a file as matrices: minimise c'x + 1/2 x'Px + offset over row_lo <= Ax <= row_up, lo <= x <= up,
    with P symmetric and infinite sides as +-inf."""

    def __init__(self, path):
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        h.readModel(path)
        model = h.getModel()
        lp, hess = model.lp_, model.hessian_
        n, m = lp.num_col_, lp.num_row_
        inf = highspy.kHighsInf

        def side(v):
            v = np.array(v, dtype=float)
            v[v >= inf], v[v <= -inf] = np.inf, -np.inf
            return v

        self.c = np.asarray(lp.col_cost_, dtype=float)
        self.offset = lp.offset_
        self.lo, self.up = side(lp.col_lower_), side(lp.col_upper_)
        self.row_lo, self.row_up = side(lp.row_lower_), side(lp.row_upper_)
        a = lp.a_matrix_
        self.A = sp.csc_matrix((a.value_, a.index_, a.start_), shape=(m, n))
        half = sp.csc_matrix((hess.value_, hess.index_, hess.start_), shape=(n, n))
        # HiGHS holds one triangle of the Hessian.
        self.P = (half + half.T - sp.diags(half.diagonal())).tocsc()

    def objective(self, x):
        return float(self.c @ x + 0.5 * x @ (self.P @ x) + self.offset)

    def violation(self, x):
        ax = self.A @ x
        over = [np.maximum(self.lo - x, 0), np.maximum(x - self.up, 0),
                np.maximum(self.row_lo - ax, 0), np.maximum(ax - self.row_up, 0)]
        return max(float(v.max(initial=0.0)) for v in over)

    def bounded_rows(self):
        """[A; I_bounded] with its sides: the variables' finite bounds as rows of their own."""
        n = self.A.shape[1]
        has = np.flatnonzero(np.isfinite(self.lo) | np.isfinite(self.up))
        rows = sp.vstack([self.A, sp.identity(n, format="csc")[has]], format="csc")
        return rows, np.concatenate([self.row_lo, self.lo[has]]), np.concatenate([self.row_up, self.up[has]])


def ours(path, env, cap):
    m = qp.read(path, env)
    m.Params.MaxTime = cap
    t = time.perf_counter()
    try:
        m.optimize()
        dt = time.perf_counter() - t
        ok = m.Status == qp.QVX.OPTIMAL
        obj = m.ObjVal if m.SolCount else float("nan")
    except qp.QuorvexError:
        dt, ok, obj = time.perf_counter() - t, False, float("nan")
    m.dispose()
    return dt, obj, ok, None


def with_highspy(path, data, cap):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("time_limit", float(cap))
    h.readModel(path)
    t = time.perf_counter()
    h.run()
    dt = time.perf_counter() - t
    ok = h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    x = np.asarray(h.getSolution().col_value, dtype=float)
    return dt, data.objective(x) if x.size else float("nan"), ok, x


def with_clarabel(path, data, cap):
    # Ax + s = b with s in the zero cone (equalities), then in the nonnegative cone (each finite side of a row).
    rows, lo, up = data.bounded_rows()
    eq = np.flatnonzero(lo == up)
    upper = np.flatnonzero((lo != up) & np.isfinite(up))
    lower = np.flatnonzero((lo != up) & np.isfinite(lo))
    a = sp.vstack([rows[eq], rows[upper], -rows[lower]], format="csc")
    b = np.concatenate([up[eq], up[upper], -lo[lower]])
    cones = [clarabel.ZeroConeT(len(eq)), clarabel.NonnegativeConeT(len(upper) + len(lower))]
    settings = clarabel.DefaultSettings()
    settings.verbose = False
    settings.time_limit = float(cap)
    p = sp.triu(data.P, format="csc")
    t = time.perf_counter()
    solution = clarabel.DefaultSolver(p, data.c, a, b, cones, settings).solve()
    dt = time.perf_counter() - t
    x = np.asarray(solution.x, dtype=float)
    return dt, data.objective(x), str(solution.status) == "Solved", x


def with_osqp(path, data, cap):
    rows, lo, up = data.bounded_rows()
    solver = osqp.OSQP()
    p = sp.triu(data.P, format="csc")
    t = time.perf_counter()
    solver.setup(p, data.c, rows, lo, up, verbose=False, eps_abs=1e-9, eps_rel=1e-9, polishing=True,
                 max_iter=1000000, time_limit=float(cap))
    result = solver.solve()
    dt = time.perf_counter() - t
    x = np.asarray(result.x, dtype=float)
    ok = result.info.status == "solved" and np.all(np.isfinite(x))
    return dt, data.objective(x) if ok else float("nan"), ok, x


SIDES = {"highspy": with_highspy, "clarabel": with_clarabel, "osqp": with_osqp}


def best(run, repeat):
    """The fastest of repeat runs; one that fails is not repeated."""
    runs = [run()]
    while len(runs) < repeat and runs[-1][2]:
        runs.append(run())
    return min(runs, key=lambda r: r[0])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="leave out the instances of 1e5 variables")
    ap.add_argument("--repeat", type=int, default=3, help="solves per instance and side; the best counts")
    ap.add_argument("--families", default=",".join(FAMILIES), help="which families, comma-separated")
    ap.add_argument("--sizes", default="", help="sizes to run, comma-separated (default 1e3, 1e4, 1e5)")
    ap.add_argument("--cap", type=float, default=120.0, help="time limit per solve for every side, in seconds")
    a = ap.parse_args()
    given = [int(float(s)) for s in a.sizes.split(",")] if a.sizes else None
    standard = [1000, 10000] + ([] if a.quick else [100000])
    print(f"{'instance':12s} {'ours s':>8s} " + " ".join(f"{p + ' s':>10s}" for p in PEERS) +
          f" {'ratio':>6s} {'to':8s} {'ours obj':>16s}  off (ours, peers)")
    env = qp.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    with tempfile.TemporaryDirectory() as folder:
        for family in a.families.split(","):
            ratios = []
            for seed, n in enumerate(given or FAMILY_SIZES.get(family, standard)):
                name = f"{family}{n:.0e}".replace("+0", "")
                path = os.path.join(folder, name + ".mps")
                m = FAMILIES[family](n, seed)
                m.write(path)
                m.dispose()
                data = Data(path)
                mine = best(lambda: ours(path, env, a.cap), a.repeat)
                theirs = {p: best(lambda: SIDES[p](path, data, a.cap), a.repeat) for p in PEERS}
                ref = theirs["clarabel"][1] if theirs["clarabel"][2] else mine[1]
                off = lambda obj: abs(obj - ref) / max(1.0, abs(ref))  # noqa: E731
                counts = {p: r[2] and off(r[1]) <= ACCURACY and data.violation(r[3]) <= ACCURACY
                          for p, r in theirs.items()}
                fastest = min((p for p in PEERS if counts[p]), key=lambda p: theirs[p][0], default=None)
                ratio = mine[0] / theirs[fastest][0] if fastest else float("nan")
                if fastest and mine[2]:
                    ratios.append(ratio)
                times = " ".join(f"{theirs[p][0]:9.3f}{' ' if counts[p] else 'x'}" for p in PEERS)
                offs = ", ".join(f"{off(r[1]):.0e}" for r in [mine] + [theirs[p] for p in PEERS])
                print(f"{name:12s} {mine[0]:7.3f}{' ' if mine[2] else 'x'} {times} {ratio:6.2f} {fastest or '-':8s} "
                      f"{mine[1]:16.9g}  {offs}", flush=True)
            if ratios:
                gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
                print(f"{family}: geometric mean of the ratios {gm:.2f}, worst {max(ratios):.2f}\n", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
