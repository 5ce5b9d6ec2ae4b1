"""Models met, or missed, by about the primal tolerance, where the simplex's scaled model and the data disagree on
whether a point meets them: each ends with the status the data give it, under every method, never with an error."""
import pytest

import quorvexpy as qp
from quorvexpy import QVX

from basis_checks import basis_faults, restart_from_basis

INF = QVX.INFINITY
TOL = 1e-6


def two_sides_2e6_apart(env):
    """max 5 x, x in [-1, 0], -x = 0, -5 x >= 1e-5: the second row needs x <= -2e-6, twice the tolerance off the
    first; the simplex reported x = -2e-6 optimal."""
    m = qp.Model(env=env)
    x = m.addVar(lb=-1.0, ub=0.0)
    m.addRange(-x, 0.0, 0.0)
    m.addRange(-5 * x, 1e-5, INF)
    m.setObjective(5 * x, QVX.MAXIMIZE)
    return m


def short_by_a_row_beside_an_open_column(env):
    """max 2 x0 (x0 >= 32.1 in no row) over a row that its columns' bounds leave 0.024 short of its side, a miss that
    3.7e-7 of each side's size makes up (x2's entry is 5e4): the dual simplex called it unbounded before any point,
    and the simplex then proved it infeasible on the exact sides."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=32.12399283300487)
    x1 = m.addVar(lb=-431.47763071781856, ub=-107.87048637353143)
    x2 = m.addVar(lb=-0.1418847800695665)
    m.addRange(-22.471477180920775 * x1 + 50857.424591182695 * x2, -INF, -4791.909569836215)
    m.setObjective(2 * x0, QVX.MAXIMIZE)
    return m


def met_past_a_bound(env, free_row=False):
    """min -x0 - 1 where -7353.7 x1 <= -1e-5 with x1 <= 0 is met only 1.4e-9 beyond the bound: the barrier ended
    without an answer, the simplex puts x1 there. With a free row beside it, the barrier's check of feasibility
    without scaling called it infeasible: its proof holds only for a miss below the tolerance."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=0.00639400370175219)
    x1 = m.addVar(lb=-0.004796677086498694, ub=0.0)
    if free_row:
        m.addRange(-2.8010331870413996 * x0 - 4.26 * x1, -INF, INF)
    m.addRange(-30.12664753355885 * x0 - 54.48256910908835 * x1, -0.6382246454929335, -0.511279635633749)
    m.addRange(-7353.703009915042 * x1, -INF, -1e-05)
    m.setObjective(-x0 - 1.0)
    return m


def singleton_row_past_a_bound(env):
    """x <= 0, free below, with -3742.3 x >= 1e-5 alone in its row and no cost: presolve makes the row a bound
    2.7e-9 below 0, and x was reported at 0, the row's activity 1e-5 short of its side."""
    m = qp.Model(env=env)
    x = m.addVar(lb=-INF, ub=0.0)
    m.addRange(-3742.3449068098303 * x, 1e-5, INF)
    m.setObjective(0 * x)
    return m


def presolved_empty_but_short(env):
    """max -x0 + 0.005 x2 with x1 fixed at 423.158: its row's upper side needs x2 <= -5e-5, the last row x2 >= 0.
    Presolve removes every row, and the warm primal pass after postsolve stopped on numerical difficulties; a miss of
    4.7e-7 of each side's size meets both."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=-0.001235524556005308)
    x1 = m.addVar(lb=423.1582694855127, ub=423.1582694855127)
    x2 = m.addVar(lb=-72.20502314752223, ub=0.0)
    m.addRange(0.026346507120639896 * x1 + 2.238857591555724 * x2, -10.148630872734113, 11.148630872734113)
    m.addRange(8047.162809349374 * x0 + 0.0809034798652153 * x2, 0.0, INF)
    m.addRange(-0.01046696736463358 * x2, -1e-5, 0.0)
    m.setObjective(-x0 + 0.0049581038048913785 * x2, QVX.MAXIMIZE)
    return m


def equation_between_two_sides(env):
    """min -4 x0 + 3 where a singleton row caps x0 at -0.0022827 and another x1 at -1.4967671: at both caps the
    equation between them is missed by 1.35e-6, and the optimum holds the equation and x1's cap, x0 2.3e-8 below its
    own. Both caps were reported, the equation's miss within 1e-6 times 1 + |side| but beyond it on a side below 1."""
    m = qp.Model(env=env)
    x0, x1 = m.addVar(lb=-0.005706748623909538), m.addVar(lb=-1.9956894643653167)
    m.addRange(6.896840637780979 * x1, -INF, -10.322964148669552)
    m.addRange(59.25506214569803 * x0 - 0.6575707666664593 * x1, 0.848968790589303, 0.848968790589303)
    m.addRange(-4337.8476406700365 * x0, 9.90190340162497, 15.091346695688493)
    m.setObjective(-4 * x0 + 3.0)
    return m


def sides_crossed_by_a_hair(env, rhs=-1e-5, beside=False):
    """max 0 x, x in [-0.00157, 0], -617917.77 x <= rhs: at rhs = -1e-5 the row needs x >= 1.6e-11, past the bound
    by far less than the tolerance; solved again after the side changed from 0, it ended INFEASIBLE. beside adds a
    column in no row, z >= 0.0596, and max 0.25 y, y in [-15.7, 0], whose multiplier presses y on its bound."""
    m = qp.Model(env=env)
    z = m.addVar(lb=0.05956178015605832) if beside else None
    x = m.addVar(lb=-0.0015740054763172888, ub=0.0)
    m.addRange(-617917.7659733824 * x, -INF, rhs)
    objective = 0 * x
    if beside:
        objective += 0 * z + 0.2548348931949651 * m.addVar(lb=-15.69643760259998, ub=0.0)
    m.setObjective(objective, QVX.MAXIMIZE)
    return m


def small_row_off_its_bounds(env):
    """min 1 with x in [1e-5, 2e-5] and 0.000447 x = 0: the row's activity at x = 1e-5 is 4.5e-9, and the model
    ended INFEASIBLE."""
    m = qp.Model(env=env)
    x = m.addVar(lb=1e-5, ub=2e-5)
    m.addRange(0.00044722544277055713 * x, 0.0, 0.0)
    m.setObjective(0 * x + 1.0)
    return m


def vertex_past_crossed_sides(env):
    """min 2 x5 - 8 over five rows that no point meets exactly but one meets within 2.5e-7 of each side's size: the
    simplex ended at a vertex whose multipliers fit no optimum, reported SUB_OPTIMAL with no limit set."""
    m = qp.Model(env=env)
    lb, ub = [-INF, -2.0, 0.0, -2.0, -INF, -1.0], [-1e-5, 0.0, 3.0, 0.0, -1e-5, INF]
    x = [m.addVar(lb=lo, ub=hi) for lo, hi in zip(lb, ub)]
    m.addRange(x[4], -INF, -3.0)
    m.addRange(x[2] - x[3] + 5.946 * x[4] + 9.0 * x[5], -14.838, -14.838)
    m.addRange(4.738 * x[0] - x[2] - 6.475 * x[5], -3.0, -3.0)
    m.addRange(x[1] + x[3] + x[5], -2.0, INF)
    m.addRange(8.0 * x[1] + x[5], -INF, -16.0)
    m.setObjective(2.0 * x[5] - 8.0)
    return m


def row_past_a_bound_its_cost_presses(env):
    """max 3 - 3 x with x >= 0 and 9000 x <= -1e-5: x = -1.1e-9 meets both to the tolerance; the model at that
    tolerance answered, and the passes that settle its multipliers then moved x back to 0, 1e-5 off the row."""
    m = qp.Model(env=env)
    x = m.addVar(lb=0.0)
    m.addRange(-2.0 * x, -2.413874055099494, INF)
    m.addRange(9000.0 * x, -INF, -1e-5)
    m.setObjective(-3.0 * x + 3.0, QVX.MAXIMIZE)
    return m


def fixed_column_pressed_by_its_cost(env):
    """max -11.24 x2 with x0 and x2 fixed, over a row its columns' bounds miss by 1.1e-5: the point that meets every
    side to the tolerance had x2 7.4e-7 off its value, where its multiplier of 11.24 pressed it."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=-226.57947190439856, ub=-226.57947190439856)
    x1 = m.addVar(lb=0.03891476050044293)
    x2 = m.addVar(lb=-0.4291712232119473, ub=-0.4291712232119473)
    m.addRange(-0.07204180621267965 * x0 + 922.9047974293567 * x1 + 10.460457625713376 * x2, 38.361326618325535,
               47.74800868393534)
    m.setObjective(-11.244929154107492 * x2, QVX.MAXIMIZE)
    return m


def priced_off_by_its_multipliers(env):
    """min 3 x1 - 2 with x0 >= 0, x1 <= 0 and 9 x0 - 4.371 x1 <= -1e-5: a point misses the sides by 7e-7 of their
    size, but any such point sits that far from a side that a multiplier of 6.2 presses on, which prices the miss at
    5.8e-6 of an objective near 1: there is no optimum to the tolerances, and the exact proof stands."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=0.0)
    x1 = m.addVar(lb=-1.0, ub=0.0)
    m.addRange(9.0 * x0 - 4.371 * x1, -INF, -1e-5)
    m.setObjective(3.0 * x1 - 2.0)
    return m


def pressed_past_a_bound(env, with_cost=True):
    """max 3 - 3 x1 with x0 in [-0.0477, 0], x1 <= 0 and -54130.8 x0 - x1 <= -1e-5: met only with x0 past its bound
    by 1.8e-10 or more, where the multiplier of 1.6e5 that x1's cost puts on that bound prices the miss at 3e-5 of
    an objective near 1. Without x1 (with_cost False) no multiplier presses, and the point answers."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=-0.04765652608637581, ub=0.0)
    c = m.addRange(-54130.846335502596 * x0, -INF, -1e-5)
    m.setObjective(0 * x0 + 3.0, QVX.MAXIMIZE)
    if with_cost:
        m.addVar(lb=-INF, ub=0.0, obj=-3.0, column=qp.Column([-1.0], [c]))
    return m


def multipliers_at_their_sides(m, apart=()):
    """Each multiplier beyond rounding has its product with its entry's distance from the side it presses on stay at
    rounding; the rows apart (indices) are left out."""
    slack = 1e-9 * (1 + abs(m.ObjVal))
    entries = [(v.RC, v.X, v.LB, v.UB) for v in m.getVars()]
    entries += [(c.DualSoln, c.Activity, c.LHS, c.RHS) for c in m.getConstrs() if c.index not in apart]
    for k, (mult, value, lo, hi) in enumerate(entries):
        if abs(mult) > 1e-9:
            assert abs(mult * (value - (lo if mult * m.ModelSense > 0 else hi))) <= slack, (k, value, mult)


def rows_met(m):
    """The tolerance holds a side of size below 1 as it is, a larger one relative to its size."""
    for c in m.getConstrs():
        act, lo, hi = c.Activity, c.LHS, c.RHS
        assert lo - TOL * max(1, abs(lo)) <= act <= hi + TOL * max(1, abs(hi)), (c.index, act, lo, hi)
    for v in m.getVars():
        assert v.LB - TOL * max(1, abs(v.LB)) <= v.X <= v.UB + TOL * max(1, abs(v.UB)), (v.index, v.X)


def fixed_column_priced_past_the_terms(env):
    """x1 is fixed at 0.1046 and 17150.69 x1 - 9006.69 x0 <= 1794.297 misses it by 1e-6 of the side, with x0 held at
    0 by 6.79 x0 = 0. Any point meets them only where their multipliers price the misses at 3.8e-6 of an objective
    of 4: within 1e-6 of 1 plus its terms, as the check had held it, but not of its terms."""
    m = qp.Model(env=env)
    x = [m.addVar(lb=-0.19922016753331093, ub=0.0, obj=-8.061432835264865),
         m.addVar(lb=0.1046205696105226, ub=0.1046205696105226, obj=-38.23339917657727)]
    m.addRange(qp.LinExpr([-9006.694211172144, 17150.691650320994], x), -INF, 1794.2971865197196)
    m.addRange(6.792305667385147 * x[0], 0.0, 0.0)
    m.addRange(-19.423506654823015 * x[0], -0.7112024642637504, 0.0)
    return m


CASES = {"two sides 2e-6 apart": (two_sides_2e6_apart, QVX.INFEASIBLE, None),
         "short by a row beside an open column": (short_by_a_row_beside_an_open_column, QVX.UNBOUNDED, None),
         "met past a bound": (met_past_a_bound, QVX.OPTIMAL, -1.0211847193),
         "met past a bound beside a free row": (lambda env: met_past_a_bound(env, free_row=True), QVX.OPTIMAL,
                                                -1.0211847193),
         "singleton row past a bound": (singleton_row_past_a_bound, QVX.OPTIMAL, 0.0),
         "presolved empty but short": (presolved_empty_but_short, QVX.OPTIMAL, (0.0, 1e-6)),
         "sides crossed by a hair": (sides_crossed_by_a_hair, QVX.OPTIMAL, 0.0),
         # x >= 1.6e-8 and x >= 1.13e-6: the least widening's LP, on Clp's scaled model, took x = t = 0 for the first
         "sides crossed by 1.6e-8": (lambda env: sides_crossed_by_a_hair(env, rhs=-0.01), QVX.OPTIMAL, 0.0),
         "sides crossed past the tolerance": (lambda env: sides_crossed_by_a_hair(env, rhs=-0.7), QVX.INFEASIBLE,
                                              None),
         "small row off its bounds": (small_row_off_its_bounds, QVX.OPTIMAL, 1.0),
         "priced off by its multipliers": (priced_off_by_its_multipliers, QVX.INFEASIBLE, None),
         "fixed column priced past the terms": (fixed_column_priced_past_the_terms, QVX.INFEASIBLE, None),
         "pressed past a bound": (pressed_past_a_bound, QVX.INFEASIBLE, None),
         "past a bound without a cost": (lambda env: pressed_past_a_bound(env, with_cost=False), QVX.OPTIMAL, 3.0),
         "row past a bound its cost presses": (row_past_a_bound_its_cost_presses, QVX.OPTIMAL, 3.0),
         "fixed column pressed by its cost": (fixed_column_pressed_by_its_cost, QVX.OPTIMAL,
                                             -11.244929154107492 * -0.4291712232119473),
         # Each side may move by the tolerance, and the optimum with it.
         "vertex past crossed sides": (vertex_past_crossed_sides, QVX.OPTIMAL, (-8.0, 1e-4)),
         "equation between two sides": (equation_between_two_sides, QVX.OPTIMAL, 3.0091307977982553)}


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
@pytest.mark.parametrize("build, status, objective", CASES.values(), ids=list(CASES))
def test_a_model_at_the_tolerance_ends_with_its_own_status(quiet_env, build, status, objective, method):
    m = build(quiet_env)
    m.setParam("Method", method)
    m.optimize()
    assert m.Status == status
    if status == QVX.OPTIMAL:
        value, within = objective if isinstance(objective, tuple) else (objective, 1e-8)
        assert m.ObjVal == pytest.approx(value, abs=within)
        assert m.DualObjVal == pytest.approx(m.ObjVal, abs=1e-6)
        rows_met(m)
        multipliers_at_their_sides(m)


def test_a_model_met_only_within_the_tolerance_ends_alike_cold_and_solved_again(quiet_env):
    m = sides_crossed_by_a_hair(quiet_env, rhs=0.0)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    m.setAttr("RHS", m.getConstrs(), [-1e-5])
    m.optimize()
    cold = sides_crossed_by_a_hair(quiet_env)
    cold.optimize()
    assert (m.Status, cold.Status) == (QVX.OPTIMAL, QVX.OPTIMAL)
    assert m.ObjVal == pytest.approx(cold.ObjVal, abs=1e-8)
    rows_met(m)


def test_an_answer_its_multipliers_price_off_ends_alike_cold_and_solved_again(quiet_env):
    """The column whose cost presses the bound, added to a model answered at the tolerance and solved again from its
    basis: Clp's optimum 1.9e-10 past the bound under the multiplier of 1.6e5 had been reported optimal, where a fresh
    model's proof of infeasibility stands. The proof's ray, of an entry of 1.8e-5, is handed over too."""
    m = pressed_past_a_bound(quiet_env, with_cost=False)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    m.addVar(lb=-INF, ub=0.0, obj=-3.0, column=qp.Column([-1.0], m.getConstrs()))
    m.optimize()
    cold = pressed_past_a_bound(quiet_env)
    cold.optimize()
    assert (m.Status, cold.Status) == (QVX.INFEASIBLE, QVX.INFEASIBLE)
    assert (m.getAttr("HasDualRay"), cold.getAttr("HasDualRay")) == (1, 1)


def test_a_barrier_without_an_answer_hands_on_a_basis_that_holds(quiet_env):
    m = met_past_a_bound(quiet_env)
    m.setParam("Method", 2)
    m.optimize()
    col, row = m.getAttr("ColBasis", m.getVars()), m.getAttr("RowBasis", m.getConstrs())
    fresh = met_past_a_bound(quiet_env)
    fresh.setParam("Method", 2)
    fresh.setAttr("ColBasis", fresh.getVars(), col)
    fresh.setAttr("RowBasis", fresh.getConstrs(), row)
    fresh.optimize()
    assert fresh.Status == QVX.OPTIMAL
    assert fresh.getAttr("SPX/NumIters") == 0
    assert fresh.ObjVal == pytest.approx(m.ObjVal, abs=1e-9)


def resolved_after_its_side_moved(env):
    m = sides_crossed_by_a_hair(env, rhs=0.0, beside=True)
    m.optimize()
    m.setAttr("RHS", m.getConstrs(), [-1e-5])
    return m


def started_at_its_bound(env):
    """The basis that puts every column at a bound and leaves the row basic, which misses the row by 1e-5."""
    m = sides_crossed_by_a_hair(env, beside=True)
    m.setAttr("ColBasis", m.getVars(), [3, 2, 2])
    m.setAttr("RowBasis", m.getConstrs(), [1])
    return m


@pytest.mark.parametrize("build", [resolved_after_its_side_moved, started_at_its_bound])
def test_an_optimum_met_only_within_the_tolerance_hands_back_a_basis_of_its_point(quiet_env, build):
    """The optimum of the sides widened by 1e-9 has x at its widened bound and the row basic: on the model's own
    sides that basis misses the row by 1e-5, and a fresh model handed it took pivots again."""
    m = build(quiet_env)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    assert m.ObjVal == pytest.approx(0.0, abs=1e-8)
    rows_met(m)
    multipliers_at_their_sides(m)
    assert basis_faults(m) == []
    status, objective, iterations = restart_from_basis(m)
    assert (status, iterations) == (QVX.OPTIMAL, 0)
    assert objective == pytest.approx(m.ObjVal, abs=1e-9)


def a_hair_off_a_bound_under_a_large_coefficient(env):
    """min -5 x0 with x0 = -4 and -230433.3 x1 = -1e-5, x1 >= 0: met exactly at x1 = 4.3e-11, which presolve left
    coded at its bound, the row basic: that basis's own point, x1 at 0, misses the row by 1e-5."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=-INF)
    x1 = m.addVar()
    m.addRange(-230433.3111256668 * x1, -1e-5, -1e-5)
    m.addRange(1.0 * x0, -4.0, -4.0)
    m.setObjective(-5 * x0)
    return m


def test_a_point_a_hair_off_the_side_its_code_names_hands_back_a_basis_of_that_point(quiet_env):
    m = a_hair_off_a_bound_under_a_large_coefficient(quiet_env)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    assert m.ObjVal == pytest.approx(20.0, abs=1e-9)
    rows_met(m)
    assert basis_faults(m) == []
    status, objective, iterations = restart_from_basis(m)
    assert (status, iterations) == (QVX.OPTIMAL, 0)
    assert objective == pytest.approx(m.ObjVal, abs=1e-9)


def pressed_beside_a_column_in_no_row(env):
    """max -x0 + 4 x2 + 5 over 75.62 x0 <= -1e-5 and 0.00374 x0 - 0.2735 x2 >= -0.0161573, x2 at its lower bound
    0.0590802: met only 5e-10 past the second row's side, so the answer holds the sides its multipliers press on
    and takes the least widening's point, which left z, in no row and without cost, at 0 coded at its bound -0.0055."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=-12.956503423113586)
    m.addVar(lb=-0.005488867152380762)
    x2 = m.addVar(lb=0.059080169944248286, ub=0.11816033988849657)
    m.addRange(0.0037411264600291853 * x0 - 0.2734810333789384 * x2, -0.01615730592855632, 0.4398725360924778)
    m.addRange(75.62242951249134 * x0, -59.04773789106467, -1e-05)
    m.setObjective(-x0 + 4 * x2 + 5, QVX.MAXIMIZE)
    return m


def test_a_column_the_answer_at_the_tolerance_leaves_alone_sits_at_the_side_its_code_names(quiet_env):
    m = pressed_beside_a_column_in_no_row(quiet_env)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    assert m.ObjVal == pytest.approx(5.0 + 4 * 0.059080169944248286 + 1e-5 / 75.62242951249134, abs=1e-8)
    rows_met(m)
    assert basis_faults(m) == []
    # The basis's own point misses the row by 1e-5: handed back, its point with the sides moved out by the least
    # widening that basis allows answers, without a pivot, 1.6e-9 from the least widening's point the answer holds.
    status, objective, iterations = restart_from_basis(m)
    assert (status, iterations) == (QVX.OPTIMAL, 0)
    assert objective == pytest.approx(m.ObjVal, abs=1e-8)


def one_row(env, lb, ub, a, lhs, rhs, cost, sense=QVX.MINIMIZE):
    """min (or max) cost x over lb <= x <= ub and lhs <= a x <= rhs."""
    m = qp.Model(env=env)
    x = m.addVar(lb=lb, ub=ub)
    m.addRange(a * x, lhs, rhs)
    m.setObjective(cost * x, sense)
    return m


def held_to_zero_then_past_a_side(env):
    """x0 fixed at 423.158 and -0.0105 x1 in [-1e-5, 0] with x1 <= 0 hold x1 at 0, where 0.0263 x0 + 2.24 x1 is
    1.1e-4 past its side of 11.1486: met at x1 = -5e-5, whose miss of the second row, 5.2e-7, is 5e-5 over its
    coefficient."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=423.1582694855127, ub=423.1582694855127)
    x1 = m.addVar(lb=-72.20502314752223, ub=0.0)
    m.addRange(0.026346507120639896 * x0 + 2.238857591555724 * x1, -10.148630872734113, 11.148630872734113)
    m.addRange(-0.01046696736463358 * x1, -1e-05, 0.0)
    m.setObjective(0.0049581038048913785 * x1, QVX.MAXIMIZE)
    return m


# Models with no exact point whose answer at the tolerance misses a row of small coefficients by 1e-5 over its
# largest coefficient: handed back, that basis's point is the answer again.
ROW_OF_SMALL_COEFFICIENTS = {
    "a row past an upper bound": lambda env: one_row(env, -784.3615678132913, -1e-5, 4.188817995988877e-05, 0.0, INF,
                                                     -0.0007177812160909137),
    "an equation past a lower bound": lambda env: one_row(env, 1e-5, INF, 0.00044722544277055713, 0.0, 0.0, 0.0),
    "a column held to 0, then a row past its side": held_to_zero_then_past_a_side,
}


@pytest.mark.parametrize("build", ROW_OF_SMALL_COEFFICIENTS.values(), ids=ROW_OF_SMALL_COEFFICIENTS)
def test_an_answer_missing_a_row_of_small_coefficients_restarts_from_its_basis_at_0_iterations(quiet_env, build):
    m = build(quiet_env)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    rows_met(m)
    assert basis_faults(m) == []
    status, objective, iterations = restart_from_basis(m)
    assert (status, iterations) == (QVX.OPTIMAL, 0)
    assert objective == pytest.approx(m.ObjVal, abs=1e-9)


def past_a_bound_beside_a_free_column(env):
    """min 1104.4 x0 - 0.000718 x1 - x2 where 4.19e-5 x1 >= 0 and x1 <= -1e-5 cross, with x2 free in a row beside x1:
    the widened optimum's point is answered, and its basis's own point misses x1's bound by 1e-5."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=-0.007243626336056702, ub=0.010865439504085054)
    x1 = m.addVar(lb=-784.3615678132913, ub=-1e-5)
    x2 = m.addVar(lb=-INF)
    m.addRange(-0.1398487553384291 * x1 - x2, 0.0, 109.69198899398764)
    m.addRange(4.188817995988877e-05 * x1, 0.0, INF)
    m.setObjective(1104.419199562833 * x0 - 0.0007177812160909137 * x1 - x2)
    return m


def equation_past_a_row(env):
    """A constant objective over 995197.8 x <= -9079.6944 and -44.7 x = 0.40789, which cross by 1.3e-6 of the
    equation's side: the basis holding the first row at its side misses the equation by 1.3e-6, beyond the
    tolerance, and only its point with both sides moved out by 9.3e-7 meets them."""
    m = qp.Model(env=env)
    x = m.addVar(lb=-INF, ub=0.832299270608289)
    m.addRange(995197.8435910874 * x, -INF, -9079.694398407602)
    m.addRange(-44.707680717428524 * x, 0.40788951972841087, 0.40788951972841087)
    m.setObjective(0 * x - 5.0)
    return m


def pressed_past_a_row(env):
    """min x, x in [-0.19, 0], with 11232.6 x <= -1e-5 and -0.2225 x <= 0, whose multiplier presses: the answer
    holds the pressed row and misses it by 2e-10, and its basis's own point, at x = 0, misses the other by 1e-5."""
    m = qp.Model(env=env)
    x = m.addVar(lb=-0.19133004998152536, ub=0.0)
    m.addRange(11232.602237525276 * x, -INF, -1e-5)
    m.addRange(-0.2224887716769668 * x, -INF, 0.0)
    m.setObjective(x + 0.0)
    return m


def equation_beside_a_pressed_bound(env):
    """max -623.2 x0, x0 in [-0.0261, -0.01305], where -25.03 x2 = 0 holds x2 at 0 and -0.0598 x1 + 2254 x2 >=
    9.283413 then needs x1 <= -155.29170, past its bound of -155.29157: every side but x0's bound, which its reduced
    cost presses, moves out by 8.5e-7 of its size, the equation's too (Clp left an entry coded fixed at its value,
    and took sides nearer than its tolerance for fixed)."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=-0.02610304828228098, ub=-0.01305152414114049)
    x1 = m.addVar(lb=-155.29157350938064)
    x2 = m.addVar(lb=-0.008237105645046516)
    m.addRange(-0.05977993747313425 * x1 + 2254.047426042662 * x2, 9.283413388629292, 14.776383265485814)
    m.addRange(-25.029682578079864 * x2, 0.0, 0.0)
    m.setObjective(-623.22223152163 * x0, QVX.MAXIMIZE)
    return m


def crossing_through_an_equation(env):
    """max -5 x1 - 4 x2 - 3 x3 where 2.375 x0 = 704.55 x2 ties x0, free below, to x2 <= -0.0705, and the row of all
    four then falls 6e-7 of its size short of its side at x3's lower bound: no point meets the sides exactly, but the
    bounds the rows imply show it only with the equation and that row combined."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=-INF, ub=41.83349030746264)
    x1 = m.addVar(lb=-0.02823294307291222)
    x2 = m.addVar(lb=-INF, ub=-0.07051872652609448)
    x3 = m.addVar(lb=-58.79412438910893)
    m.addRange(-0.28724763313822377 * x0 - 212.81116612066262 * x1 + 93.5510019268898 * x2
               - 0.20438387681738188 * x3, -0.588801982759748, INF)
    m.addRange(-1068.0065893421288 * x1, -60.30593847678293, -60.30593847678293)
    m.addRange(2.3753312165538 * x0 - 704.5532464908234 * x2, 0.0, 0.0)
    m.setObjective(-5 * x1 - 4 * x2 - 3 * x3, QVX.MAXIMIZE)
    return m


def equation_of_a_small_coefficient_past_a_row(env):
    """min 0.024 x0 + 0.1445 x1 + 3 where -1.74e-5 x0 = 0 holds x0 at 0 and -3 x0 - 0.001 x1 <= -1e-5 then needs x1
    past its bound 0: met with every side moved out by 5.8e-11, the equation's sides so close that Clp, asked for the
    basis's point there, took them for one and left the row 1e-5 off its side."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=-417.548030948228)
    x1 = m.addVar(lb=-20.52894961747369, ub=0.0)
    m.addRange(-1.7405179833574356e-05 * x0, 0.0, 0.0)
    m.addRange(-3.0 * x0 - 0.0010125927997495397 * x1, -INF, -1e-05)
    m.addRange(-x0 - 5.0 * x1, -INF, 0.0)
    m.setObjective(0.023949340575958565 * x0 + 0.14452760882975568 * x1 + 3.0)
    return m


def equation_met_past_the_side_its_multiplier_names(env):
    """max 2 x + 3 with x fixed at 0, 39733.6 x <= -1e-5 and 110.7 x = 0: the answer stands past the equation's lower
    side, where its multiplier names the upper one; the dual simplex, handed the basis, moved the equation's code to
    that side, and the basis's point with it moved out ran away from the other row."""
    m = qp.Model(env=env)
    x = m.addVar(lb=0.0, ub=0.0)
    m.addRange(39733.59911495468 * x, -INF, -1e-05)
    m.addRange(110.70244203421738 * x, 0.0, 0.0)
    m.setObjective(2.0 * x + 3.0, QVX.MAXIMIZE)
    return m


def pressed_row_and_fixed_column_priced_least(env):
    """max -2.123 x0 - 4 x3 with x2 fixed at -2 and x3 <= 0, where x1 <= -1e-5 and -0.448 x1 - x2 - 4 x3 <= 2 need
    x3 >= 1.12e-6: held, the pressed row, bounds and fixed column leave no widening of x3's bound within the
    tolerance, and the answer moves the pressed row where its multiplier prices the miss least. Its basis, handed back,
    knew only the point with every side moved, x2 moved down with them, which needs 1.007e-6, and pivoted 15 times."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=-3.0)
    x1 = m.addVar(lb=-INF, ub=2.0)
    x2 = m.addVar(lb=-2.0, ub=-2.0)
    x3 = m.addVar(lb=-INF, ub=0.0)
    m.addRange(x1, -INF, -1e-05)
    m.addRange(3.0 * x1 - x3, -6.391, INF)
    m.addRange(-0.448 * x1 - x2 - 4.0 * x3, -INF, 2.0)
    m.setObjective(-2.123 * x0 - 4.0 * x3, QVX.MAXIMIZE)
    return m


def fixed_column_pressed_at_its_upper_side(env):
    """min x0 - 2.752 x1 with x0 fixed at -3, where x0 - 2.123 x1 = -3 and -8.942 x1 <= -1e-5 need x1 >= 1.12e-6: the
    answer presses the equation's lower side and x0's upper one (a reduced cost of -0.296), and moves the equation
    where that prices the miss least. Its basis codes x0 at its lower side, which, held in place of the upper one,
    left no such point, and the basis handed back pivoted 10 times."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=-3.0, ub=-3.0)
    x1 = m.addVar(lb=0.0, ub=1.0)
    m.addRange(x0 - 2.123 * x1, -3.0, -3.0)
    m.addRange(-8.942 * x1, -INF, -1e-05)
    m.setObjective(x0 - 2.752 * x1, QVX.MINIMIZE)
    return m


# Models with no exact point whose answer's basis has a point on the model's own sides that misses them beyond the
# tolerance: the basis's point with the sides moved out by the least widening it allows meets them, or the point
# that puts the misses where its multipliers price them least does.
OWN_POINT_MISSES = {"a widened optimum's point": past_a_bound_beside_a_free_column,
                    "an equation past a row": equation_past_a_row,
                    "a pressed row held past another": pressed_past_a_row,
                    "a row past a bound its cost presses": row_past_a_bound_its_cost_presses,
                    "an equation beside a pressed bound": equation_beside_a_pressed_bound,
                    "a crossing shown only through an equation": crossing_through_an_equation,
                    "an equation of a small coefficient past a row": equation_of_a_small_coefficient_past_a_row,
                    "an equation met past the side its multiplier names":
                        equation_met_past_the_side_its_multiplier_names,
                    "a pressed row and fixed column priced least": pressed_row_and_fixed_column_priced_least,
                    "a fixed column pressed at its upper side": fixed_column_pressed_at_its_upper_side}


@pytest.mark.parametrize("build", OWN_POINT_MISSES.values(), ids=OWN_POINT_MISSES)
def test_a_basis_whose_own_point_misses_the_sides_restarts_at_the_widening_it_allows(quiet_env, build):
    m = build(quiet_env)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    fresh = build(quiet_env)
    fresh.setAttr("ColBasis", fresh.getVars(), m.getAttr("ColBasis", m.getVars()))
    fresh.setAttr("RowBasis", fresh.getConstrs(), m.getAttr("RowBasis", m.getConstrs()))
    fresh.optimize()
    assert (fresh.Status, fresh.getAttr("SPX/NumIters")) == (QVX.OPTIMAL, 0)
    # Each side may move by the tolerance, and the optimum with it, priced by multipliers that fit to as much.
    within = 1e-6 * (1 + abs(m.ObjVal))
    assert fresh.ObjVal == pytest.approx(m.ObjVal, abs=within)
    assert fresh.DualObjVal == pytest.approx(fresh.ObjVal, abs=within)
    rows_met(fresh)
    # Its entries stand off the sides their codes name by the widening, as the answer's do.
    assert fresh.getAttr("ColBasis", fresh.getVars()) == m.getAttr("ColBasis", m.getVars())
    assert fresh.getAttr("RowBasis", fresh.getConstrs()) == m.getAttr("RowBasis", m.getConstrs())


def free_column_beside_a_crossing(env):
    """A constant objective where -25.03 x2 = 0 and -0.0598 x1 + 2254 x2 >= 9.283413 need x1 past its bound by 1.3e-4,
    and x0 <= -0.01305 is free to go anywhere below -0.0195787 that 822534 x0 <= -16104.13 leaves: the least
    widening's LP put x0 at that row's side, and x1 could not go back to its bound with it."""
    m = qp.Model(env=env)
    m.setParam("Method", 1)
    x0 = m.addVar(lb=-0.02610304828228098, ub=-0.01305152414114049)
    x1 = m.addVar(lb=-155.29157350938064)
    x2 = m.addVar(lb=-0.008237105645046516)
    m.addRange(822534.3924815382 * x0, -INF, -16104.131957083633)
    m.addRange(-0.05977993747313425 * x1 + 2254.047426042662 * x2, 9.283413388629292, INF)
    m.addRange(-25.029682578079864 * x2, 0.0, 0.0)
    m.setObjective(0 * x0, QVX.MAXIMIZE)
    return m


def test_a_column_free_to_go_stands_at_the_side_its_code_names_beside_one_that_cannot(quiet_env):
    m = free_column_beside_a_crossing(quiet_env)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    rows_met(m)
    x = m.getVars()
    assert m.getAttr("ColBasis", x)[0] == 3 and x[0].X == x[0].LB
    # x1 stays where the rows need it, off its bound by the widening only.
    for v, code in zip(x, m.getAttr("ColBasis", x)):
        if code in (2, 3):
            side = v.UB if code == 2 else v.LB
            assert abs(v.X - side) <= TOL * max(1.0, abs(side)), (v.index, v.X, side)


def row_at_its_side_beside_a_held_bound(env):
    """max -x0 + 2 x2 with x1 fixed at 2, x0 in [3, 4], x2 <= -1e-5: 3 x1 - x2 <= 6 needs x2 >= 0, and -x0 + 9 x1 >= 15
    stands at its side at x1 = 2. The answer holds x0 and x2 at the bounds their reduced costs press and moves x1,
    the rows with it; its basis, all rows basic, took every side moved instead when handed back, x0 and x2 off their
    bounds priced at 3.8e-6 of an objective of 3."""
    m = qp.Model(env=env)
    x0 = m.addVar(lb=3.0, ub=4.0)
    x1 = m.addVar(lb=2.0, ub=2.0)
    x2 = m.addVar(lb=-INF, ub=-1e-5)
    m.addRange(-x0 + 9.0 * x1, 15.0, INF)
    m.addRange(3.0 * x1 - x2, -INF, 6.0)
    m.addRange(8.556 * x0 + x1, -INF, 27.668)
    m.setObjective(-x0 + 2.0 * x2, QVX.MAXIMIZE)
    return m


# Models with no exact point whose answer holds the sides its multipliers press on, so that its misses cost nothing:
# solved again, or handed back to a fresh model, the basis answers at the same point.
HELD_BY_THEIR_MULTIPLIERS = {"a row at its side beside a held bound": row_at_its_side_beside_a_held_bound,
                             "a row past a bound its cost presses": row_past_a_bound_its_cost_presses,
                             "an equation beside a pressed bound": equation_beside_a_pressed_bound}


@pytest.mark.parametrize("build", HELD_BY_THEIR_MULTIPLIERS.values(), ids=HELD_BY_THEIR_MULTIPLIERS)
def test_an_answer_whose_misses_cost_nothing_is_the_answer_of_its_basis(quiet_env, build):
    m = build(quiet_env)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    first, rounding = m.ObjVal, 1e-9 * (1 + abs(m.ObjVal))
    assert m.DualObjVal == pytest.approx(first, abs=rounding)
    fresh = build(quiet_env)
    fresh.setAttr("ColBasis", fresh.getVars(), m.getAttr("ColBasis", m.getVars()))
    fresh.setAttr("RowBasis", fresh.getConstrs(), m.getAttr("RowBasis", m.getConstrs()))
    for again in (fresh, m):
        again.optimize()
        assert (again.Status, again.getAttr("SPX/NumIters")) == (QVX.OPTIMAL, 0)
        assert again.ObjVal == pytest.approx(first, abs=rounding)
        assert again.DualObjVal == pytest.approx(again.ObjVal, abs=rounding)
        rows_met(again)


def codes_at_their_sides(m):
    """Each nonbasic entry stands within the tolerance of the side its code names (a row's 2 its LHS, 3 its RHS), as
    the point of its basis with the sides moved out by a widening within the tolerance does."""
    entries = [(code, v.X, v.UB, v.LB) for code, v in zip(m.getAttr("ColBasis", m.getVars()), m.getVars())]
    entries += [(code, c.Activity, c.LHS, c.RHS) for code, c in zip(m.getAttr("RowBasis", m.getConstrs()),
                                                                     m.getConstrs())]
    for k, (code, value, at_2, at_3) in enumerate(entries):
        if code in (2, 3):
            side = at_2 if code == 2 else at_3
            assert abs(value - side) <= TOL * max(1.0, abs(side)), (k, code, value, side)


def free_column_in_a_row_of_its_own(env):
    """No cost, x0 fixed at 1, x1 in [-3, 2], x3 in [-2, -1.00001]: 6.757 x0 - x1 - x3 <= 8.757 and x0 + 9 x1 + x3 <=
    -9 are met together only within the tolerance, and the free x2 stands alone in 5.764 x2 >= -11.528. The least
    widening's point left x2 at 0, basic beside its row coded at that row's side, 11.5 away."""
    m = qp.Model(env=env)
    x = [m.addVar(lb=lo, ub=up) for lo, up in [(1.0, 1.0), (-3.0, 2.0), (-INF, INF), (-2.0, -1.00001)]]
    m.addRange(5.764 * x[2], -11.528, INF)
    m.addRange(6.757 * x[0] - x[1] - x[3], -INF, 8.757)
    m.addRange(x[0] + 9.0 * x[1] + x[3], -INF, -9.0)
    m.setObjective(0 * x[0], QVX.MAXIMIZE)
    return m


def row_inside_its_side_beside_a_fixed_column(env):
    """min -0.98 x2 - 3 with x0 in [-1, 0], x1 fixed at -3, x2 in [-4, -2]: -x1 - 4.529 x2 + x3 = 9.058 and -5 x0 + x1
    - x3 <= -1e-5 are met together only with x0 >= 2e-6 at x2 = -2. The answer holds x2 where its cost presses it;
    the least widening's point, x1 put back on its value, stood 1.3e-6 inside the second row coded at its side."""
    m = qp.Model(env=env)
    m.setParam("Method", 2)
    x = [m.addVar(lb=lo, ub=up) for lo, up in [(-1.0, 0.0), (-3.0, -3.0), (-4.0, -2.0), (-INF, INF)]]
    m.addRange(-x[1] - 4.529 * x[2] + x[3], 9.058, 9.058)
    m.addRange(-5.0 * x[0] + x[1] - x[3], -INF, -1e-05)
    m.setObjective(-0.98 * x[2] - 3.0)
    return m


# Models with no exact point whose least widening's point, the sides the multipliers press on held, is not the point of
# the basis its answer reports.
OFF_ITS_BASIS = {"a free column in a row of its own": free_column_in_a_row_of_its_own,
                 "a row inside its side beside a fixed column": row_inside_its_side_beside_a_fixed_column}


@pytest.mark.parametrize("build", OFF_ITS_BASIS.values(), ids=OFF_ITS_BASIS)
def test_an_answer_at_the_tolerance_stands_at_the_sides_its_basis_names(quiet_env, build):
    m = build(quiet_env)
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    rows_met(m)
    codes_at_their_sides(m)
    status, objective, iterations = restart_from_basis(m)
    assert (status, iterations) == (QVX.OPTIMAL, 0)
    assert objective == pytest.approx(m.ObjVal, abs=1e-9 * (1 + abs(m.ObjVal)))


AT_THE_TOLERANCE = {**OWN_POINT_MISSES, **ROW_OF_SMALL_COEFFICIENTS,
                    **{name: build for name, (build, status, _) in CASES.items()
                       if status == QVX.OPTIMAL and build not in OWN_POINT_MISSES.values()}}


@pytest.mark.parametrize("build", AT_THE_TOLERANCE.values(), ids=AT_THE_TOLERANCE)
def test_an_unchanged_model_answered_at_the_tolerance_keeps_its_basis_when_solved_again(quiet_env, build):
    def basis():
        # Codes 2 and 3 name the same side of an equation.
        rows = [2 if code == 3 and c.LHS == c.RHS else code
                for code, c in zip(m.getAttr("RowBasis", m.getConstrs()), m.getConstrs())]
        return m.getAttr("ColBasis", m.getVars()), rows

    m = build(quiet_env)
    m.optimize()
    first, first_basis = m.ObjVal, basis()
    m.optimize()
    assert (m.Status, m.getAttr("SPX/NumIters")) == (QVX.OPTIMAL, 0)
    assert m.ObjVal == pytest.approx(first, abs=1e-6 * (1 + abs(first)))
    assert basis() == first_basis
    rows_met(m)


def pair_on_one_column(env, a, b, sign, form, cost, sense):
    """x0 (sign x0 in [-1.405, 0]) needs sign x0 <= -1e-5 / a, by a row a sign x0 <= -1e-5 (form "row"), the same
    row written as -a sign x0 >= 1e-5 ("flipped"), or its bound ("bound"); b sign x0 = 0 misses that by b 1e-5 / a.
    x1 >= -3.416 is in no row. The objective is cost (of x0, x1) in sense."""
    m = qp.Model(env=env)
    lo, up = (-1.4051540471958925, 0.0) if sign > 0 else (0.0, 1.4051540471958925)
    if form == "bound" and sign > 0:
        up = -1e-5 / a
    elif form == "bound":
        lo = 1e-5 / a
    x0 = m.addVar(lb=lo, ub=up)
    x1 = m.addVar(lb=-3.4159244049980795)
    if form == "row":
        m.addRange(a * sign * x0, -INF, -1e-5)
    elif form == "flipped":
        m.addRange(-a * sign * x0, 1e-5, INF)
    m.addRange(b * sign * x0, 0.0, 0.0)
    m.setObjective(cost[0] * x0 + cost[1] * x1, sense)
    return m


# An equation on one column beside a row, or a bound, that needs the column off 0 by 2.1e-8 (2.1e-6 where a is
# 4.79): (a, b, sign, form, costs, sense, status). The least widening's LP, at its own tolerance, took 0 for the
# widening the pair needs (1.87e-9 of the equation's side), and the sides widened from that still crossed.
PAIR_ON_ONE_COLUMN = {
    "x0 pressed toward the equation": (478.6857310896405, 0.08939483384107981, 1, "row", (1, 1), QVX.MINIMIZE,
                                       QVX.OPTIMAL),
    "x0 pressed by twice the cost": (478.6857310896405, 0.08939483384107981, 1, "flipped", (2, 0), QVX.MINIMIZE,
                                     QVX.OPTIMAL),
    "mirrored, maximised": (478.6857310896405, 0.08939483384107981, -1, "row", (1, 0), QVX.MAXIMIZE, QVX.OPTIMAL),
    "an equation of 0.894": (478.6857310896405, 0.8939483384107981, 1, "row", (1, 1), QVX.MINIMIZE, QVX.OPTIMAL),
    # The equation's miss of 1.9e-7 under a multiplier of 11.2 is within the tolerance of the objective's terms (3.4
    # from x1), at twice the cost without x1 it is not.
    "a row of 4.79": (4.786857310896405, 0.08939483384107981, 1, "row", (1, 1), QVX.MINIMIZE, QVX.OPTIMAL),
    "a bound of 2.1e-6": (4.786857310896405, 0.08939483384107981, -1, "bound", (-1, 1), QVX.MINIMIZE, QVX.OPTIMAL),
    "a row of 4.79 priced past the tolerance": (4.786857310896405, 0.08939483384107981, 1, "row", (2, 0),
                                                QVX.MINIMIZE, QVX.INFEASIBLE),
    "x1 rising without end": (478.6857310896405, 0.08939483384107981, 1, "row", (0, 1), QVX.MAXIMIZE,
                              QVX.UNBOUNDED),
}


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
@pytest.mark.parametrize("a, b, sign, form, cost, sense, status", PAIR_ON_ONE_COLUMN.values(),
                         ids=PAIR_ON_ONE_COLUMN)
def test_an_equation_beside_a_side_a_hair_past_it_is_answered_at_the_tolerance(quiet_env, a, b, sign, form, cost,
                                                                                sense, status, method):
    m = pair_on_one_column(quiet_env, a, b, sign, form, cost, sense)
    m.setParam("Method", method)
    m.optimize()
    assert m.Status == status
    if status != QVX.OPTIMAL:
        return
    rows_met(m)
    x0, x1 = m.getVars()
    equation = m.getConstrs()[-1]
    terms = abs(cost[0] * x0.X) + abs(cost[1] * x1.X)
    # x0 about as near 0 as the other side lets it, x1 at its bound; the side x0 needs may move by the tolerance.
    assert m.ObjVal == pytest.approx(cost[0] * sign * -1e-5 / a + cost[1] * x1.LB, abs=1e-6 * (1 + terms))
    # The equation, which no point meets with the other side, is missed by no more than that side makes it.
    assert abs(equation.Activity) <= b * 1e-5 / a
    # Every other multiplier holds its side; the equation's prices its miss within the tolerance.
    multipliers_at_their_sides(m, apart=[equation.index])
    assert abs(equation.DualSoln * equation.Activity) <= 1e-6 * (1 + terms)
    assert m.DualObjVal == pytest.approx(m.ObjVal, abs=1e-6 * (1 + terms))
    # Its basis, handed back, answers again without a pivot.
    assert restart_from_basis(m)[::2] == (QVX.OPTIMAL, 0)
