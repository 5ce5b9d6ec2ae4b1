"""A MIP whose relaxation is unbounded ends UNBOUNDED when it has a point (which is then reported, and meets the
rows), INFEASIBLE or INF_OR_UBD when it has none, on every Method, cold and on a re-solve; never OPTIMAL at a bound
an engine made up for a free integer column."""
import pytest

from quorvexpy import QVX, LinExpr

INF = QVX.INFINITY
OPTIMAL, INFEASIBLE, UNBOUNDED, INF_OR_UBD = (QVX.Status.OPTIMAL, QVX.Status.INFEASIBLE, QVX.Status.UNBOUNDED,
                                          QVX.Status.INF_OR_UBD)
# Each Method; the automatic one on one thread is HiGHS's search alone, on more the race of HiGHS and Cbc.
ROUTES = [{"Method": method} for method in (-1, 0, 1, 2)] + [{"Method": -1, "NumThreads": 1}]


def held_by_rows(m):
    """Maximise 2 x1 - 4 x2 - 2 x3 with x3 a free integer column held only by x0 + x1 + x3 >= 1.46: x0 and x1 grow
    along the first row while x3 falls."""
    x = [m.addVar(lb=lo, vtype=t) for lo, t in zip([-1.0, -5.0, -2.0, -INF], "IICI")]
    m.addRange(LinExpr([-1.0, 7.332, 1.0], x[:3]), -15.309758503000225, -14.664)
    m.addRange(LinExpr([1.0, 1.0, 1.0], [x[0], x[1], x[3]]), 1.4648453260205936, INF)
    m.addRange(LinExpr([-1.0, -1.0], x[:2]), -INF, 2.0)
    m.setObjective(LinExpr([0.0, 2.0, -4.0, -2.0], x) - 10.0, -1)


def both_free_minimised(m):
    """Minimise x + y over free integers with x - y >= 0.5: both fall together."""
    x, y = m.addVar(lb=-INF, vtype="I"), m.addVar(lb=-INF, vtype="I")
    m.addConstr(x - y >= 0.5)
    m.addConstr(x + 3 * y <= 7.5)
    m.setObjective(x + y, 1)


def free_integer_maximised(m):
    """Maximise 3 x - y over a free integer x and a binary y with x - 5 y >= -2.5."""
    x, y = m.addVar(lb=-INF, vtype="I"), m.addVar(vtype="B")
    m.addConstr(x - 5 * y >= -2.5)
    m.setObjective(3 * x - y, -1)


def continuous_ray(m):
    """Maximise a continuous column that only an integer one holds from below."""
    x, y = m.addVar(lb=-INF, ub=4, vtype="I"), m.addVar(lb=-INF)
    m.addConstr(y - 2 * x >= 0.5)
    m.setObjective(y - x, -1)


def column_without_entries(m):
    """Minimise 0.674 z - 3.7 x0 - 3 x1 + 4 y with z <= -1 in no row: the relaxation falls along z alone."""
    x0, x1 = m.addVar(ub=5, vtype="I"), m.addVar(lb=-2, ub=0, vtype="I")
    z, y = m.addVar(lb=-INF, ub=-1), m.addVar(lb=-INF, ub=0)
    m.addConstr(x0 + 0.28 * x1 + y == 1.925600086645411)
    m.setObjective(0.674 * z - 3.696 * x0 - 3 * x1 + 4 * y - 8, 1)


def free_columns_past_dual_bounds(m):
    """Maximise 5 x1 + x3 with x1 a free integer and x3 free: along x1 = -6 x3, x2 = -25 x3 every row holds. Clp's
    dual simplex holds free columns between bounds of its own and ends "optimal" at 7.6e19 against them."""
    x = [m.addVar(lb=lo, vtype=t) for lo, t in zip([2.0, -INF, -1.435187471975826, -INF], "CIIC")]
    m.addRange(LinExpr([-1.0, 1.0, -4.0], [x[0], x[2], x[3]]), -2.0, 2.0)
    m.addRange(LinExpr([1.0, -6.0, 2.0], x[1:]), -INF, -4.355147588034786)
    m.addRange(LinExpr([6.334, 1.0], x[1:3]), -5.334, INF)
    m.setObjective(LinExpr([5.0, 1.0], [x[1], x[3]]), -1)


def dual_simplex_without_ray(m):
    """Minimise -3 x0 - 3 x1 with x1 <= 1 a free integer and 9 x0 + x1 >= -1.29: x0 grows without end. Clp's dual
    simplex calls the relaxation infeasible, with a ray that proves nothing."""
    x = [m.addVar(lb=-3.0, vtype="I"), m.addVar(lb=-INF, vtype="I")]
    m.addConstr(2.0 * x[1] <= 3.0201203503498824)
    m.addConstr(9.0 * x[0] + x[1] >= -1.285208778980722)
    m.setObjective(-3.0 * x[0] - 3.0 * x[1], 1)


def parity(m):
    """2 x - 2 y = 1 has no integer point, though its relaxation is unbounded in the objective."""
    x, y = m.addVar(lb=-INF, vtype="I"), m.addVar(lb=-INF, vtype="I")
    m.addConstr(2 * x - 2 * y == 1)
    m.setObjective(x + y, -1)


def odd_multiple(m):
    """3 x = 1.5 has no integer point; minimising x + y with y free is unbounded in the relaxation."""
    x, y = m.addVar(lb=-INF, vtype="I"), m.addVar(lb=-INF, vtype="I")
    m.addConstr(3 * x == 1.5)
    m.addConstr(x + y <= 8)
    m.setObjective(x + y, 1)


def continuous_pair_along_a_row(m):
    """Minimise 4 y - 2 z + 5 with y <= -1 and 0 <= 1.346 y - z <= 1.276: y and z fall together along the second row,
    and the first, x + y - 3 z >= 0 over an integer x in [-1, 0], only grows. HiGHS's own search reports an optimum
    at -1.308 + 5."""
    x = m.addVar(lb=-1, ub=0, vtype="I")
    y, z = m.addVar(lb=-INF, ub=-1), m.addVar(lb=-INF)
    m.addConstr(x + y - 3 * z >= 0)
    m.addRange(1.346 * y - z, 0.0, 1.2761861296673487)
    m.setObjective(4 * y - 2 * z + 5, 1)


def large_coefficient_near_a_whole_value(m):
    """Minimise -x0 - 4 x1 over an integer x0 >= 0 and a free integer x1 with -8111000 x0 + 4 x1 in [-8.89, -7.62]:
    (0, -2) is a point, and so is (k, -2 + 2027750 k) for every k. Cbc's search for a first point took its LP's
    x0 = 9.4e-7 for whole, and the row that rounding it breaks for proof that the model has no point."""
    x = [m.addVar(vtype="I"), m.addVar(lb=-INF, vtype="I")]
    m.addRange(LinExpr([-8111000.0, 4.0], x), -8.888469511922349, -7.616298937554554)
    m.setObjective(LinExpr([-1.0, -4.0], x) - 3.0, 1)


def scaled_optimum_off_its_row(m):
    """Maximise x3 - 5 x2 over free columns and an integer x1 >= -2 with x0 - x1 - 3.846 x2 + 1000 x3 >= 6.692: x3
    grows without end. Clp's scaled simplex ended the relaxation "optimal" at a point 1 off that row, and Cbc's search
    then called the model infeasible."""
    x = [m.addVar(lb=-INF), m.addVar(lb=-2.0, vtype="I"), m.addVar(lb=-INF), m.addVar(lb=-INF)]
    m.addRange(LinExpr([1.0, -1.0, -3.846, 1000.0], x), 6.692, INF)
    m.setObjective(LinExpr([0.0, 0.0, -5.0, 1.0], x) - 2.0, -1)


def free_pair_balanced_by_a_small_coefficient(m):
    """Minimise 4 y - z with y - z - 5e-5 w = 0.005 x over free y, z, w and an integer x in [1, 2]: y and z fall
    together. Clp's dual simplex ended the relaxation "optimal" with y and z nonbasic far from 0, statuses that are no
    basis, from which the primal simplex found no ray either, and Cbc's search then called the model infeasible."""
    x = m.addVar(lb=1, ub=2, vtype="I")
    w, y, z = (m.addVar(lb=-INF) for _ in range(3))
    m.addConstr(y - z - 5e-5 * w - 0.005 * x == 0)
    m.setObjective(4 * y - z, 1)


MODELS = [
    (held_by_rows, {UNBOUNDED}),
    (both_free_minimised, {UNBOUNDED}),
    (free_integer_maximised, {UNBOUNDED}),
    (continuous_ray, {UNBOUNDED}),
    (column_without_entries, {UNBOUNDED}),
    (continuous_pair_along_a_row, {UNBOUNDED}),
    (free_columns_past_dual_bounds, {UNBOUNDED}),
    (dual_simplex_without_ray, {UNBOUNDED}),
    (large_coefficient_near_a_whole_value, {UNBOUNDED}),
    (scaled_optimum_off_its_row, {UNBOUNDED}),
    (free_pair_balanced_by_a_small_coefficient, {UNBOUNDED}),
    (parity, {INFEASIBLE, INF_OR_UBD}),
    (odd_multiple, {INFEASIBLE, INF_OR_UBD}),
]


def configure(m, params):
    for name, value in {"OutputFlag": 0, **params}.items():
        m.setParam(name, value)


def check_answer(m, expected):
    assert m.Status in expected
    if m.Status == UNBOUNDED:
        assert m.SolCount >= 1
    if m.SolCount:
        # The point proves the model feasible: it meets the rows and stays clear of any made-up bound.
        assert max(abs(v.X) for v in m.getVars()) < 1e6
        for c in m.getConstrs():
            assert c.LHS - 1e-6 <= m.getRow(c).getValue() <= c.RHS + 1e-6


@pytest.mark.parametrize("params", ROUTES, ids=lambda p: "-".join(f"{k}{v}" for k, v in p.items()))
@pytest.mark.parametrize("build, expected", MODELS, ids=[b.__name__ for b, _ in MODELS])
def test_unbounded_mip_cold(m, build, expected, params):
    configure(m, params)
    build(m)
    m.optimize()
    check_answer(m, expected)


@pytest.mark.parametrize("params", ROUTES, ids=lambda p: "-".join(f"{k}{v}" for k, v in p.items()))
@pytest.mark.parametrize("build, expected", MODELS, ids=[b.__name__ for b, _ in MODELS])
def test_unbounded_mip_after_bounded_solve(m, build, expected, params):
    """Every column first gets finite bounds, which make the model bounded; once they are taken away the re-solve,
    with the last incumbent at hand, answers as a cold solve does."""
    configure(m, params)
    build(m)
    cols = m.getVars()
    lb, ub = m.getAttr("LB", cols), m.getAttr("UB", cols)
    m.setAttr("LB", cols, [max(v, -50.0) for v in lb])
    m.setAttr("UB", cols, [min(v, 50.0) for v in ub])
    m.optimize()
    assert m.Status == (OPTIMAL if UNBOUNDED in expected else INFEASIBLE)
    m.setAttr("LB", cols, lb)
    m.setAttr("UB", cols, ub)
    m.optimize()
    check_answer(m, expected)
