"""Re-solves after changes: each starts where the last solve ended (the basis of an LP, the incumbent of a MIP) and
ends where a solve of the changed model from scratch ends."""
import numpy as np
import pytest
import scipy.sparse as sp

import quorvexpy as qp
from quorvexpy import QVX

from test_solve_log import logged


def random_lp(env, rows=150, cols=400, seed=3):
    """min c'x over Ax <= b, 0 <= x <= 1 with random sparse A >= 0: a cold solve takes hundreds of iterations, and
    its optimum is unique and nondegenerate."""
    rng = np.random.default_rng(seed)
    a = sp.random(rows, cols, density=0.05, random_state=seed, format="csr")
    m = qp.Model(env=env)
    x = m.addMVar(cols, ub=1.0, obj=rng.uniform(-2, -1, cols))
    m.addMConstr(a, x, "<", rng.uniform(5, 10, rows))
    return m


def iterations(m):
    return m.getAttr("SPX/NumIters")


def cold(m):
    """The same model solved from scratch: a copy that has forgotten the last solve."""
    c = m.copy()
    c.reset()
    c.optimize()
    return c


def nonbasic_column(m):
    return next(v for v in m.getVars() if v.ColBasis != 1 and v.X == 0.0)


def slack_row(m):
    return next(c for c in m.getConstrs() if c.RowBasis == 1)


def change_cost(m):
    v = m.getVars()[7]
    v.Obj = v.Obj * 1.3


def change_bound(m):
    v = max(m.getVars(), key=lambda v: v.X)
    v.UB = 0.5 * v.X


def add_row(m):
    xs = m.getVars()[:40]
    m.addLConstr(qp.LinExpr([1.0] * len(xs), xs), "<", 0.98 * sum(v.X for v in xs))


def add_column(m):
    rows = m.getConstrs()[:5]
    m.addVar(ub=1.0, obj=-2.5, column=qp.Column([0.2] * len(rows), rows))


def delete_row(m):
    m.remove(slack_row(m))


def delete_column(m):
    m.remove(nonbasic_column(m))


def change_rhs(m):
    c = min(m.getConstrs(), key=lambda c: c.RowBasis == 1)  # a binding row
    c.RHS = 0.97 * c.RHS


def change_coefficient(m):
    c, v = m.getConstrs()[0], max(m.getVars(), key=lambda v: v.X)
    m.chgCoeff(c, v, m.getCoeff(c, v) + 0.3)


def make_infeasible(m):
    xs = m.getVars()
    m.addLConstr(qp.LinExpr([1.0] * len(xs), xs), ">", len(xs) + 1.0)


CHANGES = [change_cost, change_bound, add_row, add_column, delete_row, delete_column, change_rhs, change_coefficient]


@pytest.mark.parametrize("change", CHANGES + [make_infeasible], ids=lambda f: f.__name__)
def test_a_re_solve_after_a_change_is_the_cold_solve_of_the_changed_model(quiet_env, change):
    m = random_lp(quiet_env)
    m.optimize()
    first = iterations(m)
    change(m)
    with pytest.raises(qp.QuorvexError):  # results end with the change, until the next solve
        m.ObjVal
    m.optimize()
    ref = cold(m)
    assert m.Status == ref.Status
    if ref.Status == QVX.Status.OPTIMAL:
        assert m.ObjVal == pytest.approx(ref.ObjVal, rel=1e-9)
        assert m.getAttr("DualSoln", m.getConstrs()) == pytest.approx(ref.getAttr("DualSoln", ref.getConstrs()),
                                                                      abs=1e-7)
        assert m.getAttr("RC", m.getVars()) == pytest.approx(ref.getAttr("RC", ref.getVars()), abs=1e-7)
        assert m.getAttr("X", m.getVars()) == pytest.approx(ref.getAttr("X", ref.getVars()), abs=1e-7)
        # Warm: a few pivots where a solve from scratch takes hundreds.
        assert first > 100 and iterations(ref) > 100
        assert iterations(m) < iterations(ref) / 4
    ref.dispose()
    m.dispose()


def test_each_re_solve_of_a_chain_of_changes_is_the_cold_solve_of_the_model_it_meets(quiet_env):
    """Every re-solve hands its basis and pricing weights on to the next one, padded and compacted with the model
    through changes of every kind."""
    m = random_lp(quiet_env)
    m.optimize()
    for change in CHANGES + CHANGES:
        change(m)
        m.optimize()
        ref = cold(m)
        assert m.Status == ref.Status == QVX.Status.OPTIMAL, change.__name__
        assert m.ObjVal == pytest.approx(ref.ObjVal, rel=1e-9), change.__name__
        assert m.getAttr("DualSoln", m.getConstrs()) == pytest.approx(ref.getAttr("DualSoln", ref.getConstrs()),
                                                                      abs=1e-7), change.__name__
        ref.dispose()
    m.dispose()


def maximised_lp(env):
    """random_lp as a maximisation of the negated objective: the same optimum, multipliers of the other sign."""
    m = random_lp(env)
    m.setAttr("Obj", m.getVars(), [-c for c in m.getAttr("Obj", m.getVars())])
    m.ModelSense = QVX.MAXIMIZE
    return m


def at_lower(m):
    return next(v for v in m.getVars() if v.ColBasis == 3)


def basic_column(m):
    return next(v for v in m.getVars() if v.ColBasis == 1 and 0.05 < v.X < 0.95)


# Changes after which the last optimum, with its basis, is still the optimum: a cost that keeps a nonbasic reduced
# cost's sign, rows and columns the point and multipliers already meet, sides nothing sits at.
KEEPING = {
    "cost keeping the sign": lambda m: setattr(at_lower(m), "Obj", at_lower(m).Obj + m.ModelSense * 1.0),
    "row already met": lambda m: m.addLConstr(qp.LinExpr([1.0] * 40, m.getVars()[:40]), "<",
                                              sum(v.X for v in m.getVars()[:40]) + 1.0),
    "column not pricing out": lambda m: m.addVar(ub=1.0, obj=m.ModelSense * 1.0,
                                                 column=qp.Column([0.2] * 5, m.getConstrs()[:5])),
    "column at a lower side of 1 in a slack row": lambda m: m.addVar(
        lb=1.0, ub=2.0, obj=m.ModelSense * 1.0,
        column=qp.Column([0.1], [max(m.getConstrs(), key=lambda c: c.RHS - c.Activity)])),
    "loosened right-hand side of a slack row": lambda m: setattr(slack_row(m), "RHS", slack_row(m).RHS + 1.0),
    "bound of a basic column it meets": lambda m: setattr(basic_column(m), "UB", (1.0 + basic_column(m).X) / 2),
    "deleted slack row": delete_row,
    "deleted column at 0": delete_column,
    "objective constant": lambda m: setattr(m, "ObjCon", 5.0),
}


@pytest.mark.parametrize("build", [random_lp, maximised_lp], ids=["min", "max"])
@pytest.mark.parametrize("change", KEEPING.values(), ids=KEEPING.keys())
def test_a_change_that_keeps_the_optimum_takes_no_pivot_and_reports_the_cold_answer(quiet_env, tmp_path, build,
                                                                                   change):
    m = build(quiet_env)
    m.optimize()
    change(m)
    log = logged(m, tmp_path)
    m.optimize()
    assert iterations(m) == 0
    assert "the last solve's basis stays optimal" in log()[0], log()
    ref = cold(m)
    assert m.Status == ref.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(ref.ObjVal, rel=1e-12)
    assert m.DualObjVal == pytest.approx(ref.ObjVal, rel=1e-12)
    for attr, items, ref_items in (("X", m.getVars, ref.getVars), ("RC", m.getVars, ref.getVars),
                                   ("DualSoln", m.getConstrs, ref.getConstrs), ("Activity", m.getConstrs, ref.getConstrs)):
        assert m.getAttr(attr, items()) == pytest.approx(ref.getAttr(attr, ref_items()), abs=1e-9), attr
    assert m.getAttr("ColBasis", m.getVars()) == ref.getAttr("ColBasis", ref.getVars())
    assert m.getAttr("RowBasis", m.getConstrs()) == ref.getAttr("RowBasis", ref.getConstrs())
    # The next change that breaks optimality goes on from the kept basis and weights.
    add_row(m)
    m.optimize()
    ref.dispose()
    ref = cold(m)
    assert m.ObjVal == pytest.approx(ref.ObjVal, rel=1e-9)
    assert 0 < iterations(m) < iterations(ref) / 4
    ref.dispose()
    m.dispose()


def binding_row(m):
    return next(c for c in m.getConstrs() if c.RowBasis != 1)


def at_upper(m):
    return next(v for v in m.getVars() if v.ColBasis == 2)


def tighter_binding_row(m):
    c = binding_row(m)
    c.RHS -= 1e-7
    return c


def lower_upper_side(m):
    v = at_upper(m)
    v.UB = 1.0 - 1e-7
    return v


def dearer_basic_column(m):
    v = basic_column(m)
    v.Obj += 1e-8
    return v


# Changes below the tolerances that still move the optimum: the re-solve reports the changed model's own basic
# solution and exact multipliers, not the last ones, which meet it only to the tolerance.
WITHIN_TOLERANCES = {
    "tight right-hand side": (tighter_binding_row, lambda c: abs(c.Activity - c.RHS) < 1e-12),
    "side a column sits at": (lower_upper_side, lambda v: abs(v.X - v.UB) < 1e-12),
    "cost of a basic column": (dearer_basic_column, lambda v: abs(v.RC) < 1e-12),
}


@pytest.mark.parametrize("change, holds", WITHIN_TOLERANCES.values(), ids=WITHIN_TOLERANCES.keys())
def test_a_change_within_the_tolerances_still_moves_the_answer(quiet_env, change, holds):
    m = random_lp(quiet_env)
    m.optimize()
    changed = change(m)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert holds(changed)
    m.dispose()


def test_a_start_given_by_the_user_or_a_reset_comes_before_the_last_basis(quiet_env):
    m = random_lp(quiet_env)
    m.optimize()
    change_bound(m)
    m.optimize()
    warm = iterations(m)
    change_cost(m)
    # The slack basis, given through the attributes: the re-solve starts from it, not from the last basis.
    m.setAttr("ColBasis", m.getVars(), [3] * m.NumVars)
    m.setAttr("RowBasis", m.getConstrs(), [1] * m.NumConstrs)
    m.optimize()
    from_slacks = iterations(m)
    assert from_slacks > 4 * max(warm, 10)
    change_cost(m)
    m.reset()
    m.optimize()
    assert iterations(m) > 4 * max(warm, 10)
    m.dispose()


def test_deletions_that_leave_no_basis_solve_from_scratch_and_right(quiet_env):
    m = random_lp(quiet_env)
    m.optimize()
    basic = [v for v in m.getVars() if v.ColBasis == 1][:3]
    binding = [c for c in m.getConstrs() if c.RowBasis != 1][:3]
    m.remove(basic + binding)
    m.optimize()
    ref = cold(m)
    assert m.ObjVal == pytest.approx(ref.ObjVal, rel=1e-9)
    ref.dispose()
    m.dispose()


def test_a_basis_whose_bound_went_infinite_still_starts_the_re_solve(quiet_env):
    m = random_lp(quiet_env)
    m.optimize()
    upper = next(v for v in m.getVars() if v.ColBasis == 2)
    lower = next(v for v in m.getVars() if v.ColBasis == 3)
    upper.UB = QVX.INFINITY  # the column sat at a bound that is gone
    lower.LB = -QVX.INFINITY
    lower.UB = 0.0
    m.optimize()
    ref = cold(m)
    assert m.Status == ref.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(ref.ObjVal, rel=1e-9)
    ref.dispose()
    m.dispose()


def facility(env, nf=12, nc=30, seed=5):
    rng = np.random.default_rng(seed)
    m = qp.Model(env=env)
    y = m.addMVar(nf, vtype="B", obj=rng.uniform(100, 200, nf))
    x = m.addMVar((nf, nc), ub=1.0, obj=rng.uniform(1, 60, (nf, nc)))
    m.addConstrs(x[:, k].sum() == 1 for k in range(nc))
    m.addConstrs(x[i, k] <= y[i] for i in range(nf) for k in range(nc))
    return m, y, x


MIP_CHANGES = {
    "cost": lambda m, y, x: setattr(y[0].item(), "Obj", 90.0),
    "loosened bound": lambda m, y, x: setattr(x[0, 0].item(), "UB", 2.0),
    "added column": lambda m, y, x: m.addVar(obj=500.0, column=qp.Column([1.0], [m.getConstrs()[0]])),
    # Closes the assignment the incumbent made for customer 0; its open facilities serve it otherwise.
    "added cut": lambda m, y, x: m.addLConstr(max(x[:, 0].tolist(), key=lambda v: v.X), "<", 0.0),
    "type": lambda m, y, x: setattr(y[1].item(), "VType", "C"),
}


@pytest.mark.parametrize("change", MIP_CHANGES.values(), ids=MIP_CHANGES.keys())
def test_a_mip_re_solve_starts_from_the_last_incumbent(tmp_path, change):
    m, y, x = facility(None)
    m.setParam("OutputFlag", 0)
    m.optimize()
    change(m, y, x)
    log = logged(m, tmp_path)
    m.optimize()
    assert any(line.startswith("Last incumbent") for line in log()), log()
    ref = cold(m)
    assert m.Status == ref.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(ref.ObjVal, rel=1e-9)
    ref.dispose()
    m.dispose()


def open_facilities(y):
    return [v for v in y.tolist() if v.X > 0.5]


# Changes after which no point keeps the last incumbent's choice of facilities.
REFUSING_CHANGES = {
    "closed facility": ("lies outside the bounds", lambda m, y: setattr(open_facilities(y)[0], "UB", 0.0)),
    "cut off choice": ("is infeasible", lambda m, y: m.addLConstr(
        qp.LinExpr([1.0] * len(open_facilities(y)), open_facilities(y)), "<", len(open_facilities(y)) - 1.0)),
}


@pytest.mark.parametrize("refusal, change", REFUSING_CHANGES.values(), ids=REFUSING_CHANGES.keys())
def test_a_last_incumbent_the_change_made_infeasible_is_refused(tmp_path, refusal, change):
    m, y, x = facility(None)
    m.setParam("OutputFlag", 0)
    m.optimize()
    before = m.ObjVal
    change(m, y)
    log = logged(m, tmp_path)
    m.optimize()
    assert any(line.startswith("The last incumbent") and refusal in line for line in log()), log()
    ref = cold(m)
    assert m.Status == ref.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(ref.ObjVal, rel=1e-9)
    assert m.ObjVal > before + 1e-6
    ref.dispose()
    m.dispose()


def test_a_mip_start_of_the_user_comes_before_the_last_incumbent(tmp_path):
    m, y, x = facility(None)
    m.setParam("OutputFlag", 0)
    m.optimize()
    y[0].item().Obj = 90.0
    m.setAttr("Start", y.tolist(), [1.0] * 12)
    log = logged(m, tmp_path)
    m.optimize()
    assert not any(line.startswith("Last incumbent") for line in log()), log()
    assert any(line.startswith("MIP start") for line in log()), log()
    m.dispose()
