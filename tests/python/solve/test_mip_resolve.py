"""MIP re-solves after changes of costs, bounds and rows: each starts from the last incumbent and must answer as a
solve of the changed model from scratch does, and an optimum it reports has its gap closed. Cbc's search alone (an
explicit simplex Method keeps a MIP on it), on the small models where its preprocessing or its probing cut the optimum
off and it reported OPTIMAL at a worse point, its bound agreeing with it, ends at the optimum."""
import os

import numpy as np
import pytest

import quorvexpy as qp
from quorvexpy import QVX

INF = 1e20
GAP_REL, GAP_ABS = 1e-4, 1e-6  # the defaults of MIP/GapRel and MIP/GapAbs


def random_mip(env, rng, sense):
    """A small MIP of general integers and continuous columns whose rows pass through the middle of the box: HiGHS's
    presolve removes about half of its columns, which a cost change then moves to their other bound."""
    m = qp.Model(env=env)
    n = int(rng.integers(13, 33))
    lb = rng.integers(-3, 1, n).astype(float)
    ub = lb + rng.integers(1, 9, n)
    x = [m.addVar(lb=lb[j], ub=ub[j], vtype="I" if rng.random() < 0.7 else "C", obj=round(rng.uniform(-3, 3), 2))
         for j in range(n)]
    for _ in range(int(rng.integers(8, 15))):
        cols = rng.choice(n, int(rng.integers(2, 6)), replace=False)
        a = np.round(rng.uniform(-6, 6, len(cols)), 3)
        middle = sum(a[t] * (lb[j] + ub[j]) / 2 for t, j in enumerate(cols))
        m.addLConstr(qp.LinExpr(list(a), [x[j] for j in cols]), "<", round(middle + rng.uniform(0, 5), 3))
    m.ModelSense = sense
    return m, x


def change_cost(m, x, rng):
    x[rng.integers(len(x))].Obj = round(rng.uniform(-3, 3), 4)


def change_bound(m, x, rng):
    v = x[rng.integers(len(x))]
    if rng.random() < 0.5:
        v.UB = max(v.LB, v.UB - 1)
    else:
        v.LB = min(v.UB, v.LB + 1)


def add_row(m, x, rng):
    """A row the last incumbent violates."""
    cols = rng.choice(len(x), 3, replace=False)
    a = list(np.round(rng.uniform(-3, 3, 3), 2))
    at = sum(a[t] * x[j].X for t, j in enumerate(cols)) if m.SolCount else 0.0
    m.addLConstr(qp.LinExpr(a, [x[j] for j in cols]), "<", round(at - 0.5, 2))


def within(a, b, tol):
    return abs(a - b) <= max(GAP_ABS, GAP_REL * max(abs(a), abs(b))) * tol + 1e-9 * (1 + abs(a))


def assert_gap_closed(m, what):
    if m.Status == QVX.Status.OPTIMAL:
        assert within(m.ObjVal, m.getAttr("DualObjVal"), 1), (what, m.ObjVal, m.getAttr("DualObjVal"))


def assert_as_fresh(m, what):
    """m, just re-solved, against a copy that has forgotten the last solve."""
    fresh = m.copy()
    fresh.reset()
    fresh.optimize()
    assert m.Status == fresh.Status, what
    assert_gap_closed(m, what)
    if m.Status == QVX.Status.OPTIMAL:
        # Each is within the tolerances of the optimum.
        assert within(m.ObjVal, fresh.ObjVal, 2), (what, m.ObjVal, fresh.ObjVal)
    fresh.dispose()


SEQUENCES = {
    "costs": [change_cost],
    "bounds": [change_bound],
    "rows": [add_row],
    "mixed": [change_cost, change_bound, add_row],
}


def re_solves(env, changes, sense, method, check):
    for seed in range(4):
        rng = np.random.default_rng(seed)
        m, x = random_mip(env, rng, sense)
        m.setParam("Method", method)
        m.optimize()
        for step in range(12):
            change = changes[rng.integers(len(changes))]
            change(m, x, rng)
            m.optimize()
            check(m, (seed, step, change.__name__))
        m.dispose()


@pytest.mark.parametrize("sense", [QVX.MINIMIZE, QVX.MAXIMIZE], ids=["min", "max"])
@pytest.mark.parametrize("changes", SEQUENCES.values(), ids=SEQUENCES.keys())
def test_each_re_solve_of_a_sequence_of_changes_answers_as_a_fresh_solve(quiet_env, changes, sense):
    re_solves(quiet_env, changes, sense, -1, assert_as_fresh)


@pytest.mark.parametrize("sense", [QVX.MINIMIZE, QVX.MAXIMIZE], ids=["min", "max"])
@pytest.mark.parametrize("changes", SEQUENCES.values(), ids=SEQUENCES.keys())
def test_a_re_solve_by_cbc_alone_reports_an_optimum_only_with_its_gap_closed(quiet_env, changes, sense):
    """Cbc alone (an explicit Method, here the primal simplex, keeps the model on it) misses the optimum of a few of these models, fresh or
    not; what it calls optimal must still agree with its own bound."""
    re_solves(quiet_env, changes, sense, 1, assert_gap_closed)


def test_a_cost_change_that_moves_a_column_presolve_removes_is_re_solved_to_the_optimum(quiet_env):
    """The last incumbent's value of column 9 stays optimal for every other column; the new cost moves column 9 to
    its lower bound, where HiGHS's presolve fixes it."""
    lb = [0.0, 0.0, -4.0, -2.0, 0.0, -INF, 0.0, -2.0, -2.0, -3.0, 0.0, -1.0, 0.0]
    ub = [1.0, 7.0, INF, 3.0, 1.0, -1.0, 1.0, 5.0, 2.0, 8.0, 1.0, 7.0, 1.0]
    c = [0.0, -0.96, -1.05, 0.5, 1.93, 0.39, 0.48, 3.58, -2.46, 1.03, -0.76, 0.0, 0.0]
    rows = [([2, 7], [1.0, 5.611], -INF, -6.611), ([3, 8, 7, 2, 0, 4], [1.0, 2.0, -6.115, 1.0, 1.0, 4.162], -INF, INF),
            ([3, 10, 2], [0.54, -0.973, -6.432], -INF, 26.375), ([10, 3, 0, 7], [-4.701, 1.0, -1.0, 2.0], -3.701, -1.701),
            ([6, 7, 5, 8, 1], [2.0, -1.0, 1.0, -8.641, 1.0], -INF, 18.282), ([7, 9, 6], [1.0, 3.765, -2.008], -INF, INF),
            ([7, 2], [1.0, 1.441], -INF, -6.764), ([10, 7, 5, 12], [-2.0, 2.0, -3.0, 1.0], -INF, 4.0)]
    m = qp.Model(env=quiet_env)
    x = [m.addVar(lb=lb[j], ub=ub[j], vtype="C" if j in (2, 5) else "I") for j in range(13)]
    for cols, a, lo, hi in rows:
        m.addRange(qp.LinExpr(a, [x[j] for j in cols]), lo, hi)
    m.setObjective(qp.LinExpr(c, x), QVX.MAXIMIZE)
    m.optimize()
    assert m.ObjVal == pytest.approx(16.15)
    x[9].Obj = -0.3457
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(8.9471, abs=1e-9)
    assert m.getAttr("DualObjVal") == pytest.approx(8.9471, abs=1e-9)
    assert x[9].X == -3.0
    m.dispose()


def test_a_re_solve_keeps_no_completed_incumbent_that_misses_a_row(quiet_env):
    """After a coefficient change the last incumbent, completed by a short search, missed the equation of side -2.338
    by 6e-6 and was kept over the search's answer as a better point."""
    m = qp.Model(env=quiet_env)
    lb, ub = [-1.0, -INF, -1.4797300579364463, 0.0], [INF, -2.0, INF, INF]
    x = [m.addVar(lb=lo, ub=hi, vtype="I" if j == 1 else "C") for j, (lo, hi) in enumerate(zip(lb, ub))]
    rows = [([0, 1], [1.0, -4.131], 8.262, INF), ([0, 1, 3], [-6000.0, 5.0, -1.0], -11.212928501676213, -10.0),
            ([0, 1, 2, 3], [1.0, 1.169, -1.0, -1.0], -2.338, -2.338)]
    c = [m.addRange(qp.LinExpr(a, [x[j] for j in cols]), lo, hi) for cols, a, lo, hi in rows]
    m.setObjective(x[2] - 4 * x[3], QVX.MAXIMIZE)
    m.optimize()
    m.chgCoeff(c[2], x[3], -1000.0)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    for row, (_, _, lo, hi) in zip(c, rows):
        assert lo - 1e-6 * max(1.0, abs(lo)) <= row.Activity <= hi + 1e-6 * max(1.0, abs(hi))
    assert m.ObjVal == pytest.approx(2.0215475027936887e-04, abs=GAP_ABS)
    m.dispose()


ROUTES = {"race": {}, "HiGHS": {"NumThreads": 1}, "Cbc": {"Method": 1}}


@pytest.mark.parametrize("history", ["re-solve", "start"])
@pytest.mark.parametrize("params", ROUTES.values(), ids=ROUTES.keys())
def test_a_completed_start_takes_no_gain_from_a_row_met_only_within_the_tolerance(quiet_env, params, history):
    """7.1e-5 x0 >= 0 holds x0 at 0 against its upper bound; x0's coefficient of 1000 in row 1 would let x3 reach its
    lower bound at x0 = -2.2e-5, where row 0 is missed by 1.6e-9 only. The last incumbent of the model before that
    coefficient came in, or a start of its integer column alone, was completed there, 14.3 better than the optimum."""
    m = qp.Model(env=quiet_env)
    for name, value in params.items():
        m.setParam(name, value)
    lb, ub = [-74.09410605692064, -INF, -63.91392225933192, -20.784055828189036], [0.0, 1257.76, 63.91392225933192, INF]
    x = [m.addVar(lb=lo, ub=hi, vtype="I" if j == 2 else "C") for j, (lo, hi) in enumerate(zip(lb, ub))]
    m.addRange(7.110923909401622e-05 * x[0], 0.0, INF)
    row = m.addRange(0.0006660568591275894 * x[2] - 0.00307232909686748 * x[3], -INF, 0.0)
    m.addRange(0.0054600881603417304 * x[0] - 0.0004288687418059145 * x[1], 2.1576552065733168, 2.1576552065733168)
    m.setObjective(2.0 * x[3] + 3.0, QVX.MINIMIZE)
    if history == "re-solve":
        m.optimize()
    else:
        m.setAttr("Start", x, [QVX.UNDEFINED, QVX.UNDEFINED, -63.0, QVX.UNDEFINED])
    m.chgCoeff(row, x[0], 1000.0)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(-24.315812077437798, abs=1e-6)
    assert m.getAttr("DualObjVal") == pytest.approx(-24.315812077437798, abs=1e-6)
    assert x[0].X == pytest.approx(0.0, abs=1e-9)
    m.dispose()


@pytest.mark.parametrize("history", ["re-solve", "start"])
@pytest.mark.parametrize("params", ROUTES.values(), ids=ROUTES.keys())
def test_a_completed_start_takes_no_gain_from_a_bound_met_only_within_the_tolerance(quiet_env, params, history):
    """With x0 = -3004, x0 - 1000 x1 = -3.99996 holds x1 at -3.00000004, 4e-8 past its bound: the searches hold the
    bound and end at x0 = -3003. The last incumbent of the model whose row was a range down to -4, or a start of x0
    alone, was completed there and kept, 7 better than the optimum."""
    m = qp.Model(env=quiet_env)
    for name, value in params.items():
        m.setParam(name, value)
    x = [m.addVar(lb=-INF, ub=1.0, vtype="I"), m.addVar(lb=-3.0, ub=3.0), m.addVar(lb=3.0, ub=INF)]
    m.addRange(-x[0] - 5.478 * x[1] - x[2], 0.0, 3.9896971105804555)
    row = m.addRange(x[0] - 1000.0 * x[1], -4.0, -3.99996)
    m.addRange(x[0] - 3.019 * x[1] - 6.39 * x[2], -INF, 21.17)
    m.setObjective(-3.0 * x[0] - 3.0 * x[1] + 4.0 * x[2], QVX.MAXIMIZE)
    if history == "re-solve":
        m.optimize()
        assert x[0].X == -3004.0
    else:
        m.setAttr("Start", x, [-3004.0, QVX.UNDEFINED, QVX.UNDEFINED])
    row.LHS = -3.99996
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(21095.711088996482, abs=1e-6)
    assert m.getAttr("DualObjVal") == pytest.approx(21095.711088996482, abs=1e-6)
    assert x[0].X == -3003.0 and x[1].X >= -3.0
    m.dispose()


def test_cbc_alone_started_from_a_point_ends_at_the_optimum(quiet_env):
    """The last incumbent of a re-solve after a cost change and a new row, given to Cbc alone as its start."""
    lb = [0, -3, -3, -2, -1, 0, -2, -3, -3, -2, -2, 0, -2, -1, -1, -3, -1, -3, -3, -1, -2, -2, -1, -3, -3, -1, 0]
    ub = [6, 4, 1, -1, 5, 5, 4, 2, 1, -1, 4, 2, 2, 1, 4, 1, 3, 2, -1, 3, 4, 6, 1, 4, 0, 3, 7]
    c = [2.17, 2.95, -1.58, 0.96, -1.33, -0.12, 0.25, 2.45, -1.14, -0.94, 0.31, -0.06, -0.91, 0.03, -1.63, -1.51,
         -1.9796, 0.88, -0.51, 0.12, -1.81, 1.77, 1.2, 0.73, -0.35, 0.8225, -0.84]
    rows = [([0, 11], [0.587, -4.926], -1.919), ([14, 23], [-2.875, 4.352], 0.142), ([16, 24], [0.54, -4.11], 10.275),
            ([20, 24], [1.941, 4.491], -4.015), ([12, 15, 19], [3.758, -4.393, 5.091], 11.558),
            ([3, 16, 21], [-5.067, 0.227, 2.415], 15.255), ([6, 11], [-2.789, -1.617], -0.597),
            ([0, 8, 23], [-3.927, 3.029, -1.168], -15.346),
            ([9, 10, 11, 22, 26], [3.995, 4.411, -1.31, 0.896, 4.531], 17.288),
            ([0, 17, 21], [1.16, -0.85, 1.74], 11.72), ([9, 15, 21], [-2.62, -1.08, -1.74], 2.76)]
    start = [6, 4, -3, -1, -1, 0, 4, 2, -3, -1, 4, 1.104547300040601, -2, 1, -1, -3, 3, 2, -3, 1, -2, 3, 1,
             -0.627987132352941, -2, 3, 0]
    m = qp.Model(env=quiet_env)
    x = [m.addVar(lb=lb[j], ub=ub[j], obj=c[j], vtype="C" if j in (11, 12, 18, 23) else "I") for j in range(27)]
    for cols, a, hi in rows:
        m.addLConstr(qp.LinExpr(a, [x[j] for j in cols]), "<", hi)
    m.ModelSense = QVX.MAXIMIZE
    m.setParam("Method", 1)
    m.setAttr("Start", x, start)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(68.1495463726759, abs=1e-6)
    m.dispose()


# Models whose optimum Cbc alone missed. Each model: its sense, columns as (lb, ub, cost, vtype), rows as
# ({column: coefficient}, rhs) of "a'x <= rhs" or ({column: coefficient}, rhs, sense), its optimum with the values it gives the columns the search moved, and
# for some the start the search was given.
CBC_MISSED = {
    # Presolve's dual reductions, applied to integer columns, fixed column 2 at its upper bound of 8: it costs 0.23,
    # and its only row holds at every point of the box.
    "integer column alone in a row that always holds": (
        QVX.MINIMIZE,
        [(0, 3, -2.98, "C"), (0, 3, -1.17, "C"), (0, 8, 0.23, "I"), (0, 1, 0.0, "I")],
        [({0: -3.196, 3: -3.057}, 2.171), ({1: 1.17, 2: -2.503}, 7.241)],
        -12.45, {2: 0.0}),
    # Probing that strengthens rows moves a column alone in a row with slack to the bound its cost prefers. On a probe's
    # down branch it did so from the column's bounds before the probe: column 4, held at -2 where column 1 is at most 3
    # and at -3 where it is 4, was fixed at -3, with the objective as a row bounded by the incumbent's value.
    "probing moves a column alone in its row in the search": (
        QVX.MAXIMIZE,
        [(-1, 4, 0.0, "I"), (0, 8, -2.24, "I"), (0, 6, -2.95, "I"), (-3, 1, 0.79, "C"), (-3, 5, -1.57, "I"),
         (-2, 1, 1.53, "I")],
        [({2: 0.23, 3: 5.737, 5: 5.397}, -6.969), ({0: 0.05, 1: -2.6, 4: -0.84}, -5.58)],
        -3.752830747777584, {1: 3.0, 4: -2.0}),
    # The same in the preprocessing's probing, without the objective: column 1 was fixed at 1 or more.
    "probing moves a column alone in its row in preprocessing": (
        QVX.MAXIMIZE,
        [(0, 1, 0.0, "I"), (-1, 2, 1.5927, "I"), (-3, 3, 2.26, "I"), (-2, 5, 0.0, "I")],
        [({1: 1.721, 3: -4.016}, -5.053), ({0: -0.102, 2: 0.573, 3: 4.916}, 9.923)],
        5.1873, {1: -1.0, 2: 3.0, 3: 1.0}),
    "probing moves a column alone in its row in preprocessing, minimised": (
        QVX.MINIMIZE,
        [(-2, 0, -0.71, "I"), (0, 1, -2.75, "I"), (-1, 5, 1.01, "I")],
        [({1: 4.633, 2: -4.605, 0: 4.628}, -16.699), ({1: 3.293, 2: 3.295}, 10.93)],
        3.44, {0: -2.0, 2: 2.0}),
    # Preprocessing's passes removed every integer column and presolved the rest, one row of three bounded continuous
    # columns, with dual reductions whose record of bounds column 2's fix at its upper bound overwrote: INFEASIBLE.
    "a continuous rest presolved with dual reductions": (
        QVX.MAXIMIZE,
        [(-2, -1, -2.81, "I"), (0, 5, -0.71, "I"), (-1, 1, 0.47, "C"), (1, 2, 0.83, "I"), (0, 7, 2.0, "C"),
         (1, 3, 0.3, "C"), (-3, -2, 2.74, "C")],
        [({2: 1.703, 5: 3.722, 4: -3.414}, 6.854)],
        17.17, {2: 1.0, 4: 7.0, 5: 3.0}),
    # The start, once its continuous column is completed, is the optimum. Preprocessing under its cutoff left no column, and
    # the search of that empty model reported its one point, worse than the start, as the optimum.
    "a start completed to the optimum, preprocessed to no column": (
        QVX.MINIMIZE,
        [(-3, 0, -0.51, "I"), (1, 2, -2.22, "C"), (1, 6, -2.29, "I"), (-1, 7, -1.92, "I")],
        [({0: 0.193, 3: -2.776, 2: 3.131}, 13.935), ({0: 2.855, 2: 3.189, 3: 5.701}, 18.063)],
        -16.79, {0: -2.0, 1: 2.0}, [-2, 1, 5, 1]),
    "the same on one row": (
        QVX.MINIMIZE,
        [(-3, 4, 0.75, "I"), (-2, 4, -1.78, "I"), (1, 9, 1.78, "C")],
        [({1: 4.469, 0: -1.858}, -2.625)],
        3.0, {0: 4.0, 1: 1.0, 2: 1.0}, [4, 1, 8]),
    # A start whose integer columns are the optimum's, its continuous columns elsewhere: a worse point came back,
    # SUB_OPTIMAL under the bound of the optimum.
    "a start at the optimum's integers, maximised": (
        QVX.MAXIMIZE,
        [(0, 3, 2.88, "C"), (-1, 4, 2.7, "I"), (-1, 7, -0.46, "I"), (-3, 5, -1.59, "I"), (0, 2, 1.35, "C")],
        [({2: -4.824, 1: 3.506, 3: -3.8, 0: 1.563}, -10.685), ({0: 3.873, 3: -3.044}, 0.956),
         ({2: -3.202, 1: -3.146, 0: -3.637}, -19.595)],
        14.4, {0: 3.0, 3: 4.0, 4: 2.0}, [0.3872861918518048, 4, 3, 4, 1.5515907225904155]),
    # Preprocessing moved the continuous column's cost onto the integer one across their equation and booked the
    # constant left with the wrong sign: under the start's cutoff, compared in that shifted frame, the search found
    # nothing better than the start and reported it OPTIMAL.
    "a start's cutoff against costs moved across an equation": (
        QVX.MAXIMIZE,
        [(-5, -1, 0.0, "I"), (-2.9936881580485726, INF, -1.841, "C")],
        [({0: 2.9, 1: -7.417}, 9.034, "=")],
        5.121638667925037, {0: -4.0, 1: -2.7819873264122963}, [-2, -2]),
    # Preprocessing made the continuous column of 4 x0 + x1 <= -1 integer, a row of integer coefficients that is no
    # equation (beside a row that holds everywhere): x1 <= -1.314 went to -2, and the search proved 6 optimal where
    # 3.942 is.
    "a continuous column made integer by a row that is no equation": (
        QVX.MINIMIZE,
        [(0, INF, 0.0, "I"), (-4, -1.3141413311769314, -3.0, "C")],
        [({0: 4.0, 1: 1.0}, -1.0), ({0: -4.0}, -INF, ">")],
        3.9424239935307943, {0: 0.0, 1: -1.3141413311769314}),
}


def build(env, sense, columns, rows):
    m = qp.Model(env=env)
    x = [m.addVar(lb=lb, ub=ub, obj=c, vtype=t) for lb, ub, c, t in columns]
    for coefs, rhs, *kind in rows:
        m.addLConstr(qp.LinExpr(list(coefs.values()), [x[j] for j in coefs]), kind[0] if kind else "<", rhs)
    m.ModelSense = sense
    return m, x


@pytest.mark.parametrize("model", CBC_MISSED.values(), ids=CBC_MISSED.keys())
def test_cbc_alone_ends_at_the_optimum(quiet_env, model):
    sense, columns, rows, optimum, at, *start = model
    m, x = build(quiet_env, sense, columns, rows)
    m.setParam("Method", 1)
    if start:
        m.setAttr("Start", x, start[0])
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(optimum, abs=1e-6)
    assert m.getAttr("DualObjVal") == pytest.approx(optimum, abs=1e-6)
    for j, value in at.items():
        assert x[j].X == pytest.approx(value, abs=1e-6)
    m.dispose()


# min x0 - 1.3 x1 with -x0 + 6 x1 <= -1e-5, x0 integer, x1 in [-2, 0]: the optimum is x0 = -11, x1 = -1.8333350. Started
# there without preprocessing, Cbc took a dive's point x0 = -12, x1 = -2, 1e-5 past the row, as an optimum of -9.4.
@pytest.mark.parametrize("presolve", [0, 1])
@pytest.mark.parametrize("start", [None, [-11.0, -1.833335]], ids=["cold", "started-at-the-optimum"])
@pytest.mark.parametrize("lb", [-INF, -20.0], ids=["free", "bounded"])
def test_cbc_alone_takes_no_point_past_a_row_as_its_answer(quiet_env, lb, start, presolve):
    m, x = build(quiet_env, QVX.MINIMIZE, [(lb, INF, 1.0, "I"), (-2, 0, -1.3, "C")], [({0: -1.0, 1: 6.0}, -1e-5)])
    m.setParam("Method", 1)
    m.setParam("Presolve", presolve)
    if start:
        m.setAttr("Start", x, start)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(-8.6166645, abs=1e-6)
    assert -x[0].X + 6.0 * x[1].X <= -1e-5 + 1e-6
    m.dispose()


# With libCgl in the global scope first, probing's setRowCuts is Cgl's own, which keeps the strengthening of rows: the
# driver's preprocessing must then run without its cut generators, and its search's probing without that strengthening.
CGL_FIRST = """
import ctypes
ctypes.CDLL("libCgl.so.1", mode=ctypes.RTLD_GLOBAL)
from quorvexpy import QVX
from test_mip_resolve import CBC_MISSED, build
for name, (sense, columns, rows, optimum, at, *start) in CBC_MISSED.items():
    m, x = build(None, sense, columns, rows)
    m.setParam("Method", 1)
    if start:
        m.setAttr("Start", x, start[0])
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL and abs(m.ObjVal - optimum) < 1e-6, (name, m.Status, m.ObjVal)
"""


def test_cbc_alone_ends_at_the_optimum_with_cgl_loaded_first(run_python):
    here = os.path.dirname(os.path.abspath(__file__))
    done = run_python(CGL_FIRST, env={"PYTHONPATH": os.pathsep.join([here, os.environ.get("PYTHONPATH", "")])})
    assert done.returncode == 0, done.stderr


CRUNCHED = """
import quorvexpy as qp
m = qp.Model()
m.setParam("OutputFlag", 0)
m.setParam("Method", 0)
m.setParam("Presolve", 0)
x0 = m.addVar(lb=-20.64360768121217, ub=0.0, vtype="I")
x1 = m.addVar(lb=-0.06723758906494921)
m.addRange(7.110925048975312 * x0, -1e20, -48.931715653850254)
m.addRange(0.004148577497174735 * x0 + 2.805572211482207 * x1, 0.3487326207997694, 0.4209984131258583)
m.setObjective(-0.29064687203199585 * x0 - 14.872633208695722 * x1, -1)
m.optimize()
print(int(m.Status), float(m.ObjVal))
"""


# The same after preprocessing: two rows over four boxed columns, two of them integer, and no cost.
CRUNCHED_PREPROCESSED = """
import quorvexpy as qp
m = qp.Model()
m.setParam("OutputFlag", 0)
m.setParam("Method", 2)
x = [m.addVar(lb=lo, ub=up, vtype=t) for lo, up, t in [(-1, 0, "C"), (-4, -1, "C"), (-5, -1, "I"), (-3, -2, "I")]]
m.addRange(4.0 * x[0] + 7.486 * x[1] - 0.242 * x[2], -18.488, 1e20)
m.addRange(3.0 * x[1] - 5.0 * x[2] + x[3], -2.0, -2.0)
m.setObjective(qp.LinExpr(), 1)
m.optimize()
print(int(m.Status), float(m.ObjVal))
"""


@pytest.mark.parametrize("program, optimum", [(CRUNCHED, 3.524428251729512), (CRUNCHED_PREPROCESSED, 0.0)],
                         ids=["without preprocessing", "preprocessed"])
def test_cbc_alone_keeps_the_process_alive(run_python, program, optimum):
    """Clp's crunch of a node's LP built a small model of this one whose row indices failed Osi's own check, which
    aborted the process."""
    done = run_python(program, timeout=60)
    assert done.returncode == 0, done.stderr[-400:]
    status, objective = done.stdout.split()[-2:]
    assert int(status) == QVX.Status.OPTIMAL
    assert float(objective) == pytest.approx(optimum, abs=1e-6)


@pytest.mark.parametrize("params", ROUTES.values(), ids=ROUTES.keys())
def test_a_re_solve_keeps_the_integer_columns_whole_in_a_point_met_at_the_tolerance(quiet_env, params):
    """x0 is fixed at 1 and the rows on x1 then cross by 1.4e-6 (x1 = 0 and -6 x1 >= 1e-5): no point meets them to the
    tolerance with x0 whole. The re-solve's point, settled with x0 fixed as an answer at the tolerance, had x0 moved to
    1 - 8.3e-7 with every other side and was reported OPTIMAL where a fresh model is INFEASIBLE."""
    m = qp.Model(env=quiet_env)
    for name, value in params.items():
        m.setParam(name, value)
    x = [m.addVar(lb=1.0, ub=1.0, vtype="I"), m.addVar(lb=-INF, ub=1.0)]
    rows = [([0, 1], [-1.0, 1.0], -1.0, -1.0), ([0], [7.642], -INF, 7.642), ([1], [-8.0], 0.0, INF),
            ([0], [1.0], 1.0, 1.0), ([1], [-6.0], 0.0, INF), ([0, 1], [1.0, 1.0], 1.0, 1.0)]
    c = [m.addRange(qp.LinExpr(a, [x[j] for j in cols]), lo, hi) for cols, a, lo, hi in rows]
    m.setObjective(-0.38 * x[1] - 1.0, QVX.MINIMIZE)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    m.setAttr("LHS", [c[1], c[5], c[4], c[3]], [7.642, 0.0, 1e-05, 1.0])
    m.optimize()
    assert m.Status == QVX.Status.INFEASIBLE
    m.dispose()
