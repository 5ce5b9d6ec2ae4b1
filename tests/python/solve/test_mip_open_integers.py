"""A MIP with integer columns open on a side, whose tree need not end, is settled by the automatic route's search
within a few nodes: HiGHS's search there looks at its whole tree between short dives. A row whose integer terms can
only sum to points of a grid that its sides miss is infeasible before any search, on every route, and an equation
that holds an integer column to a residue class is solved within a few nodes."""

import pytest

import quorvexpy as qp
from quorvexpy import QVX

INF = QVX.INFINITY


def equation_without_an_integer_point(m):
    """7 x0 + 1.684 x1 = -15.382 (x3 is fixed at -0.4 by its row) over integers that grow without bound: no integer
    point meets it, and a dive along x0 and x1 never ends."""
    x = [m.addVar(lb=lb, ub=ub, vtype=t) for lb, ub, t in zip([-2.0, -INF, -INF, -INF], [INF, INF, INF, 1e-5], "IIIC")]
    m.addRange(7.0 * x[0] + 1.684 * x[1] - x[3], -14.982, -14.982)
    m.addRange(1.0 * x[2], -1.8727112030192208, 1.0)
    m.addRange(-5.0 * x[3], 2.0, 2.0)


# One dive of a single HiGHS worker takes 10000 nodes.
def test_an_equation_of_open_integers_without_an_integer_point_is_infeasible_within_a_few_nodes(m):
    m.setParam("OutputFlag", 0)
    m.setParam("MIP/MaxNodes", 1000)
    equation_without_an_integer_point(m)
    m.optimize()
    assert m.Status == QVX.Status.INFEASIBLE


# max -4 x0 + 3.866 x3 + x5 with 7 x0 + x2 - 6.931 x3 - x4 = -14.862 and -0.9 x1 - x4 - 6 x5 = 5, x0 in [-2, 2]
# continuous: at x3 = 3 the terms x2 - x4 = x2 + 0.9 x1 + 6 x5 + 5 sum to multiples of 0.1, which leave x0 at best
# -1.99557 (19.5802857), where the relaxation reaches -2 (19.598). A branch on x1 or x2 leaves the other to make up
# the sum, so every node's LP keeps the bound, and no search proves the optimum it finds at once.
@pytest.mark.xfail(strict=True, reason="no search proves a bound that only the lattice of two open integer columns "
                                       "holds")
@pytest.mark.parametrize("params", [{"Method": -1}, {"Method": 0}, {"NumThreads": 1}], ids=["race", "cbc", "highs"])
def test_an_optimum_held_by_a_lattice_of_open_integer_columns_is_proven(quiet_env, params):
    m = qp.Model(env=quiet_env)
    for key, value in params.items():
        m.setParam(key, value)
    m.setParam("MIP/MaxNodes", 1000)
    lb, ub = [-2.0, -INF, -2.0, 0.0, -1.0, -2.0], [2.0, 2.0, INF, 3.0, INF, 0.0]
    x = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in zip(lb, ub, "CIIICI")]
    m.addRange(7.0 * x[0] + x[2] - 6.931 * x[3] - x[4], -14.862, -14.862)
    m.addRange(-0.9 * x[1] - x[4] - 6.0 * x[5], 5.0, 5.0)
    m.setObjective(-4.0 * x[0] + 3.866 * x[3] + x[5], QVX.MAXIMIZE)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(19.58028571428571, abs=1e-6)


# (lb, ub, vtypes, obj (minimised), rows as ({column: coefficient}, lhs, rhs), the optimum or None where no point
# exists). Integer columns open on a side, as the tree then need not end, unless the optimum needs a finite one.
GRIDS = {
    # The terms of 4 x0 + 5 x1 are whole numbers, the side is not.
    "whole-coefficients-fractional-side": (
        [-INF, -1.0], [INF, INF], "II", [-4.0, 0.0], [({0: 4.0, 1: 5.0}, 2.185252530781482, 2.185252530781482)], None),
    # 1.5 x0 + 2.5 x1 takes multiples of 0.5 only.
    "decimal-coefficients": ([-INF, -INF], [INF, INF], "II", [1.0, 0.0], [({0: 1.5, 1: 2.5}, 0.7, 0.7)], None),
    # A range between two multiples of 2.
    "range-between-multiples": ([-INF, -INF], [INF, INF], "II", [1.0, 0.0], [({0: 2.0, 1: -4.0}, 0.5, 1.5)], None),
    # x2 adds at most 0.5 to 4 x0 + 6 x1, which must reach 3.
    "bounded-continuous-too-narrow": (
        [-INF, -INF, 0.0], [INF, INF, 0.5], "IIC", [0.0, 0.0, 1.0], [({0: 4.0, 1: 6.0, 2: 1.0}, 3.0, 3.0)], None),
    # x2 is fixed at -0.4 by its own row only.
    "continuous-fixed-by-a-row": (
        [-2.0, -INF, -INF], [INF, INF, 1e-5], "IIC", [0.0, 0.0, 0.0],
        [({0: 7.0, 1: 1.684, 2: -1.0}, -14.982, -14.982), ({2: -5.0}, 2.0, 2.0)], None),
    # With room for 1 from x2 the multiple 2 is reached.
    "bounded-continuous-wide-enough": (
        [-5.0, -5.0, 0.0], [5.0, 5.0, 1.0], "IIC", [0.0, 0.0, 1.0], [({0: 4.0, 1: 6.0, 2: 1.0}, 3.0, 3.0)], 1.0),
    # The side misses the grid by less than the tolerances.
    "side-within-tolerance": (
        [-10.0, -10.0], [10.0, 10.0], "II", [1.0, 0.0], [({0: 4.0, 1: 5.0}, 3.0000005, 3.0000005)], -8.0),
    # 0.1 and 0.2 are not exact in binary: x0 + 2 x1 = 3.
    "inexact-decimals": ([0.0, 0.0], [5.0, 5.0], "II", [1.0, 0.0], [({0: 0.1, 1: 0.2}, 0.3, 0.3)], 1.0),
    # Thirds have no decimal grid: x0 + x1 = 3.
    "thirds": ([0.0, 0.0], [5.0, 5.0], "II", [1.0, -0.5], [({0: 1 / 3, 1: 1 / 3}, 1.0, 1.0)], -1.5),
}


def assert_ends_at(m, optimum):
    """m solved ended at this optimum, or infeasible where it is None."""
    if optimum is None:
        assert m.Status == QVX.Status.INFEASIBLE
    else:
        assert m.Status == QVX.Status.OPTIMAL
        assert m.ObjVal == pytest.approx(optimum, abs=1e-6)


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
@pytest.mark.parametrize("name", list(GRIDS))
def test_a_row_whose_integer_terms_miss_its_sides_is_infeasible_at_once(quiet_env, name, method):
    lb, ub, vtypes, obj, rows, optimum = GRIDS[name]
    m = qp.Model(env=quiet_env)
    m.setParam("Method", method)
    m.setParam("MIP/MaxNodes", 1000)
    x = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in zip(lb, ub, vtypes)]
    for row, lhs, rhs in rows:
        m.addRange(qp.LinExpr(list(row.values()), [x[j] for j in row]), lhs, rhs)
    m.setObjective(qp.LinExpr(obj, x))
    m.optimize()
    assert_ends_at(m, optimum)


# 5 x2 - x3 + 4.374 x5 - x7 >= 7.748 with 3 x2 - x5 - x6 = -1: x3 + x7 must reach -8 where the relaxation stops at
# -7.748, with x3 open above and x7 free. Cbc closes it at the root (43); HiGHS's two workers branch one node each
# along x3 and x7, LP after LP without end and without asking the search's callback: its LPs must hear that Cbc has
# won.
OPEN_PAIR = """
    import quorvexpy as qp
    m = qp.Model()
    m.setParam("OutputFlag", 0)
    INF = qp.QVX.INFINITY
    lb, ub = [-3.0, 3.0, -2.0, -3.0, -INF, -INF, 1.0, -INF], [-2.0, 3.0, 0.0, INF, INF, INF, 2.0, INF]
    x = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in zip(lb, ub, "ICCIICII")]
    m.addRange(5.0 * x[2] - x[3] + 4.374 * x[5] - x[7], 7.747999999999999, INF)
    m.addRange(3.0 * x[2] - x[5] - x[6], -1.0, -1.0)
    m.setObjective(qp.LinExpr([0.0, 2.0, -4.0, -4.0, 0.0, -0.609, 5.0, -4.0], x))
    m.setParam("Presolve", 0)
    m.optimize()
    print(m.Status, m.ObjVal)
"""


# Solved again from its optimum with x0 costing 2 and a free row -x3 beside it, HiGHS's strong branching of its root
# solves the same LP again and again without a simplex iteration and counts no node: its work stands still, and Cbc,
# done in a few milliseconds, must not wait for HiGHS to pass it.
SOLVED_AGAIN = OPEN_PAIR.replace("""    m.setParam("Presolve", 0)
    m.optimize()
""", """    m.setParam("Presolve", 0)
    m.addRange(-1.0 * x[3], -INF, INF)
    m.optimize()
    m.setAttr("Obj", [x[1], x[0]], [4.0, 2.0])
    m.optimize()
""")


@pytest.mark.parametrize("program", [OPEN_PAIR, SOLVED_AGAIN], ids=["cold", "solved-again-standing-still"])
def test_a_race_ends_once_cbc_has_closed_an_open_pair_of_integer_columns_at_its_root(run_python, program):
    done = run_python(program, timeout=10)
    assert done.returncode == 0, done.stderr
    status, value = done.stdout.splitlines()[-1].split()
    assert int(status) == QVX.Status.OPTIMAL
    assert float(value) == pytest.approx(43.0, abs=1e-6)


# 6.688 x0 + 6.003 x2 + 4.324 x3 + x4 = 17.342 over integers open below: its points lie a thousandth of the lattice
# apart. HiGHS finds one at its root; Cbc's tree took 320000 nodes and then gave a point of values near 1e10.
@pytest.mark.xfail(strict=True, reason="Cbc's branching finds no point of a sparse lattice within 1000 nodes")
@pytest.mark.parametrize("method", [0, 1, 2])
def test_cbc_alone_finds_a_point_of_an_equation_of_open_integer_columns(quiet_env, method):
    m = qp.Model(env=quiet_env)
    m.setParam("Method", method)
    m.setParam("MIP/MaxNodes", 1000)
    x = [m.addVar(lb=-INF, ub=ub, vtype="I") for ub in [4.0, 4.0, INF, INF, INF]]
    m.addRange(6.688 * x[0] + 6.003 * x[2] + 4.324 * x[3] + x[4], 17.342, 17.342)
    m.setObjective(qp.LinExpr([0.0] * 5, x), QVX.MAXIMIZE)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert 6.688 * x[0].X + 6.003 * x[2].X + 4.324 * x[3].X + x[4].X == pytest.approx(17.342, abs=1e-6)


# -8.223 x0 - 2 y = -4.223 pins the free continuous y to the integer x0, and -4.406 y - 2.045 x1 = 4.09 then leaves
# 18.115269 x0 - 2.045 x1 = 13.393269 over integers open above: exactly only for x0 = 1712001 modulo 2045000, and to
# the tolerances first near x0 = 2e5. Every search branched a node per value of x0 (9e5 nodes, 90 s for HiGHS; Cbc
# found nothing in 150 s). A class on a scale of 1e-6 is no restriction the tolerances allow, but its points are
# points of the model: one starts the search, also where a given start misses the rows.
@pytest.mark.parametrize("start", [None, [3.0, 5.0, 0.0]], ids=["none", "missing-the-rows"])
@pytest.mark.parametrize("params", [{"Method": -1}, {"Method": 1}, {"NumThreads": 1}], ids=["race", "cbc", "highs"])
def test_an_equation_of_integer_columns_through_a_pinned_continuous_column_finds_a_point(quiet_env, params, start):
    m = qp.Model(env=quiet_env)
    for key, value in params.items():
        m.setParam(key, value)
    m.setParam("MIP/MaxNodes", 1000)
    x = [m.addVar(lb=1.0, vtype="I"), m.addVar(lb=-3.0, vtype="I"), m.addVar(lb=-INF)]
    m.addRange(-8.223 * x[0] - 2.0 * x[2], -4.223, -4.223)
    m.addRange(-4.406 * x[2] - 2.045 * x[1], 4.09, 4.09)
    if start:
        m.setAttr("Start", x, start)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    x0, x1, y = m.getAttr("X", x)
    assert [x0, x1] == pytest.approx([round(x0), round(x1)], abs=1e-6)
    assert -8.223 * x0 - 2.0 * y == pytest.approx(-4.223, abs=1e-6)
    assert -4.406 * y - 2.045 * x1 == pytest.approx(4.09, abs=1e-6)


# max 4 x1 + 2 x2 over integers with x1 - x0 <= 2, 1.933 x0 - 5.824 x1 - x2 >= 1 and an equation
# 3.553 x0 + 6 x1 + x2 = 21.553 (x1 >= 1, x2 <= 0), which holds x0 to 1 modulo 1000: the relaxation's optimum lies
# near x0 = 4, and a search walked the values up to 1001 a node each. (x0's bounds, the equation's sign, whether x2
# is integer, the optimum or None where no point exists.)
RESIDUE_CLASSES = {
    "free-column": (-INF, INF, 1.0, "I", -7078.0),
    "equation-negated": (-INF, INF, -1.0, "I", -7078.0),
    "one-member-within-bounds": (2.0, 1500.0, 1.0, "I", -7078.0),
    "no-member-within-bounds": (2.0, 1000.0, 1.0, "I", None),
    # A continuous column in the equation leaves x0 any whole number: x0 = 5, x2 = -2.212.
    "continuous-column-in-the-equation": (-INF, INF, 1.0, "C", -0.424),
}


@pytest.mark.parametrize("params", [{"Method": -1}, {"Method": 1}, {"NumThreads": 1}], ids=["race", "cbc", "highs"])
@pytest.mark.parametrize("name", list(RESIDUE_CLASSES))
def test_an_equation_that_holds_an_integer_column_to_a_residue_class_is_solved_within_a_few_nodes(
        quiet_env, name, params):
    lb0, ub0, sign, vtype2, optimum = RESIDUE_CLASSES[name]
    m = qp.Model(env=quiet_env)
    for key, value in params.items():
        m.setParam(key, value)
    m.setParam("MIP/MaxNodes", 100)
    x = [m.addVar(lb=lb0, ub=ub0, vtype="I"), m.addVar(lb=1.0, vtype="I"), m.addVar(lb=-INF, ub=0.0, vtype=vtype2)]
    m.addConstr(x[1] - x[0] <= 2.0)
    m.addConstr(1.933 * x[0] - 5.824 * x[1] - x[2] >= 1.0)
    m.addRange(sign * (3.553 * x[0] + 6.0 * x[1] + x[2]), sign * 21.553, sign * 21.553)
    m.setObjective(4.0 * x[1] + 2.0 * x[2], QVX.MAXIMIZE)
    m.optimize()
    assert_ends_at(m, optimum)
    if optimum is not None:
        assert 3.553 * x[0].X + 6.0 * x[1].X + x[2].X == pytest.approx(21.553, abs=1e-6)


# The same equation with a continuous column in it that leaves it an equation of the integer columns all the same:
# fixed by its bounds, or pinned to x2 by an equation of its own. (The extra column's bounds, the equation's row and
# the pinning row, as ({column: coefficient}, side) over x0, x1, x2 and the continuous y.)
HIDDEN_RESIDUE_CLASSES = {
    "continuous-column-fixed": ((1.5, 1.5), ({0: 3.553, 1: 6.0, 2: 1.0, 3: 1.0}, 23.053), None),
    "continuous-column-pinned-by-an-equation": (
        (-INF, INF), ({0: 3.553, 1: 6.0, 3: 1.0}, 21.803), ({2: -2.0, 3: 2.0}, 0.5)),
}


@pytest.mark.parametrize("params", [{"Method": -1}, {"Method": 1}, {"NumThreads": 1}], ids=["race", "cbc", "highs"])
@pytest.mark.parametrize("name", list(HIDDEN_RESIDUE_CLASSES))
def test_a_residue_class_behind_a_fixed_or_pinned_continuous_column_is_solved_within_a_few_nodes(
        quiet_env, name, params):
    (lb, ub), equation, pin = HIDDEN_RESIDUE_CLASSES[name]
    m = qp.Model(env=quiet_env)
    for key, value in params.items():
        m.setParam(key, value)
    m.setParam("MIP/MaxNodes", 100)
    x = [m.addVar(lb=-INF, vtype="I"), m.addVar(lb=1.0, vtype="I"), m.addVar(lb=-INF, ub=0.0, vtype="I"),
         m.addVar(lb=lb, ub=ub)]
    m.addConstr(x[1] - x[0] <= 2.0)
    m.addConstr(1.933 * x[0] - 5.824 * x[1] - x[2] >= 1.0)
    for row, side in [equation] + ([pin] if pin else []):
        m.addRange(qp.LinExpr(list(row.values()), [x[j] for j in row]), side, side)
    m.setObjective(4.0 * x[1] + 2.0 * x[2], QVX.MAXIMIZE)
    m.optimize()
    assert_ends_at(m, -7078.0)
    assert x[0].X % 1000 == pytest.approx(1.0, abs=1e-6)


# A free integer column alone in its row beside integer columns of whole multiples of its coefficient: only their sum
# counts there, and a branch on one column leaves the others to carry the sum's fraction, 1e-5 at the relaxation's
# optimum, too small for a Gomory cut. (rows as ({column: coefficient}, lhs, rhs) over two free integer columns x0, x1
# and a continuous y in [-2, 0], the objective, its sense, the optimum: the sum at -11 with y at -11.00001 / 6.)
OPEN_SUMS = {
    # x0 + x1 >= 6 y + 1e-5: the relaxation stops at y = -2 with the sum at -11.99999.
    "pair": ([({0: 1.0, 1: 1.0, 2: -6.0}, 1e-5, INF)], [1.0, 1.0, -1.3], QVX.MINIMIZE, -8.6166645),
    # x1 at twice x0's coefficient, bounded above by a row of its own.
    "multiple-bounded-by-another-row": (
        [({0: 1.0, 1: 2.0, 2: -6.0}, 1e-5, INF), ({1: 1.0, 2: -1.0}, -INF, 5.0)], [1.0, 2.0, -1.3], QVX.MINIMIZE,
        -8.6166645),
    # The same sum negated and scaled by 3, x1 at -2 times x0's coefficient, maximised.
    "negative-multiple-maximised": (
        [({0: -3.0, 1: 6.0, 2: 18.0}, -INF, -3e-5), ({1: -1.0, 2: -1.0}, -INF, 5.0)], [-1.0, 2.0, 1.3], QVX.MAXIMIZE,
        8.6166645),
}


@pytest.mark.parametrize("start", ["none", "last-incumbent", "given"])
@pytest.mark.parametrize("params", [{"Method": 1}, {"Method": 0, "Presolve": 0}, {"Method": 2, "NumThreads": 2},
                                    {"Method": -1, "NumThreads": 2}],
                         ids=["preprocessed", "as-given", "two-threads", "race"])
@pytest.mark.parametrize("name", list(OPEN_SUMS))
def test_cbc_closes_a_row_of_free_integer_columns_that_count_only_through_their_sum(quiet_env, name, params, start):
    rows, obj, sense, optimum = OPEN_SUMS[name]
    m = qp.Model(env=quiet_env)
    x = [m.addVar(lb=-INF, vtype="I"), m.addVar(lb=-INF, vtype="I"), m.addVar(lb=-2.0, ub=0.0)]
    for row, lhs, rhs in rows:
        m.addRange(qp.LinExpr(list(row.values()), [x[j] for j in row]), lhs, rhs)
    m.setObjective(qp.LinExpr(obj, x), sense)
    m.setParam("MIP/MaxNodes", 1000)
    if start == "last-incumbent":
        m.setParam("NumThreads", 1)  # HiGHS alone
        m.optimize()
    elif start == "given":
        m.setAttr("Start", x, [3.0, 4.0, 0.0])
    for key, value in params.items():
        m.setParam(key, value)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert m.ObjVal == pytest.approx(optimum, abs=1e-6)
    point = m.getAttr("X", x)
    assert point[:2] == pytest.approx([round(v) for v in point[:2]], abs=1e-6)
    for row, lhs, rhs in rows:
        assert lhs - 1e-6 <= sum(a * point[j] for j, a in row.items()) <= rhs + 1e-6
