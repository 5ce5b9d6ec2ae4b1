"""A MIP's answer is a point of the model: every bound, row and integrality holds at X, and ObjVal is the optimum.
Cbc's preprocessing frees the rows of an integer column of zero cost that only loosens them as it moves towards an
open bound, and moves the column back when it maps its answer to the model; on every route through Cbc (Method 0, 1
and 2 keep a MIP on Cbc alone) a column moved down there once stopped short of its row, and a column substituted out
there once left the objective of the model searched off the model's own."""
import pytest

import quorvexpy as qp
from quorvexpy import QVX

INF = 1e20

# (sense, lb, ub, vtypes, obj, rows as ({column: coefficient}, lhs, rhs), the optimum)
MODELS = {
    # A free integer column with coefficient -1 in a >= row, and equalities over integers with fractional
    # coefficients around it.
    "free-integer-in-ge-row-max": (
        -1, [-INF, 1.0, -INF, -4.0, -2.0], [INF, INF, INF, INF, 3.0], "IIIIC", [2.0, 0.0, 0.0, 0.0, -1.642],
        [({0: -4.117, 1: -6.0, 3: -1.021, 4: -1.0}, -5.979, -5.979),
         ({0: 8.673, 1: 1.0, 2: -1.0, 4: -0.912}, 2.088, INF), ({1: -1.0, 3: -2.0}, 1.0, 1.0)], -1.13471),
    # An integer column whose lower bound its <= row never reaches.
    "bounded-integer-in-le-row-max": (
        -1, [-1.0, -3.0, -2.0, 1.0], [0.0, INF, -2.0, INF], "IICC", [1.0, 0.0, 0.0, 0.0],
        [({0: -8.047, 1: -7.0, 2: 7.0, 3: -9.0}, -INF, INF), ({0: 1.827, 1: -1.0}, -INF, 0.0)], 0.0),
    # A free integer column with coefficient -1 in a >= row beside a continuous one, minimised.
    "free-integer-beside-continuous-min": (
        1, [-2.0, 3.0, -4.0, -1.0, 2.0, 0.0, -INF], [2.0, 6.0, -1.0, 0.0, INF, 0.0, INF], "CIICICI",
        [0.0, 0.0, -4.0, 0.0, 0.0, -2.995, 0.0],
        [({0: -1.0, 5: -5.969}, -3.484, INF), ({2: -1.0, 3: -6.642, 4: -1.0, 6: -1.0}, -3.0, INF)], 4.0),
    # Free integer columns with costs; the one moved is the column of the second row.
    "free-integers-with-costs-max": (
        -1, [-INF, -2.0, -3.0, -INF], [0.0, -2.0, INF, INF], "IICI", [0.0, -2.279, 0.0, -3.29],
        [({1: 1.0, 3: -9.0}, -INF, -1.098), ({0: -1.0, 1: 3.648, 2: -1.0, 3: -1.0}, -2.214, INF)], 4.558),
    # A free integer column whose <= row holds it from above through a fractional coefficient.
    "free-integer-fractional-le-row-min": (
        1, [1.0, -3.0, 1.0, -INF, -3.0], [5.0, 0.0, INF, INF, -1.0], "IICIC", [-3.734, 4.382, 0.0, 0.0, 0.0],
        [({0: 0.953, 3: 3.117, 4: 1.0}, -INF, -4.211), ({2: 4.0, 3: 1.0}, 3.0, INF),
         ({1: -6.0, 3: 2.844}, -INF, 9.156)], -31.816),
    # A free integer column with coefficient 0.67 in a <= row, among rows of several integer columns.
    "free-integer-among-integer-rows-min": (
        1, [-5.0, 2.0, -INF, -4.0, -1.0, -4.0, -6.0], [0.0, 6.0, 1.0, INF, -1.0, INF, INF], "IIICCII",
        [0.0, 0.0, 0.0, 0.0, 4.151, 0.0, 0.0],
        [({3: 1.0}, -3.0, -1.285), ({2: 0.67, 5: -1.0, 6: -2.0}, -INF, 5.66), ({2: -5.0}, 10.0, INF),
         ({0: -1.0, 5: -7.0, 6: 1.0}, 6.0, INF), ({0: 1.0, 6: -4.276}, 10.828, 13.543),
         ({0: 1.0, 5: -2.775}, -1.139, INF), ({0: -0.362, 3: -6.0, 6: 0.117}, -INF, 18.596)], -4.151),
    # Two integer columns without an upper bound in an equality with a fractional coefficient, whose only points
    # near the optimum lie 500 apart: a bound rounded up by an error of 1e-6 leaves the next one only.
    "unbounded-integers-in-fractional-equality-max": (
        -1, [1.0, 3.0, -2.0, -3.0], [INF, 3.0, INF, -3.0], "ICII", [0.0, 3.584, -1.0, 1.87],
        [({0: 1.0, 1: 5.0, 2: -6.386, 3: 1.0}, 25.772, 25.772)], 7.142),
    # An integer column at 2e-8 holds its row only within IntFeasTol, through a coefficient of 1000: rounded to 0 it
    # breaks the row by 2e-5, which once dropped the point and all better ones below it, for an optimum of -1042.6.
    # The continuous column of -x0 + 8 x1 = -8.99991 is implied free once x1 is whole, and Cbc's preprocessing
    # substituted it out with the objective's offset of the wrong sign: its search valued the optimum at -68, with a
    # bound there, and the answer ended SUB_OPTIMAL with a gap of 72.
    "continuous-substituted-through-negative-coefficient-min": (
        1, [-2.0, -2.0], [INF, 0.0], "CI", [4.0, 0.0], [({0: -1.0, 1: 8.0}, -8.99991, -8.99991)], 3.99964),
    "integer-within-tolerance-holds-row-max": (
        -1, [-3.0, -2.0, -2.0, -3.0, -4.0], [INF, -2.0, 1.0, INF, INF], "ICCCI", [-0.001, -3.0, 5.0, -2.621, -3.0],
        [({0: 1000.0, 2: 1.0, 4: -1.0}, 1e-05, INF), ({0: 1.0, 3: -3.478}, -INF, 9.434),
         ({2: 1.0, 3: 2.0}, -6.872778737391827, INF),
         ({0: 1.0, 1: -3.0, 2: 1.0, 3: -1.0, 4: 1000.0}, 8.263842978386752, INF),
         ({2: 1.0}, -INF, -1e-05), ({0: -7.999, 2: 1.0, 3: -0.225, 4: 5.351}, -INF, 11.322)], 13.1093559),
    # Once the integer column is fixed at its upper bound, a continuous column with a finite upper bound read to
    # the dual reductions of Cbc's presolve as one without: they made the fourth row, which cannot come within 6 of
    # its side, an equality there, and the model was reported infeasible.
    "continuous-bound-after-integer-fixed-up-max": (
        -1, [-1.0, -INF, -2.0, 0.0, -INF, -2.0], [INF, INF, 1.0, 5.0, INF, -2.0], "ICCCCC",
        [0.0, 3.0, -1.258, -2.0, 0.0, 0.0],
        [({0: 1.0, 1: -8.0, 2: 6.029, 4: -1.0}, -25.058, -25.058), ({3: 1.0, 4: 1.0}, -INF, 0.0),
         ({0: -1.0}, -0.13623906918603568, 2.5236262232908473), ({0: -1.0, 2: 0.828, 3: 4.313, 4: 1.0}, -INF, 8.283),
         ({0: -1.0, 3: 1.0, 4: -9.0, 5: -6.693}, -INF, 45.28107629135881)], 11.728586512139948),
    # With the integer column fixed at 0 the row holds the continuous one in a range 2e-5 wide: the LP that maps
    # Cbc's preprocessed answer back ended at the side 8e-5 short of the optimum.
    "continuous-in-narrow-range-max": (
        -1, [-4.0, 2.0, -1.0], [INF, INF, 0.0], "CII", [-4.035, -4.401, 0.0],
        [({0: -8.112, 2: 1000.0}, 16.224, 16.224162240000002)], -0.7319193),
    # Integer columns open on a side meet the equation only within the tolerances, at points far out, which Cbc
    # checks and drops: taken back as the incumbent at a node event, such a point's cutoff left out the node Cbc had
    # just made, whose check after the event aborted the process.
    "open-integers-met-within-tolerance-without-objective": (
        1, [-2.0, -INF, -INF, -INF], [INF, INF, INF, 1e-5], "IIIC", [0.0, 0.0, 0.0, 0.0],
        [({0: 7.0, 1: 1.6840001, 3: -1.0}, -14.982, -14.982), ({2: 1.0}, -1.8727112030192208, 1.0),
         ({3: -5.0}, 2.0, 2.0)], 0.0),
    # The only point is x = (0, 2, 1), where the second and the last row meet exactly; in floating point they cross
    # by 9e-16 (8.075 - 6.075 < 10.504 / 5.252). Cbc's preprocessing bounded x1 on either value of the binary x0
    # without a tolerance, ruled both out and reported the model infeasible.
    "binary-ruled-out-by-rounding-min": (
        1, [-1.0, -INF, -2.0], [1.0, INF, INF], "ICI", [-1.896, 0.0, 0.0],
        [({1: -1.0}, -2.0, INF), ({1: 1.0, 2: 6.075}, -INF, 8.075), ({0: 1.0, 1: 1.0, 2: -4.0}, -INF, -2.0),
         ({0: 5.08, 1: 5.252, 2: -0.011}, 10.493, INF)], 0.0),
    # The same rows with x0 = 1 feasible and dearer: ruling x0 = 0 out by the rounding left that point, and Cbc reported
    # an optimum of 1.896.
    "binary-ruled-out-by-rounding-other-value-feasible-min": (
        1, [-1.0, -INF, -2.0], [1.0, INF, INF], "ICI", [1.896, 0.0, 0.0],
        [({1: -1.0}, -2.0, INF), ({1: 1.0, 2: 6.075}, -INF, 8.075), ({0: 0.5, 1: 1.0, 2: -4.0}, -INF, -2.0),
         ({0: 5.08, 1: 5.252, 2: -0.011}, 10.493, INF)], 0.0),
    # -x1 >= 0 and 1000 x1 >= 1e-5 cross by 1e-5 of the second row's side, and meet to the tolerance at x1 = 1e-8: as
    # the LP does, the MIP answers there. HiGHS's presolve and Cbc's each found the rows infeasible, where a re-solve
    # that started from its last incumbent reported this optimum.
    "rows-crossed-within-tolerance-min": (
        1, [-1.0, -1.0], [0.0, INF], "IC", [2.965, 0.0], [({1: -1.0}, 0.0, INF), ({1: 1000.0}, 1e-05, INF)], -2.965),
    # The same rows beside a free column: started at the optimum's integers, Cbc settled x1 by the LP with them fixed,
    # on Clp's scaled model, at 0, 1e-5 off the second row.
    "rows-crossed-within-tolerance-beside-a-free-column-min": (
        1, [-1.0, -1.0, -INF], [0.0, INF, INF], "ICC", [2.965, 0.0, 0.0],
        [({1: -1.0}, 0.0, INF), ({1: 1000.0}, 1e-05, INF), ({0: 2.0, 1: 2.76, 2: 1.0}, 5.479142863690437, INF)],
        -2.965),
}

# The integer columns' values at the optimum of models whose start Cbc checks by an LP of their continuous columns.
STARTS = {"rows-crossed-within-tolerance-min": {0: -1.0},
          "rows-crossed-within-tolerance-beside-a-free-column-min": {0: -1.0}}


def build(env, name, method):
    sense, lb, ub, vtypes, obj, rows, _ = MODELS[name]
    m = qp.Model(env=env) if env else qp.Model()
    m.setParam("Method", method)
    x = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in zip(lb, ub, vtypes)]
    for row, lhs, rhs in rows:
        m.addRange(qp.LinExpr(list(row.values()), [x[j] for j in row]), lhs, rhs)
    m.setObjective(qp.LinExpr(obj, x), sense)
    return m, x


def breaches(name, X):
    """The bounds, rows and integrality X breaks, beyond 1e-6 relative to their size."""
    _, lb, ub, vtypes, _, rows, _ = MODELS[name]
    out = [f"x{j} = {v} outside [{lb[j]}, {ub[j]}]" for j, v in enumerate(X)
           if v < lb[j] - 1e-6 * max(1.0, abs(v)) or v > ub[j] + 1e-6 * max(1.0, abs(v))]
    out += [f"x{j} = {v} not integral" for j, v in enumerate(X) if vtypes[j] != "C" and abs(v - round(v)) > 1e-6]
    for i, (row, lhs, rhs) in enumerate(rows):
        act = sum(a * X[j] for j, a in row.items())
        tol = 1e-6 * max(1.0, sum(abs(a * X[j]) for j, a in row.items()))
        if act < lhs - tol or act > rhs + tol:
            out.append(f"row {i}: activity {act} outside [{lhs}, {rhs}]")
    return out


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
@pytest.mark.parametrize("name", sorted(MODELS))
def test_optimum_is_a_point_of_the_model(quiet_env, name, method):
    m, x = build(quiet_env, name, method)
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    X = m.getAttr("X", x)
    assert breaches(name, X) == []
    assert m.ObjVal == pytest.approx(MODELS[name][-1], rel=1e-6, abs=1e-6)
    assert m.ObjVal == pytest.approx(sum(c * v for c, v in zip(MODELS[name][4], X)), rel=1e-9, abs=1e-9)


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
@pytest.mark.parametrize("name", sorted(STARTS))
def test_optimum_from_a_start_is_a_point_of_the_model(quiet_env, name, method):
    m, x = build(quiet_env, name, method)
    for j, value in STARTS[name].items():
        x[j].Start = value
    m.optimize()
    assert m.Status == QVX.Status.OPTIMAL
    assert breaches(name, m.getAttr("X", x)) == []
    assert m.ObjVal == pytest.approx(MODELS[name][-1], rel=1e-6, abs=1e-6)


# With libCoinUtils in the global scope first, Cbc's postsolve is CoinUtils' own: the check of the answer must catch
# the point it maps back and search again without preprocessing.
COINUTILS_FIRST = """
import ctypes
ctypes.CDLL("libCoinUtils.so.3", mode=ctypes.RTLD_GLOBAL)
import quorvexpy as qp
from test_mip_points import build, breaches
m, x = build(None, "free-integer-in-ge-row-max", 0)
m.optimize()
print("answer", m.Status, m.ObjVal, breaches("free-integer-in-ge-row-max", m.getAttr("X", x)) == [])
"""


def test_answer_that_breaks_the_model_is_searched_again(run_python):
    import os

    here = os.path.dirname(os.path.abspath(__file__))
    done = run_python(COINUTILS_FIRST, env={"PYTHONPATH": os.pathsep.join([here, os.environ.get("PYTHONPATH", "")])})
    assert done.returncode == 0, done.stderr
    answer = [line.split() for line in done.stdout.split("\n") if line.startswith("answer")]
    assert answer == [["answer", str(QVX.Status.OPTIMAL), answer[0][2], "True"]], done.stdout
    assert float(answer[0][2]) == pytest.approx(-1.13471, rel=1e-6)
    assert "breaks the model; searching again without preprocessing" in done.stdout


# With libCgl in the global scope first, Cgl's preprocessing runs its own first pass, whose analysis of a binary
# column's two rows rules values out by the rounding of rows that meet at one point.
CGL_FIRST = """
import ctypes
ctypes.CDLL("libCgl.so.1", mode=ctypes.RTLD_GLOBAL)
from test_mip_points import MODELS, build
for name in ("binary-ruled-out-by-rounding-min", "binary-ruled-out-by-rounding-other-value-feasible-min"):
    m, x = build(None, name, 1)
    m.optimize()
    print("answer", name, m.Status, m.ObjVal if m.SolCount else None, MODELS[name][-1])
"""


@pytest.mark.xfail(strict=True, reason="the driver has no route around Cgl's own first preprocessing pass")
def test_binary_ruled_out_by_rounding_with_cgl_loaded_first(run_python):
    import os

    here = os.path.dirname(os.path.abspath(__file__))
    done = run_python(CGL_FIRST, env={"PYTHONPATH": os.pathsep.join([here, os.environ.get("PYTHONPATH", "")])})
    assert done.returncode == 0, done.stderr
    answers = [line.split()[2:] for line in done.stdout.split("\n") if line.startswith("answer")]
    assert len(answers) == 2, done.stdout
    for status, value, optimum in answers:
        assert status == str(QVX.Status.OPTIMAL), done.stdout
        assert float(value) == pytest.approx(float(optimum), abs=1e-6), done.stdout
