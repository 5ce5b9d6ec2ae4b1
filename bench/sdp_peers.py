"""Semidefinite models through quorvexpy against the conic solvers a user would pick instead, side by side in one run.

Run by hand (the peers come with cvxpy and cvxopt, benchmark-only: `pip install cvxpy cvxopt`):
    python bench/sdp_peers.py [--quick] [--repeat N] [--families theta,dense,maxcut,eig,blocks] [--cap SECONDS]
Families, each at a few sizes: Lovasz theta of a sparse random graph (one row per edge), theta of a dense graph,
the max-cut relaxation (diag X = 1), the largest eigenvalue of a dense symmetric matrix (tr X = 1), and a max-cut
over several blocks. Each side solves the same model N times (the best time counts, as the machine may be shared):
ours is the time of `optimize`, a peer's the time spent inside the solver's own entry points (setting it up and
solving), measured here around the calls cvxpy makes, so that cvxpy's modelling and its own preprocessing are left
out. The reference objective is the one of the most accurate answer: Clarabel's, ours where Clarabel does not call
its own answer optimal. An answer more than 1e-6 (relative) away from it does not count. The table shows the ratio
of ours to the fastest peer that counts, and each family ends with the geometric mean of its ratios.
"""
import os

# One thread on every side, set before numpy and the peers load their BLAS: ours runs on one, and a BLAS that starts
# a thread per core slows to a crawl on a shared, loaded machine.
for _name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS", "RAYON_NUM_THREADS"):
    os.environ.setdefault(_name, "1")

import argparse  # noqa: E402
import contextlib  # noqa: E402
import importlib  # noqa: E402
import math  # noqa: E402
import time  # noqa: E402

import cvxpy as cp  # noqa: E402
import numpy as np  # noqa: E402
import scipy.sparse as sp  # noqa: E402

import quorvexpy as qp  # noqa: E402
from quorvexpy import QVX  # noqa: E402

# Tolerances tight enough for each peer to reach 1e-6 of the reference where it can. SCS, a first-order method, rarely
# gets there on these models; its iteration limit keeps it from taking minutes to say so.
PEERS = {
    "CLARABEL": {},
    "SCS": {"eps_abs": 1e-8, "eps_rel": 1e-8, "max_iters": 20000},
    "CVXOPT": {"abstol": 1e-9, "reltol": 1e-9, "feastol": 1e-9},
}
# Where cvxpy calls each peer: the solver's own work happens inside these calls and the solve() of what they return.
ENTRY_POINTS = {
    "CLARABEL": ("clarabel", "DefaultSolver"),
    "SCS": ("scs", "solve"),
    "CVXOPT": ("cvxopt.solvers", "conelp"),
}


class _Clock:
    def __init__(self):
        self.seconds = 0.0

    def time(self, call, *args, **kwargs):
        start = time.perf_counter()
        try:
            return call(*args, **kwargs)
        finally:
            self.seconds += time.perf_counter() - start


class _TimedSolver:
    """A solver object whose solve() is timed too (Clarabel's set-up happens on construction, its work in solve())."""

    def __init__(self, inner, clock):
        self._inner, self._clock = inner, clock

    def solve(self, *args, **kwargs):
        return self._clock.time(self._inner.solve, *args, **kwargs)

    def __getattr__(self, name):
        return getattr(self._inner, name)


@contextlib.contextmanager
def solver_clock(solver):
    module_name, name = ENTRY_POINTS[solver]
    module = importlib.import_module(module_name)
    original = getattr(module, name)
    clock = _Clock()

    def timed(*args, **kwargs):
        result = clock.time(original, *args, **kwargs)
        return _TimedSolver(result, clock) if hasattr(result, "solve") else result

    setattr(module, name, timed)
    try:
        yield clock
    finally:
        setattr(module, name, original)


def random_edges(n, density, seed):
    rng = np.random.default_rng(seed)
    upper = np.triu(rng.random((n, n)) < density, 1)
    return np.nonzero(upper)


def maxcut_costs(n, seed):
    """L/4 for the Laplacian L of a random weighted graph."""
    rng = np.random.default_rng(seed)
    w = np.triu(rng.random((n, n)) * (rng.random((n, n)) < 0.1), 1)
    w = w + w.T
    return (np.diag(w.sum(axis=1)) - w) / 4


class Theta:
    """max sum(X) st tr X = 1, X_ab = 0 on every edge ab, X psd."""

    def __init__(self, n, density, seed):
        self.n, self.edges = n, random_edges(n, density, seed)

    def ours(self, m):
        x = m.addPsdVar(obj=np.ones((self.n, self.n)))
        m.addConstr(sp.identity(self.n, format="csr") * x == 1)
        for a, b in zip(*self.edges):
            m.addConstr(sp.csr_matrix(([0.5, 0.5], ([a, b], [b, a])), shape=(self.n, self.n)) * x == 0)

    def peer(self):
        x = cp.Variable((self.n, self.n), PSD=True)
        rows, cols = self.edges
        return cp.sum(x), [cp.trace(x) == 1, x[rows, cols] == 0]


class MaxCut:
    """max <C, X> st diag X = 1, X psd, over one block per cost matrix C."""

    def __init__(self, seeds, n):
        self.costs = [maxcut_costs(n, s) for s in seeds]

    def ours(self, m):
        for c in self.costs:
            n = len(c)
            x = m.addPsdVar(obj=c)
            for i in range(n):
                m.addConstr(sp.csr_matrix(([1.0], ([i], [i])), shape=(n, n)) * x == 1)

    def peer(self):
        objective, constraints = 0, []
        for c in self.costs:
            x = cp.Variable(c.shape, PSD=True)
            objective = objective + cp.sum(cp.multiply(c, x))
            constraints.append(cp.diag(x) == 1)
        return objective, constraints


class LargestEigenvalue:
    """max <A, X> st tr X = 1, X psd: the largest eigenvalue of a dense symmetric A."""

    def __init__(self, d, seed):
        a = np.random.default_rng(seed).standard_normal((d, d))
        self.a = (a + a.T) / 2

    def ours(self, m):
        d = len(self.a)
        x = m.addPsdVar(obj=self.a)
        m.addConstr(sp.identity(d, format="csr") * x == 1)

    def peer(self):
        x = cp.Variable(self.a.shape, PSD=True)
        return cp.sum(cp.multiply(self.a, x)), [cp.trace(x) == 1]


def ours(model, cap):
    m = qp.Model()
    m.Params.OutputFlag = 0
    m.Params.MaxTime = cap
    model.ours(m)
    m.ModelSense = QVX.MAXIMIZE
    t = time.perf_counter()
    m.optimize()
    dt = time.perf_counter() - t
    obj = m.ObjVal if m.Status == QVX.OPTIMAL else float("nan")
    m.dispose()
    return dt, obj, True


def peer(model, solver, cap):
    objective, constraints = model.peer()
    problem = cp.Problem(cp.Maximize(objective), constraints)
    with solver_clock(solver) as clock:
        try:
            problem.solve(solver=solver, **PEERS[solver])
        except (cp.error.SolverError, ArithmeticError, ValueError):
            return clock.seconds, float("nan"), False
    if problem.status not in (cp.OPTIMAL, cp.OPTIMAL_INACCURATE) or clock.seconds > cap:
        return clock.seconds, float("nan"), False
    # An answer its solver calls inaccurate still counts where it is within 1e-6 of the reference.
    return clock.seconds, problem.value, problem.status == cp.OPTIMAL


def best(run, repeat):
    results = [run() for _ in range(repeat)]
    return (min(r[0] for r in results),) + results[-1][1:]


def family(name, instances, repeat, cap):
    print(f"\n{name}")
    heads = "".join(f"{p.lower() + ' s':>12}" for p in PEERS)
    print(f"{'instance':<18}{'ours s':>10}{heads}{'ratio':>8}  objective")
    ratios = []
    for label, model in instances:
        t_ours, obj_ours, _ = best(lambda: ours(model, cap), repeat)
        peers = {p: best(lambda p=p: peer(model, p, cap), repeat) for p in PEERS}
        _, obj_clarabel, proven = peers["CLARABEL"]
        reference = obj_clarabel if proven else obj_ours
        scale = max(1.0, abs(reference))

        def counts(obj):
            return not math.isnan(obj) and abs(obj - reference) <= 1e-6 * scale

        fastest = min((t for t, obj, _ in peers.values() if counts(obj)), default=float("nan"))
        ratio = t_ours / fastest if counts(obj_ours) and not math.isnan(fastest) else float("nan")
        if not math.isnan(ratio):
            ratios.append(ratio)
        cells = "".join(f"{t:>11.3f}{' ' if counts(obj) else '*'}" for t, obj, _ in peers.values())
        flag = "" if counts(obj_ours) else f" (ours off: {obj_ours:.8g})"
        print(f"{label:<18}{t_ours:>10.3f}{cells}{ratio:>8.2f}  {reference:.8g}{flag}", flush=True)
    if ratios:
        mean = math.exp(sum(map(math.log, ratios)) / len(ratios))
        print(f"{'geometric mean':<18}{'':>10}" + " " * 12 * len(PEERS) + f"{mean:>8.2f}")
    print("(* the peer did not answer to 1e-6 of the reference and does not count)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="the smallest size of each family only")
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--families", default="theta,dense,maxcut,eig,blocks")
    ap.add_argument("--cap", type=float, default=300)
    a = ap.parse_args()
    sizes = {
        "theta": [50, 100, 200],
        "dense": [50, 100, 150],
        "maxcut": [100, 200, 400],
        "eig": [100, 200, 400],
        "blocks": [20, 40],
    }
    if a.quick:
        sizes = {k: v[:1] for k, v in sizes.items()}
    chosen = a.families.split(",")
    if "theta" in chosen:
        family("Lovasz theta, sparse graph (density 0.1)",
               [(f"n={n}", Theta(n, 0.1, 1)) for n in sizes["theta"]], a.repeat, a.cap)
    if "dense" in chosen:
        family("Lovasz theta, dense graph (density 0.5)",
               [(f"n={n}", Theta(n, 0.5, 2)) for n in sizes["dense"]], a.repeat, a.cap)
    if "maxcut" in chosen:
        family("max-cut relaxation", [(f"n={n}", MaxCut([3], n)) for n in sizes["maxcut"]], a.repeat, a.cap)
    if "eig" in chosen:
        family("largest eigenvalue", [(f"d={d}", LargestEigenvalue(d, 4)) for d in sizes["eig"]], a.repeat, a.cap)
    if "blocks" in chosen:
        family("max-cut over blocks (50 each)",
               [(f"blocks={k}", MaxCut(range(5, 5 + k), 50)) for k in sizes["blocks"]], a.repeat, a.cap)


if __name__ == "__main__":
    main()
