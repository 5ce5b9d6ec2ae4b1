"""The basis an LP solve reports is a basis of its answer, under every method and presolve setting and through
re-solves after changes: as many basic entries as rows, each nonbasic one at the side its code names, zero reduced
costs on the basic ones at an optimum, and the simplex started from it ends at once."""
import math

import numpy as np
import pytest

import quorvexpy as qp
from quorvexpy import QVX

from basis_checks import basis_faults, restart_from_basis
from test_warm_resolve import cold

INF = QVX.INFINITY


def free_column_of_cost_0(m):
    """A column free of rows and cost beside a column whose upper bound then comes closer without moving the
    optimum."""
    x1, x2, _ = m.addVar(lb=-4.0), m.addVar(lb=0.0), m.addVar(lb=-INF)
    m.addRange(qp.LinExpr([-6.129], [x2]), -1.233, 1.081)
    m.setObjective(qp.LinExpr([-0.9456030063891319, -4.140527967324641, 0.0], m.getVars()), QVX.MAXIMIZE)
    return lambda: setattr(x1, "UB", -2.264)


def degenerate_basic_column(m):
    """An optimum whose basis (from a cold dual simplex) holds the third column at 0, which a dearer cost then leaves
    optimal at another basis."""
    x = [m.addVar(obj=c) for c in (-2, -1, -1)]
    m.addConstr(x[0] + x[1] + x[2] <= 1)
    m.addConstr(x[0] + x[1] <= 1)

    return lambda: setattr(x[2], "Obj", x[2].Obj + 5)


def columns_in_no_row(m):
    """Columns without entries, whose lower bounds then move up as one list, one of them close to its upper."""
    lb = [-0.232, -1.0, -50.0, 2.29, 0.0, 0.0, -1.0, -50.0, -10.0, -10.0]
    ub = [-0.232, 0.0, -2.5, 3.29, 50.0, 50.0, 50.0, -1.0, 50.0, 50.0]
    x = [m.addVar(lb=lo, ub=up) for lo, up in zip(lb, ub)]
    rows = [([0], [-1.0]), ([6], [2.304]), ([3, 6, 7, 1], [1.59, 1.795, 2.0, -1.0]), ([6, 4], [0.108, -2.671]),
            ([6, 8, 0, 7, 1], [-2.305, 6.763, 1.0, -1.782, 1.0])]
    sides = [(-INF, 0.232), (-2.4900715738935073, -2.304), (-INF, 3.984529083531363), (-2.8603707049036644, INF),
             (-49.07765383597671, INF)]
    for (idx, val), (lo, up) in zip(rows, sides):
        m.addRange(qp.LinExpr(val, [x[j] for j in idx]), lo, up)
    m.setObjective(qp.LinExpr([-2.6809, 2.7967, -1.4719859473729815, 0.7439150436995339, -1.883658313364675, 0.0,
                               0.5856852251925537, -0.8296039576721658, 3.9322200267485714, 1.0829468099244313], x))
    return lambda: m.setAttr("LB", [x[j] for j in (8, 9, 2, 7)], [-0.63, -10.0, -3.843, -1.0])


def ranged_row_of_zero_cost(m):
    """One ranged row over two columns of cost 0, which presolve removes whole."""
    x0, x1 = m.addVar(lb=0.0), m.addVar(lb=-47.0)
    m.addRange(qp.LinExpr([-2.916, 4.544], [x0, x1]), -413.932, -412.932)
    return lambda: setattr(x0, "Obj", 1.0)


def ranged_row_between_sides(m):
    """A ranged row that presolve leaves strictly between its sides, through a free column of cost 0."""
    x = [m.addVar(lb=v) for v in (0.0, -INF, -0.30356334018023723, -INF, 0.0)]
    m.addRange(qp.LinExpr([-0.03256030192452896, -1.581449296809056], [x[4], x[0]]), -0.9033855492755132, INF)
    m.addRange(qp.LinExpr([107.6795937214022], [x[2]]), -INF, -28.61198887637632)
    m.addRange(qp.LinExpr([0.03913197085890971, -0.41538731126766976], [x[0], x[1]]), -0.03326719760864885,
               0.008967593793472402)
    m.addRange(qp.LinExpr([-0.25859794654182294], [x[3]]), -4.957328681602509, -3.904036570262509)
    m.setObjective(qp.LinExpr([8.0, -0.0, 57.0, -1.0, 0.1705258461681705], x), QVX.MAXIMIZE)
    return lambda: setattr(x[3], "UB", 20.0)


def column_added_at_its_upper_bound(m):
    """A column without a lower bound, added after a solve with a cost that holds it at its upper bound 0."""
    m.addVar(lb=0.0, obj=26.179209790685416)
    return lambda: m.addVar(lb=-INF, ub=0.0, obj=-3.0)


def equality_row_loses_its_lhs(m):
    """An equality row whose LHS then goes to -inf as a list, the optimum staying at its RHS."""
    x = m.addVar(lb=-2.0, ub=2.0)
    c = m.addRange(qp.LinExpr([-1.0], [x]), -1.0, -1.0)
    m.ModelSense = QVX.MAXIMIZE
    return lambda: m.setAttr("LHS", [c], [-INF])


def narrow_ranged_row_at_its_rhs(m):
    """A ranged row 3.5e-4 wide that a given basis puts at its RHS, the optimum staying there."""
    x = [m.addVar(lb=lo, ub=up) for lo, up in zip([0.0, -INF, -75.91065376533791, -1.0164276165387736],
                                                  [INF, -0.0, -18.727663441334478, INF])]
    rows = [([313.8942672969237], [0], 5683.661415510475, 5684.661415510475),
            ([-106.7983888463541, -8.791062174903933, 3.5553670602377943, -53294.968394352836], [0, 1, 2, 3],
             -35.42289204951364, -35.422537824135404),
            ([-0.043137693428900725, -0.017446166483679318, 59.666464726031464], [1, 2, 3], 1.0, INF)]
    c = [m.addRange(qp.LinExpr(a, [x[j] for j in idx]), lo, up) for a, idx, lo, up in rows]
    m.setObjective(qp.LinExpr([0.9940945454501825, 0.0, -0.17503518312727748, 0.0], x), QVX.MINIMIZE)

    def basis():
        m.setAttr("ColBasis", x, [1, 1, 2, 1])
        m.setAttr("RowBasis", c, [2, 3, 2])
    return basis


def equation_leaves_a_row_a_hair_off(m):
    """A row made an equation moves a column by 1.6e-6, which leaves another row 1e-6 off its side, within the
    tolerance: the scaled model counts the point infeasible, and its multipliers must still be the optimum's."""
    x = [m.addVar(lb=1.0, ub=1.0), m.addVar(lb=-2.0, ub=1.0), m.addVar(lb=-INF)]
    c = m.addRange(qp.LinExpr([-6.245], [x[1]]), 0.0, 1e-05)
    m.addRange(qp.LinExpr([-9.0, -0.621], x[:2]), -11.654973240551868, -9.0)
    m.addRange(qp.LinExpr([9.0], [x[2]]), -9.0, -7.3457696394876)
    m.setObjective(qp.LinExpr([3.0, 0.0, 1.0], x) + 1.0, QVX.MINIMIZE)
    return lambda: setattr(c, "LHS", 1e-05)


def narrow_row_over_a_large_coefficient(m):
    """A row 0.12 wide over a coefficient of 2.2e5, which scaling would make narrower than the primal tolerance;
    then a bound of a column in no row changes."""
    x, y = m.addVar(lb=-0.005955236992621571, ub=0.0), m.addVar(lb=-INF, ub=9.55439540087039)
    m.addRange(qp.LinExpr([-224323.96937815772], [x]), 752.4451004345387, 752.5613216126843)
    m.setObjective(qp.LinExpr([1343.3554382322404], [x]) + 9.0, QVX.MINIMIZE)
    return lambda: m.setAttr("UB", [y, x], [-9.55439540087039, 0.0])


def narrow_row_gets_a_large_coefficient(m):
    """A row 1e-5 wide that then gets a coefficient of 1000, which scaling would make narrower than the tolerance."""
    x = [m.addVar(lb=-1.0, ub=0.0), m.addVar(lb=-1.0, ub=1.0, obj=-4.0)]
    c = m.addRange(qp.LinExpr([-1.0], [x[1]]), -1e-05, 0.0)
    return lambda: m.chgCoeff(c, x[0], 1000.0)


def narrow_row_holding_the_optimum(m):
    """A row 2e-5 wide over a coefficient of 1000 whose lower side holds the optimum: a simplex on rows scaled to a
    unit size takes it for fixed and leaves it at the middle of its range; then a bound of a column in it moves up."""
    x = [m.addVar(lb=-INF), m.addVar(lb=-INF), m.addVar(lb=2.0, ub=4.0)]
    m.addRange(qp.LinExpr([7.5, -4.0, 1.0], x), 28.0, INF)
    m.addRange(qp.LinExpr([1000.0, 1.0, -1.0], x), -1e-05, 1e-05)
    m.setObjective(-4.0 * x[0], QVX.MAXIMIZE)
    return lambda: setattr(x[2], "LB", 2.5)


def column_of_small_terms_priced_wrongly(m):
    """A column whose terms in the multipliers are all below 2e-10, beside terms of 8 elsewhere: at its lower bound
    its reduced cost of -1.6e-10 is within any simplex tolerance yet has the wrong sign, and the optimum is 2.4e-8
    lower with it basic; then its lower bound moves up."""
    x = [m.addVar(lb=lo, ub=up) for lo, up in [(-52.64885492330386, 0.0), (-1.1113863524123797, INF),
                                               (-57.495493369911344, INF), (-INF, 280.13330676666874),
                                               (-0.03839309533500886, 0.11517928600502658)]]
    rows = [([0, 2, 4], [0.013469077193471112, 0.0041112294172778036, -12.535168136366357], -1.6870654139465544,
             0.383031587037686),
            ([3, 4], [-5.0, -38.10626477802496], -1.0, 0.0),
            ([2, 3, 4], [-2.155632479537343e-05, -6.092310914534188e-05, -6.0], -INF, -0.002488783058704097),
            ([0, 1], [0.0019805678979056517, -0.12300316820859093], -INF, -1.0),
            ([0, 3], [3.0, 0.0002744343545899306], 0.0, 0.05125162297820606)]
    for idx, a, lo, up in rows:
        m.addRange(qp.LinExpr(a, [x[j] for j in idx]), lo, up)
    m.setObjective(4.0 * x[1], QVX.MINIMIZE)
    return lambda: setattr(x[2], "LB", -50.0)


def fixed_column_freed_by_a_hair(m):
    """A column fixed at 0 in an equation whose lower bound then drops to -1e-5: at that bound the equation is
    missed by 2e-8, within the tolerance on the model's own scale, beyond it on a scale Clp could choose."""
    x = [m.addVar(lb=lo, ub=up) for lo, up in [(-0.20920225545393076, -0.20920225545393076),
                                               (-9.842677589635269, 0.0), (0.0, 0.0)]]
    m.addRange(qp.LinExpr([-66.9767774520275, 5.694260643365987, -0.11116568063726207], x), -14.011692906000125, INF)
    m.addRange(qp.LinExpr([1.5085217094559775, 0.0022868280402881295], [x[0], x[2]]), -0.3155861440194097,
               -0.3155861440194097)
    m.setObjective(qp.LinExpr([17.676673666715562, 0.8127869603718727, 0.0], x), QVX.MAXIMIZE)
    return lambda: m.setAttr("LB", [x[2], x[0], x[1]], [-1e-05, -0.20920225545393076, -INF])


def small_multiplier_on_a_row_of_large_coefficients(m):
    """A row whose coefficient then grows to 3.7e4: a multiplier of 7e-10 at its open side, within the dual
    tolerance on the scaled model, leaves 2e-4 of the objective."""
    x = [m.addVar(lb=lo, ub=up) for lo, up in [(-INF, 8.338821348589242), (-21.607401903160735, 0.0),
                                               (-INF, 216.5526456286449), (-117.4876850056786, INF)]]
    rows = [([0, 1, 2, 3], [-260.0811439423527, 1129.180861651441, 37.45602141003058, -80.24367863968996], -INF,
             0.26566217338463893),
            ([0, 1, 2], [-21.753066602414595, 2.6234490296784014, -1.2922817774016124], -228.68232860731285,
             -228.68232860731285),
            ([1, 3], [-0.004421822986068845, 3.423], -0.011250703010782091, 0.03821764256184954)]
    c = [m.addRange(qp.LinExpr(a, [x[j] for j in idx]), lo, up) for idx, a, lo, up in rows]
    m.setObjective(qp.LinExpr([2.0890242483666004, 0.0, 0.0, -0.04473660366825646], x), QVX.MAXIMIZE)
    return lambda: m.chgCoeff(c[0], x[2], 37456.02141003058)


def equation_of_large_coefficients_widened(m):
    """An equation of coefficients up to 9e4 that becomes a range: the pass that settles multipliers must not move
    the point off that row by more than the tolerance."""
    x = [m.addVar(lb=lo, ub=up) for lo, up in [(-0.012717079361638801, INF), (-INF, INF),
                                               (-0.025937453946022405, -0.025937453946022405),
                                               (-INF, -0.14537882444529482)]]
    c = [m.addRange(qp.LinExpr([-89107.74282115368, 682.4099604598962, 7346.450265771647, 654.6953036182771], x),
                    609.0873706386044, 609.0873706386044),
         m.addRange(qp.LinExpr([4945.575792939327, -270.0714426229837, 2424.805456182952], x[:3]),
                    -31.446639923904584, INF)]
    m.setObjective(qp.LinExpr([-4.0, 5.0, 0.0, 0.0], x), QVX.MINIMIZE)
    return lambda: m.setAttr("RHS", [c[1], c[0]], [-31.446325457505345, 609.9997362269527])


def row_of_a_small_coefficient_tightened(m):
    """max x over a row of coefficient 2.3e-4 whose RHS then drops to 0: the last optimum, x at its upper bound 1e-5,
    meets the row to 2.3e-9 but misses by 1e-5 the bound on x it makes, and a fresh model started from its basis
    pivots to x = 0."""
    x = m.addVar(lb=-87.97100505199981, ub=1e-05)
    c = m.addRange(0.0002339035774304832 * x, -INF, 0.008434863262688053)
    m.setObjective(0.056836908900205145 * x, QVX.MAXIMIZE)
    return lambda: setattr(c, "RHS", 0.0)


def multiplier_of_a_row_of_small_coefficients(m):
    """x0 <= 0 and x1 in [-1012, 0], which -196.09 x0 - 2.46e-4 x1 <= 0 holds at 0, beside 1.37 x0 - 5.15e-6 x1 in
    [-0.0035, 0]; costs changed to max -3 x0 - 4 x1 make that second row bind under a multiplier of 5.8e5: the dual
    simplex's pivot left it 1.8e-12 past its side of 0, which moved x1 off its basis's value by 2.65e-7, ObjVal 1.06e-6
    off DualObjVal."""
    x = [m.addVar(lb=-INF, ub=0.0), m.addVar(lb=-1012.2165930488073, ub=0.0)]
    m.addRange(qp.LinExpr([1.3668063129927481, -5.153374221069299e-06], x), -0.0035488602271376846, 0.0)
    m.addRange(qp.LinExpr([-196.0856625972829, -0.000246438916068886], x), -INF, 0.0)
    m.setObjective(qp.LinExpr([-939.6197318386807, 0.001975861701669974], x), QVX.MAXIMIZE)
    return lambda: m.setAttr("Obj", x, [-3.0, -4.0])


MODELS = [free_column_of_cost_0, degenerate_basic_column, columns_in_no_row, ranged_row_of_zero_cost,
          ranged_row_between_sides, column_added_at_its_upper_bound, equality_row_loses_its_lhs,
          narrow_ranged_row_at_its_rhs, narrow_row_over_a_large_coefficient,
          narrow_row_gets_a_large_coefficient, narrow_row_holding_the_optimum, column_of_small_terms_priced_wrongly,
          fixed_column_freed_by_a_hair, small_multiplier_on_a_row_of_large_coefficients,
          equation_of_large_coefficients_widened,
          row_of_a_small_coefficient_tightened, multiplier_of_a_row_of_small_coefficients]


def assert_basis_of_answer(m):
    assert m.Status == QVX.Status.OPTIMAL
    assert basis_faults(m) == []
    assert m.DualObjVal == pytest.approx(m.ObjVal, rel=1e-9, abs=1e-9)
    status, objective, iterations = restart_from_basis(m)
    assert (status, iterations) == (QVX.Status.OPTIMAL, 0)
    assert objective == pytest.approx(m.ObjVal, rel=1e-9, abs=1e-9)
    ref = cold(m)
    assert m.ObjVal == pytest.approx(ref.ObjVal, rel=1e-9, abs=1e-9)
    ref.dispose()


@pytest.mark.parametrize("presolve", [-1, 0], ids=["presolve", "no presolve"])
@pytest.mark.parametrize("method", [-1, 0, 1, 2], ids=["auto", "primal", "dual", "barrier"])
@pytest.mark.parametrize("build", MODELS, ids=lambda f: f.__name__)
def test_the_basis_of_a_solve_and_of_a_re_solve_is_a_basis_of_the_answer(quiet_env, build, method, presolve):
    m = qp.Model(env=quiet_env)
    m.Params.Method, m.Params.Presolve = method, presolve
    change = build(m)
    m.optimize()
    assert_basis_of_answer(m)
    change()
    m.optimize()
    assert_basis_of_answer(m)
    # Solved again unchanged, the re-solve answers from the basis it ended at.
    m.optimize()
    assert m.getAttr("SPX/NumIters") == 0
    assert_basis_of_answer(m)
    m.dispose()



@pytest.mark.parametrize("method", [-1, 0, 1], ids=["auto", "primal", "dual"])
def test_an_optimum_a_hair_off_a_row_reports_its_own_multipliers(quiet_env, method):
    # Exactly, no point meets the rows after the change; to the tolerance the optimum is 3 at (1, -1.6e-6, -1), held
    # by the third row alone.
    m = qp.Model(env=quiet_env)
    m.Params.Method = method
    change = equation_leaves_a_row_a_hair_off(m)
    m.optimize()
    change()
    m.optimize()
    assert m.Status in (QVX.Status.OPTIMAL, QVX.Status.INFEASIBLE)
    if m.Status == QVX.Status.OPTIMAL:
        assert basis_faults(m) == []
        assert m.getAttr("DualSoln", m.getConstrs()) == pytest.approx([0.0, 0.0, 1.0 / 9.0], abs=1e-12)
        assert m.getAttr("RC", m.getVars()) == pytest.approx([3.0, 0.0, 0.0], abs=1e-12)
        assert (m.ObjVal, m.DualObjVal) == pytest.approx((3.0, 3.0), rel=1e-9)
    m.dispose()


def random_lp(env, rng):
    """A small LP with the entries that make bases hard to keep: columns in no row, free and fixed columns, costs of
    0, ranged and equality rows, all met by one point; columns with a cost are bounded, so that it has an optimum."""
    m = qp.Model(env=env)
    n, rows = int(rng.integers(5, 9)), int(rng.integers(3, 6))
    point = rng.uniform(-1.0, 1.0, n)
    for j in range(n):
        cost = float(rng.choice([0.0, rng.uniform(-3, 3)]))
        lb, ub = [(-2.0, 2.0), (-INF, INF), (point[j], point[j]), (-1.0, INF), (-INF, 1.0)][rng.integers(5)]
        if cost:
            lb, ub = max(lb, -10.0), min(ub, 10.0)
        m.addVar(lb=lb, ub=ub, obj=cost)
    x = m.getVars()
    for _ in range(rows):
        idx = rng.choice(n - 1, size=int(rng.integers(1, 4)), replace=False)  # the last column stays in no row
        coef = rng.uniform(-3, 3, idx.size)
        act = float(coef @ point[idx])
        lo, up = act - float(rng.uniform(0, 2)), act + float(rng.uniform(0, 2))
        lo, up = [(lo, up), (lo, INF), (-INF, up), (act, act)][rng.integers(4)]
        m.addRange(qp.LinExpr(coef.tolist(), [x[j] for j in idx]), lo, up)
    return m


def random_change(m, rng):
    """One change as users make them, each keeping the model feasible where it was: a cost, bounds as a list or a
    single handle, a side of a row, a coefficient, an added or removed row or column, a reset, the method and
    presolve."""
    x, rows = m.getVars(), m.getConstrs()
    v, c = x[rng.integers(len(x))], rows[rng.integers(len(rows))]
    some = [x[j] for j in rng.choice(len(x), size=min(3, len(x)), replace=False)]
    kind = rng.integers(13)
    if kind == 0:
        v.Obj = float(rng.uniform(-3, 3)) if -INF < v.LB and v.UB < INF else 0.0
    elif kind == 1:
        m.setAttr("LB", some, [max(u.LB, min(u.UB, u.X) - float(rng.uniform(0, 1))) for u in some])
    elif kind == 2:
        m.setAttr("UB", some, [min(u.UB, max(u.LB, u.X) + float(rng.uniform(0, 1))) for u in some])
    elif kind == 3:
        v.UB = max(v.LB, min(v.UB, v.X + float(rng.uniform(-1, 1)))) if v.UB < INF else v.UB
    elif kind == 4:
        c.RHS = max(c.LHS, c.Activity + float(rng.uniform(-0.5, 0.5))) if c.RHS < INF else c.RHS
    elif kind == 5:
        m.chgCoeff(c, v, float(rng.uniform(-3, 3)))
    elif kind == 6:
        m.addRange(qp.LinExpr([1.0] * len(some), some), -INF, sum(u.X for u in some) + float(rng.uniform(-0.5, 1)))
    elif kind == 7:
        m.addVar(lb=0.0, ub=3.0, obj=float(rng.uniform(-1, 1)), column=qp.Column([1.0], [c]))
    elif kind == 8:
        c.LHS = min(c.RHS, c.Activity - float(rng.uniform(-0.5, 0.5))) if c.LHS > -INF else c.LHS
    elif kind == 9 and len(rows) > 1:
        m.remove(c)
    elif kind == 10 and len(x) > 2:
        m.remove(v)
    elif kind == 11:
        m.reset()
    else:
        m.Params.Method, m.Params.Presolve = int(rng.choice([-1, 0, 1])), int(rng.choice([-1, 0]))


@pytest.mark.parametrize("seed", range(100))
def test_re_solves_after_random_changes_report_the_fresh_optimum_and_a_basis_of_it(quiet_env, seed):
    rng = np.random.default_rng(seed)
    m = random_lp(quiet_env, rng)
    m.optimize()
    for step in range(15):
        ref = cold(m)
        status, objective = ref.Status, ref.ObjVal if ref.Status == QVX.Status.OPTIMAL else None
        ref.dispose()
        assert m.Status == status, step
        if status != QVX.Status.OPTIMAL:
            break
        assert m.ObjVal == pytest.approx(objective, rel=1e-9, abs=1e-9), step
        assert basis_faults(m) == [], step
        assert restart_from_basis(m)[2] == 0, step
        random_change(m, rng)
        m.optimize()
    m.dispose()


def test_a_given_basis_whose_point_meets_a_large_side_to_the_tolerance_restarts_at_once(quiet_env):
    # The basic solution of this basis, which a chain of re-solves reported, misses the last row's side of -1740 by
    # 1.07e-4: within the tolerance relative to the side, beyond it in absolute terms. Its multipliers are exact.
    m = qp.Model(env=quiet_env)
    x = [m.addVar(lb=lo, ub=up) for lo, up in [(-128.23692839923154, -128.23692839923154), (-1e-05, 0.0),
                                               (-INF, -0.02674501313767959), (-251.652257788243, -251.652257788243),
                                               (-INF, 0.0)]]
    rows = [([0.14216735558177276, 0.36989571676436195, 2726.654857800473, 0.07244562460388793], [0, 1, 2, 3], -INF,
             -145.84883998758306),
            ([0.0003194722442701436, 4.7083227923310836e-05, -0.3564409058830492, 1.894085273550433e-05, 1.0],
             [0, 1, 2, 3, 4], -0.031435122603363654, -0.031435122603363654),
            ([-4.292324913894074, 47316.78522002752, -0.6285896525748965, -1.0], [1, 2, 3, 4], -INF,
             -1740.0460582207995)]
    c = [m.addRange(qp.LinExpr(a, [x[j] for j in idx]), lo, up) for a, idx, lo, up in rows]
    m.setObjective(qp.LinExpr([0.0, 0.0, -1.0, -4.0, -3.0], x) - 3.0, QVX.MINIMIZE)
    m.setAttr("ColBasis", x, [3, 3, 1, 3, 2])
    m.setAttr("RowBasis", c, [3, 1, 1])
    m.optimize()
    assert (m.Status, m.getAttr("SPX/NumIters")) == (QVX.Status.OPTIMAL, 0)
    assert (m.getAttr("ColBasis", x), m.getAttr("RowBasis", c)) == ([3, 3, 1, 3, 2], [3, 1, 1])
    assert basis_faults(m) == []
    assert m.ObjVal == pytest.approx(1003.6491486713219, rel=1e-12)
    assert m.DualObjVal == pytest.approx(m.ObjVal, rel=1e-9)
    m.dispose()


def test_the_basis_of_a_barrier_optimum_with_surplus_basic_columns_gives_a_point_that_meets_its_rows(quiet_env):
    # The crossover leaves three basic columns for two rows. Taking the third, of coefficient 4.787, to its lower bound
    # 353 away sends the second through its coefficient of 5.8e-5 to 3e7 and the first to 1e9: a vertex of the
    # optimum whose activities, summed from its rounded X, miss the sides their codes name by 4.4e-6.
    m = qp.Model(env=quiet_env)
    m.Params.Method = 2
    x = [m.addVar(lb=lo, ub=up) for lo, up in [(-INF, INF), (-319.1074342677274, INF),
                                               (-352.76972452039536, 529.154586780593), (0.017432889205371456, INF)]]
    rows = [([5.7764256221594666e-05, 4.787, 1.0573693997651905], [1, 2, 3], 0.131703810688109, 0.17668996180534705),
            ([-27.187531170832816, 1000.0, -0.033353981454435466], [0, 1, 2], -1.3943936133101986,
             0.31067718215192697)]
    c = [m.addRange(qp.LinExpr(a, [x[j] for j in idx]), lo, up) for a, idx, lo, up in rows]
    m.setObjective(-4.0 * x[3] - 3.0, QVX.MAXIMIZE)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(-3.0697315568214863, rel=1e-12)
    assert basis_faults(m) == []
    point = m.getAttr("X", x)
    for (a, idx, lo, up), code in zip(rows, m.getAttr("RowBasis", c)):
        activity = math.fsum(v * point[j] for v, j in zip(a, idx))
        side = {1: None, 2: lo, 3: up}[code]
        assert side is None or activity == pytest.approx(side, rel=1e-9, abs=1e-9)
    status, objective, iterations = restart_from_basis(m)
    assert (status, iterations) == (QVX.Status.OPTIMAL, 0)
    m.dispose()
