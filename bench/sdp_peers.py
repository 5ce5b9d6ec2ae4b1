"""Semidefinite models through quorvexpy against the conic solvers a user would pick instead, side by side in one run.

Run by hand (the peers come with cvxpy and cvxopt, benchmark-only: `pip install cvxpy cvxopt`):
    python bench/sdp_peers.py [--quick] [--repeat N] [--families theta,dense,maxcut,eig,blocks] [--cap SECONDS]
                              [--memory GB]
Families, each at a few sizes: Lovasz theta of a sparse random graph (one row per edge), theta of a dense graph,
the max-cut relaxation (diag X = 1), the largest eigenvalue of a dense symmetric matrix (tr X = 1), and a max-cut
over several blocks.

Each peer gets each model in two forms through cvxpy and counts with the faster one: the primal form (a
semidefinite matrix variable under linear equations) and the dual form (a linear matrix inequality in the rows'
multipliers). Which one suits a solver depends on how it stores the cone and the Schur matrix; the column shows
the form that won (p or d). Each side solves each model N times (the best time counts, as the machine may be
shared): ours is the time of `optimize`, a peer's the time spent inside the solver's own entry points (setting it
up and solving), measured around the calls cvxpy makes, so that cvxpy's modelling and its own preprocessing are
left out. A peer runs in a child process bounded in memory (--memory) and in time (--cap, plus cvxpy's own work):
some peers store a dense matrix of (n(n+1)/2)^2 entries for an n x n block, which must not take the machine down.
A peer that exceeds either bound shows as "mem" or "cap".

The theta families end with SCS called through its own API (`scs.SCS(...).solve()`, set-up and solve timed, no
cvxpy at all) on the dual form built by hand, at three tolerances: its default 1e-4 (an answer about 1e-4 off), 1e-6
and 1e-8 (as in the table above). Each line shows SCS's time, how far its answer is from the reference, and the
ratio of ours to it; only an answer within 1e-6 of the reference is as accurate as ours.

The reference objective is the one of the most accurate answer: Clarabel's, ours where Clarabel does not call its
own answer optimal in either form. An answer more than 1e-6 (relative) away from it does not count. The table shows
the ratio of ours to the fastest peer that counts, and each family ends with the geometric mean of its ratios.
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
import multiprocessing  # noqa: E402
import resource  # noqa: E402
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
FORMS = ("primal", "dual")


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


def symmetric_sum(n, rows, cols, y):
    """The n x n matrix with y_k at (rows_k, cols_k) and (cols_k, rows_k), affine in the variable y."""
    k = np.arange(len(rows))
    # cvxpy reshapes in column-major order: entry (r, c) is element r + c * n.
    lift = sp.csr_matrix((np.ones(2 * len(k)), (np.r_[rows + cols * n, cols + rows * n], np.r_[k, k])),
                         shape=(n * n, len(k)))
    return cp.reshape(lift @ y, (n, n), order="F")


class Theta:
    """max sum(X) st tr X = 1, X_ab = 0 on every edge ab, X psd; dual: min t st tI - J + sum_ab y_ab E_ab psd."""

    def __init__(self, n, density, seed):
        self.n, self.edges = n, random_edges(n, density, seed)

    def ours(self, m):
        x = m.addPsdVar(obj=np.ones((self.n, self.n)))
        m.addConstr(sp.identity(self.n, format="csr") * x == 1)
        for a, b in zip(*self.edges):
            m.addConstr(sp.csr_matrix(([0.5, 0.5], ([a, b], [b, a])), shape=(self.n, self.n)) * x == 0)

    def primal(self):
        x = cp.Variable((self.n, self.n), PSD=True)
        rows, cols = self.edges
        return cp.Maximize(cp.sum(x)), [cp.trace(x) == 1, x[rows, cols] == 0]

    def dual(self):
        t, y = cp.Variable(), cp.Variable(len(self.edges[0]))
        z = t * np.eye(self.n) - np.ones((self.n, self.n)) + symmetric_sum(self.n, *self.edges, y)
        return cp.Minimize(t), [z >> 0]

    def scs_dual(self):
        """SCS's own data of the dual form: min t st tI - J + sum_ab y_ab E_ab in the cone, x = (t, y)."""
        n, (rows, cols) = self.n, self.edges
        # SCS's semidefinite cone holds the lower triangle by columns, the entries off the diagonal times sqrt(2).
        position = np.zeros((n, n), dtype=int)
        lower_i, lower_j = np.tril_indices(n)
        order = np.lexsort((lower_i, lower_j))
        position[lower_i[order], lower_j[order]] = np.arange(len(order))
        scale = np.where(lower_i == lower_j, 1.0, math.sqrt(2.0))
        b = np.zeros(n * (n + 1) // 2)
        b[position[lower_i, lower_j]] = -scale
        high, low = np.maximum(rows, cols), np.minimum(rows, cols)
        diagonal = position[np.arange(n), np.arange(n)]
        columns = np.r_[np.zeros(n, dtype=int), 1 + np.arange(len(rows))]
        a = sp.csc_matrix((np.r_[-np.ones(n), np.full(len(rows), -math.sqrt(2.0))],
                           (np.r_[diagonal, position[high, low]], columns)), shape=(len(b), 1 + len(rows)))
        c = np.zeros(1 + len(rows))
        c[0] = 1.0
        return {"A": a, "b": b, "c": c}, {"s": [n]}


class MaxCut:
    """max <C, X> st diag X = 1, X psd, over one block per cost matrix C; dual: min sum(y) st Diag(y) - C psd."""

    def __init__(self, seeds, n):
        self.costs = [maxcut_costs(n, s) for s in seeds]

    def ours(self, m):
        for c in self.costs:
            n = len(c)
            x = m.addPsdVar(obj=c)
            for i in range(n):
                m.addConstr(sp.csr_matrix(([1.0], ([i], [i])), shape=(n, n)) * x == 1)

    def primal(self):
        objective, constraints = 0, []
        for c in self.costs:
            x = cp.Variable(c.shape, PSD=True)
            objective = objective + cp.sum(cp.multiply(c, x))
            constraints.append(cp.diag(x) == 1)
        return cp.Maximize(objective), constraints

    def dual(self):
        objective, constraints = 0, []
        for c in self.costs:
            y = cp.Variable(len(c))
            objective = objective + cp.sum(y)
            constraints.append(cp.diag(y) - c >> 0)
        return cp.Minimize(objective), constraints


class LargestEigenvalue:
    """max <A, X> st tr X = 1, X psd: the largest eigenvalue of a dense symmetric A; dual: min t st tI - A psd."""

    def __init__(self, d, seed):
        a = np.random.default_rng(seed).standard_normal((d, d))
        self.a = (a + a.T) / 2

    def ours(self, m):
        d = len(self.a)
        x = m.addPsdVar(obj=self.a)
        m.addConstr(sp.identity(d, format="csr") * x == 1)

    def primal(self):
        x = cp.Variable(self.a.shape, PSD=True)
        return cp.Maximize(cp.sum(cp.multiply(self.a, x))), [cp.trace(x) == 1]

    def dual(self):
        t = cp.Variable()
        return cp.Minimize(t), [t * np.eye(len(self.a)) - self.a >> 0]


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
    return dt, obj, True, ""


def _peer_child(model, solver, form, cap, memory, pipe):
    resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
    settings = dict(PEERS[solver])
    if solver == "SCS":
        settings["time_limit_secs"] = cap
    result = (float("nan"), float("nan"), False, "fail")
    try:
        objective, constraints = getattr(model, form)()
        problem = cp.Problem(objective, constraints)
        with solver_clock(solver) as clock:
            problem.solve(solver=solver, **settings)
        if problem.status in (cp.OPTIMAL, cp.OPTIMAL_INACCURATE) and clock.seconds <= cap:
            # An answer its solver calls inaccurate still counts where it is within 1e-6 of the reference.
            result = (clock.seconds, problem.value, problem.status == cp.OPTIMAL, "")
        else:
            result = (clock.seconds, float("nan"), False, "cap" if clock.seconds > cap else "fail")
    except MemoryError:
        result = (float("nan"), float("nan"), False, "mem")
    except (cp.error.SolverError, ArithmeticError, ValueError):
        pass
    pipe.send(result)


def peer(model, solver, form, cap, memory):
    """(seconds, objective, proven, note) of one solve in a child process; a note says why there is no answer."""
    context = multiprocessing.get_context("fork")
    receive, send = context.Pipe(duplex=False)
    child = context.Process(target=_peer_child, args=(model, solver, form, cap, memory, send))
    child.start()
    send.close()
    # cvxpy's own work on the model is not timed, but bounded too.
    if receive.poll(2 * cap + 60):
        try:
            result = receive.recv()
        except EOFError:
            result = None
    else:
        result = (float("nan"), float("nan"), False, "cap")
    if child.is_alive():
        child.kill()
    child.join()
    # A child that died without a word ran out of memory where it could not raise (a native allocation).
    return result or (float("nan"), float("nan"), False, "mem")


def best(run, repeat):
    results = [run() for _ in range(repeat)]
    times = [r[0] for r in results if not math.isnan(r[0])]
    return (min(times, default=float("nan")),) + results[-1][1:]


def scs_api(model, eps, repeat, cap):
    """(seconds, objective) of the best of `repeat` solves through SCS's own API at tolerance eps."""
    import scs

    data, cone = model.scs_dual()
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        solution = scs.SCS(data, cone, eps_abs=eps, eps_rel=eps, max_iters=20000, time_limit_secs=cap,
                            verbose=False).solve()
        times.append(time.perf_counter() - start)
    return min(times), solution["info"]["pobj"]


def scs_api_table(results, repeat, cap):
    tolerances = (1e-4, 1e-6, 1e-8)
    print("SCS through its own API on the dual form: seconds (relative distance to the reference) and ours / SCS")
    print(f"{'instance':<18}{'ours s':>10}" + "".join(f"{f'eps {e:g}':>30}" for e in tolerances))
    for label, model, t_ours, reference in results:
        cells = ""
        for eps in tolerances:
            t, obj = scs_api(model, eps, repeat, cap)
            off = abs(obj - reference) / max(1.0, abs(reference))
            cells += f"{t:>12.3f} ({off:7.1e}) {t_ours / t:>6.2f}"
        print(f"{label:<18}{t_ours:>10.3f}{cells}", flush=True)


def family(name, instances, repeat, cap, memory):
    print(f"\n{name}")
    heads = "".join(f"{p.lower() + ' s':>14}" for p in PEERS)
    print(f"{'instance':<18}{'ours s':>10}{heads}{'ratio':>8}  objective")
    ratios, results = [], []
    for label, model in instances:
        t_ours, obj_ours, _, _ = best(lambda: ours(model, cap), repeat)
        runs = {(p, f): best(lambda p=p, f=f: peer(model, p, f, cap, memory), repeat) for p in PEERS for f in FORMS}
        proven = [obj for (p, _), (_, obj, ok, _) in runs.items() if p == "CLARABEL" and ok]
        reference = proven[0] if proven else obj_ours
        scale = max(1.0, abs(reference))

        def counts(obj):
            return not math.isnan(obj) and abs(obj - reference) <= 1e-6 * scale

        cells, fastest = "", float("nan")
        for p in PEERS:
            answered = [(t, f) for f in FORMS for t, obj, _, _ in [runs[p, f]] if counts(obj)]
            if answered:
                t, f = min(answered)
                fastest = t if math.isnan(fastest) else min(fastest, t)
                cells += f"{t:>11.3f} {f[0]} "
            else:
                # The faster of the forms that answered, or why none did.
                tried = [runs[p, f] for f in FORMS]
                shown = min((r[0] for r in tried if not r[3]), default=float("nan"))
                note = next((r[3] for r in tried if r[3]), "")
                cells += f"{shown:>11.3f} * " if not math.isnan(shown) else f"{note or '-':>11}   "
        ratio = t_ours / fastest if counts(obj_ours) and not math.isnan(fastest) else float("nan")
        if not math.isnan(ratio):
            ratios.append(ratio)
        flag = "" if counts(obj_ours) else f" (ours off: {obj_ours:.8g})"
        print(f"{label:<18}{t_ours:>10.3f}{cells}{ratio:>8.2f}  {reference:.8g}{flag}", flush=True)
        results.append((label, model, t_ours, reference))
    if ratios:
        mean = math.exp(sum(map(math.log, ratios)) / len(ratios))
        print(f"{'geometric mean':<18}{'':>10}" + " " * 14 * len(PEERS) + f"{mean:>8.2f}")
    print("(* the peer did not answer to 1e-6 of the reference in either form and does not count)")
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="the smallest size of each family only")
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--families", default="theta,dense,maxcut,eig,blocks")
    ap.add_argument("--cap", type=float, default=300, help="seconds a solve may take")
    ap.add_argument("--memory", type=float, default=3, help="gigabytes of address space a peer may take")
    a = ap.parse_args()
    sizes = {
        "theta": [50, 100, 200, 300],
        "dense": [50, 100, 150],
        "maxcut": [100, 200, 400],
        "eig": [100, 200, 400],
        "blocks": [20, 40],
    }
    if a.quick:
        sizes = {k: v[:1] for k, v in sizes.items()}
    chosen = a.families.split(",")
    bounds = (a.repeat, a.cap, int(a.memory * 2**30))
    if "theta" in chosen:
        scs_api_table(family("Lovasz theta, sparse graph (density 0.1)",
                             [(f"n={n}", Theta(n, 0.1, 1)) for n in sizes["theta"]], *bounds), a.repeat, a.cap)
    if "dense" in chosen:
        scs_api_table(family("Lovasz theta, dense graph (density 0.5)",
                             [(f"n={n}", Theta(n, 0.5, 2)) for n in sizes["dense"]], *bounds), a.repeat, a.cap)
    if "maxcut" in chosen:
        family("max-cut relaxation", [(f"n={n}", MaxCut([3], n)) for n in sizes["maxcut"]], *bounds)
    if "eig" in chosen:
        family("largest eigenvalue", [(f"d={d}", LargestEigenvalue(d, 4)) for d in sizes["eig"]], *bounds)
    if "blocks" in chosen:
        family("max-cut over blocks (50 each)",
               [(f"blocks={k}", MaxCut(range(5, 5 + k), 50)) for k in sizes["blocks"]], *bounds)


if __name__ == "__main__":
    main()
