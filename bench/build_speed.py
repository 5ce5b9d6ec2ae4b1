"""Model building side by side with pyoptinterface (HiGHS) and linopy, when they are installed.

Models: fac-N (facility location: its binary assignment rows and linking rows; the cone rows are left out, since
neither peer takes them over HiGHS) and lqcp-N (linear-quadratic control: a quadratic objective over a discretised
heat equation). Each is built in the scalar idiom (addVars, operators, addConstr), in the matrix idiom (slices of
addMVar arrays combined by the operators into one array of rows) and from scipy matrices (addMConstr), then handed to
the engine: optimize with a zero time limit.
Each case runs in its own interpreter, so its peak memory (ru_maxrss) is its own. Micro-benchmarks time the matrix
calls per nonzero and the scalar operators per operation, again beside pyoptinterface.

Figures are ratios to the peers measured in the same run.

    python bench/build_speed.py                 # micro-benchmarks and fac-25, fac-50, lqcp-500, lqcp-1000
    python bench/build_speed.py micro
    python bench/build_speed.py models fac 50 lqcp 1000 [--build-only]
    pip install .[bench]                        # the peers: pyoptinterface, highsbox, linopy, highspy
"""
import json
import math
import os
import resource
import subprocess
import sys
import time

# numpy's BLAS threads spin beside the measured thread and blur the figures; they do no work here.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import scipy.sparse as sp  # noqa: E402

def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


# --- quorvexpy ---------------------------------------------------------------------------------------------------

def qp_model():
    import quorvexpy as qp

    env = qp.Env(params={"OutputFlag": 0})
    return qp, qp.Model("", env)


def qp_handoff(m):
    # A zero time limit: the engine takes the model and returns at once, as the peers' hand-offs below do.
    m.setParam("MaxTime", 0)
    m.optimize()


def fac_sets(G, F):
    """The big-M of fac-N and its index sets: grid rows, grid columns, facilities, coordinates."""
    return 2 * math.sqrt(2), range(G + 1), range(G + 1), range(1, F + 1), (1, 2)


def fac_variables(G, F, add, one, binary, free):
    """The variables y, s, z, r, d of fac-N through one library's calls: add(*index sets, **options) makes a family,
    one() the single variable; `binary` and `free` are the options of the binary and the free families."""
    _, I, J, Fs, K = fac_sets(G, F)
    return add(Fs, K, lb=0, ub=1), add(I, J, Fs, lb=0), add(I, J, Fs, **binary), add(I, J, Fs, K, **free), one()


def qp_fac_scalar(G, F):
    qp, m = qp_model()
    M, I, J, Fs, K = fac_sets(G, F)
    y, s, z, r, d = fac_variables(G, F, m.addVars, m.addVar, {"vtype": qp.QVX.BINARY}, {"lb": -qp.QVX.INFINITY})
    m.setObjective(1.0 * d, qp.QVX.MINIMIZE)
    for i in I:
        for j in J:
            m.addConstr(qp.quicksum(z[i, j, f] for f in Fs) == 1)
    for i in I:
        for j in J:
            for f in Fs:
                m.addConstr(s[i, j, f] == d + M * (1 - z[i, j, f]))
                m.addConstr(r[i, j, f, 1] == i / G - y[f, 1])
                m.addConstr(r[i, j, f, 2] == j / G - y[f, 2])
    return m


def rows_of(blocks, n):
    """One scipy CSR matrix from blocks of (row, column, value) arrays."""
    rows, cols, vals = (np.concatenate(part) for part in zip(*blocks))
    return sp.csr_matrix((vals, (rows, cols)), shape=(rows.max() + 1, n))


def qp_fac_matrix(G, F):
    qp, m = qp_model()
    M = 2 * math.sqrt(2)
    n = (G + 1) * (G + 1) * F
    y = m.addMVar((F, 2), lb=0, ub=1)
    s = m.addMVar(n, lb=0)
    z = m.addMVar(n, vtype=qp.QVX.BINARY)
    r = m.addMVar((n, 2), lb=-qp.QVX.INFINITY)
    d = m.addMVar(1)
    m.setObjective(1.0 * d[0].item(), qp.QVX.MINIMIZE)
    # Column positions in the model's variable vector (variables in creation order).
    cy, cs, cz, cr, cd = 0, 2 * F, 2 * F + n, 2 * F + 2 * n, 2 * F + 4 * n
    total = cd + 1
    t = np.arange(n)
    i, j, f = t // ((G + 1) * F), (t // F) % (G + 1), t % F
    ones = np.ones(n)
    cells = (G + 1) * (G + 1)
    assign = sp.csr_matrix((ones, (t // F, cz + t)), shape=(cells, total))
    m.addMConstr(assign, None, "=", np.ones(cells))
    # s - d + M z = M
    link = rows_of([(t, cs + t, ones), (t, np.full(n, cd), -ones), (t, cz + t, M * ones)], total)
    m.addMConstr(link, None, "=", np.full(n, M))
    for k, coordinate in ((0, i), (1, j)):
        # r_k + y[f, k] = coordinate / G
        rows = rows_of([(t, cr + 2 * t + k, ones), (t, cy + 2 * f + k, ones)], total)
        m.addMConstr(rows, None, "=", coordinate / G)
    return m


def qp_fac_arrays(G, F):
    qp, m = qp_model()
    M = 2 * math.sqrt(2)
    y = m.addMVar((F, 2), lb=0, ub=1)
    s = m.addMVar((G + 1, G + 1, F), lb=0)
    z = m.addMVar((G + 1, G + 1, F), vtype=qp.QVX.BINARY)
    r = m.addMVar((G + 1, G + 1, F, 2), lb=-qp.QVX.INFINITY)
    d = m.addVar()
    m.setObjective(1.0 * d, qp.QVX.MINIMIZE)
    m.addConstr(z.sum(axis=2) == 1)
    m.addConstr(s - d + M * z == M)
    coordinate = np.arange(G + 1) / G
    m.addConstr(r[..., 0] + y[:, 0] == np.broadcast_to(coordinate[:, None, None], (G + 1, G + 1, F)))
    m.addConstr(r[..., 1] + y[:, 1] == np.broadcast_to(coordinate[None, :, None], (G + 1, G + 1, F)))
    return m


def lqcp_data(N):
    dx, T, a = 1.0 / N, 1.58, 0.001
    dt = T / N
    yt = 0.5 * (1 - (np.arange(N + 1) * dx) ** 2)
    weights = np.full(N + 1, 2.0)
    weights[[0, N]] = 1.0
    u_weights = np.full(N, 2.0)
    u_weights[-1] = 1.0
    # Plain floats: the scalar idioms multiply them into expressions.
    return dx, dt, dx * dx, a, yt.tolist(), (weights * dx / 4).tolist(), (u_weights * a * dt / 4).tolist()


def qp_lqcp_scalar(N):
    qp, m = qp_model()
    dx, dt, h2, a, yt, w, wu = lqcp_data(N)
    y = m.addVars(range(N + 1), range(N + 1), lb=0, ub=1)
    u = m.addVars(range(1, N + 1), lb=0, ub=1)
    terms = [w[j] * (y[N, j] - yt[j]) * (y[N, j] - yt[j]) for j in range(N + 1)]
    terms += [wu[i - 1] * u[i] * u[i] for i in range(1, N + 1)]
    m.setObjective(qp.quicksum(terms), qp.QVX.MINIMIZE)
    for i in range(N):
        for j in range(1, N):
            m.addConstr((y[i + 1, j] - y[i, j]) / dt == 0.5 * (
                y[i, j - 1] - 2 * y[i, j] + y[i, j + 1] + y[i + 1, j - 1] - 2 * y[i + 1, j] + y[i + 1, j + 1]) / h2)
    for j in range(N + 1):
        m.addConstr(y[0, j] == 0)
    for i in range(1, N + 1):
        m.addConstr(y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0] == 0)
        m.addConstr(y[i, N - 2] - 4 * y[i, N - 1] + 3 * y[i, N] == 2 * dx * (u[i] - y[i, N]))
    return m


def lqcp_rows(N):
    """The rows of lqcp-N over the variable vector [y (row-major), u] as one CSR matrix (all equalities, rhs 0)."""
    dx, dt, h2, *_ = lqcp_data(N)
    Y = lambda i, j: i * (N + 1) + j  # noqa: E731
    U = lambda i: (N + 1) ** 2 + i - 1  # noqa: E731
    i, j = (g.ravel() for g in np.meshgrid(np.arange(N), np.arange(1, N), indexing="ij"))
    pde = np.arange(i.size)
    c = 0.5 / h2
    blocks = [(pde, Y(i + 1, j), np.full(pde.size, 1 / dt + 2 * c)), (pde, Y(i, j), np.full(pde.size, -1 / dt + 2 * c))]
    for di, dj in ((0, -1), (0, 1), (1, -1), (1, 1)):
        blocks.append((pde, Y(i + di, j + dj), np.full(pde.size, -c)))
    start = pde.size
    jj = np.arange(N + 1)
    blocks.append((start + jj, Y(0, jj), np.ones(N + 1)))
    start += N + 1
    ii = np.arange(1, N + 1)
    for col, val in ((Y(ii, 2), 1.0), (Y(ii, 1), -4.0), (Y(ii, 0), 3.0)):
        blocks.append((start + ii - 1, col, np.full(N, val)))
    start += N
    for col, val in ((Y(ii, N - 2), 1.0), (Y(ii, N - 1), -4.0), (Y(ii, N), 3.0 + 2 * dx), (U(ii), -2 * dx)):
        blocks.append((start + ii - 1, col, np.full(N, val)))
    return rows_of(blocks, (N + 1) ** 2 + N)


def qp_lqcp_model(N):
    """The model, variables y and u and quadratic objective of lqcp-N in arrays; the rows are the caller's."""
    qp, m = qp_model()
    _, _, _, _, yt, w, wu = lqcp_data(N)
    y = m.addMVar((N + 1, N + 1), lb=0, ub=1)
    u = m.addMVar(N, lb=0, ub=1)
    gap = y[N] - np.array(yt)
    objective = (gap * np.array(w) * gap).sum().item() + (u * np.array(wu) * u).sum().item()
    m.setObjective(objective, qp.QVX.MINIMIZE)
    return m, y, u


def qp_lqcp_matrix(N):
    m, _, _ = qp_lqcp_model(N)
    A = lqcp_rows(N)
    m.addMConstr(A, None, "=", np.zeros(A.shape[0]))
    return m


def qp_lqcp_arrays(N):
    m, y, u = qp_lqcp_model(N)
    dx, dt, h2, *_ = lqcp_data(N)
    m.addConstr((y[1:, 1:-1] - y[:-1, 1:-1]) / dt - 0.5 * (
        y[:-1, :-2] - 2 * y[:-1, 1:-1] + y[:-1, 2:] + y[1:, :-2] - 2 * y[1:, 1:-1] + y[1:, 2:]) / h2 == 0)
    m.addConstr(y[0] == 0)
    m.addConstr(y[1:, 2] - 4 * y[1:, 1] + 3 * y[1:, 0] == 0)
    m.addConstr(y[1:, N - 2] - 4 * y[1:, N - 1] + 3 * y[1:, N] - 2 * dx * (u - y[1:, N]) == 0)
    return m


# --- pyoptinterface (HiGHS) -----------------------------------------------------------------------------------------

def poi_model():
    import pyoptinterface as poi
    from pyoptinterface import highs

    m = highs.Model()
    m.set_model_attribute(poi.ModelAttribute.Silent, True)
    return poi, m


def poi_handoff(m):
    import pyoptinterface as poi

    m.set_model_attribute(poi.ModelAttribute.TimeLimitSec, 0.0)
    m.optimize()


def poi_fac(G, F):
    poi, m = poi_model()
    M, I, J, Fs, K = fac_sets(G, F)
    y, s, z, r, d = fac_variables(G, F, m.add_variables, m.add_variable,
                                  {"domain": poi.VariableDomain.Binary}, {})
    m.set_objective(d, poi.ObjectiveSense.Minimize)
    for i in I:
        for j in J:
            m.add_linear_constraint(poi.quicksum(z[i, j, f] for f in Fs), poi.Eq, 1)
    for i in I:
        for j in J:
            for f in Fs:
                m.add_linear_constraint(s[i, j, f] - d - M * (1 - z[i, j, f]), poi.Eq, 0)
                m.add_linear_constraint(r[i, j, f, 1] - (i / G - y[f, 1]), poi.Eq, 0)
                m.add_linear_constraint(r[i, j, f, 2] - (j / G - y[f, 2]), poi.Eq, 0)
    return m


def poi_lqcp(N):
    poi, m = poi_model()
    dx, dt, h2, a, yt, w, wu = lqcp_data(N)
    y = m.add_variables(range(N + 1), range(N + 1), lb=0, ub=1)
    u = m.add_variables(range(1, N + 1), lb=0, ub=1)
    obj = poi.ExprBuilder()
    for j in range(N + 1):
        obj += w[j] * (y[N, j] - yt[j]) * (y[N, j] - yt[j])
    for i in range(1, N + 1):
        obj += wu[i - 1] * u[i] * u[i]
    m.set_objective(obj, poi.ObjectiveSense.Minimize)
    for i in range(N):
        for j in range(1, N):
            m.add_linear_constraint((y[i + 1, j] - y[i, j]) / dt - 0.5 * (
                y[i, j - 1] - 2 * y[i, j] + y[i, j + 1] + y[i + 1, j - 1] - 2 * y[i + 1, j] + y[i + 1, j + 1]) / h2,
                poi.Eq, 0)
    for j in range(N + 1):
        m.add_linear_constraint(y[0, j], poi.Eq, 0)
    for i in range(1, N + 1):
        m.add_linear_constraint(y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0], poi.Eq, 0)
        m.add_linear_constraint(y[i, N - 2] - 4 * y[i, N - 1] + 3 * y[i, N] - 2 * dx * (u[i] - y[i, N]), poi.Eq, 0)
    return m


# --- linopy (HiGHS) -----------------------------------------------------------------------------------------------

def linopy_handoff(m):
    m.solve("highs", io_api="direct", time_limit=0.0, output_flag=False)


def quiet_linopy():
    import warnings

    import linopy

    # Its notices about the coming change of semantics: the models below rely on absent slots adding nothing.
    warnings.filterwarnings("ignore", module="linopy")
    return linopy


def linopy_fac(G, F):
    linopy = quiet_linopy()
    import pandas as pd
    import xarray as xr

    m = linopy.Model()
    M = 2 * math.sqrt(2)
    I, J = pd.RangeIndex(G + 1, name="i"), pd.RangeIndex(G + 1, name="j")
    Fs, K = pd.RangeIndex(1, F + 1, name="f"), pd.Index([1, 2], name="k")
    y = m.add_variables(lower=0, upper=1, coords=[Fs, K], name="y")
    s = m.add_variables(lower=0, coords=[I, J, Fs], name="s")
    z = m.add_variables(binary=True, coords=[I, J, Fs], name="z")
    r = m.add_variables(coords=[I, J, Fs, K], name="r")
    d = m.add_variables(name="d")
    m.add_objective(1 * d)
    m.add_constraints(z.sum("f") == 1)
    m.add_constraints(s - d + M * z == M)
    m.add_constraints(r.sel(k=1) + y.sel(k=1) == xr.DataArray(np.arange(G + 1) / G, coords=[I]))
    m.add_constraints(r.sel(k=2) + y.sel(k=2) == xr.DataArray(np.arange(G + 1) / G, coords=[J]))
    return m


def linopy_lqcp(N):
    linopy = quiet_linopy()
    import pandas as pd
    import xarray as xr

    dx, dt, h2, a, yt, w, wu = lqcp_data(N)
    m = linopy.Model()
    I, J, Iu = pd.RangeIndex(N + 1, name="i"), pd.RangeIndex(N + 1, name="j"), pd.RangeIndex(1, N + 1, name="i")
    y = m.add_variables(lower=0, upper=1, coords=[I, J], name="y")
    u = m.add_variables(lower=0, upper=1, coords=[Iu], name="u")
    # The objective without its constant term, which linopy refuses: w (y - yt)^2 = w y^2 - 2 w yt y + w yt^2.
    last, wt, target = y.sel(i=N), xr.DataArray(w, coords=[J]), xr.DataArray(yt, coords=[J])
    m.add_objective((last * last * wt).sum() - (2 * wt * target * last).sum() + (u * u * xr.DataArray(wu, coords=[Iu])).sum())
    nxt = y.shift(i=-1)
    pde = (nxt - y) / dt - 0.5 * (y.shift(j=1) - 2 * y + y.shift(j=-1) + nxt.shift(j=1) - 2 * nxt
                                  + nxt.shift(j=-1)) / h2
    m.add_constraints(pde.sel(i=slice(0, N - 1), j=slice(1, N - 1)) == 0)
    m.add_constraints(y.sel(i=0) == 0)
    rest = y.sel(i=slice(1, N))
    m.add_constraints(rest.sel(j=2) - 4 * rest.sel(j=1) + 3 * rest.sel(j=0) == 0)
    m.add_constraints(rest.sel(j=N - 2) - 4 * rest.sel(j=N - 1) + 3 * rest.sel(j=N) - 2 * dx * (u - rest.sel(j=N))
                      == 0)
    return m


# --- cases ---------------------------------------------------------------------------------------------------------

CASES = {
    ("fac", "quorvexpy scalar"): (lambda n: qp_fac_scalar(n, n), qp_handoff),
    ("fac", "quorvexpy matrix"): (lambda n: qp_fac_arrays(n, n), qp_handoff),
    ("fac", "quorvexpy csr"): (lambda n: qp_fac_matrix(n, n), qp_handoff),
    ("fac", "pyoptinterface"): (lambda n: poi_fac(n, n), poi_handoff),
    ("fac", "linopy"): (lambda n: linopy_fac(n, n), linopy_handoff),
    ("lqcp", "quorvexpy scalar"): (qp_lqcp_scalar, qp_handoff),
    ("lqcp", "quorvexpy matrix"): (qp_lqcp_arrays, qp_handoff),
    ("lqcp", "quorvexpy csr"): (qp_lqcp_matrix, qp_handoff),
    ("lqcp", "pyoptinterface"): (poi_lqcp, poi_handoff),
    ("lqcp", "linopy"): (linopy_lqcp, linopy_handoff),
}


def run_case(model, tool, n, with_handoff=True):
    """In a child interpreter: build, hand off, print the figures as JSON."""
    build, handoff = CASES[(model, tool)]
    base = peak_mib()
    start = time.perf_counter()
    m = build(n)
    built = time.perf_counter()
    if with_handoff:
        handoff(m)
    done = time.perf_counter()
    print(json.dumps({"build": built - start, "handoff": done - built, "peak": peak_mib(), "base": base}))


def installed(module):
    import importlib.util

    return importlib.util.find_spec(module) is not None


def models(sizes, with_handoff=True):
    tools = ["quorvexpy scalar", "quorvexpy matrix", "quorvexpy csr"]
    tools += [t for t, module in (("pyoptinterface", "pyoptinterface"), ("linopy", "linopy")) if installed(module)]
    print(f"{'model':<10} {'tool':<18} {'build s':>9} {'hand-off s':>10} {'total s':>9} {'peak MiB':>9}"
          f"  {'total / linopy':>14} {'total / poi':>11}")
    for model, n in sizes:
        figures = {}
        for tool in tools:
            command = [sys.executable, __file__, "case", model, tool, str(n)] + ([] if with_handoff else ["build"])
            child = subprocess.run(command, capture_output=True, text=True, timeout=3600)
            lines = [line for line in child.stdout.splitlines() if line.startswith("{")]
            if child.returncode or not lines:
                print(f"{model}-{n:<6} {tool:<18} failed: {child.stderr.strip().splitlines()[-1:]}")
                continue
            figures[tool] = json.loads(lines[-1])
        for tool, f in figures.items():
            total = f["build"] + f["handoff"]
            ratios = []
            for peer in ("linopy", "pyoptinterface"):
                p = figures.get(peer)
                ratios.append(f"{total / (p['build'] + p['handoff']):.2f}x" if p else "-")
            print(f"{model}-{n:<6} {tool:<18} {f['build']:9.2f} {f['handoff']:10.2f} {total:9.2f} {f['peak']:9.0f}"
                  f"  {ratios[0]:>14} {ratios[1]:>11}")


# --- micro-benchmarks ----------------------------------------------------------------------------------------------

def best(action, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return min(times)


def per_op(action, count=200_000, repeat=5):
    def loop():
        for _ in range(count):
            action()

    return best(loop, repeat) / count * 1e9


def scalar_ops(x, y, empty):
    """Per-operation times of the scalar operators on two variables; `empty` makes an empty expression."""

    def accumulate():
        e = empty()
        for _ in range(200_000):
            e += 2.0 * x

    return {"x + y, ns": per_op(lambda: x + y), "2*x + 3*y, ns": per_op(lambda: 2 * x + 3 * y),
            "e += c*x, ns": best(accumulate) / 200_000 * 1e9}


def micro(rounds=3):
    rows, cols, per_row = 20_000, 20_000, 10
    rng = np.random.default_rng(1)
    entries = (rng.standard_normal(rows * per_row), (np.repeat(np.arange(rows), per_row),
                                                     rng.integers(0, cols, rows * per_row)))
    A = sp.csr_array(entries, shape=(rows, cols))  # pyoptinterface takes sparse arrays only
    A_matrix = sp.csr_matrix(A)
    b = rng.standard_normal(rows)
    nnz = A.nnz

    import quorvexpy as qp

    env = qp.Env(params={"OutputFlag": 0})

    def ours():
        def fresh_vars():
            m = qp.Model("", env)
            return m, m.addMVar(cols)

        def add_m():
            m, x = fresh_vars()
            m.addMConstr(A_matrix, x, "<", b)

        def matmul():
            m, x = fresh_vars()
            m.addConstr(A_matrix @ x <= b)

        base = best(fresh_vars)
        figures = {"addMConstr CSR, ns/nnz": (best(add_m) - base) / nnz * 1e9,
                   "A @ x <= b, ns/nnz": (best(matmul) - base) / nnz * 1e9}
        m = qp.Model("", env)
        x, y = m.addVar(), m.addVar()
        figures.update(scalar_ops(x, y, qp.LinExpr))
        m.addConstr(x + y >= 1)
        m.setObjective(x + y)
        m.optimize()
        figures["v.X, ns"] = per_op(lambda: x.X)
        return figures

    def theirs():
        poi, m = poi_model()

        def add_m():
            _, model = poi_model()
            model.add_m_linear_constraints(A, model.add_m_variables(cols), poi.Leq, b)

        base = best(lambda: poi_model()[1].add_m_variables(cols))
        # pyoptinterface has no product of a sparse matrix with its variables: its matrix call stands for both rows.
        per_nnz = (best(add_m) - base) / nnz * 1e9
        figures = {"addMConstr CSR, ns/nnz": per_nnz, "A @ x <= b, ns/nnz": per_nnz}
        x, y = m.add_variable(), m.add_variable()
        figures.update(scalar_ops(x, y, poi.ExprBuilder))
        m.add_linear_constraint(x + y, poi.Geq, 1)
        m.set_objective(x + y)
        m.optimize()
        figures["v.X, ns"] = per_op(lambda: m.get_value(x))
        return figures

    # The two sides take turns, each keeping its best round: the machine's load drifts over a run.
    sides = [ours] + ([theirs] if installed("pyoptinterface") else [])
    best_of = [{} for _ in sides]
    for _ in range(rounds):
        for side, kept in zip(sides, best_of):
            for label, value in side().items():
                kept[label] = min(value, kept.get(label, value))
    mine, peer = best_of[0], best_of[1] if len(best_of) > 1 else {}
    print(f"{'operation':<26} {'quorvexpy':>10} {'pyoptinterface':>15} {'ratio':>7}")
    for label, value in mine.items():
        other = peer.get(label)
        ratio = f"{value / other:.2f}x" if other else "-"
        print(f"{label:<26} {value:10.1f} {other if other else float('nan'):15.1f} {ratio:>7}")


def main(argv):
    if argv[:1] == ["case"]:
        return run_case(argv[1], argv[2], int(argv[3]), argv[4:] != ["build"])
    if argv[:1] == ["micro"]:
        return micro()
    if argv[:1] == ["models"]:
        # "--build-only" leaves the hand-off out: the engines' own start-up can dwarf the building.
        pairs = [a for a in argv[1:] if a != "--build-only"]
        return models([(pairs[k], int(pairs[k + 1])) for k in range(0, len(pairs), 2)], "--build-only" not in argv)
    micro()
    models([("fac", 25), ("fac", 50), ("lqcp", 500), ("lqcp", 1000)])


if __name__ == "__main__":
    main(sys.argv[1:])
