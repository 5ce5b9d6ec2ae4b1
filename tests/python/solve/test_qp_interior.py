"""Convex QPs with a separable objective go to the interior point on the normal equations, those whose Hessian is a
dense block (a covariance matrix held in full) to the same interior point with a dense factorisation: its answers
meet the optimality conditions in the model's own terms and agree with an independent answer, and the sparse
Cholesky under it leaves no threads behind."""
import os
import random

import numpy as np
import pytest

import quorvexpy as qp
from quorvexpy import QVX
from test_solve_log import lines_of, logged

TAKEOVER = "ends without an optimum; Clp's barrier takes over"


def random_rows(m, x, rows, per_row, rnd):
    for _ in range(rows):
        cols = rnd.sample(range(len(x)), per_row)
        m.addConstr(qp.quicksum(rnd.uniform(-1, 1) * x[j] for j in cols) <= rnd.uniform(0, 1))


def separable(n, seed):
    """min sum a_j x_j^2 - b_j x_j over a box, with n/10 sparse rows: the shape of a large least-squares model."""
    rnd = random.Random(seed)
    m = qp.Model()
    m.Params.OutputFlag = 0
    x = m.addVars(n, lb=-10.0, ub=10.0)
    m.setObjective(qp.quicksum(rnd.uniform(0.5, 2.0) * x[j] * x[j] - rnd.uniform(-1, 1) * x[j] for j in range(n)))
    random_rows(m, x, n // 10, 5, rnd)
    return m


def box_only(m):
    x = m.addVars(4, lb=[0, -1, -5, 2], ub=[1, 1, 5, 2])
    m.setObjective(qp.quicksum((j + 1) * x[j] * x[j] - 3 * x[j] for j in range(4)) + 7)


def duplicated_equations(m):
    # The second and third rows repeat the first: the normal equations are singular without regularisation.
    x = m.addVars(6, lb=-qp.QVX.INFINITY)
    m.setObjective(qp.quicksum(x[j] * x[j] for j in range(6)) - x[0])
    for scale in (1.0, 1.0, 2.0):
        m.addConstr(qp.quicksum(scale * x[j] for j in range(3)) == scale * 3)
    m.addConstr(x[3] + x[4] - x[5] == 1)


def equations_of_one_column(m):
    # -3x = 0 and 2x = 0 among three inequalities: the iterates' multipliers of the two equations grow without end
    # (1e15), and only the simplex's show the optimum x = 0.
    x = m.addVar(lb=-3.0)
    for a, lo, up in ((-1.0, -QVX.INFINITY, 0.0), (-3.0, 0.0, 0.0), (8.459, -1.5611999836522068, QVX.INFINITY),
                      (-1.0, -0.8154993065048988, QVX.INFINITY), (2.0, 0.0, 0.0)):
        m.addRange(a * x, lo, up)
    m.setObjective(0.5 * x * x + 5 * x + 2)


def free_linear_chain(m):
    # States without curvature or bounds, set by a chain of equations from a fixed start; the controls are capped.
    n = 40
    s = m.addVars(n + 1, lb=-qp.QVX.INFINITY)
    u = m.addVars(n, lb=-0.05, ub=0.05)
    m.addConstr(s[0] == 0.3)
    for t in range(n):
        m.addConstr(s[t + 1] == 0.9 * s[t] + u[t])
    m.setObjective(qp.quicksum(u[t] * u[t] for t in range(n)) + 5 * s[n] * s[n] - s[n // 2])


def concave_maximisation(m):
    # Fixed columns, a range row, a row with no finite side and an empty column among the rest.
    x = m.addVars(5, lb=[0, 1, 2, -3, 0], ub=[4, 1, 2, 3, 10])
    m.addConstr(x[0] + x[3] >= -1)
    m.addRange(x[0] - x[3] + x[1], -2, 2.5)
    m.addConstr(x[0] + x[2] <= qp.QVX.INFINITY)
    m.setObjective(-(x[0] * x[0]) - 2 * x[3] * x[3] + 3 * x[0] + x[3] - x[2] * x[2], QVX.MAXIMIZE)


def model_data(m):
    """c, Q (symmetric), A and the sides of columns and rows of m."""
    rows, cols = m.getConstrs(), m.getVars()
    n = len(cols)
    obj = m.getObjective()
    c, q = np.zeros(n), np.zeros((n, n))
    linear = obj.getLinExpr()
    for k in range(linear.size()):
        c[linear.getVar(k).index] += linear.getCoeff(k)
    for k in range(obj.size()):
        i, j, v = obj.getVar1(k).index, obj.getVar2(k).index, obj.getCoeff(k)
        q[i, j] += v
        q[j, i] += v
    return (c, q, m.getA().toarray(), np.array(m.getAttr("LB", cols)), np.array(m.getAttr("UB", cols)),
            np.array(m.getAttr("LHS", rows) if rows else []), np.array(m.getAttr("RHS", rows) if rows else []))


def kkt_violation(m):
    """The largest violation of the optimality conditions at the model's answer, each relative to its terms' size."""
    rows, cols = m.getConstrs(), m.getVars()
    c, Q, A, col_lo, col_up, row_lo, row_up = model_data(m)
    x, d = np.array(m.getAttr("X", cols)), np.array(m.getAttr("RC", cols))
    y = np.array(m.getAttr("DualSoln", rows)) if rows else np.zeros(0)
    lo, up = np.r_[col_lo, row_lo], np.r_[col_up, row_up]
    grad = c + Q @ x
    size = 1 + np.abs(grad) + np.abs(A.T) @ np.abs(y)
    # Stationarity: the reduced costs are the gradient less A'y.
    worst = np.max(np.abs(grad - A.T @ y - d) / size, initial=0)
    # Bounds and rows hold; a multiplier, in the objective's own sense, pulls only against a side the point is at.
    at, mult = np.r_[x, A @ x], m.ModelSense * np.r_[d, y]
    scale = 1 + np.max(np.abs(grad))
    for k in range(len(at)):
        open_lo, open_up = lo[k] <= -QVX.INFINITY, up[k] >= QVX.INFINITY
        worst = max(worst, 0 if open_lo else (lo[k] - at[k]) / (1 + abs(lo[k])),
                    0 if open_up else (at[k] - up[k]) / (1 + abs(up[k])))
        if mult[k] > 0:
            worst = max(worst, mult[k] / scale if open_lo else mult[k] * (at[k] - lo[k]) / scale / (1 + abs(at[k])))
        elif mult[k] < 0:
            worst = max(worst, -mult[k] / scale if open_up else -mult[k] * (up[k] - at[k]) / scale / (1 + abs(at[k])))
    return worst


@pytest.mark.parametrize("build", [box_only, duplicated_equations, equations_of_one_column, free_linear_chain,
                                   concave_maximisation], ids=lambda f: f.__name__)
def test_interior_point_answers_meet_the_optimality_conditions(quiet_env, tmp_path, build):
    m = qp.Model(env=quiet_env)
    build(m)
    log = logged(m, tmp_path)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    assert not lines_of(log(), TAKEOVER)
    assert kkt_violation(m) < 1e-6


def reported_fixed_rows(m, sense=QVX.MAXIMIZE):
    # Two fixed columns; rows 3 and 6 lie over them alone, each met at one of its sides.
    x = m.addVars(3, lb=[0.0, 2.151927264802045, 0.0], ub=[0.0, 2.151927264802045, qp.QVX.INFINITY])
    m.addConstr(x[2] <= 1.8842129902576223)
    m.addConstr(0.042738878662190984 * x[0] + 0.12518347603505348 * x[1] <= 0.9462343160431405)
    m.addConstr(-0.005067562994306926 * x[0] + 0.004143787326397323 * x[1] >= -0.04458564463607784)
    m.addConstr(-1.0332696485018036 * x[0] >= 0.0)
    m.addConstr(-0.000960140949632253 * x[0] + 2.0 * x[2] >= 0.0)
    m.addConstr(-254.66026623452498 * x[0] - 249.88531606496585 * x[1] <= 6218.367825791267)
    m.addConstr(0.00012435477946991024 * x[0] + 0.01743187044084966 * x[1] <= 0.03751211727816123)
    quadratic = x[0] * x[0] + 1.5 * x[1] * x[1] + 0.75 * x[2] * x[2] + 1.0
    m.setObjective(-quadratic if sense == QVX.MAXIMIZE else quadratic, sense)


def fixed_equality_and_range(m):
    # An equality, an inequality and a range row over fixed columns alone, each met at a side.
    x = m.addVars(4, lb=[1.0, -2.0, -5.0, -5.0], ub=[1.0, -2.0, 5.0, 5.0])
    m.addConstr(3.0 * x[0] + x[1] == 1.0)
    m.addConstr(3.0 * x[0] + 2.0 * x[1] <= -1.0)
    m.addRange(x[0] - x[1], 3.0, 7.0)
    m.addConstr(x[2] + x[3] + x[0] >= 2.0)
    m.setObjective(x[2] * x[2] + x[3] * x[3] + 4.0 * x[0] * x[0] - x[3] + 2.0 * x[1])


FIXED_ROW_CASES = {
    "max, rows at their sides": reported_fixed_rows,
    "min, rows at their sides": lambda m: reported_fixed_rows(m, QVX.MINIMIZE),
    "equality, inequality and range": fixed_equality_and_range,
}


@pytest.mark.parametrize("build", FIXED_ROW_CASES.values(), ids=FIXED_ROW_CASES.keys())
def test_rows_over_fixed_columns_alone_get_bounded_multipliers_and_the_dual_objective_meets_the_primal(quiet_env,
                                                                                                      build):
    m = qp.Model(env=quiet_env)
    build(m)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    assert kkt_violation(m) < 1e-7
    multipliers = np.abs(np.r_[m.getAttr("DualSoln", m.getConstrs()), m.getAttr("RC", m.getVars())])
    assert multipliers.max() < 1e3
    assert m.DualObjVal == pytest.approx(m.ObjVal, rel=1e-8, abs=1e-8)


def test_interior_point_matches_the_barrier_on_a_larger_model(tmp_path):
    """The reference is the same QP through Clp's barrier: a coupling term of 1e-300 makes its Hessian non-diagonal in
    form only, which keeps it from the interior point."""
    m = separable(3000, 7)
    log = logged(m, tmp_path)
    m.optimize()
    assert m.Status == QVX.OPTIMAL and not lines_of(log(), TAKEOVER)
    assert kkt_violation(m) < 1e-6
    reference = separable(3000, 7)
    x = reference.getVars()
    reference.setObjective(reference.getObjective() + 1e-300 * x[0] * x[1])
    reference.optimize()
    assert reference.Status == QVX.OPTIMAL
    assert m.ObjVal == pytest.approx(reference.ObjVal, rel=1e-7, abs=1e-9)


def test_a_column_in_every_row_is_left_to_the_barrier(quiet_env, tmp_path):
    """Such a column fills the normal equations; the KKT system of Clp's barrier stays sparse."""
    m = qp.Model(env=quiet_env)
    rnd = random.Random(5)
    x = m.addVars(300, lb=-1.0, ub=1.0)
    m.setObjective(qp.quicksum(x[j] * x[j] + rnd.uniform(-1, 1) * x[j] for j in range(300)))
    for i in range(150):
        m.addConstr(x[0] + qp.quicksum(rnd.uniform(-1, 1) * x[j] for j in rnd.sample(range(1, 300), 4)) <= 0.1)
    log = logged(m, tmp_path)
    m.optimize()
    assert m.Status == QVX.OPTIMAL and lines_of(log(), TAKEOVER)
    assert kkt_violation(m) < 1e-6


def test_no_threads_stay_behind_and_a_forked_child_solves_too(run_python):
    """The sparse Cholesky's OpenMP runtime keeps a pool of threads once it has used them, and a child process forked
    after that hangs at its first parallel region. The solve runs on the calling thread alone."""
    result = run_python("""
        import os, random, signal
        import quorvexpy as qp

        def solve():
            rnd = random.Random(3)
            m = qp.Model()
            m.Params.OutputFlag = 0
            n = 20000
            x = m.addVars(n, lb=-10.0, ub=10.0)
            m.setObjective(qp.quicksum(rnd.uniform(0.5, 2.0) * x[j] * x[j] - rnd.uniform(-1, 1) * x[j]
                                       for j in range(n)))
            for _ in range(n // 10):
                cols = rnd.sample(range(n), 5)
                m.addConstr(qp.quicksum(rnd.uniform(-1, 1) * x[j] for j in cols) <= rnd.uniform(0, 1))
            m.optimize()
            return m.Status

        threads = len(os.listdir("/proc/self/task"))
        assert solve() == qp.QVX.OPTIMAL
        print("threads", threads, len(os.listdir("/proc/self/task")))
        pid = os.fork()
        if pid == 0:
            signal.alarm(60)  # a hung child ends rather than outlive the test
            os._exit(0 if solve() == qp.QVX.OPTIMAL else 1)
        _, status = os.waitpid(pid, 0)
        print("child", status)
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.split("\n")
    before, after = lines_of(lines, "^threads")[0].split()[1:]
    assert after == before
    assert lines_of(lines, "^child") == ["child 0"]


def covariance(n, seed):
    """A factor model's covariance held in full (variances about 1e-4) and expected returns."""
    rng = np.random.default_rng(seed)
    b = rng.normal(0.0, 1.0, (n, 5))
    sig = (b * rng.uniform(2e-6, 8e-6, 5)) @ b.T + np.diag(rng.uniform(2.5e-5, 7.5e-5, n))
    return sig, rng.normal(5e-4, 5e-4, n)


def risk(x, sig, scale=1.0):
    """scale * x'Sig x over its upper triangle, as a user passes it."""
    i, j = np.triu_indices(len(x))
    expr = qp.QuadExpr()
    expr.addTerms((scale * np.where(i == j, 1.0, 2.0) * sig[i, j]).tolist(), [x[k] for k in i], [x[k] for k in j])
    return expr


def long_only(m, sig, mu):
    x = m.addVars(len(mu))
    m.addConstr(qp.quicksum(list(x.values())) == 1)
    m.addConstr(qp.LinExpr(mu.tolist(), list(x.values())) >= float(np.quantile(mu, 0.75)))
    m.setObjective(risk(x, sig))


def capped_maximisation(m, sig, mu):
    # Fixed columns (the Hessian ties them to the others), caps and a range row.
    n = len(mu)
    x = m.addVars(n, ub=0.05)
    for j in range(0, n, 17):
        x[j].LB = x[j].UB = 0.01
    m.addRange(qp.quicksum(list(x.values())), 0.5, 1.0)
    m.setObjective(qp.LinExpr(mu.tolist(), list(x.values())) + risk(x, sig, -3.0), QVX.MAXIMIZE)


def exact_optimum(m):
    """The optimum solved anew from the KKT equations with numpy, and checked to be one: the columns strictly
    between their bounds and every multiplier of the right sign. The active set the model's answer shows is the
    start, corrected where the equations show it wrong (a weight of 1e-8 that the answer leaves off its bound, or
    takes for one); where the answer were no optimum, the check would fail."""
    c, q, a, lo, up, row_lo, row_up = model_data(m)
    sense = m.ModelSense
    g, h = sense * c, sense * q
    x = np.array(m.getAttr("X", m.getVars()))
    near = lambda v, side: np.abs(v - side) <= 1e-7 * (1 + np.abs(side))  # noqa: E731
    at_lo, at_up = near(x, lo), near(x, up) & ~near(x, lo)
    act = a @ x
    row_at_lo, row_at_up = near(act, row_lo), near(act, row_up) & ~near(act, row_lo)
    active = row_at_lo | row_at_up
    ar, side = a[active], np.where(row_at_lo, row_lo, row_up)[active]
    for _ in range(10):
        free = ~(at_lo | at_up)
        fixed = np.where(at_lo, lo, up)
        nf = free.sum()
        kkt = np.block([[h[np.ix_(free, free)], -ar[:, free].T], [ar[:, free], np.zeros((len(side), len(side)))]])
        rhs = np.r_[-g[free] - h[np.ix_(free, ~free)] @ fixed[~free], side - ar[:, ~free] @ fixed[~free]]
        solution = np.linalg.solve(kkt, rhs)
        exact = fixed.copy()
        exact[free] = solution[:nf]
        y = np.zeros(len(act))
        y[active] = solution[nf:]
        d = g + h @ exact - a.T @ y
        scale = 1e-9 * (np.abs(g).max() + np.abs(h @ exact).max())
        below, above = free & (exact <= lo), free & (exact >= up)
        off_lo, off_up = at_lo & (lo < up) & (d < -scale), at_up & (lo < up) & (d > scale)
        if not (below | above | off_lo | off_up).any():
            break
        at_lo, at_up = (at_lo & ~off_lo) | below, (at_up & ~off_up) | above
    assert np.all(exact[free] > lo[free]) and np.all(exact[free] < up[free])
    assert np.all(d[at_lo & (lo < up)] >= -scale) and np.all(d[at_up] <= scale)
    assert np.all(y[row_at_lo & (row_lo < row_up)] >= -scale) and np.all(y[row_at_up] <= scale)
    return c @ exact + 0.5 * exact @ q @ exact, exact


@pytest.mark.parametrize("build", [long_only, capped_maximisation], ids=lambda f: f.__name__)
def test_a_dense_covariance_goes_to_the_dense_interior_point_to_its_exact_optimum(quiet_env, tmp_path, build):
    m = qp.Model(env=quiet_env)
    sig, mu = covariance(120, 3)
    build(m, sig, mu)
    log = logged(m, tmp_path)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    assert lines_of(log(), "an interior point on the dense Hessian") and not lines_of(log(), TAKEOVER)
    assert kkt_violation(m) < 1e-6
    objective, x = exact_optimum(m)
    assert m.ObjVal == pytest.approx(objective, rel=1e-7)
    # A variance changes with the square of a step away from its minimiser: weights a thousandth of the largest off
    # still give the optimum's value to seven digits.
    np.testing.assert_allclose(m.getAttr("X", m.getVars()), x, rtol=0, atol=1e-3 * np.abs(x).max())


def sample_covariance(n, days, seed, shrink=0.0):
    """The covariance of `days` daily returns, shrunk towards a multiple of the identity, and expected returns."""
    rng = np.random.default_rng(seed)
    r = rng.normal(0.0, 1e-2, (days, n))
    r -= r.mean(axis=0)
    return r.T @ r / days + shrink * np.eye(n), rng.normal(5e-4, 5e-4, n)


def with_industry(n, seed):
    """A factor model's covariance plus an industry factor on five neighbouring assets, which a sample of assets spread
    over the range misses."""
    sig, mu = covariance(n, seed)
    v = np.zeros(n)
    v[1:6] = 3e-3
    return sig + np.outer(v, v), mu


FACTOR_FORM = "a diagonal plus a product of rank"
SPLIT_CASES = [  # the covariance, the model, whether the factor form takes it
    ("factor_model", lambda: covariance(400, 5), long_only, True),
    ("shrunk_sample_covariance", lambda: sample_covariance(400, 30, 6, shrink=4e-5), long_only, True),
    ("capped_maximisation", lambda: covariance(400, 10), capped_maximisation, True),
    ("full_rank_sample_covariance", lambda: sample_covariance(150, 400, 7), long_only, False),
    ("industry_factor_the_sample_misses", lambda: with_industry(400, 9), long_only, False),
]


@pytest.mark.parametrize("data, build, factored", [c[1:] for c in SPLIT_CASES], ids=[c[0] for c in SPLIT_CASES])
def test_a_covariance_of_low_rank_plus_a_diagonal_is_solved_in_its_factor_form(quiet_env, tmp_path, data, build,
                                                                                factored):
    """The split of a covariance held in full is taken only where it holds to the digits of the data: a full-rank
    matrix or a factor the split's sample misses leave the dense factorisation to it, and neither route is left
    without an optimum."""
    m = qp.Model(env=quiet_env)
    sig, mu = data()
    build(m, sig, mu)
    log = logged(m, tmp_path)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    assert bool(lines_of(log(), FACTOR_FORM)) == factored
    assert not lines_of(log(), "without an optimum")
    assert kkt_violation(m) < 1e-6
    # The dense factorisation stops at a duality gap of about 1e-7 of the variance, the factor form's cheap iterations
    # go on to about 1e-9; as the variance changes with the square of a step away from its minimiser, a gap of 1e-7
    # leaves a weight off by up to about a thousandth of the largest.
    objective, x = exact_optimum(m)
    assert m.ObjVal == pytest.approx(objective, rel=1e-8 if factored else 1e-6)
    np.testing.assert_allclose(m.getAttr("X", m.getVars()), x, rtol=0, atol=3e-3 * np.abs(x).max())


def test_free_minimum_variance_matches_its_closed_form(quiet_env, tmp_path):
    """Short sales allowed, the budget and a target return as equations: the optimum solves the KKT equations
    [2 Sig, A'; A, 0] [x; -y] = [0; b] exactly."""
    n = 150
    sig, mu = covariance(n, 8)
    m = qp.Model(env=quiet_env)
    x = m.addVars(n, lb=-QVX.INFINITY)
    m.addConstr(qp.quicksum(list(x.values())) == 1)
    m.addConstr(qp.LinExpr(mu.tolist(), list(x.values())) == 1e-3)
    m.setObjective(risk(x, sig))
    log = logged(m, tmp_path)
    m.optimize()
    assert m.Status == QVX.OPTIMAL and not lines_of(log(), TAKEOVER)
    a = np.vstack([np.ones(n), mu])
    kkt = np.block([[2 * sig, a.T], [a, np.zeros((2, 2))]])
    exact = np.linalg.solve(kkt, np.r_[np.zeros(n), 1.0, 1e-3])[:n]
    assert m.ObjVal == pytest.approx(exact @ sig @ exact, rel=1e-7)
    np.testing.assert_allclose(m.getAttr("X", m.getVars()), exact, rtol=0, atol=1e-6 * np.abs(exact).max())
