"""LPs at the edge of their tolerances: a row that its columns miss by 1e-10 on the data's own scale and by 1e-5 as a
bound on its column, a point beyond a bound by less than the tolerance on the engine's scaled copy, a feasible set
only 1e-8 wide, sides that cross by less than the tolerance. Each gets the status the model has on its own data to
the tolerance, a verdict with a ray that proves it, under every Method and Presolve, cold and after the changes that
led to it."""
import pytest

import quorvexpy as qp
from quorvexpy import QVX

INF = QVX.INFINITY


def build(env, lb, ub, rows, obj, sense=QVX.MINIMIZE, const=0.0):
    """The model min (or max) obj'x + const over lb <= x <= ub and rows, each (coefficients, lhs, rhs)."""
    m = qp.Model(env=env)
    x = [m.addVar(lb=lo, ub=hi) for lo, hi in zip(lb, ub)]
    c = [m.addRange(qp.LinExpr(list(a.values()), [x[j] for j in a]), lo, hi) for a, lo, hi in rows]
    m.setObjective(qp.LinExpr(obj, x) + const, sense)
    return m, x, c


def beyond_a_bound_beside_an_open_column(env):
    """x2 >= 0 and x2 <= -1e-5 as a row: Clp's scaled copy met it within its tolerance and x0, whose row holds entries
    of 1 and 1e4, then improved without end."""
    return build(env, [-0.039869567734162024, -0.5986349650965871, 0.0], [INF, INF, INF],
                 [({0: 10237.030610840555, 1: -1005.6467855546557, 2: 1.0}, -1615.7923607893615, -1615.7923607893615),
                  ({2: 1.0}, -INF, -1e-05)],
                 [-30.47437103159094, 0.0, -4.0])


def missed_by_its_most_activity(env):
    """0.74 x1 - 906.34 x2 >= 64.7535 takes at most 7.4e-6 less, a ninth of the tolerance on a side of 64.75, beside
    x0 in no row improving without end: it had ended INFEASIBLE under the barrier."""
    return build(env, [-INF, -29.169982780375822, -0.0714451988989083], [INF, -1e-05, 0.9285548011010917],
                 [({1: 0.7399562879644197, 2: -906.3385298441412}, 64.7535365344588, INF)], [-3.0, -1.0, 3.0])


def an_equation_of_a_large_coefficient(env):
    """218188397.7 x0 = 57.02 puts x0 at 2.6e-7, above its upper bound 0 by a quarter of the tolerance; x1 improves
    without end below -0.65."""
    return build(env, [-0.0035462167889842595, -INF], [0.0, -0.6539536951608329],
                 [({0: 218188397.7185304}, 57.02408673822701, 57.02408673822701)], [-4.0, -2.0], QVX.MAXIMIZE, -3.0)


def a_row_of_a_small_coefficient(env):
    """4.19e-5 x1 >= 0 with x1 <= -1e-5: met within 4.2e-10 on the data's scale, missed by 1e-5 as x1's bound; the
    simplex reported an optimum there with a multiplier of 2.6e13, and once that was mended, ended INFEASIBLE."""
    return build(env, [-INF, -784.3615678132913], [0.23286858671733637, -1e-05],
                 [({0: 942.0934831981904, 1: -0.1398487553384291}, -INF, 109.69198899398764),
                  ({1: -0.36035203382091235}, -760.7260079589108, INF),
                  ({1: 4.188817995988877e-05}, 0.0, INF)],
                 [0.0, -0.0007177812160909137])


def feasible_over_a_narrow_range(env):
    """1032 x0 in [-1e-5, 0] leaves x0 a range 1e-8 wide, and -301075 x0 + x1 >= 0 needs it to let x1 meet its row;
    x2 in no row then improves without end. Clp's scaled copy called it infeasible without a proof."""
    return build(env, [-1.0010585789461768, -INF, 0.0], [0.0, 0.0, INF],
                 [({0: 1032.3160023867467}, -1e-05, 0.0), ({0: -301075.0047639982, 1: 1.0}, 0.0, INF),
                  ({0: -4.613, 1: 1000.0}, -3.0, -1.0)],
                 [0.0, -1.0, -2.0])


def rows_of_wide_coefficients(env):
    """Five rows whose coefficients span 2e-3 to 6e5 over x0 in a range 5e-3 wide: the optimum of Clp's scaled copy
    missed a row by 1e-5, and the primal simplex without scaling that went on from it stopped on numerical
    difficulties."""
    return build(env, [0.001230214212105665, 52.83008826572363, -INF],
                 [0.006151071060528324, 52.83008826572363, INF],
                 [({0: -552283.6997403826, 1: -3.8138858770755677, 2: 89.54607147401572}, -INF, -1560.3580440155379),
                  ({0: -1178.4920393811044, 1: 0.02744265064271448, 2: 0.3637273903948334}, -INF,
                   -1.4497976557000238),
                  ({0: -100.18602282719371, 1: -0.0023329559571514387}, -0.3697508074090688, INF),
                  ({0: 15405.336006087413, 2: 4.7546716281532}, -INF, 37.90372659390371),
                  ({0: 357040.27703438373, 1: 0.2517370465410705, 2: 111.54883989798155}, 891.7713365922027,
                   891.7713365922027)],
                 [0.0, 0.0, -1.2544074304603925], const=7.0)


def a_bound_missed_by_a_tenth_more_than_the_tolerance(env):
    """8.176 x3 >= 1e-5 needs x3 >= 1.22e-6, above its upper bound 0: the simplex reported an optimum at that x3."""
    return build(env, [1.0, 0.0, 0.0, -1.0], [1.0, 3.0, 3.0, 0.0], [({3: 8.176}, 1e-05, INF)],
                 [0.0, 0.0, -4.0, 0.0])


def a_ray_through_a_free_column(env, free_row=-155.75839269282875, coefficient=-0.00117738766719197):
    """min 3 x0 (x0 <= 81.5) where 1000 x0 + coefficient x1 = 0.0055 and x1 is free: x1 falling takes x0 down with
    it, and the objective falls by 3.5e-6 per unit of x1. Clp lets a free column's reduced cost grow to 600 times its
    dual tolerance before it enters, and called the model optimal."""
    return build(env, [-INF, -INF], [81.54066951019689, INF],
                 [({0: 26.87154544337264, 1: free_row}, -INF, INF),
                  ({0: 1000.0, 1: coefficient}, 0.005520948399934562, 0.005520948399934562)],
                 [3.0, 0.0])


def a_ray_through_a_free_column_scaled_down(env):
    """As above with a slope of 1.2e-6 and x1's entry in the open row at 1.5e4, which scaling shrinks x1's reduced
    cost by: only the simplex without scaling, at a thousandth of the tolerance, sees it."""
    return a_ray_through_a_free_column(env, -1.5e4, -4e-4)


MODELS = {
    "beyond a bound beside an open column": (beyond_a_bound_beside_an_open_column, QVX.INFEASIBLE),
    "missed by its most activity": (missed_by_its_most_activity, QVX.UNBOUNDED),
    "an equation of a large coefficient": (an_equation_of_a_large_coefficient, QVX.UNBOUNDED),
    "a row of a small coefficient": (a_row_of_a_small_coefficient, QVX.OPTIMAL),
    "feasible over a narrow range": (feasible_over_a_narrow_range, QVX.UNBOUNDED),
    "rows of wide coefficients": (rows_of_wide_coefficients, QVX.INFEASIBLE),
    "a bound missed by a tenth more than the tolerance": (a_bound_missed_by_a_tenth_more_than_the_tolerance,
                                                          QVX.INFEASIBLE),
    "a ray through a free column": (a_ray_through_a_free_column, QVX.UNBOUNDED),
    "a ray through a free column scaled down": (a_ray_through_a_free_column_scaled_down, QVX.UNBOUNDED),
}


def assert_verdict(m, status):
    m.optimize()
    assert m.Status == status
    if status == QVX.OPTIMAL:
        assert (m.SolCount, m.HasDualRay, m.HasPrimalRay) == (1, 0, 0)
        return
    assert m.SolCount == 0
    assert (m.HasDualRay, m.HasPrimalRay) == ((1, 0) if status == QVX.INFEASIBLE else (0, 1))


@pytest.mark.parametrize("presolve", [-1, 0])
@pytest.mark.parametrize("method", [-1, 0, 1, 2])
@pytest.mark.parametrize("build_model, status", MODELS.values(), ids=list(MODELS))
def test_a_model_at_the_edge_of_its_tolerances_gets_its_status(quiet_env, build_model, status, method, presolve):
    m, _, _ = build_model(quiet_env)
    m.setParam("Method", method)
    m.setParam("Presolve", presolve)
    assert_verdict(m, status)


@pytest.mark.parametrize("method", [-1, 0, 1])
@pytest.mark.parametrize("build_model, status", MODELS.values(), ids=list(MODELS))
def test_a_re_solve_from_the_basis_of_open_rows_gets_the_status_of_a_cold_solve(quiet_env, build_model, status,
                                                                                 method):
    """First solved with its rows open and no objective, then as it is, from that solve's basis."""
    m, x, c = build_model(quiet_env)
    m.setParam("Method", method)
    lhs, rhs, objective, sense = m.getAttr("LHS", c), m.getAttr("RHS", c), m.getObjective(), m.ModelSense
    m.setAttr("LHS", c, [-INF] * len(c))
    m.setAttr("RHS", c, [INF] * len(c))
    m.setObjective(qp.LinExpr())
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    m.setAttr("LHS", c, lhs)
    m.setAttr("RHS", c, rhs)
    m.setObjective(objective, sense)
    assert_verdict(m, status)


def sides_moved_onto_the_wide_rows(m, x, c):
    """A first solve with the last row open above, then the first row's side moved by 1.6e-5 and the last made an
    equation."""
    c[0].RHS, c[4].RHS = -1560.342440591132, INF
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    m.setAttr("RHS", [c[0], c[4]], [-1560.3580440155379, 891.7713365922027])


def changes_onto_the_missed_bound(m, x, c):
    """Re-solves after changes to the row's side, the objective, the basis and the method: the last optimum stood at
    x3 = 0 with the row's side at 0."""
    lhs = c[0].LHS
    c[0].LHS = -2.287902652263586
    m.setObjective(3.284 * x[1], QVX.MAXIMIZE)
    m.optimize()
    m.setParam("Method", 0)
    m.optimize()
    c[0].LHS = -2.287925531290109
    m.optimize()
    m.setAttr("ColBasis", x, [3, 3, 3, 3])
    m.setAttr("RowBasis", c, [1])
    m.optimize()
    m.setObjective(qp.LinExpr() - 3.0, QVX.MAXIMIZE)
    m.optimize()
    m.setAttr("LHS", c, [0.0])
    m.optimize()
    m.setObjective(-4.0 * x[2])
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    c[0].LHS = lhs


HISTORIES = {
    "rows of wide coefficients": (rows_of_wide_coefficients, sides_moved_onto_the_wide_rows),
    "a bound missed by a tenth more than the tolerance": (a_bound_missed_by_a_tenth_more_than_the_tolerance,
                                                          changes_onto_the_missed_bound),
}


@pytest.mark.parametrize("build_model, history", HISTORIES.values(), ids=list(HISTORIES))
def test_a_re_solve_after_changes_gets_the_status_of_a_cold_solve(quiet_env, build_model, history):
    m, x, c = build_model(quiet_env)
    history(m, x, c)
    assert_verdict(m, QVX.INFEASIBLE)
